// What the process keeps of each locale's data for the number, date and time
// formatters built for it: a cache of such formatters holds the data of each
// kept formatter's locale, so that they stay (and are found again) as long as
// one of its formatters is kept, and their memory counts with the formatters.
// The data themselves are in kept_locale.hpp, for this library's ICU files.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/cldr/locale.hpp"

namespace zelto::platform::cldr {

// While a hold lives, the locale's kept data live, and every formatter built
// for the locale meanwhile takes them.
using LocaleDataHold = std::shared_ptr<const void>;

// A hold of the locale's data (made when none are kept); null where ICU
// cannot load the locale at all, as the formatters of the locale then fail.
[[nodiscard]] LocaleDataHold hold_locale_data(const Locale& locale);

// What one locale's kept data take, its answers made, in bytes: about 3.6 KB
// measured, most of it the number symbols (bench/cpp/kept_locale.cpp). (What
// ICU itself keeps of a locale it has met, some 25 KB, is ICU's: it lets it go
// by its own rules once no formatter uses it.)
inline constexpr std::size_t kept_locale_bytes = 4 << 10;
// The locales whose data stay without a holder, the most recently asked for,
// and the pattern generators kept beside them (about 40 KB each): at most
// kept_unheld_bytes together.
inline constexpr std::size_t kept_locale_bound = 1024;
inline constexpr std::size_t kept_generator_bound = 16;
inline constexpr std::size_t kept_unheld_bytes =
    kept_locale_bound * kept_locale_bytes + kept_generator_bound * (40 << 10);

}  // namespace zelto::platform::cldr
