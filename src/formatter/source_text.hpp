// Text rules every formatter step shares: the template's newline, line-break
// normalisation, the formatter's five white-space characters, character
// boundaries and widths, and the written form of a template expression.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelto::formatter {

inline constexpr std::uint64_t indent_step = 2;
inline constexpr std::uint64_t line_width = 100;

// TAB, LF, FF, CR and SPACE; vertical tab is not formatter white space.
[[nodiscard]] constexpr bool is_formatter_space(char c) noexcept {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

[[nodiscard]] bool is_formatter_blank(std::string_view text) noexcept;

// SPACE, TAB and FF: the blanks that indent a line.
[[nodiscard]] constexpr bool is_indent_blank(char c) noexcept { return c == ' ' || c == '\t' || c == '\f'; }

// Whether `text` holds a TAB or an FF: only those give an indentation a
// prefix (blanks kept as written before its spaces).
[[nodiscard]] bool holds_prefix_blank(std::string_view text) noexcept;

// The first position from `from` on, before `limit`, that is no indentation
// blank; `limit` when there is none.
[[nodiscard]] constexpr std::uint64_t skip_indent_blanks(std::string_view text, std::uint64_t from,
                                                         std::uint64_t limit) noexcept {
    while (from < limit && is_indent_blank(text[from])) ++from;
    return from;
}

// `text` without formatter white space at either end.
[[nodiscard]] std::string_view trim_formatter_space(std::string_view text) noexcept;

// 0, the text's length, or a position below it whose byte is no UTF-8
// continuation byte. Positions past the end lie on no boundary.
[[nodiscard]] constexpr bool is_char_boundary(std::string_view text, std::uint64_t pos) noexcept {
    if (pos == 0 || pos == text.size()) return true;
    return pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
}

[[nodiscard]] constexpr bool is_valid_span(std::string_view text, std::uint64_t start, std::uint64_t end) noexcept {
    return start <= end && is_char_boundary(text, start) && is_char_boundary(text, end);
}

// Characters (scalar values) in `text`: the bytes that start one.
[[nodiscard]] std::uint64_t char_width(std::string_view text) noexcept;
// As char_width, read only until `limit` characters are found: the count,
// or `limit` where there are more.
[[nodiscard]] std::uint64_t char_width_upto(std::string_view text, std::uint64_t limit) noexcept;

// Characters in `text` and whether it holds a CR or LF, in one reading.
struct TextMeasure {
    std::uint64_t width = 0;
    bool breaks = false;
};
[[nodiscard]] TextMeasure measure_text(std::string_view text) noexcept;

// The newline of a document: that of its first line break ("\n" without one).
[[nodiscard]] std::string_view document_newline(std::string_view text) noexcept;

// Whether `text` holds a line break other than `newline`. Formatted Python
// is written with the document's newline, inside its strings too, which
// would change such a string: Python holding another one stays as written.
[[nodiscard]] bool holds_other_line_break(std::string_view text, std::string_view newline) noexcept;

// A text that is either the caller's input, borrowed, or a new one. Whoever
// holds it must keep the input alive while reading view().
class NormalizedText {
public:
    explicit NormalizedText(std::string_view borrowed) noexcept : borrowed_(borrowed) {}
    explicit NormalizedText(std::string owned) : owned_(std::move(owned)) {}
    [[nodiscard]] std::string_view view() const noexcept { return owned_ ? std::string_view(*owned_) : borrowed_; }
    [[nodiscard]] bool is_copy() const noexcept { return owned_.has_value(); }

private:
    std::string_view borrowed_;
    std::optional<std::string> owned_;
};

// Every CR LF and lone CR becomes LF. A text without CR comes back borrowed.
[[nodiscard]] NormalizedText normalize_newlines(std::string_view text);

// Position of the first CR or LF.
[[nodiscard]] std::optional<std::size_t> find_line_break(std::string_view text) noexcept;
// Position of the last CR or LF.
[[nodiscard]] std::optional<std::size_t> find_last_line_break(std::string_view text) noexcept;

// Calls `visit(line, first, end)` for each line of `text` in order: where it
// starts, its first byte after the indentation blanks, and where it ends (its
// line break, or the end of the text). A CR LF ends a line once.
template <class Visit>
void for_each_line(std::string_view text, Visit&& visit) {
    for (std::uint64_t line = 0;;) {
        const std::uint64_t first = skip_indent_blanks(text, line, text.size());
        const std::optional<std::size_t> brk = first < text.size() ? find_line_break(text.substr(first)) : std::nullopt;
        const std::uint64_t end = brk ? first + *brk : text.size();
        visit(line, first, end);
        if (!brk) return;
        line = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
}

// Appends an indentation of `column` columns: `prefix`, blanks of a line as
// written (a column a byte), then spaces.
inline void append_indentation(std::string& out, std::string_view prefix, std::uint64_t column) {
    out.append(prefix).append(column > prefix.size() ? column - prefix.size() : 0, ' ');
}

// The text replacing a whole `{{ ... }}`: one line "{{ text }}" when `text`
// has no line break and no block is forced, else the block form with the
// lines at `indentation` + 2 and "}}" on its own line at `indentation`, each
// indentation starting with `prefix` (see append_indentation).
[[nodiscard]] std::string layout_expression_text(std::string_view text, std::uint64_t indentation,
                                                 std::string_view newline, bool force_block,
                                                 std::string_view prefix = {});

}  // namespace zelto::formatter
