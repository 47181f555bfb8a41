// Result type of every layer: std::expected where the standard library has it.
// clang 14 (used for fuzzing) cannot see libstdc++'s <expected>, so a minimal
// equivalent with the same spelling stands in there. Code writes
// `zelto::expected` / `zelto::unexpected` and never names `std::` directly.
#pragma once

#include <version>
#if defined(__cpp_lib_expected)
#include <expected>
namespace zelto {
using std::expected;
using std::unexpected;
using std::unexpect_t;
using std::unexpect;
}  // namespace zelto
#else
#include <type_traits>
#include <utility>
#include <variant>

namespace zelto {

// The explicit constructor stops a bare `{}` from turning into this tag; a caller has to name
// unexpect.
struct unexpect_t {
    explicit unexpect_t() = default;
};
inline constexpr unexpect_t unexpect{};

// Marks a value as an error, so that expected can tell `return unexpected(e)` from `return v` even
// when both carry the same type.
template <class E>
class unexpected {
public:
    constexpr explicit unexpected(const E& e) : value_(e) {}
    constexpr explicit unexpected(E&& e) : value_(std::move(e)) {}
    constexpr const E& error() const& noexcept { return value_; }
    constexpr E& error() & noexcept { return value_; }
    constexpr E&& error() && noexcept { return std::move(value_); }

private:
    E value_;
};
// Lets `unexpected(err)` deduce E from its argument, without spelling the error type.
template <class E>
unexpected(E) -> unexpected<E>;

// Holds either a T or an E in one variant. Every access goes by index, 0 for the value and 1 for
// the error, never by type, so T and E may be the same type.
template <class T, class E>
class expected {
public:
    using value_type = T;
    using error_type = E;

    // A default-built result is a success holding T{}, never an error; it does not exist when T
    // has no default constructor.
    constexpr expected() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
    // Implicit, so a function can simply return its value. The constraints keep this greedy
    // template away from expected itself and from unexpected<E>: without them it could win over
    // the copy constructor for a non-const argument, or wrap an error as a value when T can be
    // built from it.
    template <class U = T>
        requires(!std::is_same_v<std::remove_cvref_t<U>, expected> &&
                 !std::is_same_v<std::remove_cvref_t<U>, unexpected<E>> &&
                 std::is_constructible_v<T, U>)
    constexpr expected(U&& u) : v_(std::in_place_index<0>, std::forward<U>(u)) {}
    // G may differ from E as long as E can be built from it.
    template <class G>
    constexpr expected(const unexpected<G>& u) : v_(std::in_place_index<1>, u.error()) {}
    template <class G>
    constexpr expected(unexpected<G>&& u) : v_(std::in_place_index<1>, std::move(u).error()) {}
    template <class... A>
    constexpr explicit expected(std::in_place_t, A&&... a) : v_(std::in_place_index<0>, std::forward<A>(a)...) {}
    template <class... A>
    constexpr explicit expected(unexpect_t, A&&... a) : v_(std::in_place_index<1>, std::forward<A>(a)...) {}

    constexpr bool has_value() const noexcept { return v_.index() == 0; }
    // Tells whether a value is held, not what it is: an expected<bool, E> holding false still
    // tests true.
    constexpr explicit operator bool() const noexcept { return has_value(); }
    // With an error held, std::get throws std::bad_variant_access, so test has_value() first. The
    // && overloads move the content out.
    constexpr T& value() & { return std::get<0>(v_); }
    constexpr const T& value() const& { return std::get<0>(v_); }
    constexpr T&& value() && { return std::get<0>(std::move(v_)); }
    // Checked just like value(), because std::get tests the index on each access.
    constexpr T& operator*() & { return std::get<0>(v_); }
    constexpr const T& operator*() const& { return std::get<0>(v_); }
    constexpr T&& operator*() && { return std::get<0>(std::move(v_)); }
    constexpr T* operator->() { return &std::get<0>(v_); }
    constexpr const T* operator->() const { return &std::get<0>(v_); }
    // The mirror case: throws std::bad_variant_access while a value is held.
    constexpr E& error() & { return std::get<1>(v_); }
    constexpr const E& error() const& { return std::get<1>(v_); }
    constexpr E&& error() && { return std::get<1>(std::move(v_)); }
    // The value is copied out, and the fallback is converted to T only when an error is held.
    template <class U>
    constexpr T value_or(U&& u) const& { return has_value() ? value() : static_cast<T>(std::forward<U>(u)); }

private:
    std::variant<T, E> v_;
};

// A variant cannot hold void, so std::monostate takes index 0 and the index tests stay the same as
// in the general template.
template <class E>
class expected<void, E> {
public:
    using value_type = void;
    using error_type = E;
    // Makes `return {};` mean success.
    constexpr expected() : v_(std::in_place_index<0>) {}
    template <class G>
    constexpr expected(const unexpected<G>& u) : v_(std::in_place_index<1>, u.error()) {}
    template <class G>
    constexpr expected(unexpected<G>&& u) : v_(std::in_place_index<1>, std::move(u).error()) {}
    constexpr bool has_value() const noexcept { return v_.index() == 0; }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    constexpr void value() const {}
    constexpr void operator*() const noexcept {}
    constexpr E& error() & { return std::get<1>(v_); }
    constexpr const E& error() const& { return std::get<1>(v_); }
    constexpr E&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<std::monostate, E> v_;
};

}  // namespace zelto
#endif

namespace zelto {
// Shorthand used across layers: a value or that layer's error record.
template <class T, class E>
using Result = expected<T, E>;
}  // namespace zelto
