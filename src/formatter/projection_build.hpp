// Building the contract projection of a template text: every body with its
// items and gaps, every start tag and attribute, Python in its comparison
// form, and the sorted comment inventory. Pure functions of the text.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <functional>
#include <tuple>
#include <unordered_map>

#include "base/result.hpp"
#include "base/text_hash.hpp"
#include "formatter/item_layout.hpp"
#include "formatter/projection.hpp"
#include "template/syntax_tree.hpp"

namespace zelto::formatter {

// Parses `text` and projects it. Offsets in errors are into `text`. Nesting
// of any depth is walked without recursion.
[[nodiscard]] Result<DocumentProjection, ProjectionError> build_contract_projection(std::string_view text);
// The same over the template that parse_template returned for exactly `text`.
[[nodiscard]] Result<DocumentProjection, ProjectionError> build_contract_projection(std::string_view text,
                                                                                   const template_::Template& parsed);

// Python projections already made, by label and text: a projection is a pure
// function of the two, so projections that share a memo get the results that
// fresh ones would (each projection without one keeps its own).
struct PythonProjectionMemo {
    std::unordered_map<std::string, Result<AttrValueProjection, ProjectionError>> values;
    // A template expression's compact text form.
    std::unordered_map<std::string, Result<std::string, ProjectionError>> expression_texts;
    // The Python forms that compact forms write by number (CompactProjection).
    std::unordered_map<std::string, std::uint64_t, base::TextHash, std::equal_to<>> shared_forms;
};
[[nodiscard]] Result<DocumentProjection, ProjectionError> build_contract_projection(std::string_view text,
                                                                                   const template_::Template& parsed,
                                                                                   PythonProjectionMemo& memo);

// A projection in its compact form, written while it is built, never held as
// records: recorded once, then compared with the compact form of another
// projection while that one is built, through the same memo (a Python value
// is written as its number there). Equal forms are equal projections; unequal
// ones almost always differ, which only their records can tell for sure.
class CompactProjection {
public:
    // Records what is written.
    CompactProjection() = default;
    // Compares what is written with `recorded`, which must outlive it.
    [[nodiscard]] static CompactProjection compared_with(const CompactProjection& recorded) {
        CompactProjection c;
        c.against_ = &recorded.bytes_;
        return c;
    }
    void write(std::string_view bytes);
    // Recording: gives back the room beyond what was written.
    void finish() {
        if (!against_) bytes_.shrink_to_fit();
    }
    // Comparing: all that was written matched the whole recorded form.
    [[nodiscard]] bool matches() const noexcept { return same_ && against_ && at_ == against_->size(); }

private:
    std::string bytes_;
    const std::string* against_ = nullptr;
    std::size_t at_ = 0;
    bool same_ = true;
};

// Projects `text` (the tree is parse_template's for exactly it) into `out`.
[[nodiscard]] std::optional<ProjectionError> build_compact_projection(std::string_view text,
                                                                      const template_::Template& parsed,
                                                                      PythonProjectionMemo& memo,
                                                                      CompactProjection& out);

// One body [range_start, range_end) of a tree parsed from `text`.
// `comments_by_start` is the whole tree's comment list ordered by start.
[[nodiscard]] Result<BodyProjection, ProjectionError> project_body(
    std::string_view text, std::span<const template_::TemplateElement> elements, std::uint64_t range_start,
    std::uint64_t range_end, TagLayoutClass enclosing_class, std::optional<std::string_view> enclosing_name,
    std::span<const template_::Comment* const> comments_by_start);

[[nodiscard]] Result<StartTagProjection, ProjectionError> project_start_tag(std::string_view text,
                                                                             const template_::HtmlStartTag& tag);

[[nodiscard]] Result<AttrProjection, ProjectionError> project_attribute(std::string_view text,
                                                                        std::string_view tag_name,
                                                                        const template_::HtmlAttr& attr);

// How project_python reads its text: inside the template parser's wrapper
// for expressions, or as written (a loop clause already in its own).
enum class PythonWrapping : bool { expression, as_written };

// Python variant: the comparison form of one expression and one entry per
// Python comment; PythonFailed(label, ...) when the text is no expression.
[[nodiscard]] Result<AttrValueProjection, ProjectionError> project_python(
    std::string_view python, std::string_view label, PythonWrapping wrapping = PythonWrapping::expression);

struct SplitTemplateValue {
    std::string_view prefix;
    std::string_view inner;
    std::string_view suffix;
};
// "<>" ... "</>" around the inner text after trimming formatter white space;
// otherwise the whole value is the inner text.
[[nodiscard]] SplitTemplateValue split_template_value(std::string_view value) noexcept;

}  // namespace zelto::formatter
