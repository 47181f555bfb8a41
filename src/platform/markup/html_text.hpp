// Byte-level helpers shared by the markup reader and the rendered-HTML scans:
// HTML white space, ASCII case-insensitive names, raw-text element bodies.
// Callers that want events use reader.hpp instead.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace zelto::platform::markup {

// Tab, line feed, form feed, carriage return and space; vertical tab is not white space.
[[nodiscard]] constexpr bool is_html_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

[[nodiscard]] constexpr bool is_ascii_letter(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

[[nodiscard]] constexpr char ascii_lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `lower` must be lower case already.
[[nodiscard]] constexpr bool equals_ascii_ci(std::string_view s, std::string_view lower) noexcept {
    if (s.size() != lower.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (ascii_lower(s[i]) != lower[i]) return false;
    return true;
}

// Any two texts, ASCII case-insensitively.
[[nodiscard]] constexpr bool same_ascii_ci(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// script, style, textarea and title: their bodies are text up to their own end tag.
[[nodiscard]] constexpr bool is_raw_text_element(std::string_view name) noexcept {
    switch (name.size()) {
        case 5: return equals_ascii_ci(name, "style") || equals_ascii_ci(name, "title");
        case 6: return equals_ascii_ci(name, "script");
        case 8: return equals_ascii_ci(name, "textarea");
        default: return false;
    }
}

// Offset of the "<" of the end tag that closes a raw-text body of element `name`
// starting at `from`: "</", the name in any case, then white space, "/", ">" or
// the end of the input. npos when there is none.
[[nodiscard]] inline std::size_t find_raw_text_end(std::string_view s, std::size_t from,
                                                   std::string_view name) noexcept {
    const std::size_t n = s.size();
    while (from < n) {
        const void* hit = std::memchr(s.data() + from, '<', n - from);
        if (!hit) return std::string_view::npos;
        std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
        std::size_t after = at + 2 + name.size();
        if (after <= n && s[at + 1] == '/' && same_ascii_ci(s.substr(at + 2, name.size()), name) &&
            (after == n || is_html_space(s[after]) || s[after] == '/' || s[after] == '>'))
            return at;
        from = at + 1;
    }
    return std::string_view::npos;
}

}  // namespace zelto::platform::markup
