/*
 * Reads numbers and percents typed in a locale's notation and turns them into ASCII decimal text,
 * or into an outcome that says why the input is incomplete or invalid. parse_number_text does the
 * central work. Number input first splits off an exponent, and percent input first removes a
 * prefix and suffix learned from formatted samples, then divides by a hundred. The JSON entry
 * points look up the profile, fetch the locale's data through an optional cache, parse, and write
 * the outcome. Faulty input is always an outcome inside that JSON; an I18nError means that the
 * profile or the locale data failed.
 */
#include "i18n/parse/number_parse.hpp"

#include <vector>

#include "base/format.hpp"
#include "base/unicode_text.hpp"
#include "base/utf8.hpp"
#include "i18n/locale_direction.hpp"
#include "platform/cldr/decimal.hpp"
#include "platform/json/writer.hpp"

namespace zelto::i18n {

namespace cldr = platform::cldr;

namespace {

// incomplete is for text that more typing could still finish, such as a lone sign or a short last
// group. invalid is for text that has already gone wrong.
constexpr auto incomplete = OutcomeState::incomplete;
constexpr auto invalid = OutcomeState::invalid;

// Empty pieces are kept, so "1,,2" gives "1", "" and "2", and "12," ends in an empty piece. The
// callers rely on this to notice doubled and trailing separators. The pieces are views into text.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> out;
    // An empty separator would be found at every position without moving forward, and the loop
    // would not end. A locale without a separator gets the whole text as one piece.
    if (separator.empty()) {
        out.push_back(text);
        return out;
    }
    std::size_t from = 0;
    while (true) {
        const std::size_t at = text.find(separator, from);
        if (at == std::string_view::npos) {
            out.push_back(text.substr(from));
            return out;
        }
        out.push_back(text.substr(from, at - from));
        from = at + separator.size();
    }
}

// Appends the ASCII digit of every character of `text`; false at the first
// character that is none of the locale's ten.
bool append_digits(const std::array<std::string, 10>& digits, std::string_view text, std::string& out) {
    // On failure the digits read so far remain in out, so callers must drop it.
    while (!text.empty()) {
        auto m = match_locale_digit(digits, text);
        if (!m) return false;
        out += char('0' + m->value);
        text.remove_prefix(m->size);
    }
    return true;
}

// Both ends of each range are included.
bool contains_any(std::string_view text, std::initializer_list<std::pair<char32_t, char32_t>> ranges) {
    for (std::size_t pos = 0; pos < text.size();) {
        const base::Decoded d = base::decode_utf8(text, pos);
        for (auto [lo, hi] : ranges)
            if (d.cp >= lo && d.cp <= hi) return true;
        pos += d.len;
    }
    return false;
}

// From the first locale digit of `text` to the end of its last one.
std::string_view digit_span(const std::array<std::string, 10>& digits, std::string_view text) {
    std::size_t first = std::string_view::npos, end = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        if (auto m = match_locale_digit(digits, text.substr(pos))) {
            if (first == std::string_view::npos) first = pos;
            // end moves only past digits, so separators between digits stay in the span while a
            // trailing sign or space is left out: "1,234.50 %" gives "1,234.50".
            pos += m->size;
            end = pos;
        } else {
            pos += base::decode_utf8(text, pos).len;
        }
    }
    return first == std::string_view::npos ? std::string_view() : text.substr(first, end - first);
}

// The group sizes that a formatted sample of seven integer digits shows.
void regroup_as(NumberParserData& data, std::string_view number) {
    // Sizes are read from the right. "12,34,567.89" has the groups 12, 34 and 567, which gives
    // primary 3 and secondary 2. With only two groups the last one serves for both sizes.
    const std::string_view integer = split(number, data.decimal)[0];
    const std::vector<std::string_view> groups = split(integer, data.grouping);
    if (data.grouping.empty() || groups.size() < 2) {
        // Zero sizes make parse_number_text refuse grouped input altogether.
        data.primary_group = data.secondary_group = 0;
        return;
    }
    data.primary_group = std::uint32_t(base::count_code_points(groups.back()));
    data.secondary_group =
        std::uint32_t(base::count_code_points(groups.size() >= 3 ? groups[groups.size() - 2] : groups.back()));
}

}  // namespace

// Looks only at the first character of text and compares it whole. The returned size is in bytes,
// so that callers can step over digits that take several bytes in UTF-8.
std::optional<DigitMatch> match_locale_digit(const std::array<std::string, 10>& digits, std::string_view text) {
    if (text.empty()) return std::nullopt;
    const std::string_view ch = text.substr(0, base::decode_utf8(text, 0).len);
    for (int d = 0; d < 10; ++d)
        if (digits[std::size_t(d)] == ch) return DigitMatch{d, ch.size()};
    return std::nullopt;
}

// Embeddings, overrides and isolates. The plain direction marks are not among them;
// strip_bidi_marks removes those instead.
bool has_bidi_control(std::string_view text) { return contains_any(text, {{0x202A, 0x202E}, {0x2066, 0x2069}}); }

std::string_view state_text(OutcomeState state) {
    switch (state) {
        case OutcomeState::valid: return "valid";
        case OutcomeState::incomplete: return "incomplete";
        case OutcomeState::invalid: return "invalid";
        case OutcomeState::ambiguous: return "ambiguous";
    }
    // A state that none of the cases names is written as invalid.
    return "invalid";
}

// Drops U+200E, U+200F and U+061C. Learned percent affixes and typed percent input both pass
// through here, so a mark present in only one of them does not prevent a match.
std::string strip_bidi_marks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const base::Decoded d = base::decode_utf8(text, pos);
        if (d.cp != 0x200E && d.cp != 0x200F && d.cp != 0x061C) out.append(text.substr(pos, d.len));
        pos += d.len;
    }
    return out;
}

// Checks run from the outside in: sign, decimal separator, grouping, then digits. The first
// failure names the error, so the shape of the number is judged before its characters are.
NumberOutcome parse_number_text(const NumberParserData& d, std::string_view t) {
    if (t.empty()) return NumberOutcome::fail(incomplete, "empty");
    // Only the ends are tested. A space inside the text may be the locale's grouping separator.
    if (base::trim_white_space(t).size() != t.size()) return NumberOutcome::fail(invalid, "whitespace");
    bool negative = false;
    bool signed_ = true;
    std::string_view body = t;
    // Changes body only when it returns true. A pair that is empty on both sides is refused
    // because it would match any text. The suffix is looked for after the prefix is removed, so
    // the two cannot overlap.
    auto affixed = [&](std::string_view prefix, std::string_view suffix) {
        if (prefix.empty() && suffix.empty()) return false;
        if (!t.starts_with(prefix)) return false;
        const std::string_view rest = t.substr(prefix.size());
        if (rest.size() < suffix.size() || !rest.ends_with(suffix)) return false;
        body = rest.substr(0, rest.size() - suffix.size());
        return true;
    };
    if (affixed(d.minus_prefix, d.minus_suffix)) {
        negative = true;
    } else if (affixed(d.plus_prefix, d.plus_suffix)) {
    } else if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        body = t.substr(1);
    } else {
        signed_ = false;
    }
    // Without a sign, body is the whole text, which is known not to be empty.
    if (signed_ && body.empty()) return NumberOutcome::fail(incomplete, "sign_without_digits");

    const std::vector<std::string_view> pieces = split(body, d.decimal);
    if (pieces.size() >= 3) return NumberOutcome::fail(invalid, "multiple_decimal_separators");
    const std::string_view integer = pieces[0];
    // An integer part is required, so with "." as the separator ".5" is incomplete, and so is
    // "5.".
    if (integer.empty()) return NumberOutcome::fail(incomplete, "missing_integer_digits");
    if (pieces.size() == 2 && pieces[1].empty()) return NumberOutcome::fail(incomplete, "missing_fraction_digits");

    const std::vector<std::string_view> groups = split(integer, d.grouping);
    // The last group decides the state. "1,234," may still be continued and is incomplete, whereas
    // "1,,234" and ",234" are invalid.
    for (std::size_t i = 0; i < groups.size(); ++i)
        if (groups[i].empty())
            return groups.back().empty() ? NumberOutcome::fail(incomplete, "unfinished_group")
                                         : NumberOutcome::fail(invalid, "empty_group");
    // A single group has no size limit, so digits typed without separators are accepted at any
    // length.
    if (groups.size() >= 2) {
        if (d.primary_group == 0 || d.secondary_group == 0) return NumberOutcome::fail(invalid, "grouping_not_allowed");
        // Sizes are counted in characters, not bytes. With a primary size of 3, "1,23" is
        // incomplete because a digit may follow, but "1,2345" is already too long.
        const std::size_t last = base::count_code_points(groups.back());
        if (last < d.primary_group) return NumberOutcome::fail(incomplete, "unfinished_group");
        if (last > d.primary_group) return NumberOutcome::fail(invalid, "wrong_primary_group");
        // Covers the groups between the first and the last, which must have exactly the secondary
        // size.
        for (std::size_t i = 1; i + 1 < groups.size(); ++i)
            if (base::count_code_points(groups[i]) != d.secondary_group)
                return NumberOutcome::fail(invalid, "wrong_secondary_group");
        // The leading group may be shorter than the secondary size but not longer. With sizes 3
        // and 2, "12,34,567" passes and "123,456" fails.
        if (base::count_code_points(groups.front()) > d.secondary_group)
            return NumberOutcome::fail(invalid, "wrong_leading_group");
    }
    std::string value = negative ? "-" : "";
    for (std::string_view g : groups)
        if (!append_digits(d.digits, g, value)) return NumberOutcome::fail(invalid, "foreign_or_invalid_digit");
    if (pieces.size() == 2) {
        // Tested before the digits so that a separator in the fraction gets its own error and is
        // not reported as a foreign digit.
        if (!d.grouping.empty() && pieces[1].find(d.grouping) != std::string_view::npos)
            return NumberOutcome::fail(invalid, "grouping_in_fraction");
        value += '.';
        if (!append_digits(d.digits, pieces[1], value)) return NumberOutcome::fail(invalid, "foreign_or_invalid_digit");
    }
    // The parse only confirms that the number can be represented. The text returned is the one
    // built above, so "007.50" keeps its zeros.
    if (!cldr::Decimal::parse(value)) return NumberOutcome::fail(invalid, "number_out_of_range");
    return NumberOutcome::ok(std::move(value));
}

// Moves the decimal point two places, so 12.5 becomes 0.125. An outcome without a value passes
// through unchanged. negative comes from the matched pattern and can only make the number
// negative, never positive.
NumberOutcome percent_to_ratio_text(NumberOutcome o, bool negative) {
    if (!o.value) return o;
    const std::string& value = *o.value;
    auto decimal = cldr::Decimal::parse(value);
    if (decimal && negative) decimal->set_negative(true);
    if (!decimal || !decimal->shift(-2)) return NumberOutcome::fail(invalid, "number_out_of_range");
    return NumberOutcome::ok(decimal->to_string());
}

// All three keys are written each time, with null where the value or the error is absent.
std::string write_number_parse_json(const NumberOutcome& o) {
    std::string out = "{\"state\":";
    platform::json::append_string(out, state_text(o.state));
    out += ",\"value\":";
    if (o.value)
        platform::json::append_string(out, *o.value);
    else
        out += "null";
    out += ",\"error\":";
    if (o.error)
        platform::json::append_string(out, *o.error);
    else
        out += "null";
    out += '}';
    return out;
}

namespace {

I18nError lost_number_error(std::string_view profile) {
    return I18nError::make("I18N_PERCENT_PARSE_DATA",
                           base::format("percent profile {} did not preserve its localized number", quoted_form(profile)));
}

// The text without the plus sign that begins or ends it as the locale's
// decimal formatter writes it; empty where it does not.
std::string without_plus_sign(std::string_view signed_text, const NumberParserData& d) {
    // A prefix sign is searched from the front and a suffix sign from the back. With the prefix
    // "+", "+1,234,567.89%" becomes "1,234,567.89%". An empty result tells
    // load_percent_parser_data to format the plain sample itself.
    const bool before = !d.plus_prefix.empty();
    const std::string& sign = before ? d.plus_prefix : d.plus_suffix;
    const std::size_t at = sign.empty() ? std::string_view::npos
                           : before     ? signed_text.find(sign)
                                        : signed_text.rfind(sign);
    if (at == std::string_view::npos) return {};
    return std::string(signed_text.substr(0, at)).append(signed_text.substr(at + sign.size()));
}

}  // namespace

// Splits a sample around its number: "-12%" with the number "12" gives the prefix "-" and the
// suffix "%". The number must appear in the sample exactly as given, otherwise nothing can be
// learned and the profile fails.
zelto::expected<PercentPattern, I18nError> learn_percent_pattern(std::string_view formatted,
                                                                std::string_view localized_number, bool negative,
                                                                std::string_view profile) {
    const std::size_t at = formatted.find(localized_number);
    if (at == std::string_view::npos) return zelto::unexpected(lost_number_error(profile));
    return PercentPattern{strip_bidi_marks(formatted.substr(0, at)),
                          strip_bidi_marks(formatted.substr(at + localized_number.size())), negative};
}

// Builds three patterns in the fixed order negative, signed, plain. parse_percent_input relies on
// that order when it treats the first two as carrying a sign.
zelto::expected<PercentParserData, I18nError> load_percent_parser_data(const cldr::Locale& locale,
                                                                      std::string_view profile) {
    auto numbers = load_number_parser_data(locale, profile);
    if (!numbers) return zelto::unexpected(std::move(numbers).error());
    auto data_error = [&](const cldr::NumberFormatError& e) {
        return profile_data_error("percent parser", profile, e.message);
    };
    // One formatter, its signs shown, writes the negative and the signed
    // sample (a shown sign changes nothing of a negative value's text). The
    // plain one is the signed one without its plus sign, which ICU writes
    // where the pattern places the sign, as the locale's decimal formatter
    // writes it; where the signed text does not show it so, the plain one
    // is written by a formatter of its own.
    auto explicit_ = cldr::DecimalFormatter::create(locale, {cldr::NumberStyle::Kind::percent, {}, {}, true}, 2);
    if (!explicit_) return zelto::unexpected(data_error(explicit_.error()));
    auto write = [&](const cldr::DecimalFormatter& f, std::string_view value) -> zelto::expected<std::string, I18nError> {
        // The parse result is used without a test, so value must be a valid number. The calls
        // below pass only fixed samples.
        auto text = f.format(*cldr::Decimal::parse(value));
        if (!text) return zelto::unexpected(data_error(text.error()));
        return std::move(*text);
    };
    std::array<std::string, 3> texts;  // negative, signed, plain
    // The samples have seven integer digits so that grouped locales show a secondary group as well
    // as the primary one.
    for (std::size_t i = 0; i < 2; ++i) {
        auto text = write(*explicit_, i == 0 ? "-1234567.89" : "1234567.89");
        if (!text) return zelto::unexpected(std::move(text).error());
        texts[i] = std::move(*text);
    }
    texts[2] = without_plus_sign(texts[1], *numbers);
    if (texts[2].empty()) {
        auto standard = cldr::DecimalFormatter::create(locale, {cldr::NumberStyle::Kind::percent, {}, {}, false}, 2);
        if (!standard) return zelto::unexpected(data_error(standard.error()));
        auto text = write(*standard, "1234567.89");
        if (!text) return zelto::unexpected(std::move(text).error());
        texts[2] = std::move(*text);
    }
    // The number is the plain percent text's own, from its first digit to
    // its last, and its grouping the one that percent input is read with.
    // Most locales group percents as plain numbers, and then it is theirs;
    // some do not (bn: decimals 12,34,567.89, percents 1,234,567.89%).
    const std::string_view own = digit_span(numbers->digits, texts[2]);
    if (own.empty()) return zelto::unexpected(lost_number_error(profile));
    const std::string localized(own);
    // Replaces the group sizes loaded for plain numbers, and must come before numbers is moved
    // into the result.
    regroup_as(*numbers, own);
    PercentParserData out;
    for (std::size_t i = 0; i < 3; ++i) {
        // The plain sample's number is looked up in all three texts, so a locale that writes the
        // digits differently beside a sign is reported as an error. In English the patterns come
        // out as "-" and "%", "+" and "%", and an empty prefix with "%".
        auto pattern = learn_percent_pattern(texts[i], localized, i == 0, profile);
        if (!pattern) return zelto::unexpected(std::move(pattern).error());
        out.patterns[i] = std::move(*pattern);
    }
    out.numbers = std::move(*numbers);
    return out;
}

// Reads "1.5e3" as the mantissa 1.5 and the exponent 3, giving 1500. Without an exponent the
// result is parse_number_text's own text; with one it is rewritten by Decimal.
NumberOutcome parse_number_input(const NumberParserData& data, NumberNotation notation, std::string_view input) {
    // In decimal notation an "E" is not looked for, so it reaches the digit check as an ordinary
    // character.
    const std::size_t marker = notation == NumberNotation::decimal ? std::string_view::npos
                                                                   : input.find_first_of("Ee");
    if (marker == std::string_view::npos) return parse_number_text(data, input);
    std::string_view exponent = input.substr(marker + 1);
    if (exponent.find_first_of("Ee") != std::string_view::npos) return NumberOutcome::fail(invalid, "multiple_exponents");
    NumberOutcome mantissa = parse_number_text(data, input.substr(0, marker));
    // The mantissa's error goes before errors in the exponent's sign, digits or size. Only a
    // second exponent letter is reported earlier.
    if (!mantissa.value) return mantissa;
    bool minus = false;
    // The exponent takes only an ASCII sign, while its digits are the locale's.
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) {
        minus = exponent[0] == '-';
        exponent.remove_prefix(1);
    }
    if (exponent.empty()) return NumberOutcome::fail(incomplete, "missing_exponent_digits");
    std::string ascii;
    if (!append_digits(data.digits, exponent, ascii))
        return NumberOutcome::fail(invalid, "foreign_or_invalid_exponent_digit");
    int magnitude = 0;
    for (char c : ascii) {
        magnitude = magnitude * 10 + (c - '0');
        // Checked after each digit, so a long exponent stops as soon as it passes the limit.
        // Leading zeros do no harm: "0003" is 3.
        if (magnitude > cldr::Decimal::max_position) return NumberOutcome::fail(invalid, "exponent_out_of_range");
    }
    auto decimal = cldr::Decimal::parse(*mantissa.value);
    if (!decimal || !decimal->shift(minus ? -magnitude : magnitude))
        return NumberOutcome::fail(invalid, "number_out_of_range");
    return NumberOutcome::ok(decimal->to_string());
}

// Tries the learned patterns in order, and the first that fits decides the outcome, even if its
// number then fails to parse. In English "-5%" fits the negative pattern, which leaves "5" and
// yields -0.05.
NumberOutcome parse_percent_input(const PercentParserData& data, PercentAffix affix, std::string_view input) {
    // With the affix omitted the input is a plain number that still means percent, so it is scaled
    // in the same way and any sign comes from the number itself.
    if (affix == PercentAffix::omit) return percent_to_ratio_text(parse_number_text(data.numbers, input), false);
    // Must look at the raw input, before the marks are stripped. These controls are refused, not
    // removed.
    if (has_bidi_control(input)) return NumberOutcome::fail(invalid, "bidi_control");
    const std::string t = strip_bidi_marks(input);
    const std::string_view view = t;
    // A sign after a signed pattern's own sign would be read twice ("--5%").
    auto begins_with_sign = [&](std::string_view middle) {
        const NumberParserData& n = data.numbers;
        return middle.starts_with('+') || middle.starts_with('-') ||
               (!n.minus_prefix.empty() && middle.starts_with(n.minus_prefix)) ||
               (!n.plus_prefix.empty() && middle.starts_with(n.plus_prefix));
    };
    for (std::size_t i = 0; i < data.patterns.size(); ++i) {
        const PercentPattern& p = data.patterns[i];
        if (!view.starts_with(p.prefix)) continue;
        const std::string_view rest = view.substr(p.prefix.size());
        if (rest.size() < p.suffix.size() || !rest.ends_with(p.suffix)) continue;
        const std::string_view middle = rest.substr(0, rest.size() - p.suffix.size());
        // The plain pattern may still have a sign in its middle, which parse_number_text reads.
        // "--5%" is skipped by the negative pattern, reaches the plain one as "--5", and fails
        // there on the second sign.
        if (i < 2 && begins_with_sign(middle)) continue;
        return percent_to_ratio_text(parse_number_text(data.numbers, middle), p.negative);
    }
    // A percent sign that fits no pattern is in the wrong place or has the wrong form, which more
    // typing will not repair. Without one, the affix may still be on its way. U+066A is the Arabic
    // percent sign.
    if (view.find('%') != std::string_view::npos || view.find("\u066a") != std::string_view::npos)
        return NumberOutcome::fail(invalid, "wrong_percent_affix");
    return NumberOutcome::fail(incomplete, "missing_percent_affix");
}

// cache may be null, and kept_or_built then receives a null store. The profile is not handed to it
// as a key; it reaches only the loader.
zelto::expected<std::shared_ptr<const NumberParserData>, I18nError> kept_number_parser_data(
    ParserDataCache* cache, std::string_view locale, std::string_view profile) {
    return kept_or_built(cache ? &cache->numbers : nullptr, locale, locale,
                         [&](const cldr::Locale& l) { return load_number_parser_data(l, profile); });
}

// Works like kept_number_parser_data but with a store of its own, since the numbers inside percent
// data carry the grouping of percents.
zelto::expected<std::shared_ptr<const PercentParserData>, I18nError> kept_percent_parser_data(
    ParserDataCache* cache, std::string_view locale, std::string_view profile) {
    return kept_or_built(cache ? &cache->percents : nullptr, locale, locale,
                         [&](const cldr::Locale& l) { return load_percent_parser_data(l, profile); });
}

// The profile is checked before any locale data is loaded, so an unknown profile fails first. The
// profile's notation decides whether an exponent is read.
zelto::expected<std::string, I18nError> parse_number_json(const FormatRegistrySpec& registry, std::string_view locale,
                                                           std::string_view profile, std::string_view input,
                                                           ParserDataCache* cache) {
    auto p = lookup_number_profile(registry.number, profile);
    if (!p) return zelto::unexpected(std::move(p).error());
    auto data = kept_number_parser_data(cache, locale, profile);
    if (!data) return zelto::unexpected(std::move(data).error());
    return write_number_parse_json(parse_number_input(**data, (*p)->input.notation, input));
}

// The same steps for percents, where the profile's affix setting decides whether a percent sign is
// expected in the input.
zelto::expected<std::string, I18nError> parse_percent_json(const FormatRegistrySpec& registry,
                                                            std::string_view locale, std::string_view profile,
                                                            std::string_view input, ParserDataCache* cache) {
    auto p = lookup_percent_profile(registry.percent, profile);
    if (!p) return zelto::unexpected(std::move(p).error());
    auto data = kept_percent_parser_data(cache, locale, profile);
    if (!data) return zelto::unexpected(std::move(data).error());
    return write_number_parse_json(parse_percent_input(**data, (*p)->input.affix, input));
}

}  // namespace zelto::i18n
