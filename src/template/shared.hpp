// Shared<T>: an immutable value held by reference count, copied on write. The
// syntax tree keeps nodes and bodies behind it, so copying a tree (a getter, a
// constructor argument, compile_template's copy) costs one count per shared
// subtree rather than the subtree's size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "template/tree_arena.hpp"

namespace zelto::template_ {

template <class T>
class Shared {
    // The value and its count in one allocation: in the arena of the parse
    // running on this thread, or on the heap outside one. Eight bytes of
    // header, from which release finds the arena, instead of a control block
    // with its vtable, weak count and allocator.
    struct Box {
        std::uint32_t refs = 1;  // plain: see SharedText
        std::uint32_t block_offset;  // 0: on the heap
        T value;
        template <class... A>
        explicit Box(std::uint32_t offset, A&&... args) : block_offset(offset), value(std::forward<A>(args)...) {}
    };

public:
    Shared() : p_(make()) {}
    Shared(const T& value) : p_(make(value)) {}        // NOLINT: implicit by design
    Shared(T&& value) : p_(make(std::move(value))) {}  // NOLINT
    Shared(const Shared& o) noexcept : p_(o.p_) { retain(); }
    Shared(Shared&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Shared& operator=(const Shared& o) noexcept {
        if (p_ != o.p_) {
            o.retain();
            release();
            p_ = o.p_;
        }
        return *this;
    }
    Shared& operator=(Shared&& o) noexcept {
        if (this != &o) {
            release();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    ~Shared() { release(); }

    [[nodiscard]] const T& get() const noexcept { return p_->value; }
    const T& operator*() const noexcept { return p_->value; }
    const T* operator->() const noexcept { return &p_->value; }

    // Writable access: clones the value first when another holder shares it, so
    // no other holder ever sees the change.
    [[nodiscard]] T& make_mut() {
        if (!is_unique()) *this = Shared(std::as_const(p_->value));
        return p_->value;
    }

    [[nodiscard]] bool same_as(const Shared& other) const noexcept { return p_ == other.p_; }
    // False for a value of a sealed arena, which never changes.
    [[nodiscard]] bool is_unique() const noexcept {
        return p_ && p_->refs == 1 && !TreeArena::sealed_owner(p_, p_->block_offset);
    }
    // Whether the value lies in a sealed arena: a parse made it, whole, and it
    // has not changed since.
    [[nodiscard]] bool is_sealed() const noexcept { return p_ && TreeArena::sealed_owner(p_, p_->block_offset); }

    friend bool operator==(const Shared& a, const Shared& b) { return a.p_ == b.p_ || a.get() == b.get(); }

private:
    template <class... A>
    static Box* make(A&&... args) {
        return TreeArena::make<Box>(std::forward<A>(args)...);
    }
    void retain() const noexcept {
        if (!p_) return;
        if (TreeArena* sealed = TreeArena::sealed_owner(p_, p_->block_offset))
            sealed->hold();
        else
            ++p_->refs;
    }
    void release() noexcept {
        if (!p_) return;
        if (TreeArena* sealed = TreeArena::sealed_owner(p_, p_->block_offset)) {
            sealed->drop_holder();
        } else if (--p_->refs == 0) {
            TreeArena::destroy(p_, p_->block_offset);
        }
        p_ = nullptr;
    }

    Box* p_;
};

// One value owned alone: made in the arena of the parse running on this
// thread (so that a sealed arena holds nothing on the heap), or on the heap
// outside one.
template <class T>
class Cell {
public:
    template <class... A>
    [[nodiscard]] static Cell* make(A&&... args) {
        return TreeArena::make<Cell>(std::forward<A>(args)...);
    }
    static void destroy(Cell* c) noexcept {
        if (c) TreeArena::destroy(c, c->block_offset_);
    }
    T value;

private:
    friend class TreeArena;
    template <class... A>
    explicit Cell(std::uint32_t offset, A&&... args) : value(std::forward<A>(args)...), block_offset_(offset) {}
    std::uint32_t block_offset_;  // 0: on the heap
};

// Boxed<T>: an optional value kept apart (see Cell), for rarely present fields
// of records that are made by the thousand, so that an absent value costs one
// pointer. Copies are deep; reads are as for std::optional.
template <class T>
class Boxed {
public:
    Boxed() = default;
    Boxed(std::nullopt_t) noexcept {}                                   // NOLINT: implicit by design
    Boxed(T value) : p_(Cell<T>::make(std::move(value))) {}             // NOLINT
    Boxed(const Boxed& other) : p_(other.p_ ? Cell<T>::make(other.p_->value) : nullptr) {}
    Boxed(Boxed&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Boxed& operator=(const Boxed& other) {
        if (this != &other) *this = Boxed(other);
        return *this;
    }
    Boxed& operator=(Boxed&& other) noexcept {
        if (this != &other) Cell<T>::destroy(std::exchange(p_, std::exchange(other.p_, nullptr)));
        return *this;
    }
    Boxed& operator=(T value) { return *this = Boxed(std::move(value)); }
    ~Boxed() { Cell<T>::destroy(p_); }

    void reset() noexcept { Cell<T>::destroy(std::exchange(p_, nullptr)); }
    [[nodiscard]] bool has_value() const noexcept { return p_ != nullptr; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    const T& operator*() const noexcept { return p_->value; }
    T& operator*() noexcept { return p_->value; }
    const T* operator->() const noexcept { return &p_->value; }
    T* operator->() noexcept { return &p_->value; }

    friend bool operator==(const Boxed& a, const Boxed& b) {
        if (!a.p_ || !b.p_) return !a.p_ && !b.p_;
        return a.p_->value == b.p_->value;
    }

private:
    Cell<T>* p_ = nullptr;
};

// SharedList<T>: an immutable list that shares its items with other lists. A
// node's used variables and comments are mostly its body's, perhaps with a few
// of its own after them, and a body's those of its elements one after the
// other: such lists share one buffer, each holder seeing its own run of it
// (first item, count), so nesting depth does not multiply them. Appending to
// a list whose run ends where the buffer's items end fills the buffer's spare
// room in place (the other holders keep their runs, and no item they see
// changes); a list that ends right where the run appended ends takes it over
// by widening its own; otherwise the list copies its run into a buffer of
// twice the room first. Reads are as for a const span. Like the tree it
// belongs to, a list is written by one thread at a time.
//
// A buffer grows in place only while a parse builds it (see tail()): its
// items may then move to larger storage, which every holder reads through
// the buffer. Once sealed, or for a buffer never opened that way, items other
// lists see never move.
template <class T>
class SharedList {
    // A counted buffer: the header, then at first the storage of its items;
    // a growing buffer moves them to storage of their own. One heap block
    // (buffers are let go and regrown while a parse runs: the heap reuses
    // their memory, an arena would not); one made during a parse belongs to
    // its arena all the same (holds it, and is freed by it if it is sealed).
    struct Buffer {
        std::uint32_t refs = 1;  // plain: see SharedText
        std::uint32_t size = 0;  // the slots from 0 that hold items
        std::uint32_t room = 0;
        std::uint32_t cleanup : 31 = 0;  // its arena's cleanup for it, from 1
        bool growing : 1 = false;  // items may move to larger storage (a parse is building it)
        TreeArena* arena = nullptr;
        T* items = nullptr;
        [[nodiscard]] bool owns_storage() const noexcept {
            return reinterpret_cast<const std::byte*>(items) != reinterpret_cast<const std::byte*>(this) + header;
        }
    };
    static constexpr std::size_t header = (sizeof(Buffer) + alignof(T) - 1) / alignof(T) * alignof(T);
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

public:
    using value_type = T;
    using size_type = std::size_t;
    using const_iterator = const T*;
    using iterator = const_iterator;

    // A counted reference to a whole buffer (items other lists see included),
    // for indexes that follow a buffer as it fills. Reads go through the
    // buffer, so they hold while it grows.
    class BufferRef {
    public:
        BufferRef() noexcept = default;
        BufferRef(const BufferRef& o) noexcept : p_(o.p_) { retain(p_); }
        BufferRef& operator=(const BufferRef& o) noexcept {
            retain(o.p_);
            release(p_);
            p_ = o.p_;
            return *this;
        }
        ~BufferRef() { release(p_); }
        explicit operator bool() const noexcept { return p_ != nullptr; }
        [[nodiscard]] const void* get() const noexcept { return p_; }
        const BufferRef* operator->() const noexcept { return this; }
        const BufferRef& operator*() const noexcept { return *this; }
        [[nodiscard]] std::size_t size() const noexcept { return p_->size; }
        const T& operator[](std::size_t i) const noexcept { return p_->items[i]; }
        // Ends growth in place: the items no longer move. The spare room
        // stays: shrinking would copy every item once more (a megabyte of
        // names for a 2 MB template) to give back about half as much.
        void seal() noexcept {
            if (p_) p_->growing = false;
        }

    private:
        friend class SharedList;
        explicit BufferRef(Buffer* p) noexcept : p_(p) { retain(p_); }
        Buffer* p_ = nullptr;
    };

    SharedList() noexcept = default;
    SharedList(std::vector<T> items) {  // NOLINT: implicit by design
        if (items.empty()) return;
        p_ = allocate(items.size());
        for (T& item : items) {
            ::new (p_->items + n_) T(std::move(item));
            p_->size = ++n_;
        }
    }
    SharedList(std::initializer_list<T> items) : SharedList(std::vector<T>(items)) {}
    SharedList(const SharedList& o) noexcept : p_(o.p_), off_(o.off_), n_(o.n_) { retain(p_); }
    SharedList(SharedList&& o) noexcept
        : p_(std::exchange(o.p_, nullptr)), off_(std::exchange(o.off_, 0)), n_(std::exchange(o.n_, 0)) {}
    SharedList& operator=(const SharedList& o) noexcept {
        retain(o.p_);
        release(p_);
        p_ = o.p_;
        off_ = o.off_;
        n_ = o.n_;
        return *this;
    }
    SharedList& operator=(SharedList&& o) noexcept {
        if (this != &o) {
            release(p_);
            p_ = std::exchange(o.p_, nullptr);
            off_ = std::exchange(o.off_, 0);
            n_ = std::exchange(o.n_, 0);
        }
        return *this;
    }
    ~SharedList() { release(p_); }

    [[nodiscard]] std::span<const T> items() const noexcept {
        return p_ ? std::span<const T>(p_->items + off_, n_) : std::span<const T>();
    }
    operator std::span<const T>() const noexcept { return items(); }  // NOLINT: implicit by design
    [[nodiscard]] std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }
    [[nodiscard]] const_iterator begin() const noexcept { return p_ ? p_->items + off_ : nullptr; }
    [[nodiscard]] const_iterator end() const noexcept { return p_ ? p_->items + off_ + n_ : nullptr; }
    [[nodiscard]] size_type size() const noexcept { return n_; }
    [[nodiscard]] bool empty() const noexcept { return n_ == 0; }
    const T& operator[](size_type i) const noexcept { return p_->items[off_ + i]; }
    [[nodiscard]] const T& front() const noexcept { return p_->items[off_]; }
    [[nodiscard]] const T& back() const noexcept { return p_->items[off_ + n_ - 1]; }
    // Where this list's run starts in its buffer.
    [[nodiscard]] size_type first_in_buffer() const noexcept { return off_; }

    void push_back(T item) {
        Buffer* b = writable_end(1);
        ::new (b->items + off_ + n_) T(std::move(item));
        ++n_;
        b->size = off_ + n_;
    }
    // Appends `more`; an empty list takes `more` over by sharing it, and a
    // list that `more` continues in the same buffer widens to it.
    void append(const SharedList& more) {
        if (more.empty()) return;
        if (empty()) {
            *this = more;
            return;
        }
        if (more.p_ == p_ && more.off_ == off_ + n_) {
            n_ += more.n_;
            return;
        }
        append(more.items());
    }
    void append(std::span<const T> more) {
        if (more.empty()) return;
        if (p_ && more.data() >= p_->items && more.data() < p_->items + p_->size) {
            std::vector<T> copy(more.begin(), more.end());  // items of this buffer, which may move
            append(std::span<const T>(copy));
            return;
        }
        Buffer* b = writable_end(more.size());
        for (const T& item : more) {
            ::new (b->items + off_ + n_) T(item);
            ++n_;
            b->size = off_ + n_;
        }
    }
    void append(const std::vector<T>& more) { append(std::span<const T>(more)); }
    // Keeps the items for which `drop` is false (`drop` may run twice on each).
    template <class Pred>
    void remove_if(Pred drop) {
        if (std::none_of(begin(), end(), drop)) return;  // keeps sharing
        std::vector<T> kept;
        kept.reserve(n_);
        for (const T& item : items())
            if (!drop(item)) kept.push_back(item);
        *this = SharedList(std::move(kept));
    }
    // Gives back the spare room of a buffer that this list alone sees.
    void shrink_to_fit() {
        if (p_ && is_unique(p_) && p_->size == off_ + n_ && (p_->room > n_ || off_ > 0)) *this = SharedList(to_vector());
    }

    // An empty list where this one ends, whose appends extend this list's
    // buffer in place (it grows, moving its items as needed, until sealed):
    // for the body of a node, so that its names, its node's and this list's
    // share one run of items instead of copies at each level. An empty list
    // without a buffer when this list does not end where its buffer does.
    // `opened` gets the buffer when this call starts its growth, for the
    // builder to seal it when done.
    [[nodiscard]] SharedList tail(BufferRef* opened = nullptr) const noexcept {
        SharedList t;
        if (!p_ || p_->size != off_ + n_) return t;
        if (!p_->growing && opened) *opened = BufferRef(p_);
        p_->growing = true;
        t.p_ = p_;
        retain(p_);
        t.off_ = off_ + n_;
        return t;
    }

    [[nodiscard]] bool same_as(const SharedList& other) const noexcept {
        return p_ == other.p_ && off_ == other.off_ && n_ == other.n_;
    }

    // The buffer this list sees a run of (empty when the list has none).
    // While a holder keeps it, the items it holds never change: appends only
    // add after them.
    [[nodiscard]] BufferRef buffer() const noexcept { return BufferRef(p_); }

    friend bool operator==(const SharedList& a, const SharedList& b) {
        return a.same_as(b) || std::ranges::equal(a.items(), b.items());
    }
    friend bool operator==(const SharedList& a, const std::vector<T>& b) { return std::ranges::equal(a.items(), b); }

private:
    static Buffer* allocate(std::size_t room) {
        if (room > max_items) throw std::length_error("list too long");
        auto* b = ::new (::operator new(header + room * sizeof(T))) Buffer();
        b->room = static_cast<std::uint32_t>(room);
        b->items = reinterpret_cast<T*>(reinterpret_cast<std::byte*>(b) + header);
        if (TreeArena* arena = TreeArena::current()) {
            try {
                b->cleanup = static_cast<std::uint32_t>(arena->on_sealed_release(&free_sealed, b) + 1);
            } catch (...) {
                ::operator delete(b);
                throw;
            }
            arena->hold_allocation();
            b->arena = arena;
        }
        return b;
    }
    static TreeArena* sealed_owner(const Buffer* b) noexcept {
        return b->arena && b->arena->is_sealed() ? b->arena : nullptr;
    }
    static bool is_unique(const Buffer* b) noexcept { return b->refs == 1 && !sealed_owner(b); }
    static void retain(Buffer* b) noexcept {
        if (!b) return;
        if (TreeArena* sealed = sealed_owner(b))
            sealed->hold();
        else
            ++b->refs;
    }
    static void release(Buffer* b) noexcept {
        if (!b) return;
        if (TreeArena* sealed = sealed_owner(b)) {
            sealed->drop_holder();
            return;
        }
        if (--b->refs == 0) {
            std::destroy_n(b->items, b->size);
            if (TreeArena* arena = b->arena) {
                arena->drop_cleanup(b->cleanup - 1);
                arena->release();
            }
            if (b->owns_storage()) ::operator delete(b->items);
            ::operator delete(b);
        }
    }
    // The cleanup of a sealed arena for a buffer made during its parse: the
    // items go without their destructors, since what they hold (the arena's
    // values, the counts on the source) goes with the arena.
    static void free_sealed(void* buffer, std::size_t) noexcept {
        auto* b = static_cast<Buffer*>(buffer);
        if (b->owns_storage()) ::operator delete(b->items);
        ::operator delete(b);
    }
    // Moves the items of `b` to storage of their own with `room` slots.
    static void move_storage(Buffer* b, std::size_t room) {
        T* fresh = static_cast<T*>(::operator new(room * sizeof(T)));
        for (std::uint32_t i = 0; i < b->size; ++i) {
            ::new (fresh + i) T(std::move(b->items[i]));
            std::destroy_at(b->items + i);
        }
        if (b->owns_storage()) ::operator delete(b->items);
        b->items = fresh;
        b->room = static_cast<std::uint32_t>(room);
    }
    // The buffer, ready to take `more` items after this list's run. A buffer
    // that other lists see grows in place only while it is growing (tail()).
    // A sealed tree's buffer is never written: its release skips the items'
    // destructors, so an item added there would keep what it holds forever.
    Buffer* writable_end(std::size_t more) {
        const std::size_t end = std::size_t{off_} + n_;
        if (more > max_items - end) throw std::length_error("list too long");
        if (p_ && is_unique(p_) && p_->size > end) {
            std::destroy(p_->items + end, p_->items + p_->size);
            p_->size = static_cast<std::uint32_t>(end);
        }
        if (p_ && p_->size == end && !sealed_owner(p_)) {
            if (p_->room - end >= more) return p_;
            const std::size_t room = std::min(std::max(2 * std::size_t{p_->room}, end + more), max_items);
            if (is_unique(p_)) {  // no other holder: a whole new buffer, without the run before this list's
                Buffer* fresh = allocate(room - off_);
                fresh->growing = p_->growing;
                for (std::uint32_t i = 0; i < n_; ++i) ::new (fresh->items + i) T(std::move(p_->items[off_ + i]));
                fresh->size = n_;
                release(std::exchange(p_, fresh));
                off_ = 0;
                return p_;
            }
            if (p_->growing) {
                move_storage(p_, room);
                return p_;
            }
        }
        const std::size_t want = std::min(std::max(2 * std::size_t{n_}, std::size_t{n_} + more), max_items);
        Buffer* fresh = allocate(want);
        std::uninitialized_copy(begin(), end_ptr(), fresh->items);
        fresh->size = n_;
        release(std::exchange(p_, fresh));
        off_ = 0;
        return p_;
    }
    [[nodiscard]] const T* end_ptr() const noexcept { return p_ ? p_->items + off_ + n_ : nullptr; }

    static constexpr std::size_t max_items = UINT32_MAX;
    Buffer* p_ = nullptr;
    std::uint32_t off_ = 0;  // where this list's run starts in the buffer
    std::uint32_t n_ = 0;    // the items this list sees
};

// RareList<T>: a SharedList that costs one pointer while it is empty, for
// the lists that records made by the thousand seldom fill (the comments of
// nodes and bodies). Reads and writes are as for a SharedList.
template <class T>
class RareList {
public:
    using value_type = T;

    RareList() noexcept = default;
    RareList(std::vector<T> items) : RareList(SharedList<T>(std::move(items))) {}  // NOLINT: implicit by design
    RareList(std::initializer_list<T> items) : RareList(std::vector<T>(items)) {}
    RareList(SharedList<T> list)  // NOLINT: implicit by design
        : p_(list.empty() ? Boxed<SharedList<T>>() : Boxed<SharedList<T>>(std::move(list))) {}

    operator SharedList<T>() const { return p_ ? *p_ : SharedList<T>(); }  // NOLINT: implicit by design
    [[nodiscard]] std::span<const T> items() const noexcept { return p_ ? p_->items() : std::span<const T>(); }
    operator std::span<const T>() const noexcept { return items(); }  // NOLINT: implicit by design
    [[nodiscard]] std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }
    [[nodiscard]] const T* begin() const noexcept { return items().data(); }
    [[nodiscard]] const T* end() const noexcept { return items().data() + items().size(); }
    [[nodiscard]] std::size_t size() const noexcept { return p_ ? p_->size() : 0; }
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }
    const T& operator[](std::size_t i) const noexcept { return (*p_)[i]; }
    [[nodiscard]] const T& front() const noexcept { return p_->front(); }
    [[nodiscard]] const T& back() const noexcept { return p_->back(); }

    void push_back(T item) { list().push_back(std::move(item)); }
    void append(const RareList& more) {
        if (more.p_) append(*more.p_);
    }
    void append(const SharedList<T>& more) {
        if (!more.empty()) list().append(more);
    }
    void append(std::span<const T> more) {
        if (!more.empty()) list().append(more);
    }
    void append(const std::vector<T>& more) { append(std::span<const T>(more)); }
    void shrink_to_fit() {
        if (p_) p_->shrink_to_fit();
    }

    friend bool operator==(const RareList& a, const RareList& b) { return std::ranges::equal(a.items(), b.items()); }
    friend bool operator==(const RareList& a, const std::vector<T>& b) { return std::ranges::equal(a.items(), b); }

private:
    SharedList<T>& list() {
        if (!p_) p_ = SharedList<T>();
        return *p_;
    }
    Boxed<SharedList<T>> p_;
};

}  // namespace zelto::template_
