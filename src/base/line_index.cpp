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
        if (i + 1 < t.size() && t[i + 1] == '\n') return b == LineBreaks::lf_only ? 0 : 2;
        return b == LineBreaks::lf_crlf_cr ? 1 : 0;
    }
    return 0;
}

std::size_t columns_between(std::string_view t, std::size_t from, std::size_t to) noexcept {
    return 1 + count_code_points(t, from, to);
}

}  // namespace

LineIndex::LineIndex(std::string_view text, LineBreaks breaks) : text_(text) {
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
    return {line, columns_between(text_, start, offset)};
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
    return {line, columns_between(text, start, offset)};
}

}  // namespace zelto::base
