// Shared<T>: an immutable value held by reference count, copied on write. The
// syntax tree keeps nodes and bodies behind it, so copying a tree (a getter, a
// constructor argument, compile_template's copy) costs one count per shared
// subtree rather than the subtree's size.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zelto::template_ {

template <class T>
class Shared {
public:
    Shared() : p_(std::make_shared<T>()) {}
    Shared(const T& value) : p_(std::make_shared<T>(value)) {}   // NOLINT: implicit by design
    Shared(T&& value) : p_(std::make_shared<T>(std::move(value))) {}  // NOLINT

    [[nodiscard]] const T& get() const noexcept { return *p_; }
    const T& operator*() const noexcept { return *p_; }
    const T* operator->() const noexcept { return p_.get(); }

    // Writable access: clones the value first when another holder shares it, so
    // no other holder ever sees the change.
    [[nodiscard]] T& make_mut() {
        if (p_.use_count() != 1) p_ = std::make_shared<T>(std::as_const(*p_));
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

// SharedList<T>: an immutable list held by reference count, copied on write.
// A node's used variables and comments are mostly its body's unchanged, and a
// body's are often those of its one element: such lists are shared rather
// than copied into every ancestor, so nesting depth does not multiply them.
// Reads are as for a const std::vector<T>.
template <class T>
class SharedList {
public:
    using value_type = T;
    using size_type = std::size_t;
    using const_iterator = typename std::vector<T>::const_iterator;
    using iterator = const_iterator;

    SharedList() noexcept = default;
    SharedList(std::vector<T> items)  // NOLINT: implicit by design
        : p_(items.empty() ? nullptr : std::make_shared<std::vector<T>>(std::move(items))) {}
    SharedList(std::initializer_list<T> items) : SharedList(std::vector<T>(items)) {}

    [[nodiscard]] const std::vector<T>& get() const noexcept { return p_ ? *p_ : empty_list(); }
    operator const std::vector<T>&() const noexcept { return get(); }  // NOLINT: implicit by design
    [[nodiscard]] const_iterator begin() const noexcept { return get().begin(); }
    [[nodiscard]] const_iterator end() const noexcept { return get().end(); }
    [[nodiscard]] size_type size() const noexcept { return p_ ? p_->size() : 0; }
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }
    const T& operator[](size_type i) const noexcept { return (*p_)[i]; }
    [[nodiscard]] const T& front() const noexcept { return p_->front(); }
    [[nodiscard]] const T& back() const noexcept { return p_->back(); }

    // Writable access: clones the list first when another holder shares it.
    [[nodiscard]] std::vector<T>& mut() {
        if (!p_)
            p_ = std::make_shared<std::vector<T>>();
        else if (p_.use_count() != 1)
            p_ = std::make_shared<std::vector<T>>(std::as_const(*p_));
        return *p_;
    }
    void push_back(T item) { mut().push_back(std::move(item)); }
    // Appends `more`; an empty list takes `more` over by sharing it.
    void append(const SharedList& more) {
        if (more.empty()) return;
        if (empty()) {
            p_ = more.p_;
            return;
        }
        std::vector<T>& v = mut();
        v.insert(v.end(), more.begin(), more.end());
    }
    void append(const std::vector<T>& more) {
        if (more.empty()) return;
        std::vector<T>& v = mut();
        v.insert(v.end(), more.begin(), more.end());
    }
    void shrink_to_fit() {
        if (p_ && p_.use_count() == 1) p_->shrink_to_fit();
    }

    [[nodiscard]] bool same_as(const SharedList& other) const noexcept { return p_ == other.p_; }

    friend bool operator==(const SharedList& a, const SharedList& b) { return a.p_ == b.p_ || a.get() == b.get(); }
    friend bool operator==(const SharedList& a, const std::vector<T>& b) { return a.get() == b; }

private:
    static const std::vector<T>& empty_list() noexcept {
        static const std::vector<T> none;
        return none;
    }
    std::shared_ptr<std::vector<T>> p_;
};

// Writable access to a list that is a SharedList in one record and a plain
// vector in another, for code written once for both.
template <class T>
[[nodiscard]] std::vector<T>& writable(std::vector<T>& list) noexcept {
    return list;
}
template <class T>
[[nodiscard]] std::vector<T>& writable(SharedList<T>& list) {
    return list.mut();
}

}  // namespace zelto::template_
