// The guard around the Python formatter for one template expression: accepts
// only text that parses as one expression, leaves text with a formatter pragma
// comment alone, formats the expression inside a wrapper statement, cuts it
// back out and proves that the result has the same syntax tree and comments.
// Python-valued attributes build on these operations.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "formatter/error.hpp"
#include "platform/python/python.hpp"

namespace zelto::formatter {

// A Python text refused by the parser or the Python formatter: the refusal's
// own words, and whether it was for how deep the text nests (see
// platform::python::ParseError::too_deep) rather than for what it says.
struct PythonRefusal {
    std::string message;
    bool too_deep = false;
};

// The Python formatter as the guard sees it, so that tests can put a faulty
// one in its place. Formats a module of expression statements.
class PythonFormatter {
public:
    virtual ~PythonFormatter() = default;
    // `width` is the line width; `line_ending` "\n", "\r\n" or "\r".
    [[nodiscard]] virtual Result<std::string, PythonRefusal> format_module(std::string_view source,
                                                                           std::uint16_t width,
                                                                           std::string_view line_ending) const = 0;
    // True when format_module fails exactly on the texts that the Python
    // parser refuses as a module: the guard then parses the wrapper only to
    // word a failure, not before every call.
    [[nodiscard]] virtual bool refuses_what_the_parser_refuses() const { return false; }
};

// The built-in formatter (src/platform/python/format.hpp), indentation 2.
[[nodiscard]] const PythonFormatter& builtin_python_formatter();

struct PythonComment {
    std::string text;                          // without its "#", trimmed
    std::optional<std::string> previous_token; // "<kind name>:<source text>"
    std::optional<std::string> next_token;
    bool trailing = false;  // on the line of the previous token
    friend bool operator==(const PythonComment&, const PythonComment&) = default;
};

// The formatter's error for a Python text that one of its own readings
// refused: Unsupported where the refusal was for the text's depth (for a text
// the template parser took, only the thread's stack refuses it so), else
// Invariant, in `message`.
[[nodiscard]] FormatterError python_refusal(std::string message, bool too_deep);

// False for text that does not parse as one expression.
[[nodiscard]] bool python_has_suppression_comment(std::string_view text);
// Whether a comment token of `tokens` (the parser's tokens of `text`) is a
// "fmt: off/on/skip" or "yapf: disable/enable" pragma, or holds a
// "#"-separated "fmt: skip" piece.
[[nodiscard]] bool tokens_have_suppression_comment(std::string_view text,
                                                   std::span<const platform::python::Token> tokens);
[[nodiscard]] std::vector<PythonComment> collect_python_comments(std::string_view text,
                                                                 std::span<const platform::python::Token> tokens);
// Line breaks made LF, leading and trailing LFs dropped, the common
// indentation of the non-blank lines removed. With `keep_string_lines`, a line
// that starts inside a string literal keeps its bytes and sets no indentation
// (taking its blanks would change the literal).
[[nodiscard]] std::string dedent_python_text(std::string_view text, bool keep_string_lines = false);

// The expression formatted for `width` columns: lines joined by LF, the first
// unindented. Text with a pragma comment comes back unchanged. Every failure
// has no range and kind Invariant, or Unsupported where the expression nests
// too deeply for the parser or for the thread's stack.
[[nodiscard]] Result<std::string, FormatterError> format_python_expression(
    std::string_view text, std::uint64_t width, std::string_view newline,
    const PythonFormatter& formatter = builtin_python_formatter());

// The lenient parse of an expression's text, or the refusal that
// format_python_expression gives for text that does not parse.
[[nodiscard]] Result<platform::python::ParsedExpression, FormatterError> read_python_expression(
    std::string_view text);
// format_python_expression over `input`, the read_python_expression of `text`.
// When `result_parse` is given and the check parsed the result as it read
// `text`, it receives that parse (for a text read bare, the lenient parse of
// the returned text).
[[nodiscard]] Result<std::string, FormatterError> format_read_python_expression(
    std::string_view text, const platform::python::ParsedExpression& input, std::uint64_t width,
    std::string_view newline, const PythonFormatter& formatter = builtin_python_formatter(),
    std::optional<platform::python::ParsedExpression>* result_parse = nullptr);

}  // namespace zelto::formatter
