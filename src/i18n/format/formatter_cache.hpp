// The kept formatters and readers of a compiled catalog, by a key text: a
// bounded map that lets the least recently used entry go, safe from many
// threads. The formatting calls that use it are in number_format.hpp and
// locale_format.hpp, the reading calls in src/i18n/parse/.
#pragma once

#include <algorithm>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zelto::i18n {

// Room for the keys that callers bring beyond the catalog's own (other
// locales, currency codes, unit ids): every cache holds at least this many.
inline constexpr std::size_t formatter_cache_floor = 512;

// The bound of one cache of a catalog: every active locale with every
// profile of the cache's kind, plus the floor.
[[nodiscard]] constexpr std::size_t formatter_cache_bound(std::size_t locales, std::size_t profiles) noexcept {
    return formatter_cache_floor + locales * std::max<std::size_t>(profiles, 1);
}

// Values by key text, at most `capacity` of them; past it the least recently
// used entry gives way. A value is immutable once kept, so a kept one gives
// what a fresh one gives. A look-up hands out a shared hold of the value: an
// entry that gives way while a call uses it lives until that call lets it go.
// One lock guards the map; it is held for a hash probe and a relink, never
// while a value is built.
template <class F>
class FormatterCache {
public:
    using Held = std::shared_ptr<const F>;

    explicit FormatterCache(std::size_t capacity = formatter_cache_floor) : capacity_(std::max<std::size_t>(capacity, 1)) {}
    FormatterCache(const FormatterCache&) = delete;
    FormatterCache& operator=(const FormatterCache&) = delete;

    // The kept value of the key, now the most recently used; null when none.
    [[nodiscard]] Held find(std::string_view key) const {
        std::lock_guard lock(mutex_);
        auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        if (it->second != order_.begin()) order_.splice(order_.begin(), order_, it->second);
        return it->second->value;
    }

    // Keeps the value unless the key has one already; the kept value of the
    // key either way.
    Held insert(std::string_view key, Held value) {
        // The value of an entry that gives way is let go after the lock (it
        // is declared first): letting go of a formatter takes a while.
        Held leaving;
        std::lock_guard lock(mutex_);
        if (auto it = index_.find(key); it != index_.end()) {
            order_.splice(order_.begin(), order_, it->second);
            return it->second->value;
        }
        if (index_.size() >= capacity_) {
            Entry& last = order_.back();
            index_.erase(std::string_view(last.key));
            leaving = std::move(last.value);
            order_.pop_back();
        }
        order_.push_front(Entry{std::string(key), std::move(value)});
        // The index views the key of the list node, which never moves.
        index_.emplace(std::string_view(order_.front().key), order_.begin());
        return order_.front().value;
    }
    Held insert(std::string_view key, F value) { return insert(key, std::make_shared<const F>(std::move(value))); }

    [[nodiscard]] std::size_t size() const {
        std::lock_guard lock(mutex_);
        return index_.size();
    }
    [[nodiscard]] std::size_t capacity() const {
        std::lock_guard lock(mutex_);
        return capacity_;
    }
    // Raises the bound to `capacity` (a lower one is left as it is): a
    // catalog that shares an earlier one's caches may have more locales.
    void hold_at_least(std::size_t capacity) {
        std::lock_guard lock(mutex_);
        capacity_ = std::max(capacity_, capacity);
    }

private:
    struct Entry {
        std::string key;
        Held value;
    };
    using Order = std::list<Entry>;

    std::size_t capacity_;
    mutable std::mutex mutex_;
    mutable Order order_;  // most recently used first
    std::unordered_map<std::string_view, typename Order::iterator> index_;
};

}  // namespace zelto::i18n
