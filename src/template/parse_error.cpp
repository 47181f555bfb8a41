/*
 * Turns a parser error into display text and into a diagnostic record.
 */
#include "template/parse_error.hpp"

#include <utility>

namespace zelto::template_ {

std::string fmt_display(const TemplateParseError& error) { return "Parse error: " + error.text; }

ParseDiagnostic from_parse_error(TemplateParseError error) {
    ParseDiagnostic d;
    d.message = fmt_display(error);
    if (!error.is_grammar()) {
        d.code = parse_value_code;
        // Returning here leaves the positions unset, so the error's zero defaults don't pass for a
        // real place.
        return d;
    }
    d.code = parse_syntax_code;
    const bool span = error.kind == TemplateParseErrorKind::grammar_span;
    d.start_index = error.start;
    d.end_index = span ? error.end : error.start;
    d.start_line = error.start_line;
    d.start_column = error.start_column;
    // Line and column fall back separately: a start of 3:5 with only end_line 4 known ends at 4:5.
    d.end_line = error.end_line.value_or(error.start_line);
    d.end_column = error.end_column.value_or(error.start_column);
    return d;
}

}  // namespace zelto::template_
