// The language identifier a Fluent bundle is made for: language, optional
// script and region, and variants, as the runtime's own parser accepts them
// (no extension subtags). Locale canonicalisation is the locale layer's job.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace zelto::platform::fluent {

struct LanguageId {
    std::string language;  // lower case
    std::string script;    // title case, may be empty
    std::string region;    // upper case, may be empty
    std::vector<std::string> variants;  // lower case
    // language["-" script]["-" region]("-" variant)*
    [[nodiscard]] std::string to_string() const;
};

enum class LanguageIdErrorKind : std::uint8_t { invalid_language, invalid_subtag };
struct LanguageIdError {
    LanguageIdErrorKind kind;
};
// "Parser error: The given language subtag is invalid" or "Parser error: Invalid subtag".
[[nodiscard]] std::string describe(const LanguageIdError& e);

// Subtags are separated by "-" or "_"; letter case is normalised.
[[nodiscard]] expected<LanguageId, LanguageIdError> parse_language_id(std::string_view text);

}  // namespace zelto::platform::fluent
