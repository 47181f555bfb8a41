// For the ICU-facing .cpp files of this library only: the ICU locale of a
// parsed identifier, with a "nu" system the data lack removed so that the
// locale's default system applies (as every formatter here does); ICU text
// written as UTF-8.
#pragma once

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <string>

#include "base/result.hpp"
#include "platform/cldr/locale.hpp"

namespace zelto::platform::cldr::detail {

// Fails with ICU's error name when the identifier or its numbering system
// cannot be loaded at all.
[[nodiscard]] zelto::expected<icu::Locale, std::string> icu_locale_for_numbers(const Locale& locale);

// Appends the text as UTF-8, an unpaired surrogate as U+FFFD (as ICU's own
// conversion does), in one pass over the units: formatted texts are short
// and mostly ASCII, where ICU's conversion through a byte sink costs more
// than the formatting around it.
void append_utf8(const icu::UnicodeString& text, std::string& out);
[[nodiscard]] std::string utf8(const icu::UnicodeString& text);

}  // namespace zelto::platform::cldr::detail
