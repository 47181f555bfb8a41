// Exact decimal numbers of any length: parse, sign, move the decimal point,
// round at a digit position, plural operands and the written text. No locale
// data: plural categories are in plural.hpp, formatting elsewhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace zelto::platform::cldr {

enum class DecimalErrorKind : std::uint8_t {
    syntax,    // "Failed to parse the input string"
    too_large, // "Magnitude or number of digits exceeded"
};
[[nodiscard]] std::string_view describe(DecimalErrorKind kind);

// Operands of the CLDR plural rules, for the magnitude of the value. Integer
// operands are digit strings without leading zeros ("0" for zero), so values of
// any length stay exact.
struct PluralOperands {
    std::string i;            // integer digits
    std::string f;            // visible fraction digits as an integer
    std::string t;            // the same without trailing zeros
    std::uint32_t v = 0;      // number of visible fraction digits
    std::uint32_t w = 0;      // the same without trailing zeros
    bool has_fraction = false;  // some fraction digit is not 0 (n is not an integer)
};

// A sign and the digits of every written position from the highest H (>= 0;
// leading zeros count) down to the lowest L (<= 0; trailing zeros count), so
// "1.50" keeps two fraction digits and "-0" keeps its sign.
class Decimal {
public:
    static constexpr int max_position = 32767;
    static constexpr int min_position = -32768;

    Decimal() : digits_("0") {}

    // Optional "-" or "+", digits with at most one "." (digits on both sides of
    // it), optional exponent: "e" or "E", an optional "-", digits.
    [[nodiscard]] static zelto::expected<Decimal, DecimalErrorKind> parse(std::string_view text);

    [[nodiscard]] bool is_negative() const { return negative_; }
    void set_negative(bool negative) { negative_ = negative; }
    [[nodiscard]] bool is_zero() const;

    [[nodiscard]] int upper() const { return upper_; }  // H
    [[nodiscard]] int lower() const { return lower_; }  // L
    // Digit at a position (0 outside the written span).
    [[nodiscard]] int digit_at(int position) const;

    // Multiplies by ten to the power `exponent`: H' = max(0, H + e),
    // L' = min(0, L + e). Past the position range a non-zero value fails and
    // is left unchanged; a zero becomes 0 with its sign.
    [[nodiscard]] zelto::expected<void, DecimalErrorKind> shift(int exponent);

    // Keeps the positions down to `position`, rounding by the first dropped
    // digit (5 or more increases the magnitude: ties go away from zero), then
    // shows every position down to min(0, position), filling with zeros. Fails
    // only when the carry passes the highest position.
    [[nodiscard]] zelto::expected<void, DecimalErrorKind> round_at(int position);

    // Drops zeros above the highest non-zero integer digit (position 0 stays).
    void trim_leading_zeros();

    [[nodiscard]] PluralOperands plural_operands() const;

    // "-" when negative (also for zero), every position from H down to 0, then
    // "." and the positions from -1 down to L when L < 0.
    [[nodiscard]] std::string to_string() const;

    friend bool operator==(const Decimal&, const Decimal&) = default;

private:
    // digits_[k] is the digit at position upper_ - k; size = upper_ - lower_ + 1.
    std::string digits_;
    int upper_ = 0;
    int lower_ = 0;
    bool negative_ = false;
};

}  // namespace zelto::platform::cldr
