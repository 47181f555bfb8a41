// The parser's error record (TemplateParseError) and the diagnostic record that
// parse failures carry to Python and into formatter errors (ParseDiagnostic).
// The parser words and renders its errors; this header only carries them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zelto::template_ {

enum class TemplateParseErrorKind : std::uint8_t {
    grammar_position,  // a grammar error at one position
    grammar_span,      // a grammar error over a span
    message,           // a message without position
};

struct TemplateParseError {
    TemplateParseErrorKind kind = TemplateParseErrorKind::message;
    // The bare message for `message`; the grammar error's rendered text (the
    // arrow, source line and underline layout) for the two grammar kinds.
    std::string text;
    // Grammar kinds only: byte offsets into the root source (end == start for a
    // position) and 1-based line/column of the start and, where known, the end.
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t start_line = 0;
    std::size_t start_column = 0;
    std::optional<std::size_t> end_line;
    std::optional<std::size_t> end_column;
    // Refused because the page's runtime could not evaluate an expression or
    // loop for how deep it nests (ExpressionLanguage::depth_refusal), not for
    // what it says.
    bool too_deep = false;

    [[nodiscard]] static TemplateParseError message_only(std::string message) {
        return {TemplateParseErrorKind::message, std::move(message)};
    }
    [[nodiscard]] bool is_grammar() const noexcept { return kind != TemplateParseErrorKind::message; }
};

struct ParseDiagnostic {
    std::string code;
    std::string message;
    std::optional<std::size_t> start_index;
    std::optional<std::size_t> end_index;
    std::optional<std::size_t> start_line;
    std::optional<std::size_t> start_column;
    std::optional<std::size_t> end_line;
    std::optional<std::size_t> end_column;
    friend bool operator==(const ParseDiagnostic&, const ParseDiagnostic&) = default;
};

inline constexpr const char* parse_syntax_code = "zelto.parse.syntax";
inline constexpr const char* parse_value_code = "zelto.parse.value";

// "Parse error: " followed by the message or the rendered grammar error.
[[nodiscard]] std::string fmt_display(const TemplateParseError& error);

// The diagnostic of a failure: code by kind, message = fmt_display, positions
// for grammar errors (a position gives an empty range and end = start).
[[nodiscard]] ParseDiagnostic from_parse_error(TemplateParseError error);

}  // namespace zelto::template_
