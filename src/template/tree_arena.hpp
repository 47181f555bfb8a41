// The blocks one parse carves its tree from: nodes, bodies, expressions and
// name lists are bump-allocated while the parse runs, and their memory goes
// back in one step when the last of them is released, instead of piece by
// piece. The arena is counted: every allocation in it holds it, so a part of
// a tree kept after the rest is freed keeps the arena (and only that).
// Allocation happens only on the parsing thread; release on any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>

#include "base/arena.hpp"

namespace zelto::template_ {

class TreeArena {
public:
    TreeArena(const TreeArena&) = delete;
    TreeArena& operator=(const TreeArena&) = delete;

    [[nodiscard]] static TreeArena* create() { return new TreeArena(); }
    [[nodiscard]] void* allocate(std::size_t size, std::size_t align) {
        void* p = arena_.allocate(size, align);
        refs_.fetch_add(1, std::memory_order_relaxed);
        return p;
    }
    void release() noexcept {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

    // The arena that tree values made on this thread draw from: set while a
    // parse runs, null otherwise (values are then allocated one by one).
    [[nodiscard]] static TreeArena*& current() noexcept {
        thread_local TreeArena* arena = nullptr;
        return arena;
    }

private:
    TreeArena() = default;
    ~TreeArena() = default;
    std::atomic<std::size_t> refs_{1};  // the creator's
    base::Arena arena_;
};

// Makes a fresh arena current for its lifetime (a parse), then restores the
// one before and lets go of its own reference.
class TreeArenaScope {
public:
    TreeArenaScope() : arena_(TreeArena::create()), previous_(TreeArena::current()) { TreeArena::current() = arena_; }
    TreeArenaScope(const TreeArenaScope&) = delete;
    TreeArenaScope& operator=(const TreeArenaScope&) = delete;
    ~TreeArenaScope() {
        TreeArena::current() = previous_;
        arena_->release();
    }

private:
    TreeArena* arena_;
    TreeArena* previous_;
};

// Draws from the arena current when made, or from the heap when none is. For
// single allocations that are freed once (allocate_shared), never for
// containers: those may grow later, on another thread.
template <class T>
struct TreeAllocator {
    using value_type = T;
    TreeArena* arena = TreeArena::current();

    TreeAllocator() noexcept = default;
    template <class U>
    TreeAllocator(const TreeAllocator<U>& o) noexcept : arena(o.arena) {}  // NOLINT: rebinding

    [[nodiscard]] T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        if (arena) return static_cast<T*>(arena->allocate(n * sizeof(T), alignof(T)));
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(alignof(T))));
    }
    void deallocate(T* p, std::size_t) noexcept {
        if (arena)
            arena->release();
        else
            ::operator delete(p, std::align_val_t(alignof(T)));
    }

    template <class U>
    friend bool operator==(const TreeAllocator& a, const TreeAllocator<U>& b) noexcept {
        return a.arena == b.arena;
    }
};

}  // namespace zelto::template_
