// CLDR cardinal and ordinal plural rules of a locale, and the plural category
// of an exact decimal under them. The rules come from ICU's locale data and are
// evaluated here on the decimal's own operands, so values of any length and
// their visible fraction digits ("1.0", "1.50") are exact.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/cldr/decimal.hpp"
#include "platform/cldr/locale.hpp"
#include "platform/cldr/plural_category.hpp"

namespace zelto::platform::cldr {

enum class PluralRuleType : std::uint8_t { cardinal, ordinal };

struct PluralError {
    std::string message;  // the locale data's description of the failure
};

namespace detail {
struct PluralRule;
}

// Immutable once loaded; copies share the compiled rules.
class PluralRules {
public:
    // The rules ICU chooses for the locale, as its number, unit and
    // relative-time formatters do (its fallback, then the root).
    [[nodiscard]] static zelto::expected<PluralRules, PluralError> load(const Locale& locale, PluralRuleType type);

    // The category of the decimal's magnitude; visible fraction digits count.
    [[nodiscard]] PluralCategory category(const Decimal& value) const;
    [[nodiscard]] PluralCategory category(const PluralOperands& operands) const;

private:
    std::shared_ptr<const std::vector<detail::PluralRule>> rules_;
};

// One call for callers that need a single answer (loads the rules each time).
[[nodiscard]] zelto::expected<PluralCategory, PluralError> plural_category(const Locale& locale, PluralRuleType type,
                                                                          const Decimal& value);

}  // namespace zelto::platform::cldr
