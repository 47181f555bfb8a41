// From a layout plan to a new text: collecting one pass's edits (start tags
// rendered on one line or one attribute per line), validating them against the
// text and the protected ranges, and applying them in one sweep.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "formatter/error.hpp"
#include "formatter/plan.hpp"

namespace zelto::formatter {

// The touch test of protected ranges over an ordered, merged copy of them, so
// each question is a binary search. Borrows `ranges` when they are already
// ordered and merged (as a layout pass leaves them); must not outlive them.
class ProtectedIndex {
public:
    explicit ProtectedIndex(std::span<const ProtectedRange> ranges);
    ProtectedIndex(const ProtectedIndex&) = delete;
    ProtectedIndex& operator=(const ProtectedIndex&) = delete;

    // An insertion (start == end) at p touches r when r.start <= p < r.end, or
    // p == r.end without r's allow_insert_at_end; any other edit touches r when
    // the two overlap.
    [[nodiscard]] bool touches(std::uint64_t start, std::uint64_t end) const noexcept;

private:
    // First index in [0, size) where `below` turns false (below is true on a
    // prefix). Gallops from the previous answer: a pass asks in nearly
    // ascending order, so most searches stay within a few ranges.
    template <class Below>
    [[nodiscard]] std::size_t search(Below below) const noexcept;

    std::vector<ProtectedRange> merged_;
    mutable std::size_t hint_ = 0;
    std::span<const ProtectedRange> ranges_;
    bool linear_ = false;  // a reversed range survived the merge: ask every range
};

// The touch test against one range.
[[nodiscard]] bool edit_touches(const ProtectedRange& r, std::uint64_t start, std::uint64_t end) noexcept;

// Appends the edit unless it changes nothing or touches a protected range.
// Fails (SourceInvariant) for a span that is not valid in `text`.
[[nodiscard]] Result<void, FormatterError> push_edit(std::string_view text, const ProtectedIndex& protected_ranges,
                                                     std::vector<SourceEdit>& edits, std::uint64_t start,
                                                     std::uint64_t end, std::string_view replacement);

// One-line text of a start-tag child: white space around "=" dropped unless
// the gap between key and value is protected.
[[nodiscard]] Result<std::string, FormatterError> render_attribute(std::string_view text,
                                                                   const ProtectedIndex& protected_ranges,
                                                                   const AttributeLayout& child);

// The edits of one pass, ordered by (start, end); among equal spans line
// breaks come first, then plan edits, then start-tag edits.
[[nodiscard]] Result<std::vector<SourceEdit>, FormatterError> collect_pass_edits(std::string_view text,
                                                                                const LayoutPlan& plan);

[[nodiscard]] Result<void, FormatterError> validate_edits(std::string_view text, std::span<const SourceEdit> edits,
                                                          const ProtectedIndex& protected_ranges);
[[nodiscard]] Result<void, FormatterError> validate_edits(std::string_view text, std::span<const SourceEdit> edits,
                                                          std::span<const ProtectedRange> protected_ranges);

// `text` with every line whose line break or leading blanks `edits` (ordered,
// apart) rewrite turned into blanks, line breaks kept, but for the lines
// starting at `kept` (ordered): the lines left as written, each byte where
// it stands in `text`.
[[nodiscard]] std::string lines_left_as_written(std::string_view text, std::span<const SourceEdit> edits,
                                                std::span<const std::uint64_t> kept);

// Never fails after validate_edits accepted the same text and edits.
[[nodiscard]] Result<std::string, FormatterError> apply_edits(std::string_view text,
                                                             std::span<const SourceEdit> edits);

}  // namespace zelto::formatter
