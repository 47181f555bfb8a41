// Reads where one tag ends, the way an HTML tokenizer splits it: a quote opens
// a quoted value only where a value starts, "/" belongs to an unquoted value,
// and a "/" elsewhere is skipped like white space unless ">" follows it. Start
// and end tags are read alike (an end tag's attributes only matter for where it
// ends). Shared by the event reader and the one-pass marking scan, so both cut
// tags at the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/markup/html_text.hpp"

namespace zelto::platform::markup {

struct TagAttribute {
    std::string_view name;
    std::string_view value;  // without its quotes; empty when there is none
};

struct TagBounds {
    std::string_view name;
    std::size_t insert_at = 0;     // end of the last attribute, else of the name
    std::size_t end = 0;           // just past ">" or "/>", else the end of the input
    bool is_closed = false;        // ended by ">" rather than by the end of the input
    bool is_self_closing = false;  // ended by "/>" outside a value
    // The last attribute is `name=` with nothing after the "=" but white space:
    // text put at `insert_at` would be read as its value.
    bool ends_with_empty_value = false;
    // The last attribute's value is unquoted (possibly empty) and the tag's ">"
    // follows it directly: a "/" written before that ">" would join the value.
    bool ends_with_unquoted_value = false;
};

namespace detail {

enum : std::uint8_t { tag_space = 1, tag_slash = 2, tag_close = 4, tag_equals = 8 };
inline constexpr auto tag_byte_class = [] {
    std::array<std::uint8_t, 256> t{};
    for (char c : {' ', '\t', '\n', '\f', '\r'}) t[static_cast<unsigned char>(c)] = tag_space;
    t['/'] = tag_slash;
    t['>'] = tag_close;
    t['='] = tag_equals;
    return t;
}();
[[nodiscard]] inline bool tag_byte_in(char c, std::uint8_t mask) noexcept {
    return tag_byte_class[static_cast<unsigned char>(c)] & mask;
}

}  // namespace detail

// `name_at` is the first byte of the tag's name (after "<", or after "</").
// `on_attribute(const TagAttribute&)` is called for each attribute in order.
template <class OnAttribute>
TagBounds read_tag(std::string_view s, std::size_t name_at, OnAttribute&& on_attribute) {
    using detail::tag_byte_in;
    using detail::tag_close;
    using detail::tag_equals;
    using detail::tag_slash;
    using detail::tag_space;
    const std::size_t n = s.size();
    TagBounds t;
    std::size_t i = name_at;
    while (i < n && !tag_byte_in(s[i], tag_space | tag_slash | tag_close)) ++i;
    t.name = s.substr(name_at, i - name_at);
    t.insert_at = i;
    while (true) {
        while (i < n && (tag_byte_in(s[i], tag_space) || (s[i] == '/' && (i + 1 == n || s[i + 1] != '>')))) ++i;
        if (i >= n) {
            t.end = n;
            return t;
        }
        if (s[i] == '>' || s[i] == '/') {
            t.is_self_closing = s[i] == '/';
            t.end = i + (t.is_self_closing ? 2 : 1);
            t.is_closed = true;
            return t;
        }
        // The first byte belongs to the name even when it is "=".
        const std::size_t name_start = i++;
        while (i < n && !tag_byte_in(s[i], tag_space | tag_slash | tag_equals | tag_close)) ++i;
        TagAttribute attr{s.substr(name_start, i - name_start), {}};
        std::size_t attr_end = i;
        bool empty_value = false;
        bool unquoted_to_end = false;
        std::size_t j = i;
        while (j < n && is_html_space(s[j])) ++j;
        if (j < n && s[j] == '=') {
            ++j;
            while (j < n && is_html_space(s[j])) ++j;
            if (j < n && (s[j] == '"' || s[j] == '\'')) {
                const void* close = std::memchr(s.data() + j + 1, s[j], n - j - 1);
                const std::size_t close_at =
                    close ? static_cast<std::size_t>(static_cast<const char*>(close) - s.data()) : n;
                attr.value = s.substr(j + 1, close_at - j - 1);
                attr_end = close ? close_at + 1 : n;
            } else {
                const std::size_t v = j;
                while (j < n && !tag_byte_in(s[j], tag_space | tag_close)) ++j;
                attr.value = s.substr(v, j - v);
                attr_end = j;
                empty_value = j == v;
                unquoted_to_end = j < n && s[j] == '>';
            }
            i = attr_end;
        }
        t.insert_at = attr_end;
        t.ends_with_empty_value = empty_value;
        t.ends_with_unquoted_value = unquoted_to_end;
        on_attribute(static_cast<const TagAttribute&>(attr));
    }
}

[[nodiscard]] inline TagBounds read_tag(std::string_view s, std::size_t name_at) {
    return read_tag(s, name_at, [](const TagAttribute&) {});
}

// Whether the "</" at `at` opens an end tag: only before an ASCII letter. Any
// other "</" starts a bogus comment that runs to the first ">".
[[nodiscard]] inline bool starts_end_tag(std::string_view s, std::size_t at) noexcept {
    return at + 2 < s.size() && is_ascii_letter(s[at + 2]);
}

}  // namespace zelto::platform::markup
