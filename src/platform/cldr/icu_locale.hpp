// For the ICU-facing .cpp files of this library only: the ICU locale of a
// parsed identifier, with a "nu" system the data lack removed so that the
// locale's default system applies (as every formatter here does); ICU text
// written as UTF-8.
#pragma once

#include <unicode/locid.h>
#include <unicode/numsys.h>
#include <unicode/unistr.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/cldr/locale.hpp"

namespace zelto::platform::cldr::detail {

// Fails with ICU's error name when the identifier or its numbering system
// cannot be loaded at all.
[[nodiscard]] zelto::expected<icu::Locale, std::string> icu_locale_for_numbers(const Locale& locale);

// Appends the text as UTF-8, an unpaired surrogate as U+FFFD (as ICU's own
// conversion does), in one pass over the units: formatted texts are short
// and mostly ASCII, where ICU's conversion through a byte sink costs more
// than the formatting around it.
void append_utf8(const icu::UnicodeString& text, std::string& out);
[[nodiscard]] std::string utf8(const icu::UnicodeString& text);

// The ten digits of a numbering system by value; none for an algorithmic one.
[[nodiscard]] std::optional<std::array<std::string, 10>> decimal_digits(const icu::NumberingSystem& ns);

// A formatted number cut at the digits written in it: their values in order,
// and the texts before, between and after them.
struct DigitCut {
    std::vector<int> values;
    std::vector<std::string> gaps;  // one more than values
};
[[nodiscard]] DigitCut cut_at_digits(std::string_view text, const std::array<std::string, 10>& digits);

// How a number is grouped, read from its cut, whose first `integer_digits`
// digits are its integer part: the separator and the sizes of the lowest
// group and of each higher one (empty and 0 where the number is not
// grouped); none where the gaps are no such grouping.
struct DigitGrouping {
    std::string separator;
    int primary = 0;
    int secondary = 0;
};
[[nodiscard]] std::optional<DigitGrouping> grouping_of(const DigitCut& cut, std::size_t integer_digits);

}  // namespace zelto::platform::cldr::detail
