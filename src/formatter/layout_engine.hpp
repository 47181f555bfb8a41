// The layout engine: one call lays out one body (and through it everything
// nested: start tags, nested templates, end tags, element bodies), writing
// line breaks, edits, start-tag layouts, protected ranges, embedded regions,
// verbatim bodies and comment placements into a LayoutPlan. It never changes
// text itself; edits.hpp turns the plan into a new text.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "formatter/error.hpp"
#include "formatter/layout_state.hpp"
#include "formatter/plan.hpp"
#include "template/syntax_tree.hpp"

namespace zelto::formatter {

// A body whose items would be indented further than this many columns (1,024
// nested blocks) is refused with kind Unsupported.
inline constexpr std::uint64_t max_layout_indent = 2048;

// Lays out the body `items` spanning [range_start, range_end) of the
// context's text, starting in formatting state `enabled`. Nesting of any
// depth is walked without recursion. Returns the state at
// the end of the body. On error the plan holds what was written before it.
// Protected ranges are added to `protected_ranges` as recorded (those
// already there count as recorded before); the caller takes them merged.
[[nodiscard]] Result<bool, FormatterError> layout_document(const LayoutContext& context,
                                                           std::span<const template_::TemplateElement> items,
                                                           std::uint64_t range_start, std::uint64_t range_end,
                                                           const EnclosingElement& enclosing, bool enabled,
                                                           LayoutPlan& plan, ProtectedLookup& protected_ranges,
                                                           const PrefixRule& prefix_rule = {});

// The comment index of a parsed text: one entry per distinct (span, kind),
// each comment checked against the source. The first step of a layout pass.
[[nodiscard]] Result<CommentIndex, FormatterError> build_comment_index(std::string_view source,
                                                                       std::span<const template_::Comment> comments);

}  // namespace zelto::formatter
