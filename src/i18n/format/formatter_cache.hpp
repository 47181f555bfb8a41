// The kept formatters and readers of a compiled catalog, by a key text: a
// bounded cache (base/bounded_cache.hpp) that lets the least recently used
// entry go, safe from many threads. The formatting calls that use it are in
// number_format.hpp and locale_format.hpp, the reading calls in src/i18n/parse/.
#pragma once

#include <algorithm>
#include <cstddef>

#include "base/bounded_cache.hpp"

namespace zelto::i18n {

// Room for the keys that callers bring beyond the catalog's own (other
// locales, currency codes, unit ids): every cache holds at least this many.
inline constexpr std::size_t formatter_cache_floor = 512;

// The bound of one cache of a catalog: every active locale with every
// profile of the cache's kind, plus the floor.
[[nodiscard]] constexpr std::size_t formatter_cache_bound(std::size_t locales, std::size_t profiles) noexcept {
    return formatter_cache_floor + locales * std::max<std::size_t>(profiles, 1);
}

// Formatters by key text, at the floor unless a catalog raises the bound
// (hold_at_least: a catalog that shares an earlier one's caches may have more
// locales). A formatter is immutable once kept, so a kept one gives what a
// fresh one gives.
template <class F>
class FormatterCache : public base::BoundedCache<const F> {
public:
    explicit FormatterCache(std::size_t capacity = formatter_cache_floor) : base::BoundedCache<const F>(capacity) {}
};

}  // namespace zelto::i18n
