/*
 * Holds a number as a sign plus a string of decimal digits, so parsing, scaling and rounding stay
 * exact without binary floating point. Parsing fills the digits and both end positions from the
 * mantissa, then applies the exponent through the same shift that callers use. Shifting and
 * rounding build a new digit string from the old one and replace the digits and both ends
 * together, so a failure leaves the value as it was. Plural operands and the written text are cut
 * from that string at the units digit.
 */
#include "platform/cldr/decimal.hpp"

#include <algorithm>

namespace zelto::platform::cldr {

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Also turns an empty view into "0", which gives the fraction operands their value when there is
// no fraction.
std::string strip_leading_zeros(std::string_view s) {
    std::size_t k = s.find_first_not_of('0');
    if (k == std::string_view::npos) return "0";
    return std::string(s.substr(k));
}

}  // namespace

std::string_view describe(DecimalErrorKind kind) {
    switch (kind) {
        case DecimalErrorKind::syntax: return "Failed to parse the input string";
        case DecimalErrorKind::too_large: return "Magnitude or number of digits exceeded";
    }
    return "Failed to parse the input string";
}

zelto::expected<Decimal, DecimalErrorKind> Decimal::parse(std::string_view text) {
    using Fail = zelto::unexpected<DecimalErrorKind>;
    std::size_t p = 0;
    bool negative = false;
    if (p < text.size() && (text[p] == '-' || text[p] == '+')) {
        negative = text[p] == '-';
        ++p;
    }
    std::size_t int_start = p;
    while (p < text.size() && is_digit(text[p])) ++p;
    std::string_view int_digits = text.substr(int_start, p - int_start);
    if (int_digits.empty()) return Fail(DecimalErrorKind::syntax);
    std::string_view frac_digits;
    if (p < text.size() && text[p] == '.') {
        std::size_t frac_start = ++p;
        while (p < text.size() && is_digit(text[p])) ++p;
        frac_digits = text.substr(frac_start, p - frac_start);
        if (frac_digits.empty()) return Fail(DecimalErrorKind::syntax);
    }
    bool has_exponent = false;
    bool exponent_negative = false;
    std::string_view exponent_digits;
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
        has_exponent = true;
        ++p;
        // Only a minus is accepted here, so "1e+5" finds no exponent digits and is a syntax error.
        if (p < text.size() && text[p] == '-') {
            exponent_negative = true;
            ++p;
        }
        std::size_t exp_start = p;
        while (p < text.size() && is_digit(text[p])) ++p;
        exponent_digits = text.substr(exp_start, p - exp_start);
        if (exponent_digits.empty()) return Fail(DecimalErrorKind::syntax);
    }
    // Checked before the size limits, so malformed text is reported as syntax however long it is.
    if (p != text.size()) return Fail(DecimalErrorKind::syntax);

    // int_digits is not empty here, so the subtraction cannot wrap. The limits apply to the digits
    // as written, before the exponent, and leading zeros count; they also keep the casts to int
    // below in range.
    if (int_digits.size() - 1 > static_cast<std::size_t>(max_position) ||
        frac_digits.size() > static_cast<std::size_t>(-min_position))
        return Fail(DecimalErrorKind::too_large);

    Decimal d;
    d.negative_ = negative;
    d.upper_ = static_cast<int>(int_digits.size()) - 1;
    d.lower_ = -static_cast<int>(frac_digits.size());
    d.digits_.assign(int_digits);
    d.digits_.append(frac_digits);
    if (!has_exponent) return d;

    // Exponents far past the position range only matter for zero; clamp them
    // so the arithmetic below cannot overflow.
    std::string_view e = exponent_digits.substr(std::min(exponent_digits.find_first_not_of('0'), exponent_digits.size()));
    int exponent = 0;
    // Leading zeros are already gone, so "1e0000002" gives 2 and an all-zero exponent leaves e
    // empty and gives 0.
    if (e.size() > 6) {
        exponent = 1'000'000;
    } else {
        for (char c : e) exponent = exponent * 10 + (c - '0');
    }
    if (exponent_negative) exponent = -exponent;
    if (auto r = d.shift(exponent); !r) return Fail(r.error());
    return d;
}

bool Decimal::is_zero() const {
    return std::all_of(digits_.begin(), digits_.end(), [](char c) { return c == '0'; });
}

int Decimal::digit_at(int position) const {
    // shift and round_at rely on this zero to pad positions that were never written.
    if (position > upper_ || position < lower_) return 0;
    return digits_[static_cast<std::size_t>(upper_ - position)] - '0';
}

zelto::expected<void, DecimalErrorKind> Decimal::shift(int exponent) {
    long long high = static_cast<long long>(upper_) + exponent;
    long long low = static_cast<long long>(lower_) + exponent;
    // Only the end that moves outwards can leave the range. For zero the digits collapse to a
    // single "0", and negative_ is left alone.
    if ((exponent > 0 && high > max_position) || (exponent < 0 && low < min_position)) {
        if (!is_zero()) return zelto::unexpected(DecimalErrorKind::too_large);
        digits_ = "0";
        upper_ = lower_ = 0;
        return {};
    }
    int new_upper = static_cast<int>(std::max(0LL, high));
    int new_lower = static_cast<int>(std::min(0LL, low));
    std::string out;
    out.reserve(static_cast<std::size_t>(new_upper - new_lower + 1));
    // Each new position takes the digit that stood `exponent` places lower: "1.50" shifted by 1
    // becomes "15.0", and "5" shifted by -2 becomes "0.05". digit_at still reads the old digits
    // and ends, so they are replaced only after the loop.
    for (int pos = new_upper; pos >= new_lower; --pos) out.push_back(static_cast<char>('0' + digit_at(pos - exponent)));
    digits_ = std::move(out);
    upper_ = new_upper;
    lower_ = new_lower;
    return {};
}

void Decimal::trim_leading_zeros() {
    std::size_t k = 0;
    // Lowering upper_ once per dropped digit keeps it matched to the first remaining digit:
    // "0012.50" goes from upper 3 to 1.
    while (upper_ > 0 && digits_[k] == '0') {
        ++k;
        --upper_;
    }
    digits_.erase(0, k);
}

zelto::expected<void, DecimalErrorKind> Decimal::round_at(int position) {
    if (position > max_position || position < min_position) return zelto::unexpected(DecimalErrorKind::too_large);
    // With position at or below lower_ nothing is dropped, so the value is only padded: "1.5" at
    // -3 becomes "1.500".
    bool round_up = position > lower_ && digit_at(position - 1) >= 5;
    int new_upper = std::max(upper_, position);
    int new_lower = std::min(0, position);
    // Digits from new_upper down to new_lower; positions below `position` are 0.
    std::string out;
    // One more than the span, leaving room for the digit a carry may insert in front.
    out.reserve(static_cast<std::size_t>(new_upper - new_lower + 2));
    for (int pos = new_upper; pos >= new_lower; --pos)
        out.push_back(static_cast<char>('0' + (pos >= position ? digit_at(pos) : 0)));
    if (round_up) {
        // Add one unit at `position`, carrying leftwards.
        std::size_t k = static_cast<std::size_t>(new_upper - position);
        // "9.96" at -1 starts as "99" with k at 1; both nines turn to 0, a 1 goes in front and
        // new_upper becomes 1, giving "10.0".
        while (true) {
            if (out[k] != '9') {
                ++out[k];
                break;
            }
            out[k] = '0';
            if (k == 0) {
                // Only the local copy has been changed so far, so the value survives this failure.
                if (new_upper == max_position) return zelto::unexpected(DecimalErrorKind::too_large);
                out.insert(out.begin(), '1');
                ++new_upper;
                break;
            }
            --k;
        }
    }
    digits_ = std::move(out);
    upper_ = new_upper;
    lower_ = new_lower;
    return {};
}

// "1.050" gives i "1", v 3, f "50", w 2 and t "5". The counts v and w are taken before leading
// zeros are stripped, since "05" is two visible digits.
PluralOperands Decimal::plural_operands() const {
    PluralOperands o;
    std::string_view all(digits_);
    std::string_view integer = all.substr(0, static_cast<std::size_t>(upper_ + 1));
    std::string_view fraction = all.substr(static_cast<std::size_t>(upper_ + 1));
    o.i = strip_leading_zeros(integer);
    o.v = static_cast<std::uint32_t>(fraction.size());
    std::size_t last = fraction.find_last_not_of('0');
    std::string_view trimmed = last == std::string_view::npos ? std::string_view() : fraction.substr(0, last + 1);
    o.w = static_cast<std::uint32_t>(trimmed.size());
    o.f = strip_leading_zeros(fraction);
    o.t = strip_leading_zeros(trimmed);
    o.has_fraction = !trimmed.empty();
    return o;
}

std::string Decimal::to_string() const {
    std::string out;
    out.reserve(digits_.size() + 2);
    if (negative_) out.push_back('-');
    // upper_ is never negative, so at least one digit precedes the point.
    std::size_t int_len = static_cast<std::size_t>(upper_ + 1);
    out.append(digits_, 0, int_len);
    if (lower_ < 0) {
        out.push_back('.');
        out.append(digits_, int_len, std::string::npos);
    }
    return out;
}

}  // namespace zelto::platform::cldr
