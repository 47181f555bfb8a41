// Expression sandbox: rewrites one Python expression so that every free name
// read, call, attribute access, subscription, slice, `:=`, f-string and
// t-string goes through a sandbox function, and reports the names the
// expression reads and assigns and the comments it holds, located in the
// caller's text. The tree walk itself is in rewrite.hpp; the Python parser
// and printer are platform/python/python.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/python/python.hpp"

namespace zelto::sandbox {

// One located name (or comment piece), with the same fields as a template
// `Token`: the text as written, half-open byte offsets into the caller's
// text, a 1-based line and a 1-based column counted in characters.
struct NameOccurrence {
    std::string text;
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t line = 1;
    std::size_t column = 1;
    friend bool operator==(const NameOccurrence&, const NameOccurrence&) = default;
};

// A name with its byte range in a parsed (wrapped) text. `name` is the
// parser's NFKC identifier and views the tree's arena.
struct NameSpan {
    std::string_view name;
    std::size_t start = 0;
    std::size_t end = 0;
};

// A comment: `token` spans from the "#" to the end of the line (text "#" +
// value), `value` starts one byte after the "#" and keeps its leading blanks.
struct ExpressionComment {
    NameOccurrence token;
    NameOccurrence value;
    friend bool operator==(const ExpressionComment&, const ExpressionComment&) = default;
};

struct TransformResult {
    std::vector<NameOccurrence> used_variables;      // free names read, by start offset
    std::vector<NameOccurrence> assigned_variables;  // `:=` targets, by start offset
    std::vector<ExpressionComment> comments;         // in text order
    // Owns the rewritten expression (`rewritten.expr`), its nodes and the
    // wrapped source they view; positions in it are offsets in the wrapped text.
    platform::python::ParsedExpression rewritten;
};

enum class SandboxErrorKind : std::uint8_t {
    syntax,   // the text is no Python expression ("Parse error: ...")
    refused,  // it uses a construct the sandbox does not accept
};
// A failure carries its full message and no position: the template parser
// positions it at the expression it was given.
struct SandboxError {
    SandboxErrorKind kind;
    std::string message;
    // Refused for how deep the text nests (see
    // platform::python::ParseError::too_deep), or for how deep its sandboxed
    // form would nest (for the host, or for the stack left to this thread),
    // not for what it says.
    bool too_deep = false;
};

// The wrapper that transform_expression puts around a text before parsing:
// "(\n" + text + "\n)", so the text may span lines and end in a comment.
inline constexpr std::string_view wrapper_prefix = "(\n";
inline constexpr std::string_view wrapper_suffix = "\n)";

// Parses `text` and rewrites it. Messages begin "Parse error: ",
// "Validation Error: " or "SyntaxError: ".
[[nodiscard]] zelto::expected<TransformResult, SandboxError> transform_expression(std::string_view text);

// What transform_expression reports (names, comments, errors), without the
// rewrite: `rewritten` holds the expression as parsed.
[[nodiscard]] zelto::expected<TransformResult, SandboxError> analyze_expression(std::string_view text);

// Parses `wrapped` (the caller's text behind a prefix of `prefix_length`
// bytes) as one expression. On failure the message is "Parse error: " and the
// parser's text, every "byte range A..B" in it moved back into `caller_text`
// (and followed by the offending text in quotes when it lies inside it).
[[nodiscard]] zelto::expected<platform::python::ParsedExpression, SandboxError> parse_wrapped_expression(
    std::string_view wrapped, std::string_view caller_text, std::size_t prefix_length);

// The one reading of a template expression's text (the template parser's and
// the formatter's): parsed inside the wrapper, whose parentheses must stay the
// outermost. Positions in the result are offsets in the wrapped text.
[[nodiscard]] zelto::expected<platform::python::ParsedExpression, SandboxError> parse_template_expression(
    std::string_view text);

// The clauses of a template loop as the page evaluates them, the list
// comprehension `[(names, ) for CLAUSES\n]` through the sandbox, given the
// comprehension that parse_wrapped_expression made of them. `read`: the names
// read from the caller, a name read before the loop binds it included (a
// target before its clause begins, a `:=` target before the `:=` runs), in
// walk order; `assigned`: the `:=` targets that bind in the loop's scope (not
// a lambda's), in walk order. Fails with the refusal that safe_eval gives
// that comprehension (the first part, iterable or condition, that has one
// decides), so every loop read here is one the sandbox evaluates.
struct LoopClauseNames {
    std::vector<NameSpan> read;
    std::vector<NameSpan> assigned;
};
[[nodiscard]] zelto::expected<LoopClauseNames, std::string> read_loop_clauses(
    platform::python::ComprehensionExpr& clauses);

// Whether an expression may bind `identifier` (as a lambda parameter or a
// comprehension target): not a name that generated code uses, nor one the
// host refuses to bind.
[[nodiscard]] bool is_bindable(std::string_view identifier);

// The rewritten expression as Python source, as the Python `safe_eval`
// returns it; names and comments are not collected. The source must also come
// back as code that the host compiles (host_nesting.hpp): deeper source is
// refused, `too_deep` set.
[[nodiscard]] zelto::expected<std::string, SandboxError> safe_eval(std::string_view source);

// No text shorter than this is refused for how deep it nests, on its own or
// as the clauses of a loop. The fewest bytes that reach a bound are the
// brackets that the tokenizer stops at: 200 open in an expression, 199 in a
// loop's clauses, which the list comprehension of the page opens one more
// around. Sandboxed, a text opens at most one bracket for every two of its
// bytes, and nests at most one operation and about fifteen parser levels for
// each byte (host_nesting.hpp), so the host's bounds take about 400 bytes.
inline constexpr std::size_t shortest_too_deep = 199;
// No text shorter than this that parses as an expression on its own is
// refused so: the densest (a chain of attribute reads, calls or slices, a name
// in lists) take 397 bytes to reach the host's 200 brackets.
inline constexpr std::size_t shortest_parsed_too_deep = 380;

// safe_eval's refusal of `source` for how deep it nests (its message), or
// nothing: for a text it takes and for one it refuses for another reason.
// Texts shorter than shortest_too_deep are not read. What a page evaluates is
// measured so wherever it holds an expression.
[[nodiscard]] std::optional<std::string> depth_refusal(std::string_view source);
// The same for a text that analyze_expression read, from its tree (which it
// rewrites): the text is not parsed again.
[[nodiscard]] std::optional<std::string> depth_refusal(platform::python::ParsedExpression&& read);

// The same for the clauses of a template loop, measured as the page evaluates
// them: the list comprehension "[(TARGETS,) for CLAUSES\n]", the loop's
// variables joined by ", ".
[[nodiscard]] std::optional<std::string> loop_depth_refusal(std::span<const std::string_view> targets,
                                                            std::string_view clauses);

// The message rewrite of parse_wrapped_expression on its own.
[[nodiscard]] std::string move_byte_ranges(std::string_view message, std::string_view caller_text,
                                           std::size_t prefix_length);

// Comments of a wrapped text as its tokens give them, located in the caller's
// text (lines and offsets moved back over the 2-byte, 1-line prefix); none
// when the text does not tokenize.
[[nodiscard]] std::vector<ExpressionComment> scan_comments(std::string_view wrapped);

}  // namespace zelto::sandbox
