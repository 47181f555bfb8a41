// Shared<T>: an immutable value held by reference count, copied on write. The
// syntax tree keeps nodes and bodies behind it, so copying a tree (a getter, a
// constructor argument, compile_template's copy) costs one count per shared
// subtree rather than the subtree's size.
#pragma once

#include <memory>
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

}  // namespace zelto::template_
