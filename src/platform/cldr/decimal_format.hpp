// Locale formatting of exact decimals: every digit of the value is written
// (the fraction digits and the integer width are pinned from the value, where
// the locale data's defaults would round), with the locale's symbols, digits
// and grouping. ICU stays in the .cpp file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "platform/cldr/decimal.hpp"
#include "platform/cldr/locale.hpp"

namespace zelto::platform::cldr {

struct NumberFormatError {
    std::string message;  // the locale data's description of the failure
};

enum class UnitWidth : std::uint8_t { long_, short_, narrow };

// What a formatter writes around the number. Percent writes the digits as
// given (no scaling by 100); currency and unit use the locale's default
// currency width or the given unit width.
struct NumberStyle {
    enum class Kind : std::uint8_t { plain, percent, currency, unit };
    Kind kind = Kind::plain;
    std::string code;  // ISO 4217 code (currency) or CLDR unit id (unit)
    UnitWidth width = UnitWidth::long_;
    bool explicit_sign = false;  // positive values carry the locale's plus sign
};

// Immutable once created and safe to use from several threads; copies share
// the formatter. Formatters for each shape of value (fraction digits, integer
// width) are built on first use and kept, a bounded number of them.
class DecimalFormatter {
public:
    // The locale's decimal formatter with default grouping, in the locale's
    // numbering system; a "nu" keyword is honoured when the data know the
    // system and otherwise ignored.
    [[nodiscard]] static zelto::expected<DecimalFormatter, NumberFormatError> create(const Locale& locale);
    // The same with a style. A unit is accepted only when the locale data
    // (with their fallback) hold its patterns at that width. The formatter of
    // values with `fraction_digits` fraction digits (the first value's, where
    // the caller knows it) is built at once.
    [[nodiscard]] static zelto::expected<DecimalFormatter, NumberFormatError> create(const Locale& locale,
                                                                                     const NumberStyle& style,
                                                                                     int fraction_digits = 0);

    // Appends the formatted value to `out`.
    [[nodiscard]] zelto::expected<void, NumberFormatError> format_to(const Decimal& value, std::string& out) const;
    [[nodiscard]] zelto::expected<std::string, NumberFormatError> format(const Decimal& value) const;
    // Whether the formatter has learned to write values itself (see
    // learned_writing.hpp), which it does once in steady use where its
    // style allows; it then writes what ICU writes, faster. For tests.
    [[nodiscard]] bool has_learned_writing() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace zelto::platform::cldr
