/*
 * Adapts the converted arguments of a catalog's formatting and number-reading calls to the i18n
 * library. Each call picks its arguments by fixed position, adds the format data of the runtime
 * and one member of the shared object behind kept(), and hands back the library's text or error
 * unchanged. Dates and times arrive as runs of integers, which two helpers gather from a starting
 * index. The positions must stay in step with the parameter tables, since nothing here checks
 * them.
 */
#include "binding/i18n/format_methods.hpp"

#include "i18n/format/locale_format.hpp"
#include "i18n/parse/number_parse.hpp"
#include "i18n/runtime/catalog_runtime.hpp"

namespace zelto::binding::catalog {

namespace {

// The conversion has checked each integer against its parameter's width.
i18n::DateFields date_at(Args a, std::size_t first) {
    // Takes three slots in a row, so first = 2 reads a[2], a[3] and a[4]. The casts drop high bits
    // silently: without the earlier width check, 256 would become 0 in a std::uint8_t.
    return {std::int32_t(a[first].integer), std::uint8_t(a[first + 1].integer), std::uint8_t(a[first + 2].integer)};
}
// Takes four slots in a row, the last one kept in 32 bits: first = 5 reads a[5] to a[8].
i18n::TimeFields time_at(Args a, std::size_t first) {
    return {std::uint8_t(a[first].integer), std::uint8_t(a[first + 1].integer), std::uint8_t(a[first + 2].integer),
            std::uint32_t(a[first + 3].integer)};
}

}  // namespace

i18n::ProcessFormatters& kept() { return *i18n::process_formatters(); }

// Unlike the calls below, this one passes only the number part of the formats and the numbers
// member of the shared object.
FormatResult format_number(const i18n::CatalogRuntime& rt, Args a) {
    return i18n::format_number_with_profile(rt.formats().number, a[0].text, a[1].text, a[2].text,
                                            &kept().numbers);
}

FormatResult format_percent(const i18n::CatalogRuntime& rt, Args a) {
    return i18n::format_percent(rt.formats(), a[0].text, a[1].text, a[2].text, &kept().formatters);
}

FormatResult format_currency(const i18n::CatalogRuntime& rt, Args a) {
    return i18n::format_currency(rt.formats(), a[0].text, a[1].text, a[2].text, a[3].text, &kept().formatters);
}

FormatResult format_list(const i18n::CatalogRuntime& rt, Args a) {
    return i18n::format_list(rt.formats(), a[0].text, a[1].text, a[2].texts, &kept().formatters);
}

FormatResult format_unit(const i18n::CatalogRuntime& rt, Args a) {
    return i18n::format_unit(rt.formats(), a[0].text, a[1].text, a[2].text, a[3].text, &kept().formatters);
}

FormatResult format_date(const i18n::CatalogRuntime& rt, Args a) {
    return i18n::format_date(rt.formats(), a[0].text, a[1].text, date_at(a, 2), &kept().formatters);
}

FormatResult format_time(const i18n::CatalogRuntime& rt, Args a) {
    return i18n::format_time(rt.formats(), a[0].text, a[1].text, time_at(a, 2), &kept().formatters);
}

FormatResult format_datetime(const i18n::CatalogRuntime& rt, Args a) {
    // The slots follow the date and time runs: texts in 0 and 1, date in 2 to 4, time in 5 to 8,
    // zone in 9 to 11. Moving one run means moving each later index.
    const i18n::ZoneFields zone{a[9].text, std::int32_t(a[10].integer), a[11].integer};
    return i18n::format_datetime(rt.formats(), a[0].text, a[1].text, date_at(a, 2), time_at(a, 5), zone,
                                 &kept().formatters);
}

FormatResult format_relative_time(const i18n::CatalogRuntime& rt, Args a) {
    return i18n::format_relative_time(rt.formats(), a[0].text, a[1].text, a[2].text, a[3].text,
                                      &kept().formatters);
}

// Reading takes parser_data from the shared object, where the formatting calls above take
// formatters or numbers.
FormatResult parse_number_json(const i18n::CatalogRuntime& rt, Args a) {
    return i18n::parse_number_json(rt.formats(), a[0].text, a[1].text, a[2].text, &kept().parser_data);
}

FormatResult parse_percent_json(const i18n::CatalogRuntime& rt, Args a) {
    return i18n::parse_percent_json(rt.formats(), a[0].text, a[1].text, a[2].text, &kept().parser_data);
}

}  // namespace zelto::binding::catalog
