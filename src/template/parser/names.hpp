// Internal to the template parser: how tag names, attribute keys and texts
// compare. Every rule that compares names exactly, ignoring ASCII case or after
// NFKC goes through these helpers rather than comparing inline.
#pragma once

#include <string>
#include <string_view>

#include "template/builtin_rules.hpp"

namespace zelto::template_::parser {

// Letters A to Z fold onto a to z; every other byte compares exactly.
[[nodiscard]] constexpr bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
    return ascii_iequals(a, b);
}
[[nodiscard]] std::string ascii_lower(std::string_view s);
[[nodiscard]] bool is_ascii_lower_form(std::string_view s) noexcept;  // no letter A to Z

// NFKC form of a name, the form Python gives identifiers.
[[nodiscard]] std::string normalized_name(std::string_view name);

// Trimming Unicode White_Space at both ends.
struct Trimmed {
    std::size_t lead;  // bytes of white space before the text
    std::string_view text;
};
[[nodiscard]] Trimmed trim_white_space(std::string_view s);
[[nodiscard]] inline bool is_blank(std::string_view s) { return trim_white_space(s).text.empty(); }

// Tag-name classes. The "z-" prefix counts only in lower case.
[[nodiscard]] inline bool has_z_prefix(std::string_view name) noexcept { return name.starts_with("z-"); }
// Shared with the compiler, so that parsing and compiling classify names alike.
using template_::is_control_flow_tag;  // exact
[[nodiscard]] bool is_reserved_structural_tag(std::string_view name) noexcept;  // "z-" + reserved, any case
[[nodiscard]] bool is_z_element_name(std::string_view name) noexcept;           // "z-" + "element", any case
[[nodiscard]] bool is_z_component_name(std::string_view name) noexcept;         // "z-" + "component", any case
[[nodiscard]] bool is_component_tag(std::string_view name) noexcept;
// Plain HTML tags and z-element: the tags whose attribute names fold case.
[[nodiscard]] bool is_element_tag(std::string_view name) noexcept;
[[nodiscard]] bool is_fill_or_control_flow_tag(std::string_view name) noexcept;
using template_::is_expression_is_attr;
using template_::is_static_is_attr;
[[nodiscard]] bool is_client_directive_attr(std::string_view key) noexcept;

}  // namespace zelto::template_::parser
