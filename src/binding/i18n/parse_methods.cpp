/*
 * Routes the date and time parsing calls into one library function, told apart by a TemporalKind.
 * A whole text goes in with a null segments pointer, while separately given parts go in as a
 * Segments object with an empty text. Both routes use the temporal member of the shared object.
 * The browser artifact is built by a library call of its own.
 */
#include "binding/i18n/parse_methods.hpp"

#include "i18n/parse/temporal_parse.hpp"
#include "i18n/runtime/catalog_runtime.hpp"

namespace zelto::binding::catalog {

namespace {

using i18n::TemporalKind;

FormatResult text_call(const i18n::CatalogRuntime& rt, TemporalKind kind, Args a) {
    return i18n::parse_temporal_json(rt.formats(), kind, a[0].text, a[1].text, a[2].text, nullptr, &kept().temporal);
}

// The segments travel by address and belong to the caller's stack frame, so the pointer is good
// only until this call returns.
FormatResult segment_call(const i18n::CatalogRuntime& rt, TemporalKind kind, const i18n::Segments& s, Args a) {
    return i18n::parse_temporal_json(rt.formats(), kind, a[0].text, a[1].text, {}, &s, &kept().temporal);
}

}  // namespace

FormatResult parse_date(const i18n::CatalogRuntime& rt, Args a) { return text_call(rt, TemporalKind::date, a); }
FormatResult parse_time(const i18n::CatalogRuntime& rt, Args a) { return text_call(rt, TemporalKind::time, a); }
FormatResult parse_datetime(const i18n::CatalogRuntime& rt, Args a) {
    return text_call(rt, TemporalKind::datetime, a);
}

FormatResult parse_date_segments(const i18n::CatalogRuntime& rt, Args a) {
    i18n::Segments s;
    s.year = a[2].text;
    s.month = a[3].text;
    s.day = a[4].text;
    return segment_call(rt, TemporalKind::date, s, a);
}

FormatResult parse_time_segments(const i18n::CatalogRuntime& rt, Args a) {
    i18n::Segments s;
    s.hour = a[2].text;
    s.minute = a[3].text;
    // These two parts may be left out, so they are read through optional_text(), unlike the hour
    // and minute.
    s.second = a[4].optional_text();
    s.day_period = a[5].optional_text();
    return segment_call(rt, TemporalKind::time, s, a);
}

FormatResult parse_datetime_segments(const i18n::CatalogRuntime& rt, Args a) {
    i18n::Segments s;
    s.year = a[2].text;
    s.month = a[3].text;
    s.day = a[4].text;
    // With the date in slots 2 to 4, each time part sits three places later than in
    // parse_time_segments: the hour moves from 2 to 5, the day period from 5 to 8.
    s.hour = a[5].text;
    s.minute = a[6].text;
    s.second = a[7].optional_text();
    s.day_period = a[8].optional_text();
    return segment_call(rt, TemporalKind::datetime, s, a);
}

FormatResult browser_parser_artifact(const i18n::CatalogRuntime& rt, Args a) {
    return i18n::browser_parser_artifact_json(rt.formats(), rt.formats_revision(), a[0].text, &kept().parser_data);
}

}  // namespace zelto::binding::catalog
