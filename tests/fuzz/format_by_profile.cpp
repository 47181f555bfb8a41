// Fuzzes the value and currency texts of number, percent, currency, unit and
// relative-day formatting: nothing crashes, every failure carries one of the
// codes these calls report, and a cached formatter gives the uncached text.
// The first byte picks a locale, the text after the first NUL is the currency
// code or unit id.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "i18n/format/locale_format.hpp"

using namespace zelto::i18n;

namespace {

const FormatRegistrySpec& registry() {
    static const FormatRegistrySpec reg = [] {
        FormatRegistrySpec r;
        r.number["n"];
        r.percent["p"];
        r.currency["c"];
        r.unit["u"];
        r.relative_time["r"];
        return r;
    }();
    return reg;
}

bool known_code(const std::string& code) {
    for (const char* c : {"I18N_FORMAT_NUMBER_VALUE", "I18N_PERCENT_VALUE", "I18N_CURRENCY_CODE", "I18N_FORMAT_DATA",
                          "I18N_UNIT_ID", "I18N_CURRENCY_ROUNDING_UNRATIFIED"})
        if (code == c) return true;
    return false;
}

template <class F>
void same_both_ways(F&& call) {
    static LocaleFormatters cache;
    static NumberFormatterCache numbers;
    auto fresh = call(nullptr, nullptr);
    auto cached = call(&cache, &numbers);
    if (fresh.has_value() != cached.has_value()) __builtin_trap();
    if (fresh && *fresh != *cached) __builtin_trap();
    if (!fresh && (!known_code(fresh.error().code) || fresh.error().message != cached.error().message)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 4096) return 0;
    static const char* locales[] = {"en", "de", "ar-EG", "fa-u-nu-arabext", "hi-IN", "ja"};
    const std::string locale = locales[data[0] % 6];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t nul = rest.find('\0');
    const std::string_view value = rest.substr(0, nul);
    const std::string_view code = nul == std::string_view::npos ? "USD" : rest.substr(nul + 1);
    const FormatRegistrySpec& reg = registry();

    same_both_ways([&](LocaleFormatters*, NumberFormatterCache* n) {
        return format_number_with_profile(reg.number, locale, "n", value, n);
    });
    same_both_ways([&](LocaleFormatters* c, NumberFormatterCache*) { return format_percent(reg, locale, "p", value, c); });
    same_both_ways(
        [&](LocaleFormatters* c, NumberFormatterCache*) { return format_currency(reg, locale, "c", value, code, c); });
    same_both_ways(
        [&](LocaleFormatters* c, NumberFormatterCache*) { return format_unit(reg, locale, "u", value, code, c); });
    same_both_ways(
        [&](LocaleFormatters* c, NumberFormatterCache*) { return format_relative_time(reg, locale, "r", value, "day", c); });
    return 0;
}
