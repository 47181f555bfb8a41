// Compact JSON writer: appends punctuation, escaped strings, integers,
// booleans and null to one growing text, with no white space anywhere.
// Records are normally written through record.hpp.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

namespace zelto::platform::json {

// Appends `s` as a JSON string: '"' and '\\' escaped with a backslash,
// U+0008/9/A/C/D as \b \t \n \f \r, other controls below U+0020 as \u00xx
// (lower-case hex); every other byte, '/' and non-ASCII included, as it is.
void append_string(std::string& out, std::string_view s);

// A thin cursor over the text being written. Writing cannot fail.
class Writer {
public:
    explicit Writer(std::string& out) noexcept : out_(&out) {}

    [[nodiscard]] std::string& out() noexcept { return *out_; }
    void raw(char c) { out_->push_back(c); }
    void raw(std::string_view s) { out_->append(s); }
    void string(std::string_view s) { append_string(*out_, s); }
    template <std::integral T>
        requires(!std::is_same_v<T, bool>)
    void integer(T v) {
        // Every digit and a sign fit, so to_chars cannot run out of room.
        char buf[std::numeric_limits<T>::digits10 + 3];
        const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
        if (ec == std::errc{}) out_->append(buf, std::size_t(end - buf));
    }
    void boolean(bool v) { out_->append(v ? "true" : "false"); }
    void null() { out_->append("null"); }
    // A member name that is an escaped string, then ':'.
    void key(std::string_view k) {
        append_string(*out_, k);
        out_->push_back(':');
    }

private:
    std::string* out_;
};

}  // namespace zelto::platform::json
