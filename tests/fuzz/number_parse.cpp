// Fuzzes the readers of typed numbers and percentages in a few locales: never
// a crash; a valid outcome has a value and no code, any other a code and no
// value; every valid value is an exact decimal whose ratio reading agrees.
// The first byte picks the locale and the reading.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "i18n/parse/number_parse.hpp"
#include "platform/cldr/decimal.hpp"

using namespace zelto::i18n;

namespace {

const PercentParserData& data(std::size_t k) {
    static const PercentParserData all[] = {
        *load_percent_parser_data(*zelto::platform::cldr::parse_locale("en"), "p"),
        *load_percent_parser_data(*zelto::platform::cldr::parse_locale("en-IN"), "p"),
        *load_percent_parser_data(*zelto::platform::cldr::parse_locale("ar-u-nu-arab"), "p"),
        *load_percent_parser_data(*zelto::platform::cldr::parse_locale("de-CH"), "p"),
    };
    return all[k % 4];
}

void check(const NumberOutcome& o) {
    if (o.state == OutcomeState::valid) {
        if (!o.value || o.error || !zelto::platform::cldr::Decimal::parse(*o.value)) __builtin_trap();
    } else if (o.value || !o.error) {
        __builtin_trap();
    }
    if (write_number_parse_json(o).empty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0 || size > 2048) return 0;
    const PercentParserData& d = data(bytes[0] & 3);
    const std::string_view input(reinterpret_cast<const char*>(bytes + 1), size - 1);
    const NumberOutcome plain = parse_number_text(d.numbers, input);
    check(plain);
    check(parse_number_input(d.numbers, NumberNotation::decimal_or_scientific, input));
    check(parse_percent_input(d, PercentAffix::required, input));
    const NumberOutcome omitted = parse_percent_input(d, PercentAffix::omit, input);
    check(omitted);
    // Without an affix the percent reading is the number reading divided by 100.
    if (plain.value.has_value() != omitted.value.has_value() && omitted.error != "number_out_of_range") __builtin_trap();
    return 0;
}
