// A bounded map from key texts to shared values that lets the least recently
// used entries go, safe from many threads: the one cache of the formatters and
// readers that the catalogs of a process share, and of the locale data that
// the locale layer keeps.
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
#include <utility>

namespace zelto::base {

// Values by key text. Each entry costs what its insert says (1 unless told,
// bytes where the entries differ in size); past `capacity`, the sum of the
// costs, the least recently used entries give way. A look-up hands out a
// shared hold of the value: an entry that gives way while a caller uses it
// lives until that caller lets it go. One lock guards the map; it is held for
// a hash probe and a relink, never while a value is built or let go.
// `Alloc` allocates the list and index nodes (a test makes it fail).
template <class T, class Alloc = std::allocator<std::byte>>
class BoundedCache {
public:
    using Held = std::shared_ptr<T>;

    explicit BoundedCache(std::size_t capacity, const Alloc& alloc = Alloc())
        : capacity_(std::max<std::size_t>(capacity, 1)), order_(alloc), index_(IndexAlloc(alloc)) {}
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

    // Keeps the value at `cost` (at least 1) unless the key has one already
    // (another thread kept it meanwhile); the kept value of the key either
    // way. A value that costs more than the whole bound is handed back
    // without being kept. Should an allocation fail, the cache is as it was
    // before the call (the failure is thrown).
    Held insert(std::string_view key, Held value, std::size_t cost = 1) {
        // What gives way is let go after the lock (it is declared first):
        // letting go of a formatter takes a while.
        Order leaving(order_.get_allocator());
        std::lock_guard lock(mutex_);
        if (auto it = index_.find(key); it != index_.end()) {
            order_.splice(order_.begin(), order_, it->second);
            return it->second->value;
        }
        cost = std::max<std::size_t>(cost, 1);
        if (cost > capacity_) return value;
        // The node and its index entry are made before anything gives way,
        // so that a failed allocation changes nothing: an unindexed node
        // would count against the bound for good.
        order_.push_front(Entry{std::string(key), std::move(value), cost});
        try {
            // The index views the key of the list node, which never moves.
            index_.emplace(std::string_view(order_.front().key), order_.begin());
        } catch (...) {
            leaving.splice(leaving.begin(), order_, order_.begin());
            throw;
        }
        charged_ += cost;
        while (charged_ > capacity_) {
            auto last = std::prev(order_.end());
            index_.erase(std::string_view(last->key));
            charged_ -= last->cost;
            leaving.splice(leaving.begin(), order_, last);
        }
        return order_.front().value;
    }
    template <class V = T>
        requires(!std::is_void_v<V>)
    Held insert(std::string_view key, std::remove_const_t<V> value, std::size_t cost = 1) {
        return insert(key, std::make_shared<T>(std::move(value)), cost);
    }

    // The number of entries, and the sum of their costs.
    [[nodiscard]] std::size_t size() const {
        std::lock_guard lock(mutex_);
        return index_.size();
    }
    [[nodiscard]] std::size_t charged() const {
        std::lock_guard lock(mutex_);
        return charged_;
    }
    [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }

private:
    struct Entry {
        std::string key;
        Held value;
        std::size_t cost;
    };
    using Traits = std::allocator_traits<Alloc>;
    using Order = std::list<Entry, typename Traits::template rebind_alloc<Entry>>;
    using IndexValue = std::pair<const std::string_view, typename Order::iterator>;
    using IndexAlloc = typename Traits::template rebind_alloc<IndexValue>;

    const std::size_t capacity_;
    std::size_t charged_ = 0;
    mutable std::mutex mutex_;
    mutable Order order_;  // most recently used first
    std::unordered_map<std::string_view, typename Order::iterator, std::hash<std::string_view>,
                       std::equal_to<std::string_view>, IndexAlloc>
        index_;
};

}  // namespace zelto::base
