// The six CLDR plural categories, shared by the plural rules and by the
// Fluent resolver that selects variants with them.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelto::platform::cldr {

enum class PluralCategory : std::uint8_t { zero, one, two, few, many, other };

// "zero", "one", "two", "few", "many" or "other".
[[nodiscard]] constexpr std::string_view name(PluralCategory category) noexcept {
    switch (category) {
        case PluralCategory::zero: return "zero";
        case PluralCategory::one: return "one";
        case PluralCategory::two: return "two";
        case PluralCategory::few: return "few";
        case PluralCategory::many: return "many";
        case PluralCategory::other: return "other";
    }
    return "other";
}

}  // namespace zelto::platform::cldr
