// Format profiles: the named option sets of each kind of locale formatting and
// the input settings that parsing reads. Each record and enumeration is
// declared once; the registry (format_registry.hpp) holds one map per kind.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/json/record.hpp"

namespace zelto::i18n {

// The order of enumerators is tied to the list of names in the matching json_enum, since a value's
// number is the index of its text. The trailing underscores only avoid C++ keywords; the JSON
// texts have none.
enum class TemporalLength : std::uint8_t { short_, medium, long_ };
// `short_` is 1 here but 0 in TemporalLength, so never convert between these enumerations by
// number.
enum class TimeZoneNameStyle : std::uint8_t { none, short_, long_ };
enum class TemporalInputMode : std::uint8_t { strict_text, segments };
enum class NumberNotation : std::uint8_t { decimal, decimal_or_scientific };
enum class PercentAffix : std::uint8_t { required, omit };
enum class RelativeTimeUnit : std::uint8_t { day };
// `and` and `or` are operator spellings in C++, hence the underscores.
enum class ListKind : std::uint8_t { and_, or_ };
enum class ListLength : std::uint8_t { wide, short_, narrow };
// The widest form is called `long_` here and `wide` in ListLength; the JSON texts differ in the
// same way.
enum class UnitWidth : std::uint8_t { long_, short_, narrow };

// Names stand in enumerator order: `medium` is 1 and so takes the second text. Adding or moving an
// enumerator means changing this list in the same place.
constexpr auto json_enum(platform::json::For<TemporalLength>) {
    return platform::json::enumeration<TemporalLength>("short", "medium", "long");
}
// `none` is a written value like the others, so a profile without a zone name says so in its text.
constexpr auto json_enum(platform::json::For<TimeZoneNameStyle>) {
    return platform::json::enumeration<TimeZoneNameStyle>("none", "short", "long");
}
constexpr auto json_enum(platform::json::For<TemporalInputMode>) {
    return platform::json::enumeration<TemporalInputMode>("strict_text", "segments");
}
constexpr auto json_enum(platform::json::For<NumberNotation>) {
    return platform::json::enumeration<NumberNotation>("decimal", "decimal_or_scientific");
}
// These texts also reach the written registry, whose digest is the formats revision, so changing
// one changes the revision of registries that use it.
constexpr auto json_enum(platform::json::For<PercentAffix>) {
    return platform::json::enumeration<PercentAffix>("required", "omit");
}
constexpr auto json_enum(platform::json::For<RelativeTimeUnit>) {
    return platform::json::enumeration<RelativeTimeUnit>("day");
}
constexpr auto json_enum(platform::json::For<ListKind>) { return platform::json::enumeration<ListKind>("and", "or"); }
constexpr auto json_enum(platform::json::For<ListLength>) {
    return platform::json::enumeration<ListLength>("wide", "short", "narrow");
}
constexpr auto json_enum(platform::json::For<UnitWidth>) {
    return platform::json::enumeration<UnitWidth>("long", "short", "narrow");
}

// The text of a value, as written.
template <class E>
[[nodiscard]] constexpr std::string_view enum_text(E value) {
    // `value` must be a declared enumerator, because its number is used directly as the index.
    // TimeZoneNameStyle::long_ is 2 and gives "long".
    return platform::json::enum_of<E>.names[static_cast<std::size_t>(value)];
}

// The initialiser is the narrower choice, so scientific notation has to be asked for.
struct NumberInputProfile {
    NumberNotation notation = NumberNotation::decimal;
    friend bool operator==(const NumberInputProfile&, const NumberInputProfile&) = default;
};
// `input` is not optional: a number profile has input settings even when nothing was set, unlike
// the date and time profiles.
struct NumberProfile {
    NumberInputProfile input;
    friend bool operator==(const NumberProfile&, const NumberProfile&) = default;
};
// The C++ initialiser does not make the JSON key optional by itself; the table below leaves
// `affix` without the defaulted mark.
struct PercentInputProfile {
    PercentAffix affix = PercentAffix::required;
    friend bool operator==(const PercentInputProfile&, const PercentInputProfile&) = default;
};
struct PercentProfile {
    PercentInputProfile input;
    friend bool operator==(const PercentProfile&, const PercentProfile&) = default;
};
// The profile of a currency: its name is all a format call selects.
struct EmptyProfile {
    // With no members, two of these are always equal, so currency maps differ only in their names.
    friend bool operator==(const EmptyProfile&, const EmptyProfile&) = default;
};
struct DateInputProfile {
    TemporalInputMode mode = TemporalInputMode::strict_text;
    // Reading puts no range on this number; check_format_registry accepts 1 through 9900 and
    // leaves an unset one alone.
    std::optional<std::int32_t> two_digit_year_start;
    friend bool operator==(const DateInputProfile&, const DateInputProfile&) = default;
};
struct DateProfile {
    TemporalLength length = TemporalLength::short_;
    // Unset is not the same as set with its initial values: the two compare unequal, and the year
    // check skips a profile without `input`.
    std::optional<DateInputProfile> input;
    friend bool operator==(const DateProfile&, const DateProfile&) = default;
};
// Has no two-digit year start, which is why the registry's year check is not run over times.
struct TimeInputProfile {
    TemporalInputMode mode = TemporalInputMode::strict_text;
    friend bool operator==(const TimeInputProfile&, const TimeInputProfile&) = default;
};
struct TimeProfile {
    TemporalLength length = TemporalLength::short_;
    std::optional<TimeInputProfile> input;
    friend bool operator==(const TimeProfile&, const TimeProfile&) = default;
};
// Has the same members as DateInputProfile but is a type of its own. The registry's year check is
// a template that relies on both using the same member names.
struct DateTimeInputProfile {
    TemporalInputMode mode = TemporalInputMode::strict_text;
    std::optional<std::int32_t> two_digit_year_start;
    friend bool operator==(const DateTimeInputProfile&, const DateTimeInputProfile&) = default;
};
struct DateTimeProfile {
    TemporalLength length = TemporalLength::short_;
    // Independent of `length`: a long date and time may still leave out the zone name.
    TimeZoneNameStyle time_zone_name = TimeZoneNameStyle::none;
    std::optional<DateTimeInputProfile> input;
    friend bool operator==(const DateTimeProfile&, const DateTimeProfile&) = default;
};
// With one enumerator, there is at present a single possible value, and profiles differ only by
// name.
struct RelativeTimeProfile {
    RelativeTimeUnit unit = RelativeTimeUnit::day;
    friend bool operator==(const RelativeTimeProfile&, const RelativeTimeProfile&) = default;
};
// The kind and the length are chosen separately, giving two times three combinations.
struct ListProfile {
    ListKind kind = ListKind::and_;
    ListLength length = ListLength::wide;
    friend bool operator==(const ListProfile&, const ListProfile&) = default;
};
struct UnitProfile {
    UnitWidth width = UnitWidth::long_;
    friend bool operator==(const UnitProfile&, const UnitProfile&) = default;
};

// Appends "," unless `has_members` says the object is still empty, then the
// member `notation` (or `affix`), and marks the object as having members.
void write_number_input_profile_json(platform::json::Writer& w, bool& has_members, NumberNotation notation);
// Works like the writer above. The caller opens and closes the braces and starts the flag at false
// for each new object.
void write_percent_input_profile_json(platform::json::Writer& w, bool& has_members, PercentAffix affix);

namespace detail {
// The `input` members of number and percent profiles: read as declared
// records, written through the two member writers above.
struct NumberInputCodec {
    // Reading goes through the record table while writing goes through the member writer, so the
    // key "notation" is spelled in two places that must agree.
    static bool read(platform::json::Reader& r, NumberInputProfile& v) { return platform::json::read_value(r, v); }
    static void write(platform::json::Writer& w, const NumberInputProfile& v) {
        // A fresh flag for each object keeps the comma away from the first member: decimal gives
        // {"notation":"decimal"}.
        bool has_members = false;
        w.raw('{');
        write_number_input_profile_json(w, has_members, v.notation);
        w.raw('}');
    }
};
// Same split as for numbers; PercentAffix::omit is written as {"affix":"omit"}.
struct PercentInputCodec {
    static bool read(platform::json::Reader& r, PercentInputProfile& v) { return platform::json::read_value(r, v); }
    static void write(platform::json::Writer& w, const PercentInputProfile& v) {
        bool has_members = false;
        w.raw('{');
        write_percent_input_profile_json(w, has_members, v.affix);
        w.raw('}');
    }
};
}  // namespace detail

// Profiles are strict, whereas the compile result's records are lenient and skip undeclared keys.
constexpr auto json_record(platform::json::For<NumberInputProfile>) {
    namespace json = platform::json;
    return json::record<NumberInputProfile>("NumberInputProfile", json::strict,
                                            json::field("notation", &NumberInputProfile::notation, json::defaulted));
}
constexpr auto json_record(platform::json::For<NumberProfile>) {
    namespace json = platform::json;
    // The codec is attached to this field and not to the type, so its read can call read_value on
    // the same type without coming back to itself.
    return json::record<NumberProfile>(
        "NumberProfile", json::strict,
        json::field<detail::NumberInputCodec>("input", &NumberProfile::input, json::defaulted));
}
constexpr auto json_record(platform::json::For<PercentInputProfile>) {
    namespace json = platform::json;
    // Neither `affix` nor the `input` that holds it is defaulted, whereas both are for numbers.
    // Keep this difference in mind when copying one table to the other.
    return json::record<PercentInputProfile>("PercentInputProfile", json::strict,
                                             json::field("affix", &PercentInputProfile::affix));
}
constexpr auto json_record(platform::json::For<PercentProfile>) {
    namespace json = platform::json;
    return json::record<PercentProfile>("PercentProfile", json::strict,
                                        json::field<detail::PercentInputCodec>("input", &PercentProfile::input));
}
constexpr auto json_record(platform::json::For<EmptyProfile>) {
    // No fields are declared: the map key carries all the information.
    return platform::json::record<EmptyProfile>("EmptyProfile", platform::json::strict);
}
constexpr auto json_record(platform::json::For<DateInputProfile>) {
    namespace json = platform::json;
    using D = DateInputProfile;
    // Only the year start is defaulted; `mode` is not, despite its C++ initialiser.
    return json::record<D>("DateInputProfile", json::strict, json::field("mode", &D::mode),
                           json::field("two_digit_year_start", &D::two_digit_year_start, json::defaulted));
}
constexpr auto json_record(platform::json::For<DateProfile>) {
    namespace json = platform::json;
    // `length` carries no defaulted mark, while `input` does, matching its optional type.
    return json::record<DateProfile>("DateProfile", json::strict, json::field("length", &DateProfile::length),
                                     json::field("input", &DateProfile::input, json::defaulted));
}
constexpr auto json_record(platform::json::For<TimeInputProfile>) {
    namespace json = platform::json;
    return json::record<TimeInputProfile>("TimeInputProfile", json::strict,
                                          json::field("mode", &TimeInputProfile::mode));
}
constexpr auto json_record(platform::json::For<TimeProfile>) {
    namespace json = platform::json;
    return json::record<TimeProfile>("TimeProfile", json::strict, json::field("length", &TimeProfile::length),
                                     json::field("input", &TimeProfile::input, json::defaulted));
}
constexpr auto json_record(platform::json::For<DateTimeInputProfile>) {
    namespace json = platform::json;
    using D = DateTimeInputProfile;
    // The table repeats that of DateInputProfile, so a change to one format usually calls for the
    // same change here.
    return json::record<D>("DateTimeInputProfile", json::strict, json::field("mode", &D::mode),
                           json::field("two_digit_year_start", &D::two_digit_year_start, json::defaulted));
}
constexpr auto json_record(platform::json::For<DateTimeProfile>) {
    namespace json = platform::json;
    using D = DateTimeProfile;
    // The order of fields sets the order in the written registry and so enters its digest; moving
    // a line changes the formats revision.
    return json::record<D>("DateTimeProfile", json::strict, json::field("length", &D::length),
                           json::field("time_zone_name", &D::time_zone_name),
                           json::field("input", &D::input, json::defaulted));
}
constexpr auto json_record(platform::json::For<RelativeTimeProfile>) {
    namespace json = platform::json;
    return json::record<RelativeTimeProfile>("RelativeTimeProfile", json::strict,
                                             json::field("unit", &RelativeTimeProfile::unit));
}
constexpr auto json_record(platform::json::For<ListProfile>) {
    namespace json = platform::json;
    // Both fields are listed without the defaulted mark, although the struct has an initial value
    // for each.
    return json::record<ListProfile>("ListProfile", json::strict, json::field("kind", &ListProfile::kind),
                                     json::field("length", &ListProfile::length));
}
constexpr auto json_record(platform::json::For<UnitProfile>) {
    namespace json = platform::json;
    return json::record<UnitProfile>("UnitProfile", json::strict, json::field("width", &UnitProfile::width));
}

// Profile name to profile, in byte order of the names.
template <class P>
using ProfileMap = std::map<std::string, P>;

// Reads one kind's map at the reader's position; a name given twice keeps the
// later profile.
template <class P>
[[nodiscard]] bool read_profile_map(platform::json::Reader& r, ProfileMap<P>& out) {
    // Names and year starts are not judged here; that is left to check_format_registry, which sees
    // the whole registry.
    return platform::json::read_value(r, out);
}

}  // namespace zelto::i18n
