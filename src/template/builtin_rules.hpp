// The built-in rules of the template language's structural and composition
// tags, the control-flow tag groups, and the two predicates that tell the
// literal and the expression form of the `is` attribute apart. Pure and
// read-only; shared by validation and compilation.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "template/tag_rules.hpp"

namespace zelto::template_ {

inline constexpr std::array<std::string_view, 3> if_group_tags = {"z-if", "z-elif", "z-else"};
inline constexpr std::array<std::string_view, 2> for_group_tags = {"z-for", "z-empty"};
inline constexpr std::array<std::span<const std::string_view>, 2> control_flow_groups = {if_group_tags,
                                                                                          for_group_tags};

// Membership in the five control-flow tag names (exact bytes). A fixed set of
// five short names, so a direct comparison stands in for a hash set.
[[nodiscard]] constexpr bool is_control_flow_tag(std::string_view name) noexcept {
    if (name.size() < 4 || name.size() > 7 || name[0] != 'z' || name[1] != '-') return false;
    for (auto group : control_flow_groups)
        for (std::string_view tag : group)
            if (tag == name) return true;
    return false;
}

// The ten built-in rows, built on first use (thread-safe) and never changed.
[[nodiscard]] const TagRulesMap& builtin_tag_rules();
// The built-in row of a tag name (exact bytes), or null; makes no string.
[[nodiscard]] const TagRules* builtin_tag_rules_for(std::string_view name) noexcept;

// The literal form of the attribute that names a z-element / z-component target.
[[nodiscard]] bool is_static_is_attr(std::string_view tag, std::string_view key) noexcept;
// Its expression form.
[[nodiscard]] bool is_expression_is_attr(std::string_view tag, std::string_view key) noexcept;

// ASCII-case-insensitive equality (only A to Z fold).
[[nodiscard]] constexpr bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// "z-" followed by `rest` in any ASCII case (the prefix itself exact).
[[nodiscard]] constexpr bool is_z_tag_named(std::string_view tag, std::string_view rest) noexcept {
    return tag.size() == rest.size() + 2 && tag.starts_with("z-") && ascii_iequals(tag.substr(2), rest);
}

}  // namespace zelto::template_
