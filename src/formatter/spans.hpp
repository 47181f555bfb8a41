// Checks that the layout engine makes before it trusts a position of the
// syntax tree, and the column measures it lays lines out with.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "formatter/error.hpp"
#include "formatter/plan.hpp"
#include "formatter/source_text.hpp"
#include "formatter/tree_access.hpp"
#include "template/syntax_tree.hpp"

namespace zelto::formatter {

// Stable sort for the short lists of one body or tag: a list already in
// order, or of a few entries, is ordered in place without the buffer a
// general stable sort takes.
template <class T, class Less>
void stable_order(std::vector<T>& items, Less less) {
    if (items.size() <= 16) {
        for (std::size_t i = 1; i < items.size(); ++i) {
            if (!less(items[i], items[i - 1])) continue;
            T moving = std::move(items[i]);
            std::size_t j = i;
            for (; j > 0 && less(moving, items[j - 1]); --j) items[j] = std::move(items[j - 1]);
            items[j] = std::move(moving);
        }
        return;
    }
    if (!std::is_sorted(items.begin(), items.end(), less)) std::stable_sort(items.begin(), items.end(), less);
}

// The token lies in `text` as the parser says (ordered, on boundaries, its
// content equal to the bytes there) and so does its shifted span in `source`.
// Fails with "{label} span does not match its source content" and the range
// shifted by `base`.
[[nodiscard]] Result<void, FormatterError> compare_token_span(std::string_view source, std::string_view text,
                                                              std::uint64_t base, const template_::Token& token,
                                                              std::string_view label);
// The same check; `text_source` (see LayoutContext) spares comparing the
// bytes of a token that lies in it.
[[nodiscard]] inline Result<void, FormatterError> check_token_span(std::string_view source, std::string_view text,
                                                                   std::uint64_t base, const template_::Token& token,
                                                                   std::string_view label,
                                                                   const void* text_source = nullptr) {
    if (tree::lies_in(token, text_source, text)) return {};
    return compare_token_span(source, text, base, token, label);
}

// Characters between the last CR or LF before `pos` and `pos`.
[[nodiscard]] Result<std::uint64_t, FormatterError> column_at(std::string_view source, std::uint64_t pos);

// Characters from `pos` up to the next CR or LF or the end.
[[nodiscard]] Result<std::uint64_t, FormatterError> line_suffix_width(std::string_view source, std::uint64_t pos);

// The name lies in the tag before the delimiter; the children follow it in
// order, separated from it, each other and the delimiter by white space only.
// Source positions.
[[nodiscard]] Result<void, FormatterError> check_start_tag_structure(std::string_view source, ByteSpan tag_span,
                                                                     ByteSpan name_span,
                                                                     std::uint64_t delimiter_start,
                                                                     const std::vector<AttributeLayout>& children);

// Column measures for many positions of one source, answering as column_at
// and line_suffix_width do, in time independent of the line's length: a
// checkpoint every 256 bytes holds the column and line start there, and each
// line's width is measured once. Borrows the source.
class ColumnMeter {
public:
    explicit ColumnMeter(std::string_view source);
    [[nodiscard]] Result<std::uint64_t, FormatterError> column_at(std::uint64_t pos) const;
    [[nodiscard]] Result<std::uint64_t, FormatterError> line_suffix_width(std::uint64_t pos);
    // Start of the line holding a position on a character boundary.
    [[nodiscard]] std::uint64_t line_start(std::uint64_t pos) const;

private:
    static constexpr std::uint64_t step = 256;
    struct Checkpoint {
        std::uint64_t column;
        std::uint64_t line_start;
    };
    // Line start and column of a position on a character boundary.
    [[nodiscard]] Checkpoint locate(std::uint64_t pos) const;
    [[nodiscard]] Checkpoint locate_from_checkpoint(std::uint64_t pos) const;

    std::string_view source_;
    std::vector<Checkpoint> checkpoints_;
    std::unordered_map<std::uint64_t, std::uint64_t> line_widths_;  // by line start
    // The last position located and its answer.
    mutable std::uint64_t last_pos_ = 0;
    mutable Checkpoint last_{0, 0};
};

}  // namespace zelto::formatter
