// A tiny `{}`-placeholder formatter (g++ 12 has no std::format). Arguments are
// strings, characters, integers, floating point and booleans; "{{" and "}}"
// write literal braces. Every message text of the system is built through it.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace zelto::base {

namespace detail {

inline void append_arg(std::string& out, std::string_view v) { out.append(v); }
inline void append_arg(std::string& out, const std::string& v) { out.append(v); }
inline void append_arg(std::string& out, const char* v) { out.append(v); }
inline void append_arg(std::string& out, char v) { out.push_back(v); }
// Other text types that view as a string_view (and may convert to a string too).
template <class T>
    requires(std::is_convertible_v<const T&, std::string_view> && !std::is_same_v<T, std::string> &&
             !std::is_convertible_v<const T&, const char*>)
void append_arg(std::string& out, const T& v) { out.append(std::string_view(v)); }
inline void append_arg(std::string& out, bool v) { out.append(v ? "true" : "false"); }
template <std::integral T>
    requires(!std::is_same_v<T, char> && !std::is_same_v<T, bool>)
void append_arg(std::string& out, T v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}
void append_double(std::string& out, double v);
template <std::floating_point T>
void append_arg(std::string& out, T v) { append_double(out, static_cast<double>(v)); }

// Appends `fmt` up to the next "{}" (decoding "{{" and "}}"); returns the rest
// after the placeholder, or an empty view when none was found.
std::string_view append_until_placeholder(std::string& out, std::string_view fmt, bool& found);

}  // namespace detail

inline void format_to(std::string& out, std::string_view fmt) {
    bool found = false;
    detail::append_until_placeholder(out, fmt, found);
}

template <class First, class... Rest>
void format_to(std::string& out, std::string_view fmt, const First& first, const Rest&... rest) {
    bool found = false;
    std::string_view tail = detail::append_until_placeholder(out, fmt, found);
    if (!found) return;
    detail::append_arg(out, first);
    format_to(out, tail, rest...);
}

template <class... Args>
[[nodiscard]] std::string format(std::string_view fmt, const Args&... args) {
    std::string out;
    out.reserve(fmt.size() + 16 * sizeof...(Args));
    format_to(out, fmt, args...);
    return out;
}

}  // namespace zelto::base
