// Locale texts from Python: strict parse plus CLDR canonicalisation, and the
// writing direction of a locale from its explicit or likely script. The
// locale layer itself is platform/cldr/locale.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/escape.hpp"
#include "base/result.hpp"
#include "platform/cldr/locale.hpp"

namespace zelto::i18n {

struct LocaleTextError {
    bool is_empty;                         // the text was empty
    platform::cldr::LocaleError parse{};   // otherwise: the parser's error
};

// "locale must not be empty" or "invalid Unicode locale identifier {}: {}"
// (the value in quoted form, then the parser's text).
[[nodiscard]] std::string describe(const LocaleTextError& error, std::string_view value);

// Parses the value strictly and applies the CLDR aliases.
[[nodiscard]] zelto::expected<platform::cldr::Locale, LocaleTextError> parse_canonical_locale(std::string_view value);

enum class TextDirection : std::uint8_t { ltr, rtl };
[[nodiscard]] std::string_view name(TextDirection direction);

// Direction of an ISO 15924 script code (four bytes, title case); nothing for
// a script in neither list.
[[nodiscard]] std::optional<TextDirection> script_direction(std::string_view script);

// Direction of a canonical locale: its script subtag, else its likely script.
[[nodiscard]] std::optional<TextDirection> locale_direction(const platform::cldr::Locale& locale);
// The same from the canonical language, script and region (script and region
// may be empty).
[[nodiscard]] std::optional<TextDirection> locale_direction(std::string_view language, std::string_view script,
                                                            std::string_view region);

// The quoted form of a text in messages (shared with the formatter).
using base::quoted_form;

}  // namespace zelto::i18n
