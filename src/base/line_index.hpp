// Byte offset -> (line, column) for one text. Lines and columns count from 1; a
// column counts code points from the start of its line. Which byte sequences end
// a line is a parameter, because callers disagree on lone carriage returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zelto::base {

enum class LineBreaks : std::uint8_t {
    lf_only,     // "\n"
    lf_crlf,     // "\n" and "\r\n" (a lone "\r" is an ordinary character)
    lf_crlf_cr,  // "\n", "\r\n" and a lone "\r"
};

struct LineCol {
    std::size_t line;
    std::size_t column;
    friend bool operator==(const LineCol&, const LineCol&) = default;
};

// Keeps a view of `text`: the text must outlive the index.
class LineIndex {
public:
    LineIndex(std::string_view text, LineBreaks breaks);

    // `offset` is clamped to text.size(); an offset inside a multi-byte
    // character counts the characters that start before it.
    [[nodiscard]] LineCol line_col(std::size_t offset) const noexcept;
    [[nodiscard]] std::size_t line_start(std::size_t line) const noexcept;  // 1-based line
    [[nodiscard]] std::size_t line_count() const noexcept { return starts_.size(); }
    [[nodiscard]] std::string_view text() const noexcept { return text_; }

private:
    std::string_view text_;
    std::vector<std::size_t> starts_;
    // In ASCII text a column is a byte count: each look-up is constant time
    // instead of a walk from the start of its line.
    bool is_ascii_ = false;
    // Elsewhere the walk of the last look-up is kept (where it stopped, on a
    // character boundary of its line, and the column there), so look-ups in
    // rising order along one long line go on from there instead of starting
    // over: many names on one line would otherwise cost the square of its
    // length. A look-up changes only this cache, never its result; the index
    // is not meant to be shared between threads.
    mutable std::size_t walk_line_ = 0;  // 0: nothing kept
    mutable std::size_t walk_pos_ = 0;
    mutable std::size_t walk_column_ = 1;
};

// One-off computation without building an index (linear in `offset`).
[[nodiscard]] LineCol line_col_at(std::string_view text, std::size_t offset, LineBreaks breaks) noexcept;

}  // namespace zelto::base
