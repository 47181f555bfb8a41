// TreeList<T>: the list of a tree record (attributes, names, comments, the
// elements of a body). One pointer wide, so that a record pays 8 bytes for a
// list it does not use instead of a vector's 24; its items sit in the arena of
// the parse running on this thread (TreeArena::current()), or on the heap
// outside one, so that a parse does not make one heap block per list. Reads
// are as for a vector; copies are deep. Items never move while the list is
// not changed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "template/tree_arena.hpp"

namespace zelto::template_ {

template <class T>
class TreeList {
    struct Header {
        std::uint32_t size;
        std::uint32_t room;
        std::uint32_t block_offset;  // 0: on the heap
    };
    static constexpr std::size_t align = std::max(alignof(T), alignof(Header));
    static constexpr std::size_t header = (sizeof(Header) + align - 1) / align * align;
    static_assert(align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;
    using reference = T&;
    using const_reference = const T&;

    TreeList() noexcept = default;
    TreeList(std::initializer_list<T> items) : TreeList(items.begin(), items.end()) {}
    TreeList(const std::vector<T>& items) : TreeList(items.begin(), items.end()) {}  // NOLINT: implicit by design
    TreeList(std::vector<T>&& items)                                                 // NOLINT
        : TreeList(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end())) {}
    explicit TreeList(std::span<const T> items) : TreeList(items.begin(), items.end()) {}
    template <std::input_iterator It>
    TreeList(It first, It last) {
        append(first, last);
    }
    TreeList(const TreeList& o) : TreeList(o.begin(), o.end()) {}
    TreeList(TreeList&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    TreeList& operator=(const TreeList& o) {
        if (this != &o) *this = TreeList(o);
        return *this;
    }
    TreeList& operator=(TreeList&& o) noexcept {
        if (this != &o) {
            drop();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    TreeList& operator=(std::vector<T>&& items) { return *this = TreeList(std::move(items)); }
    TreeList& operator=(const std::vector<T>& items) { return *this = TreeList(items); }
    ~TreeList() { drop(); }

    [[nodiscard]] size_type size() const noexcept { return p_ ? p_->size : 0; }
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }
    [[nodiscard]] size_type capacity() const noexcept { return p_ ? p_->room : 0; }
    [[nodiscard]] T* data() noexcept { return p_ ? items(p_) : nullptr; }
    [[nodiscard]] const T* data() const noexcept { return p_ ? items(p_) : nullptr; }
    [[nodiscard]] iterator begin() noexcept { return data(); }
    [[nodiscard]] iterator end() noexcept { return data() + size(); }
    [[nodiscard]] const_iterator begin() const noexcept { return data(); }
    [[nodiscard]] const_iterator end() const noexcept { return data() + size(); }
    [[nodiscard]] const_iterator cbegin() const noexcept { return begin(); }
    [[nodiscard]] const_iterator cend() const noexcept { return end(); }
    [[nodiscard]] auto rbegin() const noexcept { return std::reverse_iterator<const_iterator>(end()); }
    [[nodiscard]] auto rend() const noexcept { return std::reverse_iterator<const_iterator>(begin()); }
    T& operator[](size_type i) noexcept { return data()[i]; }
    const T& operator[](size_type i) const noexcept { return data()[i]; }
    [[nodiscard]] const T& at(size_type i) const {
        if (i >= size()) throw std::out_of_range("list index out of range");
        return data()[i];
    }
    [[nodiscard]] T& front() noexcept { return data()[0]; }
    [[nodiscard]] const T& front() const noexcept { return data()[0]; }
    [[nodiscard]] T& back() noexcept { return data()[size() - 1]; }
    [[nodiscard]] const T& back() const noexcept { return data()[size() - 1]; }
    operator std::span<const T>() const noexcept { return {data(), size()}; }  // NOLINT: implicit by design
    [[nodiscard]] std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }

    void reserve(size_type room) {
        if (room > capacity()) regrow(room);
    }
    template <class... A>
    T& emplace_back(A&&... args) {
        if (size() == capacity()) {
            // Built from an argument that may be an item of this list: made
            // before the items move.
            T item(std::forward<A>(args)...);
            regrow(std::max<size_type>(size() + 1, 2 * capacity()));
            return *::new (items(p_) + p_->size++) T(std::move(item));
        }
        T* slot = ::new (items(p_) + p_->size) T(std::forward<A>(args)...);
        ++p_->size;
        return *slot;
    }
    void push_back(const T& item) { emplace_back(item); }
    void push_back(T&& item) { emplace_back(std::move(item)); }
    void pop_back() noexcept { std::destroy_at(items(p_) + --p_->size); }
    void clear() noexcept {
        if (p_) {
            std::destroy_n(items(p_), p_->size);
            p_->size = 0;
        }
    }
    // Appends [first, last), which must not be items of this list.
    template <std::input_iterator It>
    void append(It first, It last) {
        // Room for all at once where the count is known (move iterators
        // included): storage outgrown in an arena stays carved.
        if constexpr (std::sized_sentinel_for<It, It> || std::forward_iterator<It>) {
            size_type n;
            if constexpr (std::sized_sentinel_for<It, It>)
                n = static_cast<size_type>(last - first);
            else
                n = static_cast<size_type>(std::distance(first, last));
            if (size() + n > capacity()) regrow(empty() ? n : std::max(size() + n, 2 * capacity()));
        }
        for (; first != last; ++first) emplace_back(*first);
    }
    template <class R>
    void append(const R& range) {
        append(std::ranges::begin(range), std::ranges::end(range));
    }
    // Inserts [first, last) before `pos`; as for a vector, the range must not
    // be items of this list.
    template <std::input_iterator It>
    iterator insert(const_iterator pos, It first, It last) {
        const auto at = static_cast<size_type>(pos - begin());
        const size_type old = size();
        append(first, last);
        std::rotate(begin() + at, begin() + old, end());
        return begin() + at;
    }
    iterator erase(const_iterator first, const_iterator last) {
        const auto from = static_cast<size_type>(first - begin());
        const auto n = static_cast<size_type>(last - first);
        if (n == 0) return begin() + from;
        std::move(begin() + from + n, end(), begin() + from);
        std::destroy(end() - n, end());
        p_->size -= static_cast<std::uint32_t>(n);
        return begin() + from;
    }
    iterator erase(const_iterator pos) { return erase(pos, pos + 1); }

    friend bool operator==(const TreeList& a, const TreeList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const TreeList& a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    static T* items(Header* h) noexcept { return reinterpret_cast<T*>(reinterpret_cast<std::byte*>(h) + header); }
    static const T* items(const Header* h) noexcept {
        return reinterpret_cast<const T*>(reinterpret_cast<const std::byte*>(h) + header);
    }
    static constexpr std::size_t max_items = UINT32_MAX;

    // Moves the items into fresh storage of `room` slots. In an arena the old
    // storage stays carved until the arena goes: lists are mostly built at
    // their final size (reserve, or made from a finished vector).
    void regrow(size_type room) {
        if (room > max_items || room > (static_cast<std::size_t>(-1) - header) / sizeof(T))
            throw std::length_error("list too long");
        const std::size_t bytes = header + room * sizeof(T);
        const TreeArena::Place place = TreeArena::place(bytes, align);
        auto* fresh = ::new (place.p) Header{0, static_cast<std::uint32_t>(room), place.offset};
        if (p_) {
            T* from = items(p_);
            T* to = items(fresh);
            if constexpr (std::is_nothrow_move_constructible_v<T>) {
                for (std::uint32_t i = 0; i < p_->size; ++i) ::new (to + i) T(std::move(from[i]));
            } else {
                try {
                    std::uninitialized_copy(from, from + p_->size, to);
                } catch (...) {
                    free_storage(fresh);
                    throw;
                }
            }
            fresh->size = p_->size;
        }
        drop();
        p_ = fresh;
    }
    static void free_storage(Header* h) noexcept {
        const std::uint32_t offset = h->block_offset;
        h->~Header();
        TreeArena::unplace(h, offset);
    }
    void drop() noexcept {
        if (!p_) return;
        std::destroy_n(items(p_), p_->size);
        free_storage(std::exchange(p_, nullptr));
    }

    Header* p_ = nullptr;
};

}  // namespace zelto::template_
