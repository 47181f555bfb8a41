// Shared<T>: an immutable value held by reference count, copied on write. The
// syntax tree keeps nodes and bodies behind it, so copying a tree (a getter, a
// constructor argument, compile_template's copy) costs one count per shared
// subtree rather than the subtree's size.
#pragma once

#include <memory>
#include <optional>
#include <utility>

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

}  // namespace zelto::template_
