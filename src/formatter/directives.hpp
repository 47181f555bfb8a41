// The "fmt: off", "fmt: on" and "fmt: skip" directives: where they take
// effect, the formatting state the layout walk carries, and the protected
// ranges they write. Positions written are source positions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "formatter/error.hpp"
#include "formatter/layout_state.hpp"
#include "template/syntax_tree.hpp"

namespace zelto::formatter {

enum class Directive : std::uint8_t { None, Off, On, Skip };

// The directive a comment's value holds, trimmed of Unicode white space.
[[nodiscard]] Directive directive_of(const template_::Comment& comment) noexcept;

// "fmt: off" and "fmt: on" turn the state; misuse fails (Suppression) with the
// comment's span shifted by `base`. Other comments leave the state.
[[nodiscard]] Result<bool, FormatterError> apply_range_directive(const template_::Comment& comment,
                                                                std::uint64_t base, bool enabled);

struct TemplateFragment {
    std::string_view text;   // the nested template's text
    std::uint64_t offset;    // where it starts in the inner value
    bool is_fragment;        // written between "<>" and "</>"
};

// The nested text of a template-valued attribute's inner value.
[[nodiscard]] TemplateFragment template_fragment_span(std::string_view inner_value) noexcept;

// Whether a "fmt: skip" before the item names it: every item but blank text.
[[nodiscard]] bool is_skip_target(const template_::TemplateElement& item) noexcept;

// Flags of a body's item, read ahead of the body's directive walk.
inline constexpr std::uint8_t move_enabled = 1;  // formatting is enabled at the item
inline constexpr std::uint8_t move_skipped = 2;  // a "fmt: skip" names the item

// The flags of each item of a body as its directive walk will find them,
// from the body's gap comments (ordered by start) and its state at the start;
// returns the state at its end. Writes nothing: misplaced directives are the
// walk's to refuse.
bool read_body_directives(std::span<const template_::TemplateElement> items,
                          std::span<const template_::Comment* const> comments, bool enabled,
                          std::span<std::uint8_t> flags);

// The walk over a body's items and gap comments, ordered by (start, end):
// each item's formatting state written to `enabled_at` (one per item), the
// state at the end returned. `range` in the text; `base` shifts to source
// positions.
[[nodiscard]] Result<bool, FormatterError> walk_body_directives(
    LayoutState& state, std::span<const template_::TemplateElement> items,
    std::span<const template_::Comment* const> gap_comments, ByteSpan range, std::uint64_t base, bool enabled,
    std::span<std::uint8_t> enabled_at);

// The walk inside a start tag: one formatting flag per attribute.
[[nodiscard]] Result<std::vector<bool>, FormatterError> walk_start_tag_directives(
    LayoutState& state, const template_::HtmlStartTag& tag, std::uint64_t delimiter_start, std::uint64_t base,
    bool enabled);

// The walk inside an end tag, from the state at the end of the element's body.
[[nodiscard]] Result<void, FormatterError> apply_end_tag_directives(LayoutState& state,
                                                                    const template_::HtmlEndTag& tag,
                                                                    std::uint64_t base, bool enabled);

}  // namespace zelto::formatter
