// Placing template comments (each must be attached to a body, tag, item or
// attribute), and recognising the language of script and style bodies.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "formatter/error.hpp"
#include "formatter/plan.hpp"
#include "template/syntax_tree.hpp"

namespace zelto::formatter {

// The comments of a parsed text ordered by (start, end): the parser lists
// them grouped by where it met them, not in source order.
[[nodiscard]] std::vector<const template_::Comment*> comments_by_start(std::span<const template_::Comment> comments);

// Template comments lying in the body's range (text positions) and inside no
// item, ordered by start, each span once. Found by binary search in
// `by_start` (comments_by_start of the context's comments) over each gap
// between items, so a body costs its own gaps, not the whole list.
[[nodiscard]] std::vector<const template_::Comment*> collect_gap_comments(
    std::span<const template_::Comment* const> by_start, std::span<const template_::TemplateElement> items,
    ByteSpan range);
// The same, written to `out` (its room reused).
void collect_gap_comments(std::span<const template_::Comment* const> by_start,
                          std::span<const template_::TemplateElement> items, ByteSpan range,
                          std::vector<const template_::Comment*>& out);

// Source spans of the items that are not empty and hold more than white space.
[[nodiscard]] std::vector<ByteSpan> nonblank_item_spans(std::span<const template_::TemplateElement> items,
                                                        std::string_view source, std::uint64_t base);
void nonblank_item_spans(std::span<const template_::TemplateElement> items, std::string_view source,
                         std::uint64_t base, std::vector<ByteSpan>& out);

// Records the placement of the comment's entry, keyed by its shifted span and kind.
[[nodiscard]] Result<void, FormatterError> associate_comment(CommentIndex& index, const template_::Comment& comment,
                                                             std::uint64_t base, CommentPlacement placement,
                                                             ByteSpan owner, std::optional<ByteSpan> anchor);

// Trailing, Leading or Standalone (or their start-tag forms) for each comment
// against the ordered spans `anchors`; `owner` holds them all. Source positions.
[[nodiscard]] Result<void, FormatterError> place_comments(CommentIndex& index, std::string_view source,
                                                          std::uint64_t base,
                                                          std::span<const template_::Comment* const> comments,
                                                          std::span<const ByteSpan> anchors, ByteSpan owner,
                                                          bool in_start_tag);

[[nodiscard]] Result<void, FormatterError> associate_end_tag_comments(CommentIndex& index,
                                                                      const template_::HtmlEndTag& tag,
                                                                      std::uint64_t base);

// Template comments the parser attached to attributes become InAttribute
// unless placed already; each must be in the index.
[[nodiscard]] Result<void, FormatterError> associate_attribute_comments(CommentIndex& index,
                                                                        const template_::HtmlStartTag& tag,
                                                                        std::uint64_t base);

struct EmbeddedLanguageInfo {
    EmbeddedKind kind;
    EmbeddedLanguage language;
};

// The region kind and language of a script or style element; none for others.
[[nodiscard]] std::optional<EmbeddedLanguageInfo> detect_embedded_language(
    std::span<const template_::HtmlAttr> attrs, std::string_view tag_name);

}  // namespace zelto::formatter
