// The blocks one parse carves its tree from: nodes, bodies, expressions,
// lists and texts of their own are bump-allocated while the parse runs, and
// their memory goes back in one step instead of piece by piece. The arena is
// counted: every allocation in it holds it, so a part of a tree kept after the
// rest is freed keeps the arena (and only that).
//
// A sealed arena (seal(), once its tree is complete) is released without
// visiting its values: from then on no value in it is ever destroyed on its
// own or changed, a count taken or dropped on any of them counts holders of
// the whole arena instead, and when the last holder goes the cleanups run
// (for what the values hold outside the arena) and the blocks go back. Values
// of a sealed arena are never unique, so a change copies them out of it.
// Allocation happens only on the parsing thread; release on any thread, under
// the interpreter lock like every count of the tree (see SharedText).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace zelto::template_ {

class TreeArena {
public:
    TreeArena(const TreeArena&) = delete;
    TreeArena& operator=(const TreeArena&) = delete;

    // Memory from the arena, and its distance from the start of its block
    // (never 0): with it, owner_of finds the arena again, so that a value need
    // not keep a pointer to it.
    struct Place {
        void* p;
        std::uint32_t offset;
    };

    [[nodiscard]] static TreeArena* create() { return new TreeArena(); }
    [[nodiscard]] Place allocate(std::size_t size, std::size_t align) {
        const std::uintptr_t p = (cursor_ + (align - 1)) & ~static_cast<std::uintptr_t>(align - 1);
        Place out;
        if (p <= end_ && size <= end_ - p) {
            cursor_ = p + size;
            out = {reinterpret_cast<void*>(p), static_cast<std::uint32_t>(p - reinterpret_cast<std::uintptr_t>(current_))};
        } else {
            out = allocate_slow(size, align);
        }
        ++refs_;
        return out;
    }
    // Memory for a tree value: from the arena of the parse running on this
    // thread, else from the heap (offset 0). Given back by unplace.
    [[nodiscard]] static Place place(std::size_t size, std::size_t align) {
        TreeArena* arena = current();
        return arena ? arena->allocate(size, align) : Place{::operator new(size), 0};
    }
    static void unplace(void* p, std::uint32_t offset) noexcept {
        if (offset)
            owner_of(p, offset)->release();
        else
            ::operator delete(p);
    }
    // A T made in memory from place(), its offset handed to its constructor
    // first; the memory goes back if the constructor throws. destroy undoes it.
    template <class T, class... A>
    [[nodiscard]] static T* make(A&&... args) {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        const Place at = place(sizeof(T), alignof(T));
        try {
            return ::new (at.p) T(at.offset, std::forward<A>(args)...);
        } catch (...) {
            unplace(at.p, at.offset);
            throw;
        }
    }
    template <class T>
    static void destroy(T* p, std::uint32_t offset) noexcept {
        p->~T();
        unplace(p, offset);
    }
    // The arena that placed `p` `offset` bytes past the start of its block.
    [[nodiscard]] static TreeArena* owner_of(const void* p, std::uint32_t offset) noexcept {
        return reinterpret_cast<const Block*>(static_cast<const std::byte*>(p) - offset)->arena;
    }
    // An allocation's hold (or the creator's) ends; nothing for a sealed
    // arena, whose holders count instead.
    void release() noexcept {
        if (!sealed_ && --refs_ == 0) delete this;
    }

    // Sealed arenas: a count on one of its values taken or dropped.
    [[nodiscard]] bool is_sealed() const noexcept { return sealed_; }
    void hold() noexcept { ++holders_; }
    void drop_holder() noexcept {
        if (--holders_ == 0) {
            for (const Cleanup& c : cleanups_)
                if (c.run) c.run(c.target, c.count);
            delete this;
        }
    }
    // The arena of `p` when it lies in a sealed one (at `offset` past its
    // block's start, 0: not in an arena), else null.
    [[nodiscard]] static TreeArena* sealed_owner(const void* p, std::uint32_t offset) noexcept {
        if (offset == 0) return nullptr;
        TreeArena* a = owner_of(p, offset);
        return a->sealed_ ? a : nullptr;
    }

    // Work for the release of the sealed arena: run(target, count), for what
    // its values hold outside it. Not run if the arena is never sealed (its
    // values then release their own), nor once dropped (its target went
    // before). Gives the cleanup's number for drop_cleanup.
    using CleanupFn = void (*)(void* target, std::size_t count) noexcept;
    std::size_t on_sealed_release(CleanupFn run, void* target, std::size_t count = 0) {
        cleanups_.push_back({run, target, count});
        return cleanups_.size() - 1;
    }
    void drop_cleanup(std::size_t number) noexcept { cleanups_[number].run = nullptr; }
    // A value made apart from the blocks holds the arena too.
    void hold_allocation() noexcept { ++refs_; }
    // From now on the values are released only together, when `holders`
    // holders (the references to its values outside it) have gone.
    void seal(std::size_t holders) noexcept {
        // No value is let go on its own from now on: the cleanups of those
        // that went are done with.
        std::erase_if(cleanups_, [](const Cleanup& c) { return c.run == nullptr; });
        cleanups_.shrink_to_fit();
        sealed_ = true;
        holders_ = holders;
    }

    // The arena that tree values made on this thread draw from: set while a
    // parse runs, null otherwise (values are then allocated one by one).
    [[nodiscard]] static TreeArena*& current() noexcept {
        thread_local TreeArena* arena = nullptr;
        return arena;
    }

private:
    // Blocks grow from small, so that the many tiny parses of attribute
    // templates take little, and stay below the sizes at which the allocator
    // unmaps or consolidates on free, so that the memory of one parse serves
    // the next instead of being faulted in anew; larger requests get a block
    // of their own.
    static constexpr std::size_t first_block_size = 2 * 1024;
    static constexpr std::size_t block_size = 63 * 1024;
    struct Block {
        Block* next;
        TreeArena* arena;
        std::size_t bytes;
    };

    // Full-size blocks that parses on this thread gave back, for the next
    // parse to carve again: a large template's tree would otherwise go back
    // to the system when freed and be faulted in anew by the next parse. The
    // list is plain data, so that trees freed while the thread ends still find
    // it (closed by then: their blocks are freed at once).
    struct Spare {
        Block* head;
        std::size_t count;
        bool closed;
    };
    // At most 2 MB a thread: enough to keep the heap's top in use between parses.
    static constexpr std::size_t max_spare_blocks = 32;
    static Spare& spare() noexcept {
        thread_local Spare s{nullptr, 0, false};
        return s;
    }
    struct SpareCloser {
        ~SpareCloser() {
            Spare& s = spare();
            s.closed = true;
            while (s.head) delete[] reinterpret_cast<std::byte*>(std::exchange(s.head, s.head->next));
            s.count = 0;
        }
    };
    static void give_back(Block* b) noexcept {
        Spare& s = spare();
        if (b->bytes == block_size && !s.closed && s.count < max_spare_blocks) {
            thread_local SpareCloser closer;  // frees the list when the thread ends
            (void)closer;
            b->next = s.head;
            s.head = b;
            ++s.count;
            return;
        }
        delete[] reinterpret_cast<std::byte*>(b);
    }
    static Block* take_spare() noexcept {
        Spare& s = spare();
        if (!s.head) return nullptr;
        --s.count;
        return std::exchange(s.head, s.head->next);
    }

    TreeArena() = default;
    ~TreeArena() {
        while (blocks_) give_back(std::exchange(blocks_, blocks_->next));
    }
    Place allocate_slow(std::size_t size, std::size_t align) {
        const bool own = size > block_size / 4;
        const std::size_t header = sizeof(Block) + alignof(std::max_align_t);
        if (size > static_cast<std::size_t>(-1) - header - align) throw std::bad_alloc();
        std::size_t bytes = header + size + align;
        if (!own) {
            while (next_block_size_ < bytes) next_block_size_ *= 2;
            bytes = std::min(next_block_size_, block_size);
            next_block_size_ = std::min(next_block_size_ * 2, block_size);
        }
        Block* block = bytes == block_size ? take_spare() : nullptr;
        if (!block) block = reinterpret_cast<Block*>(new std::byte[bytes]);  // left uninitialised
        block->bytes = bytes;
        block->next = blocks_;
        block->arena = this;
        blocks_ = block;
        const auto start = reinterpret_cast<std::uintptr_t>(block) + sizeof(Block);
        const std::uintptr_t p = (start + (align - 1)) & ~static_cast<std::uintptr_t>(align - 1);
        if (!own) {
            current_ = block;
            cursor_ = p + size;
            end_ = reinterpret_cast<std::uintptr_t>(block) + bytes;
        }
        return {reinterpret_cast<void*>(p), static_cast<std::uint32_t>(p - reinterpret_cast<std::uintptr_t>(block))};
    }

    struct Cleanup {
        CleanupFn run;
        void* target;
        std::size_t count;
    };

    std::size_t refs_ = 1;  // the creator's; plain: see SharedText
    bool sealed_ = false;
    std::size_t holders_ = 0;  // once sealed
    std::vector<Cleanup> cleanups_;
    Block* blocks_ = nullptr;
    Block* current_ = nullptr;  // the block being carved (own blocks aside)
    std::uintptr_t cursor_ = 0;  // 0 until the first block
    std::uintptr_t end_ = 0;
    std::size_t next_block_size_ = first_block_size;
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

}  // namespace zelto::template_
