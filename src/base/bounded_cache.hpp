// A bounded map from key texts to shared values that lets the least recently
// used entry go, safe from many threads: the one cache of the formatters,
// readers and locale data that the locale and catalog layers keep.
#pragma once

#include <algorithm>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace zelto::base {

// Values by key text, at most `capacity` of them; past it the least recently
// used entry gives way. A look-up hands out a shared hold of the value: an
// entry that gives way while a caller uses it lives until that caller lets it
// go. One lock guards the map; it is held for a hash probe and a relink,
// never while a value is built.
template <class T>
class BoundedCache {
public:
    using Held = std::shared_ptr<T>;

    explicit BoundedCache(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}
    BoundedCache(const BoundedCache&) = delete;
    BoundedCache& operator=(const BoundedCache&) = delete;

    // The kept value of the key, now the most recently used; null when none.
    [[nodiscard]] Held find(std::string_view key) const {
        std::lock_guard lock(mutex_);
        auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        if (it->second != order_.begin()) order_.splice(order_.begin(), order_, it->second);
        return it->second->value;
    }

    // Keeps the value unless the key has one already (another thread kept it
    // meanwhile); the kept value of the key either way.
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
    Held insert(std::string_view key, std::remove_const_t<T> value) {
        return insert(key, std::make_shared<T>(std::move(value)));
    }

    [[nodiscard]] std::size_t size() const {
        std::lock_guard lock(mutex_);
        return index_.size();
    }
    [[nodiscard]] std::size_t capacity() const {
        std::lock_guard lock(mutex_);
        return capacity_;
    }
    // Raises the bound to `capacity` (a lower one is left as it is).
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

}  // namespace zelto::base
