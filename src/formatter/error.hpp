// The formatter's one error record. Every formatter operation returns its
// result or a FormatterError; only the Python functions of template_formatter
// turn it into TemplateFormatError (binding/format_error.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "template/parse_error.hpp"

namespace zelto::formatter {

enum class FormatErrorKind : std::uint8_t {
    Syntax = 0,           // the input of a pass does not parse
    Suppression = 1,      // misuse of the "fmt:" directives
    SourceInvariant = 2,  // a span reversed, off character boundaries or not holding what the parser says
    Unsupported = 3,      // a template the layout cannot take: too deep, or past a run's budget
    ProviderInvalid = 4,  // a composed embedded output that fails verification
    Invariant = 5,        // verification, Python formatter, overlapping or protected edits, ...
};

// The code Python callers see; SourceInvariant and Invariant share one.
[[nodiscard]] std::string_view format_error_code(FormatErrorKind kind) noexcept;

using ByteSpan = std::pair<std::uint64_t, std::uint64_t>;

// A span of a nested text moved to source positions.
[[nodiscard]] constexpr ByteSpan shifted(ByteSpan s, std::uint64_t base) noexcept {
    return {s.first + base, s.second + base};
}

struct FormatterError {
    std::optional<ByteSpan> range;
    std::string message;
    std::optional<template_::ParseDiagnostic> diagnostic;  // Syntax only
    FormatErrorKind kind = FormatErrorKind::Invariant;

    [[nodiscard]] static FormatterError make(FormatErrorKind kind, std::string message,
                                             std::optional<ByteSpan> range = std::nullopt) {
        return FormatterError{range, std::move(message), std::nullopt, kind};
    }
    // Kind SourceInvariant over [start, end).
    [[nodiscard]] static FormatterError source_invariant(std::string message, std::uint64_t start,
                                                         std::uint64_t end) {
        return make(FormatErrorKind::SourceInvariant, std::move(message), ByteSpan{start, end});
    }

    // Kind Syntax, the parser's diagnostic kept whole; the range is the
    // diagnostic's (start_index, end_index) when it has both.
    [[nodiscard]] static FormatterError from_parse_error(template_::TemplateParseError error);

    // The text form: the message alone. Wrapping messages insert this.
    [[nodiscard]] const std::string& fmt() const noexcept { return message; }
    [[nodiscard]] std::string_view code() const noexcept { return format_error_code(kind); }

    friend bool operator==(const FormatterError&, const FormatterError&) = default;
};

}  // namespace zelto::formatter
