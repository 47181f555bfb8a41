// For the ICU-facing .cpp files of this library only: the ICU locale of a
// parsed identifier, with a "nu" system the data lack removed so that the
// locale's default system applies (as every formatter here does).
#pragma once

#include <unicode/locid.h>

#include <string>

#include "base/result.hpp"
#include "platform/cldr/locale.hpp"

namespace zelto::platform::cldr::detail {

// Fails with ICU's error name when the identifier or its numbering system
// cannot be loaded at all.
[[nodiscard]] zelto::expected<icu::Locale, std::string> icu_locale_for_numbers(const Locale& locale);

}  // namespace zelto::platform::cldr::detail
