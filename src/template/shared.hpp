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
    [[nodiscard]] bool is_unique() const noexcept { return p_ && p_->refs == 1; }

    friend bool operator==(const Shared& a, const Shared& b) { return a.p_ == b.p_ || a.get() == b.get(); }

private:
    template <class... A>
    static Box* make(A&&... args) {
        static_assert(alignof(Box) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        TreeArena* arena = TreeArena::current();
        const TreeArena::Place place = arena ? arena->allocate(sizeof(Box), alignof(Box))
                                             : TreeArena::Place{::operator new(sizeof(Box)), 0};
        try {
            return ::new (place.p) Box(place.offset, std::forward<A>(args)...);
        } catch (...) {
            free_box(place.p, place.offset);
            throw;
        }
    }
    static void free_box(void* mem, std::uint32_t offset) noexcept {
        if (offset)
            TreeArena::owner_of(mem, offset)->release();
        else
            ::operator delete(mem);
    }
    void retain() const noexcept {
        if (p_) ++p_->refs;
    }
    void release() noexcept {
        if (p_ && --p_->refs == 0) {
            const std::uint32_t offset = p_->block_offset;
            p_->~Box();
            free_box(p_, offset);
        }
        p_ = nullptr;
    }

    Box* p_;
};

// Boxed<T>: an optional value kept on the heap, for rarely present fields of
// records that are made by the thousand, so that an absent value costs one
// pointer. Copies are deep; reads are as for std::optional.
template <class T>
class Boxed {
public:
    Boxed() = default;
    Boxed(std::nullopt_t) noexcept {}                                   // NOLINT: implicit by design
    Boxed(T value) : p_(std::make_unique<T>(std::move(value))) {}       // NOLINT
    Boxed(const Boxed& other) : p_(other.p_ ? std::make_unique<T>(*other.p_) : nullptr) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& other) {
        if (this != &other) p_ = other.p_ ? std::make_unique<T>(*other.p_) : nullptr;
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    Boxed& operator=(T value) {
        p_ = std::make_unique<T>(std::move(value));
        return *this;
    }

    void reset() noexcept { p_.reset(); }
    [[nodiscard]] bool has_value() const noexcept { return p_ != nullptr; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    const T& operator*() const noexcept { return *p_; }
    T& operator*() noexcept { return *p_; }
    const T* operator->() const noexcept { return p_.get(); }
    T* operator->() noexcept { return p_.get(); }

    friend bool operator==(const Boxed& a, const Boxed& b) {
        if (!a.p_ || !b.p_) return !a.p_ && !b.p_;
        return *a.p_ == *b.p_;
    }

private:
    std::unique_ptr<T> p_;
};

// SharedList<T>: an immutable list that shares its items with other lists. A
// node's used variables and comments are mostly its body's, perhaps with a few
// of its own after them, and a body's start as those of its first element:
// such lists share one buffer, each holder seeing its own prefix of it, so
// nesting depth does not multiply them. Appending to a list whose prefix is
// the whole buffer fills the buffer's spare room in place (the other holders
// keep their shorter prefixes, and no item they see moves); otherwise the list
// copies its prefix into a buffer of twice the room first. Reads are as for a
// const span. Like the tree it belongs to, a list is written by one thread at
// a time.
template <class T>
class SharedList {
    // A counted buffer: the header, then slots of which the first `size` hold
    // items. One heap block: a buffer outlives the parse that made it and may
    // grow on any thread, so it never comes from a parse's arena. Its room never
    // changes after allocation, so every holder keeps it beside its pointer and
    // the header stays at eight bytes.
    struct Buffer {
        std::uint32_t refs = 1;  // plain: see SharedText
        std::uint32_t size = 0;
        T* data() noexcept { return reinterpret_cast<T*>(reinterpret_cast<std::byte*>(this) + header); }
        const T* data() const noexcept {
            return reinterpret_cast<const T*>(reinterpret_cast<const std::byte*>(this) + header);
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
    // for indexes that follow a buffer as it fills.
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
        const T& operator[](std::size_t i) const noexcept { return p_->data()[i]; }

    private:
        friend class SharedList;
        explicit BufferRef(Buffer* p) noexcept : p_(p) { retain(p_); }
        Buffer* p_ = nullptr;
    };

    SharedList() noexcept = default;
    SharedList(std::vector<T> items) {  // NOLINT: implicit by design
        if (items.empty()) return;
        p_ = allocate(items.size());
        room_ = static_cast<std::uint32_t>(items.size());
        for (T& item : items) {
            ::new (p_->data() + n_) T(std::move(item));
            p_->size = ++n_;
        }
    }
    SharedList(std::initializer_list<T> items) : SharedList(std::vector<T>(items)) {}
    SharedList(const SharedList& o) noexcept : p_(o.p_), n_(o.n_), room_(o.room_) { retain(p_); }
    SharedList(SharedList&& o) noexcept
        : p_(std::exchange(o.p_, nullptr)), n_(std::exchange(o.n_, 0)), room_(std::exchange(o.room_, 0)) {}
    SharedList& operator=(const SharedList& o) noexcept {
        retain(o.p_);
        release(p_);
        p_ = o.p_;
        n_ = o.n_;
        room_ = o.room_;
        return *this;
    }
    SharedList& operator=(SharedList&& o) noexcept {
        if (this != &o) {
            release(p_);
            p_ = std::exchange(o.p_, nullptr);
            n_ = std::exchange(o.n_, 0);
            room_ = std::exchange(o.room_, 0);
        }
        return *this;
    }
    ~SharedList() { release(p_); }

    [[nodiscard]] std::span<const T> items() const noexcept {
        return p_ ? std::span<const T>(p_->data(), n_) : std::span<const T>();
    }
    operator std::span<const T>() const noexcept { return items(); }  // NOLINT: implicit by design
    [[nodiscard]] std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }
    [[nodiscard]] const_iterator begin() const noexcept { return p_ ? p_->data() : nullptr; }
    [[nodiscard]] const_iterator end() const noexcept { return p_ ? p_->data() + n_ : nullptr; }
    [[nodiscard]] size_type size() const noexcept { return n_; }
    [[nodiscard]] bool empty() const noexcept { return n_ == 0; }
    const T& operator[](size_type i) const noexcept { return p_->data()[i]; }
    [[nodiscard]] const T& front() const noexcept { return p_->data()[0]; }
    [[nodiscard]] const T& back() const noexcept { return p_->data()[n_ - 1]; }

    void push_back(T item) {
        Buffer* b = writable_end(1);
        ::new (b->data() + n_) T(std::move(item));
        b->size = ++n_;
    }
    // Appends `more`; an empty list takes `more` over by sharing it.
    void append(const SharedList& more) {
        if (more.empty()) return;
        if (empty()) {
            *this = more;
            return;
        }
        if (more.p_ == p_) {  // one buffer: copy the items out before it may move
            std::vector<T> copy(more.begin(), more.end());
            append(std::span<const T>(copy));
            return;
        }
        append(more.items());
    }
    void append(std::span<const T> more) {
        if (more.empty()) return;
        Buffer* b = writable_end(more.size());
        for (const T& item : more) {
            ::new (b->data() + n_) T(item);
            b->size = ++n_;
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
        if (p_ && is_unique(p_) && p_->size == n_ && room_ > n_) regrow(n_);
    }

    [[nodiscard]] bool same_as(const SharedList& other) const noexcept { return p_ == other.p_ && n_ == other.n_; }

    // The buffer this list sees a prefix of (empty when the list is). While a
    // holder keeps it, the items it holds never change: appends only add after
    // them.
    [[nodiscard]] BufferRef buffer() const noexcept { return BufferRef(p_); }

    friend bool operator==(const SharedList& a, const SharedList& b) {
        return a.same_as(b) || std::ranges::equal(a.items(), b.items());
    }
    friend bool operator==(const SharedList& a, const std::vector<T>& b) { return std::ranges::equal(a.items(), b); }

private:
    static Buffer* allocate(std::size_t room) {
        if (room > max_items) throw std::length_error("list too long");
        return ::new (::operator new(header + room * sizeof(T))) Buffer();
    }
    static bool is_unique(const Buffer* b) noexcept { return b->refs == 1; }
    static void retain(Buffer* b) noexcept {
        if (b) ++b->refs;
    }
    static void release(Buffer* b) noexcept {
        if (b && --b->refs == 0) {
            std::destroy_n(b->data(), b->size);
            b->~Buffer();
            ::operator delete(b);
        }
    }
    // Moves this list's items (it is the buffer's only holder) into a buffer of
    // `room` slots.
    void regrow(std::size_t room) {
        Buffer* fresh = allocate(room);
        for (std::uint32_t i = 0; i < n_; ++i) ::new (fresh->data() + i) T(std::move(p_->data()[i]));
        fresh->size = n_;
        release(std::exchange(p_, fresh));
        room_ = static_cast<std::uint32_t>(room);
    }
    // The buffer, ready to take `more` items after this list's prefix. A buffer
    // that other lists see only grows within its room: their items never move.
    Buffer* writable_end(std::size_t more) {
        if (more > max_items - n_) throw std::length_error("list too long");
        const std::size_t want = std::max(2 * std::size_t{n_}, n_ + more);
        if (p_ && is_unique(p_)) {
            if (p_->size > n_) {
                std::destroy(p_->data() + n_, p_->data() + p_->size);
                p_->size = n_;
            }
            if (room_ - n_ < more) regrow(std::min(std::max(2 * std::size_t{room_}, n_ + more), max_items));
        } else if (!p_ || p_->size != n_ || room_ - n_ < more) {
            Buffer* fresh = allocate(std::min(want, max_items));
            std::uninitialized_copy(begin(), end(), fresh->data());
            fresh->size = n_;
            release(std::exchange(p_, fresh));
            room_ = static_cast<std::uint32_t>(std::min(want, max_items));
        }
        return p_;
    }

    static constexpr std::size_t max_items = UINT32_MAX;
    Buffer* p_ = nullptr;
    std::uint32_t n_ = 0;     // the items this list sees
    std::uint32_t room_ = 0;  // the buffer's slots, fixed when it was made
};

}  // namespace zelto::template_
