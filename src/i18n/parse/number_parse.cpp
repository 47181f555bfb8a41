#include "i18n/parse/number_parse.hpp"

#include "base/format.hpp"
#include "base/unicode_text.hpp"
#include "base/utf8.hpp"
#include "i18n/locale_direction.hpp"
#include "platform/cldr/decimal.hpp"
#include "platform/cldr/decimal_format.hpp"
#include "platform/json/writer.hpp"

namespace zelto::i18n {

namespace cldr = platform::cldr;

namespace {

constexpr auto incomplete = OutcomeState::incomplete;
constexpr auto invalid = OutcomeState::invalid;

bool is_bidi_mark(char32_t c) { return c == 0x200E || c == 0x200F || c == 0x061C; }

std::size_t last_char_start(std::string_view text) {
    std::size_t i = text.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80 && text.size() - i < 4) --i;
    return i;
}

// Appends the ASCII digits of `text`, every character of which must be a
// locale digit.
bool append_ascii_digits(const NumberParserData& d, std::string_view text, std::string& out) {
    for (std::size_t i = 0; i < text.size();) {
        auto m = match_locale_digit(d, text.substr(i));
        if (!m) return false;
        out.push_back(char('0' + m->value));
        i += m->size;
    }
    return true;
}

}  // namespace

std::string_view outcome_state_text(OutcomeState state) {
    switch (state) {
        case OutcomeState::valid: return "valid";
        case OutcomeState::incomplete: return "incomplete";
        case OutcomeState::invalid: return "invalid";
        case OutcomeState::ambiguous: return "ambiguous";
    }
    return "invalid";
}

std::string strip_bidi_marks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto d = base::decode_utf8(text, i);
        if (!(d.ok && is_bidi_mark(d.cp))) out.append(text.substr(i, d.len));
        i += d.len;
    }
    return out;
}

bool has_bidi_control(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto d = base::decode_utf8(text, i);
        if (d.ok && ((d.cp >= 0x202A && d.cp <= 0x202E) || (d.cp >= 0x2066 && d.cp <= 0x2069))) return true;
        i += d.len;
    }
    return false;
}

std::optional<DigitMatch> match_locale_digit(const NumberParserData& data, std::string_view text) {
    if (text.empty()) return std::nullopt;
    const std::size_t len = base::decode_utf8(text, 0).len;
    const std::string_view c = text.substr(0, len);
    for (int k = 0; k < 10; ++k)
        if (data.digits[std::size_t(k)] == c) return DigitMatch{k, len};
    return std::nullopt;
}

NumberOutcome parse_number_text(const NumberParserData& d, std::string_view t) {
    if (t.empty()) return NumberOutcome::fail(incomplete, "empty");
    if (base::is_white_space(base::decode_utf8(t, 0).cp) ||
        base::is_white_space(base::decode_utf8(t, last_char_start(t)).cp))
        return NumberOutcome::fail(invalid, "whitespace");

    bool negative = false;
    bool signed_ = true;
    std::string_view body;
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
        body = t;
    }
    if (signed_ && body.empty()) return NumberOutcome::fail(incomplete, "sign_without_digits");

    std::string_view integer = body;
    std::optional<std::string_view> fraction;
    if (!d.decimal.empty()) {
        const std::size_t first = body.find(d.decimal);
        if (first != std::string_view::npos) {
            integer = body.substr(0, first);
            fraction = body.substr(first + d.decimal.size());
            if (fraction->find(d.decimal) != std::string_view::npos)
                return NumberOutcome::fail(invalid, "multiple_decimal_separators");
        }
    }
    if (integer.empty()) return NumberOutcome::fail(incomplete, "missing_integer_digits");
    if (fraction && fraction->empty()) return NumberOutcome::fail(incomplete, "missing_fraction_digits");

    std::vector<std::string_view> groups;
    if (d.grouping.empty()) {
        groups.push_back(integer);
    } else {
        std::size_t from = 0;
        for (;;) {
            const std::size_t at = integer.find(d.grouping, from);
            if (at == std::string_view::npos) {
                groups.push_back(integer.substr(from));
                break;
            }
            groups.push_back(integer.substr(from, at - from));
            from = at + d.grouping.size();
        }
    }
    for (std::string_view g : groups)
        if (g.empty())
            return NumberOutcome::fail(groups.back().empty() ? incomplete : invalid,
                                       groups.back().empty() ? "unfinished_group" : "empty_group");
    if (groups.size() >= 2) {
        if (d.primary_group == 0 || d.secondary_group == 0) return NumberOutcome::fail(invalid, "grouping_not_allowed");
        const std::size_t last = base::count_code_points(groups.back());
        if (last < d.primary_group) return NumberOutcome::fail(incomplete, "unfinished_group");
        if (last > d.primary_group) return NumberOutcome::fail(invalid, "wrong_primary_group");
        for (std::size_t k = 1; k + 1 < groups.size(); ++k)
            if (base::count_code_points(groups[k]) != d.secondary_group)
                return NumberOutcome::fail(invalid, "wrong_secondary_group");
        if (base::count_code_points(groups.front()) > d.secondary_group)
            return NumberOutcome::fail(invalid, "wrong_leading_group");
    }

    std::string value;
    if (negative) value.push_back('-');
    for (std::string_view g : groups)
        if (!append_ascii_digits(d, g, value)) return NumberOutcome::fail(invalid, "foreign_or_invalid_digit");
    if (fraction) {
        if (!d.grouping.empty() && fraction->find(d.grouping) != std::string_view::npos)
            return NumberOutcome::fail(invalid, "grouping_in_fraction");
        value.push_back('.');
        if (!append_ascii_digits(d, *fraction, value))
            return NumberOutcome::fail(invalid, "foreign_or_invalid_digit");
    }
    if (!cldr::Decimal::parse(value)) return NumberOutcome::fail(invalid, "number_out_of_range");
    return NumberOutcome::ok(std::move(value));
}

NumberOutcome parse_scientific_text(const NumberParserData& d, std::string_view input) {
    const std::size_t marker = input.find_first_of("Ee");
    if (marker == std::string_view::npos) return parse_number_text(d, input);
    if (input.find_first_of("Ee", marker + 1) != std::string_view::npos)
        return NumberOutcome::fail(invalid, "multiple_exponents");
    NumberOutcome mantissa = parse_number_text(d, input.substr(0, marker));
    if (!mantissa.valid()) return mantissa;
    std::string_view exponent = input.substr(marker + 1);
    bool negative = false;
    if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) {
        negative = exponent[0] == '-';
        exponent.remove_prefix(1);
    }
    if (exponent.empty()) return NumberOutcome::fail(incomplete, "missing_exponent_digits");
    int magnitude = 0;
    bool too_large = false;
    for (std::size_t i = 0; i < exponent.size();) {
        auto m = match_locale_digit(d, exponent.substr(i));
        if (!m) return NumberOutcome::fail(invalid, "foreign_or_invalid_exponent_digit");
        if (!too_large) {
            magnitude = magnitude * 10 + m->value;
            too_large = magnitude > 32767;
        }
        i += m->size;
    }
    if (too_large) return NumberOutcome::fail(invalid, "exponent_out_of_range");
    auto value = cldr::Decimal::parse(mantissa.value);
    if (!value || !value->shift(negative ? -magnitude : magnitude))
        return NumberOutcome::fail(invalid, "number_out_of_range");
    return NumberOutcome::ok(value->to_string());
}

zelto::expected<PercentPattern, I18nError> learn_percent_pattern(std::string_view formatted,
                                                                std::string_view localized_number, bool negative,
                                                                std::string_view profile) {
    const std::size_t at = formatted.find(localized_number);
    if (at == std::string_view::npos)
        return zelto::unexpected(
            I18nError::make("I18N_PERCENT_PARSE_DATA", base::format("percent profile {} did not preserve its localized number",
                                                                    quoted_form(profile))));
    return PercentPattern{strip_bidi_marks(formatted.substr(0, at)),
                          strip_bidi_marks(formatted.substr(at + localized_number.size())), negative};
}

zelto::expected<PercentParserData, I18nError> load_percent_parser_data(const cldr::Locale& locale,
                                                                      std::string_view profile) {
    auto numbers = load_number_parser_data(locale, profile);
    if (!numbers) return zelto::unexpected(std::move(numbers).error());
    auto data_error = [&](const cldr::NumberFormatError& e) {
        return zelto::unexpected(profile_data_error("percent parser", profile, e.message));
    };
    auto plain = cldr::DecimalFormatter::create(locale);
    if (!plain) return data_error(plain.error());
    const auto sample = *cldr::Decimal::parse("1234567.89");
    auto negative_sample = sample;
    negative_sample.set_negative(true);
    auto localized = plain->format(sample);
    if (!localized) return data_error(localized.error());
    auto standard = cldr::DecimalFormatter::create(locale, {cldr::NumberStyle::Kind::percent, {}, {}, false});
    if (!standard) return data_error(standard.error());
    auto explicit_ = cldr::DecimalFormatter::create(locale, {cldr::NumberStyle::Kind::percent, {}, {}, true});
    if (!explicit_) return data_error(explicit_.error());
    auto plain_text = standard->format(sample);
    if (!plain_text) return data_error(plain_text.error());
    auto negative_text = standard->format(negative_sample);
    if (!negative_text) return data_error(negative_text.error());
    auto signed_text = explicit_->format(sample);
    if (!signed_text) return data_error(signed_text.error());
    const std::string& ns = numbers->numbering_system;
    PercentParserData out;
    const std::string texts[3] = {cldr::localize_percent_sign(*negative_text, ns),
                                  cldr::localize_percent_sign(*signed_text, ns),
                                  cldr::localize_percent_sign(*plain_text, ns)};
    for (std::size_t k = 0; k < 3; ++k) {
        auto p = learn_percent_pattern(texts[k], *localized, k == 0, profile);
        if (!p) return zelto::unexpected(std::move(p).error());
        out.patterns[k] = std::move(*p);
    }
    out.numbers = std::move(*numbers);
    return out;
}

NumberOutcome percent_to_ratio_text(NumberOutcome o, bool negative) {
    if (!o.valid()) return o;
    std::string text = std::move(o.value);
    if (negative && !text.starts_with('-')) text.insert(text.begin(), '-');
    auto value = cldr::Decimal::parse(text);
    if (!value || !value->shift(-2)) return NumberOutcome::fail(invalid, "number_out_of_range");
    return NumberOutcome::ok(value->to_string());
}

NumberOutcome parse_percent_text(const PercentParserData& data, PercentAffix affix, std::string_view input) {
    if (affix == PercentAffix::omit) return percent_to_ratio_text(parse_number_text(data.numbers, input), false);
    if (has_bidi_control(input)) return NumberOutcome::fail(invalid, "bidi_control");
    const std::string t = strip_bidi_marks(input);
    const NumberParserData& d = data.numbers;
    // A signed pattern whose middle starts with a sign of its own would read
    // two signs as one; such a pattern does not match.
    auto starts_with_sign = [&](std::string_view middle) {
        return middle.starts_with('+') || middle.starts_with('-') ||
               (!d.minus_prefix.empty() && middle.starts_with(d.minus_prefix)) ||
               (!d.plus_prefix.empty() && middle.starts_with(d.plus_prefix));
    };
    for (std::size_t k = 0; k < data.patterns.size(); ++k) {
        const PercentPattern& p = data.patterns[k];
        if (!std::string_view(t).starts_with(p.prefix)) continue;
        const std::string_view rest = std::string_view(t).substr(p.prefix.size());
        if (rest.size() < p.suffix.size() || !rest.ends_with(p.suffix)) continue;
        const std::string_view middle = rest.substr(0, rest.size() - p.suffix.size());
        if (k < 2 && starts_with_sign(middle)) continue;
        return percent_to_ratio_text(parse_number_text(d, middle), p.negative);
    }
    if (t.find('%') != std::string::npos || t.find("\u066A") != std::string::npos)
        return NumberOutcome::fail(invalid, "wrong_percent_affix");
    return NumberOutcome::fail(incomplete, "missing_percent_affix");
}

std::string write_number_parse_json(const NumberOutcome& o) {
    std::string out;
    platform::json::Writer w(out);
    out += "{\"state\":";
    w.string(outcome_state_text(o.state));
    out += ",\"value\":";
    if (o.valid())
        w.string(o.value);
    else
        w.null();
    out += ",\"error\":";
    if (o.valid())
        w.null();
    else
        w.string(o.error);
    out += '}';
    return out;
}

}  // namespace zelto::i18n
