// Fuzzes locale identifiers and exact decimals: parsing never crashes and
// errors point inside the input; the written form parses back to the same
// locale; canonicalisation is idempotent, its shortcuts agree with the full
// road, and short plain identifiers agree with ICU's language-tag road;
// decimal text round-trips through parse and write.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cldr/decimal.hpp"
#include "platform/cldr/locale.hpp"

using namespace zelto::platform::cldr;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto basic = parse_basic_canonical(text);
    if (auto parsed = parse_locale(text)) {
        std::string written = write_locale(*parsed);
        auto again = parse_locale(written);
        if (!again || !(*again == *parsed) || write_locale(*again) != written) __builtin_trap();

        Locale canon = *parsed;
        canonicalize(canon);
        // The shortcuts must agree with the full road.
        Locale full = *parsed;
        detail::canonicalize_through_icu(full);
        if (!(canon == full)) __builtin_trap();
        // ICU's own language-tag road is the reference only for short
        // identifiers without extensions: it loses subtags of long ones,
        // skips aliases next to some extensions ("iw-m-yes" stays) and
        // mangles some -t- source languages ("ud-t-iw-nwmm8" to "...-nwmm").
        if (!parsed->has_extensions() && written.size() <= 64) {
            Locale reference = *parsed;
            detail::canonicalize_through_language_tags(reference);
            if (!(canon == reference)) __builtin_trap();
        }
        std::string canon_text = write_locale(canon);
        if (basic && basic->view() != canon_text) __builtin_trap();
        auto reparsed = parse_locale(canon_text);
        if (!reparsed) __builtin_trap();
        canonicalize(*reparsed);
        if (write_locale(*reparsed) != canon_text) __builtin_trap();
        (void)likely_script_for_language(canon.language);
        if (!canon.region.empty()) (void)likely_script_for_region(canon.region);
    } else if (parsed.error().offset > size || basic) {
        __builtin_trap();
    }

    if (size <= 256) {
        if (auto d = Decimal::parse(text)) {
            std::string s = d->to_string();
            auto back = Decimal::parse(s);
            if (!back || !(*back == *d)) __builtin_trap();
            Decimal r = *d;
            if (r.round_at(static_cast<int>(size % 7) - 3) && r.lower() > 0) __builtin_trap();
            Decimal sh = *d;
            (void)sh.shift(static_cast<int>(size % 11) - 5);
            (void)d->plural_operands();
        }
    }
    return 0;
}
