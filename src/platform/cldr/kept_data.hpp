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

// The locales whose data stay without a holder, the most recently asked for.
inline constexpr std::size_t kept_locale_bound = 1024;
// What one locale's kept data take in the process once its formatters of
// every kind were built, in bytes (bench/bench_catalog_caches.py measures it).
inline constexpr std::size_t kept_locale_bytes = 8 << 10;

}  // namespace zelto::platform::cldr
