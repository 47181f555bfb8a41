// Fast membership in the void-element list of template/tag_tables.hpp: each name
// (at most 7 bytes) is packed with its length into one integer at compile time,
// so a test is a lower-casing pack and a few integer compares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "template/tag_tables.hpp"

namespace zelto::browser::detail {

[[nodiscard]] constexpr std::uint64_t pack_lower(std::string_view name) noexcept {
    std::uint64_t packed = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        packed |= static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << (8 * i);
    }
    // The length in the top byte keeps "br" apart from "br\0".
    return packed | static_cast<std::uint64_t>(name.size()) << 56;
}

inline constexpr auto packed_void_elements = [] {
    std::array<std::uint64_t, template_::html_void_elements.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = pack_lower(template_::html_void_elements[i]);
    return out;
}();

inline constexpr std::size_t longest_void_element = [] {
    std::size_t m = 0;
    for (std::string_view v : template_::html_void_elements) m = v.size() > m ? v.size() : m;
    return m;
}();
static_assert(longest_void_element <= 7, "a void element name and its length must fit one packed integer");

// ASCII case-insensitive; the same answer as template_::is_html_void_element.
[[nodiscard]] inline bool is_void_element(std::string_view name) noexcept {
    if (name.empty() || name.size() > longest_void_element) return false;
    const std::uint64_t packed = pack_lower(name);
    bool found = false;
    for (std::uint64_t v : packed_void_elements) found |= v == packed;
    return found;
}

}  // namespace zelto::browser::detail
