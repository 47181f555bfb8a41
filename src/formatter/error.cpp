/*
 * Gives each refusal kind its text code and turns a template parser's error into the formatter's
 * own record, with a range when both ends are known.
 */
#include "formatter/error.hpp"

namespace zelto::formatter {

std::string_view format_error_code(FormatErrorKind kind) noexcept {
    switch (kind) {
        case FormatErrorKind::Syntax: return "zelto.format.syntax";
        case FormatErrorKind::Suppression: return "zelto.format.suppression";
        case FormatErrorKind::Unsupported: return "zelto.format.unsupported";
        case FormatErrorKind::ProviderInvalid: return "zelto.format.provider-invalid";
        case FormatErrorKind::SourceInvariant:
        case FormatErrorKind::Invariant: break;
    }
    return "zelto.format.invariant";
}

FormatterError FormatterError::from_parse_error(template_::TemplateParseError error) {
    template_::ParseDiagnostic diagnostic = template_::from_parse_error(std::move(error));
    std::optional<ByteSpan> range;
    if (diagnostic.start_index && diagnostic.end_index) range = ByteSpan{*diagnostic.start_index, *diagnostic.end_index};
    // Copied, not moved: the diagnostic goes into the record whole on the next line and must still
    // hold its own message.
    std::string message = diagnostic.message;
    return FormatterError{range, std::move(message), std::move(diagnostic), FormatErrorKind::Syntax};
}

}  // namespace zelto::formatter
