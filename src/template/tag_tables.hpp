// Fixed tag-name tables of the template language. The Python constants of
// `template_parser` are built from these same arrays, so they always agree
// with what the parser, the compiler and the HTML transform consult.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace zelto::template_ {

inline constexpr std::array<std::string_view, 14> html_void_elements = {
    "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track", "wbr"};

inline constexpr std::array<std::string_view, 8> reserved_tag_names = {
    "z-if", "z-elif", "z-else", "z-for", "z-empty", "z-raw", "z-fill", "z-slot"};

inline constexpr std::array<std::string_view, 10> zelto_directive_names = {
    "z-if", "z-elif", "z-else", "z-for", "z-empty", "z-bind", "#z-key", "#z-ignore", "$z-props", "z-$z-props"};

struct StructuralTagAttributes {
    std::string_view tag;
    std::span<const std::string_view> attributes;
};

namespace detail {
inline constexpr std::array<std::string_view, 1> cond_attrs = {"cond"};
inline constexpr std::array<std::string_view, 1> each_attrs = {"each"};
inline constexpr std::array<std::string_view, 5> fill_attrs = {"name", "z-name", "data", "fallback", "z-bind"};
inline constexpr std::array<std::string_view, 10> slot_attrs = {
    "name", "z-name", "required", "z-required", "z-bind", "z-if", "z-elif", "z-else", "z-for", "z-empty"};
}  // namespace detail

inline constexpr std::array<StructuralTagAttributes, 8> structural_tag_attribute_names = {{
    {"z-if", detail::cond_attrs},
    {"z-elif", detail::cond_attrs},
    {"z-else", {}},
    {"z-for", detail::each_attrs},
    {"z-empty", {}},
    {"z-raw", {}},
    {"z-fill", detail::fill_attrs},
    {"z-slot", detail::slot_attrs},
}};

// ASCII-case-insensitive membership in the void-element list.
[[nodiscard]] bool is_html_void_element(std::string_view name) noexcept;

}  // namespace zelto::template_
