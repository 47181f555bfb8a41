// Shared<T>: an immutable value held by reference count, copied on write. The
// syntax tree keeps nodes and bodies behind it, so copying a tree (a getter, a
// constructor argument, compile_template's copy) costs one count per shared
// subtree rather than the subtree's size.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <algorithm>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "template/tree_arena.hpp"

namespace zelto::template_ {

// A counted value in the current parse's arena, or on the heap outside one.
template <class T, class... A>
[[nodiscard]] std::shared_ptr<T> make_tree_value(A&&... args) {
    if (TreeArena::current()) return std::allocate_shared<T>(TreeAllocator<T>(), std::forward<A>(args)...);
    return std::make_shared<T>(std::forward<A>(args)...);
}

template <class T>
class Shared {
public:
    Shared() : p_(make_tree_value<T>()) {}
    Shared(const T& value) : p_(make_tree_value<T>(value)) {}             // NOLINT: implicit by design
    Shared(T&& value) : p_(make_tree_value<T>(std::move(value))) {}       // NOLINT

    [[nodiscard]] const T& get() const noexcept { return *p_; }
    const T& operator*() const noexcept { return *p_; }
    const T* operator->() const noexcept { return p_.get(); }

    // Writable access: clones the value first when another holder shares it, so
    // no other holder ever sees the change.
    [[nodiscard]] T& make_mut() {
        if (p_.use_count() != 1) p_ = make_tree_value<T>(std::as_const(*p_));
        return *p_;
    }

    [[nodiscard]] bool same_as(const Shared& other) const noexcept { return p_ == other.p_; }
    [[nodiscard]] bool is_unique() const noexcept { return p_.use_count() == 1; }

    // Hands the holder's reference out (for iterative destruction); leaves this
    // Shared empty, fit only for destruction or assignment.
    [[nodiscard]] std::shared_ptr<T> take() && noexcept { return std::move(p_); }

    friend bool operator==(const Shared& a, const Shared& b) { return a.p_ == b.p_ || *a.p_ == *b.p_; }

private:
    std::shared_ptr<T> p_;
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
public:
    using value_type = T;
    using size_type = std::size_t;
    using const_iterator = const T*;
    using iterator = const_iterator;

    SharedList() noexcept = default;
    SharedList(std::vector<T> items)  // NOLINT: implicit by design
        : p_(items.empty() ? nullptr : make_tree_value<std::vector<T>>(std::move(items))), n_(p_ ? p_->size() : 0) {}
    SharedList(std::initializer_list<T> items) : SharedList(std::vector<T>(items)) {}

    [[nodiscard]] std::span<const T> items() const noexcept {
        return p_ ? std::span<const T>(p_->data(), n_) : std::span<const T>();
    }
    operator std::span<const T>() const noexcept { return items(); }  // NOLINT: implicit by design
    [[nodiscard]] std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }
    [[nodiscard]] const_iterator begin() const noexcept { return p_ ? p_->data() : nullptr; }
    [[nodiscard]] const_iterator end() const noexcept { return p_ ? p_->data() + n_ : nullptr; }
    [[nodiscard]] size_type size() const noexcept { return n_; }
    [[nodiscard]] bool empty() const noexcept { return n_ == 0; }
    const T& operator[](size_type i) const noexcept { return (*p_)[i]; }
    [[nodiscard]] const T& front() const noexcept { return (*p_)[0]; }
    [[nodiscard]] const T& back() const noexcept { return (*p_)[n_ - 1]; }

    void push_back(T item) {
        writable_end(1).push_back(std::move(item));
        ++n_;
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
        std::vector<T>& v = writable_end(more.size());
        v.insert(v.end(), more.begin(), more.end());
        n_ += more.size();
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
    void shrink_to_fit() {
        if (p_ && p_.use_count() == 1 && p_->size() == n_) p_->shrink_to_fit();
    }

    [[nodiscard]] bool same_as(const SharedList& other) const noexcept { return p_ == other.p_ && n_ == other.n_; }

    // The buffer this list sees a prefix of (null when empty). While a holder
    // keeps it, the items it holds never change: appends only add after them.
    [[nodiscard]] std::shared_ptr<const std::vector<T>> buffer() const noexcept { return p_; }

    friend bool operator==(const SharedList& a, const SharedList& b) {
        return a.same_as(b) || std::ranges::equal(a.items(), b.items());
    }
    friend bool operator==(const SharedList& a, const std::vector<T>& b) { return std::ranges::equal(a.items(), b); }

private:
    // The buffer, ready to take `more` items after this list's prefix. A buffer
    // that other lists see only grows within its room: their items never move.
    std::vector<T>& writable_end(std::size_t more) {
        if (p_ && p_.use_count() == 1) {
            p_->resize(n_);
        } else if (!p_ || p_->size() != n_ || p_->capacity() - n_ < more) {
            auto fresh = make_tree_value<std::vector<T>>();
            fresh->reserve(std::max(2 * n_, n_ + more));
            fresh->insert(fresh->end(), begin(), end());
            p_ = std::move(fresh);
        }
        return *p_;
    }

    std::shared_ptr<std::vector<T>> p_;
    size_type n_ = 0;
};

}  // namespace zelto::template_
