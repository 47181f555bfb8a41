// The positioned syntax error of a grammar parse and its standard text layout:
// a position or a span in a text, with lines, columns, the source line shown
// and a caret underline. Built from a failed parse (attempt lists named by
// rule) or from a caller's own message. The parse itself lives in state.hpp.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/peg/state.hpp"

namespace zelto::platform::peg {

struct LineColumn {
    std::size_t line = 1;    // from 1; "\n" and "\r\n" end a line, a lone "\r" does not
    std::size_t column = 1;  // from 1, counting characters
    friend bool operator==(const LineColumn&, const LineColumn&) = default;
};

class GrammarError {
public:
    // A position (start == end) or a span (start <= end), in bytes.
    [[nodiscard]] static GrammarError at_position(std::string_view text, std::size_t offset, std::string message);
    [[nodiscard]] static GrammarError at_span(std::string_view text, std::size_t start, std::size_t end,
                                              std::string message);

    [[nodiscard]] bool is_span() const noexcept { return is_span_; }
    [[nodiscard]] std::size_t position() const noexcept { return start_; }
    [[nodiscard]] std::size_t start() const noexcept { return start_; }
    [[nodiscard]] std::size_t end() const noexcept { return end_; }
    [[nodiscard]] LineColumn start_line_col() const noexcept { return start_lc_; }
    [[nodiscard]] LineColumn end_line_col() const noexcept { return end_lc_; }
    [[nodiscard]] const std::string& message() const noexcept { return message_; }
    [[nodiscard]] const std::string& line() const noexcept { return line_; }
    [[nodiscard]] const std::optional<std::string>& continued_line() const noexcept { return continued_line_; }

    // The rules expected and found-but-forbidden at the position, sorted by
    // rule id without repeats; empty unless the error comes from a failed parse.
    std::vector<RuleId> expected;
    std::vector<RuleId> unexpected;
    // Set when the parse stopped at its depth limit rather than failing.
    bool is_too_deep = false;

    // The six-line layout (seven or more for a span over several lines),
    // lines joined by "\n" without a final one.
    [[nodiscard]] std::string render() const;

private:
    bool is_span_ = false;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    LineColumn start_lc_;
    LineColumn end_lc_;
    std::string message_;
    std::string line_;
    std::optional<std::string> continued_line_;
};

// "expected a, b, or c" and its other forms, from attempt lists already sorted.
[[nodiscard]] std::string attempts_message(std::span<const RuleId> expected, std::span<const RuleId> unexpected,
                                           std::span<const std::string_view> rule_names);

// The error of a failed parse: the farthest attempt position with the sorted,
// de-duplicated attempt lists of `state`, or the depth-limit stop.
[[nodiscard]] GrammarError failure_error(const ParseState& state, std::span<const std::string_view> rule_names);

[[nodiscard]] LineColumn line_column_at(std::string_view text, std::size_t offset) noexcept;

}  // namespace zelto::platform::peg
