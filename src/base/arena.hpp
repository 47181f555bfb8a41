// Bump allocator that owns syntax trees: nodes and their texts are carved from
// growing blocks and all freed together when the arena goes. Only trivially
// destructible records go in, so no destructor ever has to run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace zelto::base {

class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    // A moved-from arena starts afresh rather than writing into blocks it gave away.
    Arena(Arena&& o) noexcept
        : blocks_(std::move(o.blocks_)), cursor_(std::exchange(o.cursor_, 0)), end_(std::exchange(o.end_, 0)),
          next_block_(std::exchange(o.next_block_, first_block)) {
        o.blocks_.clear();
    }
    Arena& operator=(Arena&& o) noexcept {
        if (this != &o) {
            blocks_ = std::move(o.blocks_);
            o.blocks_.clear();
            cursor_ = std::exchange(o.cursor_, 0);
            end_ = std::exchange(o.end_, 0);
            next_block_ = std::exchange(o.next_block_, first_block);
        }
        return *this;
    }

    // `align` must be a power of two. Inline so that a constant alignment folds
    // into the mask and the common case is a few instructions. Before the first
    // block cursor and end are both 0, so any non-empty request takes the slow
    // path; an empty one may return null.
    [[nodiscard]] void* allocate(std::size_t size, std::size_t align) {
        const std::uintptr_t p = (cursor_ + (align - 1)) & ~static_cast<std::uintptr_t>(align - 1);
        if (p <= end_ && size <= end_ - p) {
            cursor_ = p + size;
            return reinterpret_cast<void*>(p);
        }
        return allocate_slow(size, align);
    }

    template <class T, class... A>
    T* make(A&&... args) {
        static_assert(std::is_trivially_destructible_v<T>);
        return new (allocate(sizeof(T), alignof(T))) T{std::forward<A>(args)...};
    }

    // Copies `items` into the arena; an empty input gives an empty span.
    template <class T>
    std::span<T> copy(std::span<const T> items) {
        static_assert(std::is_trivially_destructible_v<T>);
        if (items.empty()) return {};
        T* p = static_cast<T*>(allocate(sizeof(T) * items.size(), alignof(T)));
        if constexpr (std::is_trivially_copyable_v<T>) {
            std::memcpy(static_cast<void*>(p), items.data(), sizeof(T) * items.size());
        } else {
            for (std::size_t i = 0; i < items.size(); ++i) new (p + i) T(items[i]);
        }
        return {p, items.size()};
    }
    template <class T>
    std::span<T> copy(std::span<T> items) {
        return copy(std::span<const T>(items));
    }
    template <class T>
    std::span<T> copy(const std::vector<T>& items) {
        return copy(std::span<const T>(items.data(), items.size()));
    }

    // Copies text into the arena; the view lives as long as the arena.
    std::string_view store(std::string_view text) {
        if (text.empty()) return {};
        char* p = static_cast<char*>(allocate(text.size(), 1));
        std::memcpy(p, text.data(), text.size());
        return {p, text.size()};
    }

private:
    static constexpr std::size_t first_block = 4096;
    static constexpr std::size_t largest_block = std::size_t{1} << 20;

    void* allocate_slow(std::size_t size, std::size_t align);

    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::uintptr_t cursor_ = 0;  // 0 until the first block
    std::uintptr_t end_ = 0;
    std::size_t next_block_ = first_block;
};

}  // namespace zelto::base
