// Strict reading of numbers and percentages typed in a locale's conventions:
// the outcome says valid (with a plain ASCII decimal), incomplete or invalid
// with a short code; nothing about the typed text is ever an error.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "i18n/error.hpp"
#include "i18n/format/locale_format.hpp"
#include "platform/cldr/locale.hpp"

namespace zelto::i18n {

enum class OutcomeState : std::uint8_t { valid, incomplete, invalid, ambiguous };
[[nodiscard]] std::string_view outcome_state_text(OutcomeState state);

struct NumberOutcome {
    OutcomeState state = OutcomeState::valid;
    std::string value;       // set exactly when valid
    std::string_view error;  // an outcome code, set exactly when not valid

    [[nodiscard]] static NumberOutcome ok(std::string value) { return {OutcomeState::valid, std::move(value), {}}; }
    [[nodiscard]] static NumberOutcome fail(OutcomeState state, std::string_view code) { return {state, {}, code}; }
    [[nodiscard]] bool valid() const { return state == OutcomeState::valid; }
};

// The text without U+200E, U+200F and U+061C.
[[nodiscard]] std::string strip_bidi_marks(std::string_view text);
// True when the text holds an embedding, override or isolate control
// (U+202A to U+202E, U+2066 to U+2069).
[[nodiscard]] bool has_bidi_control(std::string_view text);

// Position (0 to 9) of the locale digit at the start of `text` and its byte
// length, or nothing.
struct DigitMatch {
    int value;
    std::size_t size;
};
[[nodiscard]] std::optional<DigitMatch> match_locale_digit(const NumberParserData& data, std::string_view text);

[[nodiscard]] NumberOutcome parse_number_text(const NumberParserData& data, std::string_view input);
// The number reader, with an exponent after the first "E" or "e".
[[nodiscard]] NumberOutcome parse_scientific_text(const NumberParserData& data, std::string_view input);

struct PercentPattern {
    std::string prefix;
    std::string suffix;
    bool negative = false;
};
struct PercentParserData {
    NumberParserData numbers;
    std::array<PercentPattern, 3> patterns;  // negative, explicitly positive, plain positive
};

[[nodiscard]] zelto::expected<PercentParserData, I18nError> load_percent_parser_data(
    const platform::cldr::Locale& locale, std::string_view profile);
[[nodiscard]] zelto::expected<PercentPattern, I18nError> learn_percent_pattern(std::string_view formatted,
                                                                              std::string_view localized_number,
                                                                              bool negative, std::string_view profile);

// The outcome's value divided by 100 (made negative first when `negative`).
[[nodiscard]] NumberOutcome percent_to_ratio_text(NumberOutcome outcome, bool negative);
// A typed percentage by the profile's affix setting, as a ratio.
[[nodiscard]] NumberOutcome parse_percent_text(const PercentParserData& data, PercentAffix affix,
                                               std::string_view input);

[[nodiscard]] std::string write_number_parse_json(const NumberOutcome& outcome);

}  // namespace zelto::i18n
