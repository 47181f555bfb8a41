/*
 * Maps byte offsets to 1-based lines and columns, with columns counted in characters. LineIndex
 * records the line starts once and searches them for each query, while line_col_at scans from the
 * front and keeps nothing. Both share break_len and walk_columns.
 */
#include "base/line_index.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace zelto::base {

namespace {

// Returns the length of the line break starting at i, or 0.
inline std::size_t break_len(std::string_view t, std::size_t i, LineBreaks b) noexcept {
    char c = t[i];
    if (c == '\n') return 1;
    if (c == '\r') {
        // Under lf_only the CR stays in its line, and the LF after it is found as the break one
        // step later.
        if (i + 1 < t.size() && t[i + 1] == '\n') return b == LineBreaks::lf_only ? 0 : 2;
        return b == LineBreaks::lf_crlf_cr ? 1 : 0;
    }
    return 0;
}

// Steps over the characters from `i` (column `col`) while they start before
// `to`; `i` ends at or just past `to`.
void walk_columns(std::string_view t, std::size_t& i, std::size_t& col, std::size_t to) noexcept {
    while (i < to) {
        if (static_cast<unsigned char>(t[i]) < 0x80) {
            ++i;
        } else {
            i += decode_utf8(t, i).len;
        }
        ++col;
    }
}

}  // namespace

// A text that ends in a break gets one more, empty line: "a\n" has starts 0 and 2.
LineIndex::LineIndex(std::string_view text, LineBreaks breaks) : text_(text), is_ascii_(is_ascii(text)) {
    starts_.push_back(0);
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c != '\n' && c != '\r') {
            ++i;
            continue;
        }
        std::size_t n = break_len(text, i, breaks);
        if (n == 0) {
            ++i;
            continue;
        }
        i += n;
        starts_.push_back(i);
    }
}

LineCol LineIndex::line_col(std::size_t offset) const noexcept {
    offset = std::min(offset, text_.size());
    auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
    std::size_t line = static_cast<std::size_t>(it - starts_.begin());
    std::size_t start = starts_[line - 1];
    if (is_ascii_) return {line, offset - start + 1};
    // Goes on from the last query when it can, so rising offsets in a long line do not recount it.
    // These members change in a const call, so threads sharing an index over non-ASCII text need a
    // lock.
    if (walk_line_ != line || walk_pos_ > offset) {
        walk_line_ = line;
        walk_pos_ = start;
        walk_column_ = 1;
    }
    walk_columns(text_, walk_pos_, walk_column_, offset);
    return {line, walk_column_};
}

std::size_t LineIndex::line_start(std::size_t line) const noexcept {
    if (line == 0) return 0;
    if (line > starts_.size()) return text_.size();
    return starts_[line - 1];
}

LineCol line_col_at(std::string_view text, std::size_t offset, LineBreaks breaks) noexcept {
    offset = std::min(offset, text.size());
    std::size_t line = 1;
    std::size_t start = 0;
    for (std::size_t i = 0; i < offset;) {
        std::size_t n = (text[i] == '\n' || text[i] == '\r') ? break_len(text, i, breaks) : 0;
        if (n == 0) {
            ++i;
            continue;
        }
        // A CRLF straddling the offset still counts as one break ending before it.
        if (i + n > offset) break;
        i += n;
        ++line;
        start = i;
    }
    std::size_t column = 1;
    // An offset inside a character counts that character as passed: offset 1 in a two-byte one
    // gives column 2.
    walk_columns(text, start, column, offset);
    return {line, column};
}

}  // namespace zelto::base
