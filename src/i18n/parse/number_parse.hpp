// Strict reading of numbers and percentages typed in a locale's conventions:
// every fault of the input is an outcome (state and code), never an error;
// only a bad request (profile, locale, locale data) is an I18nError.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "i18n/error.hpp"
#include "i18n/format/locale_format.hpp"
#include "i18n/records/format_registry.hpp"

namespace zelto::i18n {

enum class OutcomeState : std::uint8_t { valid, incomplete, invalid, ambiguous };
[[nodiscard]] std::string_view state_text(OutcomeState state);

struct NumberOutcome {
    OutcomeState state = OutcomeState::valid;
    std::optional<std::string> value;  // ASCII decimal text, exactly when valid
    std::optional<std::string> error;  // outcome code, exactly when not valid

    [[nodiscard]] static NumberOutcome ok(std::string value) { return {OutcomeState::valid, std::move(value), {}}; }
    [[nodiscard]] static NumberOutcome fail(OutcomeState state, std::string code) {
        return {state, std::nullopt, std::move(code)};
    }
    friend bool operator==(const NumberOutcome&, const NumberOutcome&) = default;
};

// One way a percentage is written; prefix and suffix hold no bidi marks.
struct PercentPattern {
    std::string prefix;
    std::string suffix;
    bool negative = false;
    friend bool operator==(const PercentPattern&, const PercentPattern&) = default;
};

// The negative, the explicitly positive and the plain positive pattern.
struct PercentParserData {
    NumberParserData numbers;
    std::array<PercentPattern, 3> patterns;
};

// `text` without U+200E, U+200F and U+061C.
[[nodiscard]] std::string strip_bidi_marks(std::string_view text);
// True when `text` holds an embedding, override or isolate control or its pop
// (U+202A to U+202E, U+2066 to U+2069).
[[nodiscard]] bool has_bidi_control(std::string_view text);

// The value (0 to 9) and byte length of the locale digit that begins `text`.
struct DigitMatch {
    int value;
    std::size_t size;
};
[[nodiscard]] std::optional<DigitMatch> match_locale_digit(const std::array<std::string, 10>& digits,
                                                           std::string_view text);

[[nodiscard]] NumberOutcome parse_number_text(const NumberParserData& data, std::string_view text);
// A valid percentage as its ratio (divided by 100); `negative` puts "-" in
// front of a value without one.
[[nodiscard]] NumberOutcome percent_to_ratio_text(NumberOutcome outcome, bool negative);
// {"state":...,"value":...,"error":...}, compact.
[[nodiscard]] std::string write_number_parse_json(const NumberOutcome& outcome);

// The prefix and suffix around the first occurrence of `localized_number`.
[[nodiscard]] zelto::expected<PercentPattern, I18nError> learn_percent_pattern(std::string_view formatted,
                                                                              std::string_view localized_number,
                                                                              bool negative, std::string_view profile);
[[nodiscard]] zelto::expected<PercentParserData, I18nError> load_percent_parser_data(
    const platform::cldr::Locale& locale, std::string_view profile);

// The number read under the profile's notation (plain, or with an exponent).
[[nodiscard]] NumberOutcome parse_number_input(const NumberParserData& data, NumberNotation notation,
                                               std::string_view input);
// The percentage read under the profile's affix rule, as a ratio.
[[nodiscard]] NumberOutcome parse_percent_input(const PercentParserData& data, PercentAffix affix,
                                                std::string_view input);

// Kept parser data by locale text, in one store: the one every catalog of the
// process shares (catalog_runtime.hpp), or one of their own.
struct ParserDataCache {
    // A store of their own, bounded at `bytes`.
    explicit ParserDataCache(std::size_t bytes = kept_formatters_bytes)
        : ParserDataCache(make_formatter_store(bytes)) {}
    explicit ParserDataCache(const std::shared_ptr<FormatterStore>& store)
        : numbers(store, kept_kind::number_reader), percents(store, kept_kind::percent_reader) {}

    FormatterCache<NumberParserData> numbers;
    FormatterCache<PercentParserData> percents;
};

// The data of the locale text: kept, or loaded for the parsed locale and kept
// (I18N_FORMAT_LOCALE and the load's errors).
[[nodiscard]] zelto::expected<std::shared_ptr<const NumberParserData>, I18nError> kept_number_parser_data(
    ParserDataCache* cache, std::string_view locale, std::string_view profile);
[[nodiscard]] zelto::expected<std::shared_ptr<const PercentParserData>, I18nError> kept_percent_parser_data(
    ParserDataCache* cache, std::string_view locale, std::string_view profile);

// The methods: profile lookup, locale parse, data load (each may fail), then
// the outcome JSON.
[[nodiscard]] zelto::expected<std::string, I18nError> parse_number_json(const FormatRegistrySpec& registry,
                                                                        std::string_view locale,
                                                                        std::string_view profile,
                                                                        std::string_view input,
                                                                        ParserDataCache* cache = nullptr);
[[nodiscard]] zelto::expected<std::string, I18nError> parse_percent_json(const FormatRegistrySpec& registry,
                                                                         std::string_view locale,
                                                                         std::string_view profile,
                                                                         std::string_view input,
                                                                         ParserDataCache* cache = nullptr);

}  // namespace zelto::i18n
