#include "platform/cldr/locale_format.hpp"

#include <unicode/basictz.h>
#include <unicode/calendar.h>
#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/fpositer.h>
#include <unicode/gregocal.h>
#include <unicode/listformatter.h>
#include <unicode/numberformatter.h>
#include <unicode/numsys.h>
#include <unicode/smpdtfmt.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/tzfmt.h>
#include <unicode/tznames.h>
#include <unicode/ucurr.h>
#include <unicode/uloc.h>
#include <unicode/ures.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/cldr/icu_locale.hpp"
#include "platform/cldr/kept_locale.hpp"
#include "platform/cldr/learned_writing.hpp"
#include "platform/cldr/plural.hpp"

namespace zelto::platform::cldr {

namespace {

std::string to_utf8(const icu::UnicodeString& u) { return detail::utf8(u); }

NumberFormatError icu_error(UErrorCode status) { return NumberFormatError{u_errorName(status)}; }

zelto::expected<icu::Locale, NumberFormatError> plain_icu_locale(const Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale out = icu::Locale::forLanguageTag(write_locale(locale), status);
    if (U_FAILURE(status) || out.isBogus()) return zelto::unexpected(icu_error(U_FAILURE(status) ? status : U_ILLEGAL_ARGUMENT_ERROR));
    return out;
}

}  // namespace

// ---- currency fractions

CurrencyFraction currency_fraction(std::string_view code) {
    CurrencyFraction out;
    if (code.size() != 3) return out;
    const UChar iso[4] = {UChar(code[0]), UChar(code[1]), UChar(code[2]), 0};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t digits = ucurr_getDefaultFractionDigitsForUsage(iso, UCURR_USAGE_STANDARD, &status);
    const double increment = ucurr_getRoundingIncrementForUsage(iso, UCURR_USAGE_STANDARD, &status);
    if (U_FAILURE(status)) return out;
    out.digits = digits;
    // The data give the increment in units of the last fraction digit.
    double scale = 1;
    for (int i = 0; i < digits; ++i) scale *= 10;
    out.increment = int(increment * scale + 0.5);
    return out;
}

// ---- lists

// The locale's list patterns as fixed texts around and between the values:
// `pair` for two values, `start`, `middle` and `end` between the first two,
// the inner and the last two of three or more, and `before` and `after`
// around the whole list. Learned from what ICU writes for placeholder values
// and used only where it writes probe lists exactly as ICU does, so that a
// pattern chosen by the values (a conjunction that changes before certain
// words) keeps ICU.
struct ListJoining {
    std::string pair_before, pair, pair_after;
    std::string before, start, middle, end, after;

    std::string join(std::span<const std::string> values) const {
        std::size_t size = before.size() + after.size() + middle.size() * values.size() + start.size() + end.size();
        for (const std::string& v : values) size += v.size();
        std::string out;
        out.reserve(size);
        if (values.size() == 2) {
            out.append(pair_before).append(values[0]).append(pair).append(values[1]).append(pair_after);
            return out;
        }
        out.append(before).append(values[0]).append(start).append(values[1]);
        for (std::size_t k = 2; k + 1 < values.size(); ++k) out.append(middle).append(values[k]);
        out.append(end).append(values.back()).append(after);
        return out;
    }
};

// Joins through ICU before the joining is learned: learning joins about 430
// probe lists of two to five values through ICU, which costs what about 550
// joins of a call cost (measured in instructions).
constexpr std::uint32_t joins_before_learning = 512;

struct ListFormatter::Impl {
    std::unique_ptr<icu::ListFormatter> formatter;
    std::mutex mutex;  // ICU does not promise concurrent use of one formatter
    detail::LearnedInUse<ListJoining, joins_before_learning> joining;

    std::string icu_join(std::span<const std::string> values) {
        std::vector<icu::UnicodeString> items;
        items.reserve(values.size());
        for (const std::string& v : values) items.push_back(icu::UnicodeString::fromUTF8(v));
        icu::UnicodeString joined;
        UErrorCode status = U_ZERO_ERROR;
        {
            std::lock_guard lock(mutex);
            formatter->format(items.data(), int32_t(items.size()), joined, status);
        }
        return detail::utf8(joined);
    }
};

namespace {

// The texts of `joined` around and between the markers, in order; nothing
// when a marker is missing or out of order.
std::optional<std::vector<std::string>> split_at_markers(const std::string& joined, std::span<const std::string> markers) {
    std::vector<std::string> pieces;
    std::size_t at = 0;
    for (const std::string& m : markers) {
        const std::size_t found = joined.find(m, at);
        if (found == std::string::npos) return std::nullopt;
        pieces.push_back(joined.substr(at, found - at));
        at = found + m.size();
    }
    pieces.push_back(joined.substr(at));
    return pieces;
}

std::optional<ListJoining> learn_joining(ListFormatter::Impl& impl) {
    // Private-use characters stand for the values.
    const std::vector<std::string> marks = {"\uE000", "\uE001", "\uE002", "\uE003"};
    auto two = split_at_markers(impl.icu_join(std::span(marks).first(2)), std::span(marks).first(2));
    auto three = split_at_markers(impl.icu_join(std::span(marks).first(3)), std::span(marks).first(3));
    auto four = split_at_markers(impl.icu_join(marks), marks);
    if (!two || !three || !four) return std::nullopt;
    ListJoining j{(*two)[0], (*two)[1], (*two)[2], (*four)[0], (*four)[1], (*four)[2], (*four)[3], (*four)[4]};
    if ((*three)[0] != j.before || (*three)[1] != j.start || (*three)[2] != j.end || (*three)[3] != j.after)
        return std::nullopt;
    // Words that begin with the letters, digits and scripts that a
    // conjunction may be chosen by, in every place of lists of two to five.
    static const std::vector<std::string> words = {
        "a",  "e",  "i",  "hi", "hie", "ia", "o",  "ho", "u",  "y",      "8",      "11",     "1",  "80",
        "I",  "Hi", "O",  "Ho", "",   "x y", "\u00e9", "\u0438", "\u05d0", "\u05d5", "\u0627", "\u4e2d", "\u3042", "-",
        "'",  "{0}", "\u2068x\u2069"};
    for (std::size_t n = 2; n <= 5; ++n) {
        for (const std::string& w : words) {
            for (std::size_t place = 0; place < n; ++place) {
                std::vector<std::string> values(n, "x");
                values[place] = w;
                if (j.join(values) != impl.icu_join(values)) return std::nullopt;
            }
        }
    }
    return j;
}

}  // namespace

zelto::expected<ListFormatter, NumberFormatError> ListFormatter::create(const Locale& locale, ListKind kind,
                                                                       ListWidth width) {
    auto icu_locale = plain_icu_locale(locale);
    if (!icu_locale) return zelto::unexpected(std::move(icu_locale).error());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::ListFormatter> f(icu::ListFormatter::createInstance(
        *icu_locale, kind == ListKind::and_ ? ULISTFMT_TYPE_AND : ULISTFMT_TYPE_OR,
        width == ListWidth::wide     ? ULISTFMT_WIDTH_WIDE
        : width == ListWidth::short_ ? ULISTFMT_WIDTH_SHORT
                                     : ULISTFMT_WIDTH_NARROW,
        status));
    if (U_FAILURE(status) || !f) return zelto::unexpected(icu_error(U_FAILURE(status) ? status : U_MEMORY_ALLOCATION_ERROR));
    ListFormatter out;
    out.impl_ = std::make_shared<Impl>();
    out.impl_->formatter = std::move(f);
    return out;
}

std::string ListFormatter::format(std::span<const std::string> values) const {
    if (values.empty()) return {};
    if (values.size() == 1) return values[0];
    if (const ListJoining* j = impl_->joining.get([this] { return learn_joining(*impl_); })) return j->join(values);
    return impl_->icu_join(values);
}

// ---- relative days

struct RelativeDayFormatter::Impl {
    PluralRules plurals;
    DecimalFormatter numbers;
    // [0]: future, [1]: past; one pattern per plural category, "" when absent.
    std::array<std::array<std::string, 6>, 2> patterns;
};

namespace {

// Reads fields/day/relativeTime/{future,past} of one locale's own data into
// the slots still empty: a bundle may hold only some tenses or categories, and
// each pattern comes from the nearest bundle that has it.
void read_day_patterns(UResourceBundle* bundle, std::array<std::array<std::string, 6>, 2>& out) {
    UErrorCode status = U_ZERO_ERROR;
    UResourceBundle* node = ures_getByKey(bundle, "fields", nullptr, &status);
    node = ures_getByKey(node, "day", node, &status);
    node = ures_getByKey(node, "relativeTime", node, &status);
    if (U_SUCCESS(status)) {
        for (int tense = 0; tense < 2; ++tense) {
            UErrorCode s = U_ZERO_ERROR;
            UResourceBundle* table = ures_getByKey(node, tense == 0 ? "future" : "past", nullptr, &s);
            if (U_SUCCESS(s)) {
                for (int c = 0; c < 6; ++c) {
                    std::string& slot = out[std::size_t(tense)][std::size_t(c)];
                    if (!slot.empty()) continue;
                    UErrorCode cs = U_ZERO_ERROR;
                    int32_t len = 0;
                    const std::string key(name(PluralCategory(c)));
                    const UChar* text = ures_getStringByKey(table, key.c_str(), &len, &cs);
                    if (U_SUCCESS(cs)) slot = to_utf8(icu::UnicodeString(text, len));
                }
            }
            ures_close(table);
        }
    }
    ures_close(node);
}

}  // namespace

zelto::expected<RelativeDayFormatter, NumberFormatError> RelativeDayFormatter::create(const Locale& locale) {
    auto plurals = PluralRules::load(locale, PluralRuleType::cardinal);
    if (!plurals) return zelto::unexpected(NumberFormatError{plurals.error().message});
    auto numbers = DecimalFormatter::create(locale);
    if (!numbers) return zelto::unexpected(std::move(numbers).error());
    auto icu_locale = plain_icu_locale(locale);
    if (!icu_locale) return zelto::unexpected(std::move(icu_locale).error());
    auto impl = std::make_shared<Impl>(Impl{std::move(*plurals), std::move(*numbers), {}});
    // The locale's own data, then each parent down to the root.
    std::string name = icu_locale->getBaseName();
    for (int guard = 0; guard < 16; ++guard) {
        UErrorCode status = U_ZERO_ERROR;
        UResourceBundle* bundle = ures_openDirect(nullptr, name.empty() ? "root" : name.c_str(), &status);
        std::string parent;
        if (U_SUCCESS(status)) {
            read_day_patterns(bundle, impl->patterns);
            UErrorCode ps = U_ZERO_ERROR;
            int32_t len = 0;
            const UChar* p = ures_getStringByKey(bundle, "%%Parent", &len, &ps);
            if (U_SUCCESS(ps)) parent = to_utf8(icu::UnicodeString(p, len));
        }
        ures_close(bundle);
        if (name.empty() || name == "root") break;
        if (parent.empty()) {
            char buffer[ULOC_FULLNAME_CAPACITY];
            UErrorCode gs = U_ZERO_ERROR;
            const int32_t n = uloc_getParent(name.c_str(), buffer, sizeof buffer, &gs);
            parent = U_SUCCESS(gs) ? std::string(buffer, std::size_t(n)) : std::string();
        }
        name = parent.empty() ? "root" : parent;
    }
    const auto other = std::size_t(PluralCategory::other);
    if (impl->patterns[0][other].empty() || impl->patterns[1][other].empty())
        return zelto::unexpected(icu_error(U_MISSING_RESOURCE_ERROR));
    RelativeDayFormatter out;
    out.impl_ = std::move(impl);
    return out;
}

zelto::expected<std::string, NumberFormatError> RelativeDayFormatter::format(const Decimal& value) const {
    Decimal magnitude = value;
    magnitude.set_negative(false);
    const auto& tense = impl_->patterns[value.is_negative() ? 1 : 0];
    const std::string* pattern = &tense[std::size_t(impl_->plurals.category(magnitude))];
    if (pattern->empty()) pattern = &tense[std::size_t(PluralCategory::other)];
    std::string out;
    const std::size_t at = pattern->find("{0}");
    if (at == std::string::npos) return *pattern;
    out.append(*pattern, 0, at);
    if (auto r = impl_->numbers.format_to(magnitude, out); !r) return zelto::unexpected(std::move(r).error());
    out.append(*pattern, at + 3);
    return out;
}

// ---- number symbols

zelto::expected<NumberSymbols, NumberFormatError> load_number_symbols(const Locale& locale) {
    auto kept = detail::kept_locale(locale);
    if (!kept) return zelto::unexpected(NumberFormatError{std::move(kept).error()});
    return (*kept)->number_symbols();
}

bool has_decimal_digits(const Locale& locale) {
    auto kept = detail::kept_locale(locale);
    return kept && (*kept)->decimal_digits().has_value();
}

// ---- time zones

namespace {

// Identifiers that ICU's data hold for compatibility but that name no IANA zone.
bool legacy_id(std::string_view id) {
    static constexpr std::string_view ids[] = {"ACT", "AET", "AGT", "ART", "AST", "BET", "BST", "CAT", "CNT",
                                               "CST", "CTT", "EAT", "ECT", "IET", "IST", "JST", "MIT", "NET",
                                               "NST", "PLT", "PNT", "PRT", "PST", "SST", "VST"};
    for (std::string_view l : ids)
        if (id == l) return true;
    return false;
}

}  // namespace

std::optional<std::string> find_time_zone(std::string_view iana) {
    static const std::map<std::string, std::string, std::less<>> zones = [] {
        std::map<std::string, std::string, std::less<>> m;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::StringEnumeration> ids(icu::TimeZone::createEnumeration(status));
        if (U_FAILURE(status) || !ids) return m;
        while (const char* id = ids->next(nullptr, status)) {
            if (U_FAILURE(status)) break;
            std::string key = id;
            std::transform(key.begin(), key.end(), key.begin(),
                           [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
            if (key != "etc/unknown" && !key.starts_with("systemv/") && !legacy_id(id)) m.emplace(std::move(key), id);
        }
        return m;
    }();
    std::string key(iana);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    auto it = zones.find(key);
    if (it == zones.end()) return std::nullopt;
    return it->second;
}

// ---- dates and times

struct KnownZone {
    std::unique_ptr<icu::TimeZone> zone;
    icu::UnicodeString canonical;  // empty when the data have no canonical id
};

// Stands in the pattern where the zone field was.
constexpr char16_t zone_mark = u'\uE000';

// A Gregorian pattern of numeric and named fields written from the fields
// themselves: the pattern's items with the locale's digits and names. Learned
// from the format's pattern and symbols, and used only where it writes a set
// of sample dates and times exactly as the format does (see learn_writing).
struct DateWriting {
    struct Item {
        char16_t letter = 0;  // 0 for literal text
        int width = 0;        // the number of pattern letters
        std::string text;     // the literal
        std::vector<std::string> names;  // by month - 1, weekday (Sunday first), am/pm or era
    };
    std::vector<Item> items;
    std::array<std::string, 10> digits;

    void number(std::int64_t n, int min_width, std::string& out) const {
        char buf[24];
        int len = 0;
        do {
            buf[len++] = char(n % 10);
            n /= 10;
        } while (n > 0);
        for (int k = len; k < min_width; ++k) out += digits[0];
        while (len > 0) out += digits[std::size_t(buf[--len])];
    }

    void write(const CivilDateTime& v, std::int64_t days, std::string& out) const;
};

// Calls through ICU before the date writing is learned: learning formats
// about 60 samples through ICU, which costs what about 50 calls through ICU
// cost (measured in instructions; a new format's first calls cost more).
constexpr std::uint32_t dates_before_learning = 48;

struct DateTimeFormatter::Impl {
    std::mutex mutex;  // a date format keeps a calendar it writes while formatting
    detail::LearnedInUse<DateWriting, dates_before_learning> writing;  // the pattern written without ICU
    std::unique_ptr<icu::SimpleDateFormat> format;
    std::unique_ptr<icu::TimeZoneFormat> zones;  // set when the pattern names a zone
    ZoneNameStyle zone_style = ZoneNameStyle::none;
    bool has_zone_mark = false;  // the pattern's zone field is zone_mark
    std::map<std::string, KnownZone, std::less<>> known_zones;  // by zone id, bounded
    std::string calendar_type;  // the CLDR type of the format's calendar
    // Dates before year 1 would read as later years where the pattern shows
    // no era or a two-digit year: they take the pattern's era form (the era
    // and the full year shown), built at the first such date. Set when the
    // era form differs from the pattern.
    struct EraSource {
        std::shared_ptr<detail::KeptLocale> locale;
        Fields fields;
        DateTimeLength length;
        ZoneNameStyle zone;
    };
    std::optional<EraSource> era_source;
    std::once_flag era_once;
    std::shared_ptr<Impl> era;  // stays empty when it cannot be built

    Impl& for_year(std::int32_t year) { return year >= 1 || !era_source ? *this : era_form(); }
    Impl& era_form();
    // A copy of the format's calendar that each format call (under the mutex)
    // sets to its instant: ICU's own call by instant copies the calendar every time.
    // The fields are proleptic Gregorian, with no Julian years before 1582:
    // the copy counts so from the first instant before 1600 (past the cutover
    // year and the weeks that reach back into it), as ICU's setting of it
    // costs about what building the format's calendar costs.
    std::unique_ptr<icu::Calendar> working;
    bool working_is_proleptic = false;

    icu::Calendar& calendar_at(UDate when, UErrorCode& status) {
        static const double julian_years_end = double(days_from_civil(1600, 1, 1)) * 86400000.0;
        if (!working) working.reset(format->getCalendar()->clone());
        if (!working_is_proleptic && when < julian_years_end) {
            make_proleptic(*working, status);
            working_is_proleptic = U_SUCCESS(status);
        }
        working->setTime(when, status);
        return *working;
    }
    // A proleptic copy that refuses dates its calendar does not have, cleared
    // before each use (under the mutex).
    std::unique_ptr<icu::Calendar> strict;

    icu::Calendar& strict_calendar(UErrorCode& status) {
        if (!strict) {
            strict.reset(format->getCalendar()->clone());
            make_proleptic(*strict, status);
            strict->setLenient(false);
        }
        strict->clear();
        return *strict;
    }

    static void make_proleptic(icu::Calendar& calendar, UErrorCode& status) {
        if (auto* greg = dynamic_cast<icu::GregorianCalendar*>(&calendar)) greg->setGregorianChange(-DBL_MAX, status);
    }

    const KnownZone& zone_of(const std::string& id) {
        if (auto it = known_zones.find(id); it != known_zones.end()) return it->second;
        if (known_zones.size() >= 64) known_zones.clear();
        KnownZone z;
        const icu::UnicodeString uid = icu::UnicodeString::fromUTF8(id);
        z.zone.reset(icu::TimeZone::createTimeZone(uid));
        UErrorCode status = U_ZERO_ERROR;
        icu::TimeZone::getCanonicalID(uid, z.canonical, status);
        if (U_FAILURE(status)) z.canonical.remove();
        return known_zones.emplace(id, std::move(z)).first->second;
    }
};

std::int64_t days_from_civil(std::int64_t y, int m, int d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void DateWriting::write(const CivilDateTime& v, std::int64_t days, std::string& out) const {
    // Years of the era before the common era count back from 1 BC.
    const std::int64_t year_of_era = v.year > 0 ? v.year : 1 - std::int64_t(v.year);
    for (const Item& item : items) {
        switch (item.letter) {
            case 0: out += item.text; break;
            case u'G': out += item.names[v.year > 0 ? 1 : 0]; break;
            case u'y':
                if (item.width == 2) number(year_of_era % 100, 2, out);
                else number(year_of_era, item.width, out);
                break;
            case u'M':
            case u'L':
                if (item.width <= 2) number(v.month, item.width, out);
                else out += item.names[std::size_t(v.month - 1)];
                break;
            case u'd': number(v.day, item.width, out); break;
            case u'E': out += item.names[std::size_t(((days % 7) + 11) % 7)]; break;  // 1970-01-01 was a Thursday
            case u'a': out += item.names[v.hour < 12 ? 0 : 1]; break;
            case u'h': number(v.hour % 12 == 0 ? 12 : v.hour % 12, item.width, out); break;
            case u'H': number(v.hour, item.width, out); break;
            case u'K': number(v.hour % 12, item.width, out); break;
            case u'k': number(v.hour == 0 ? 24 : v.hour, item.width, out); break;
            case u'm': number(v.minute, item.width, out); break;
            case u's': number(v.second, item.width, out); break;
        }
    }
}

namespace {

// A pattern as fields (a letter repeated `width` times) and literal texts,
// quotes resolved; adjacent literals make one item.
struct PatternItem {
    char16_t letter = 0;  // 0 for literal text
    int32_t width = 0;
    icu::UnicodeString text;
};

bool is_pattern_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

std::vector<PatternItem> pattern_items(const icu::UnicodeString& pattern) {
    std::vector<PatternItem> out;
    auto literal = [&out](const icu::UnicodeString& text) {
        if (text.isEmpty()) return;
        if (out.empty() || out.back().letter != 0) out.emplace_back();
        out.back().text += text;
    };
    for (int32_t i = 0; i < pattern.length();) {
        const char16_t c = pattern[i];
        if (c == u'\'') {  // quoted text; '' is a quote
            if (i + 1 < pattern.length() && pattern[i + 1] == u'\'') {
                literal(icu::UnicodeString(c));
                i += 2;
                continue;
            }
            icu::UnicodeString quoted;
            for (++i; i < pattern.length(); ++i) {
                if (pattern[i] != u'\'') {
                    quoted += pattern[i];
                } else if (i + 1 < pattern.length() && pattern[i + 1] == u'\'') {
                    quoted += pattern[i++];
                } else {
                    ++i;
                    break;
                }
            }
            literal(quoted);
            continue;
        }
        int32_t end = i + 1;
        if (is_pattern_letter(c)) {
            while (end < pattern.length() && pattern[end] == c) ++end;
            out.push_back({c, end - i, {}});
        } else {
            literal(icu::UnicodeString(c));
        }
        i = end;
    }
    return out;
}

std::vector<std::string> names_of(const icu::UnicodeString* names, int32_t count, int32_t from = 0) {
    std::vector<std::string> out;
    for (int32_t k = from; k < count; ++k) out.push_back(detail::utf8(names[k]));
    return out;
}

// The writing of the format's pattern, when every field is one it writes
// and the samples (every month and weekday, years of one to four digits and
// before the common era, every hour, minutes and seconds of one and two
// digits) come out as the format writes them.
std::optional<DateWriting> learn_writing(DateTimeFormatter::Impl& impl) {
    if (impl.has_zone_mark || impl.calendar_type != "gregorian") return std::nullopt;
    const icu::DateFormatSymbols* symbols = impl.format->getDateFormatSymbols();
    const auto* numbers = dynamic_cast<const icu::DecimalFormat*>(impl.format->getNumberFormat());
    if (!symbols || !numbers || !numbers->getDecimalFormatSymbols()) return std::nullopt;
    DateWriting w;
    for (int d = 0; d < 10; ++d) w.digits[std::size_t(d)] = detail::utf8(numbers->getDecimalFormatSymbols()->getConstDigitSymbol(d));
    icu::UnicodeString pattern;
    impl.format->toPattern(pattern);
    using Symbols = icu::DateFormatSymbols;
    int32_t count = 0;
    // The samples below check the reading, an unclosed quote included.
    for (const PatternItem& field : pattern_items(pattern)) {
        DateWriting::Item item{field.letter, field.width, detail::utf8(field.text), {}};
        if (field.letter == 0) {
            w.items.push_back(std::move(item));
            continue;
        }
        const char16_t c = field.letter;
        const int n = item.width;
        switch (c) {
            case u'y':
            case u'd':
            case u'H':
            case u'h':
            case u'K':
            case u'k':
            case u'm':
            case u's':
                if (n > (c == u'y' ? 4 : 2)) return std::nullopt;
                break;
            case u'M':
            case u'L':
                if (n >= 3) {
                    const auto context = c == u'M' ? Symbols::FORMAT : Symbols::STANDALONE;
                    const auto width = n == 3 ? Symbols::ABBREVIATED : n == 4 ? Symbols::WIDE : Symbols::NARROW;
                    const icu::UnicodeString* names = symbols->getMonths(count, context, width);
                    if (n > 5 || !names || count < 12) return std::nullopt;
                    item.names = names_of(names, 12);
                }
                break;
            case u'E': {
                const auto width = n <= 3 ? Symbols::ABBREVIATED : n == 4 ? Symbols::WIDE : n == 5 ? Symbols::NARROW : Symbols::SHORT;
                const icu::UnicodeString* names = symbols->getWeekdays(count, Symbols::FORMAT, width);
                if (n > 6 || !names || count < 8) return std::nullopt;
                item.names = names_of(names, 8, 1);
                break;
            }
            case u'a': {
                const icu::UnicodeString* names = symbols->getAmPmStrings(count);
                if (n > 3 || !names || count < 2) return std::nullopt;
                item.names = names_of(names, 2);
                break;
            }
            case u'G': {
                const icu::UnicodeString* names = n <= 3 ? symbols->getEras(count)
                                                  : n == 4 ? symbols->getEraNames(count)
                                                           : symbols->getNarrowEras(count);
                if (n > 5 || !names || count < 2) return std::nullopt;
                item.names = names_of(names, 2);
                break;
            }
            default: return std::nullopt;
        }
        w.items.push_back(std::move(item));
    }
    static const std::vector<CivilDateTime> samples = [] {
        std::vector<CivilDateTime> out;
        for (int month = 1; month <= 12; ++month) out.push_back({2024, month, month + 9, month + 5, month * 4, month});
        for (int day = 1; day <= 9; ++day) out.push_back({1999, 12, day, day, day, 59 - day});
        for (std::int32_t year : {1, 9, 10, 99, 100, 999, 1000, 1582, 1970, 2000, 9999, 0, -1, -99, -9999})
            out.push_back({year, 3, 1, 0, 0, 0});
        for (int hour = 0; hour < 24; ++hour) out.push_back({2023, 6, 15, hour, 59 - hour, hour % 10});
        return out;
    }();
    // The months and years (samples 0 to 11 and 21 to 35) vary only what a
    // date shows, the hours (from 36) only what a time shows; the days vary
    // both. A pattern that shows no field of one kind is not checked on the
    // samples of that kind, which it writes as it writes the others.
    bool shows_date = false;
    bool shows_time = false;
    for (const DateWriting::Item& item : w.items) {
        if (item.letter == 0) continue;
        const bool time_field = std::u16string_view(u"aHhKkms").find(item.letter) != std::u16string_view::npos;
        (time_field ? shows_time : shows_date) = true;
    }
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const bool of_dates = k < 12 || (k >= 21 && k < 36);
        const bool of_times = k >= 36;
        if ((of_dates && !shows_date && shows_time) || (of_times && !shows_time && shows_date)) continue;
        const CivilDateTime& v = samples[k];
        const std::int64_t days = days_from_civil(v.year, v.month, v.day);
        const std::int64_t seconds = days * 86400 + v.hour * 3600 + v.minute * 60 + v.second;
        UErrorCode status = U_ZERO_ERROR;
        icu::UnicodeString theirs;
        icu::FieldPosition ignored(icu::FieldPosition::DONT_CARE);
        impl.format->format(impl.calendar_at(double(seconds) * 1000.0, status), theirs, ignored);
        std::string ours;
        w.write(v, days, ours);
        if (U_FAILURE(status) || ours != detail::utf8(theirs)) return std::nullopt;
    }
    return w;
}

icu::DateFormat::EStyle date_style(DateTimeLength length) {
    return length == DateTimeLength::short_   ? icu::DateFormat::kShort
           : length == DateTimeLength::medium ? icu::DateFormat::kMedium
                                              : icu::DateFormat::kLong;
}

// The pattern of the items: a literal with letters or quotes is quoted.
icu::UnicodeString pattern_text(const std::vector<PatternItem>& items) {
    icu::UnicodeString out;
    for (const PatternItem& item : items) {
        if (item.letter != 0) {
            for (int32_t k = 0; k < item.width; ++k) out += item.letter;
            continue;
        }
        bool plain = true;
        for (int32_t k = 0; k < item.text.length(); ++k)
            if (is_pattern_letter(item.text[k]) || item.text[k] == u'\'') plain = false;
        if (plain) {
            out += item.text;
            continue;
        }
        out += u'\'';
        for (int32_t k = 0; k < item.text.length(); ++k) {
            if (item.text[k] == u'\'') out += u'\'';
            out += item.text[k];
        }
        out += u'\'';
    }
    return out;
}

// Whether dates before year 1 need the era form of the date pattern: one
// that shows no era, or years in two digits, writes them as later years.
// The cyclic calendars keep theirs: their era is a sixty-year cycle, and
// their years repeat by design.
bool needs_era_form(const icu::UnicodeString& date_pattern, std::string_view calendar) {
    if (calendar == "chinese" || calendar == "dangi") return false;
    bool era = false;
    bool year = false;
    bool two_digits = false;
    for (const PatternItem& item : pattern_items(date_pattern)) {
        era |= item.letter == u'G';
        if (item.letter == u'y') {
            year = true;
            two_digits |= item.width == 2;
        }
    }
    return year && (!era || two_digits);
}

// The date pattern with its era and full year: a two-digit year widened and,
// where the pattern has no era, the era put beside the year as the locale
// writes a year with its era (its "Gy" pattern) when the literals around the
// year allow; otherwise the locale's own pattern for the fields with an era.
icu::UnicodeString era_date_pattern(const icu::UnicodeString& date_pattern, detail::KeptLocale& data,
                                    UErrorCode& status) {
    auto widened = [](std::vector<PatternItem> items) {
        bool era = false;
        for (PatternItem& item : items) {
            if (item.letter == u'y' && item.width == 2) item.width = 1;
            era |= item.letter == u'G';
        }
        return std::pair(std::move(items), era);
    };
    auto [items, has_era] = widened(pattern_items(date_pattern));
    if (has_era) return pattern_text(items);
    std::vector<std::size_t> years;
    for (std::size_t k = 0; k < items.size(); ++k)
        if (items[k].letter == u'y') years.push_back(k);
    const std::vector<PatternItem> beside = pattern_items(data.best_pattern(icu::UnicodeString(u"Gy"), status));
    if (U_FAILURE(status)) return {};
    std::optional<std::size_t> g;
    std::optional<std::size_t> y;
    bool plain = true;  // the era, the year and literals only, each field once
    for (std::size_t k = 0; k < beside.size(); ++k) {
        const char16_t c = beside[k].letter;
        if (c == 0) continue;
        std::optional<std::size_t>& at = c == u'G' ? g : y;
        plain = plain && (c == u'G' || c == u'y') && !at;
        at = k;
    }
    const std::size_t gap = g && y ? std::max(*g, *y) - std::min(*g, *y) : 0;
    if (plain && g && y && years.size() == 1 && gap <= 2) {
        const icu::UnicodeString between = gap == 2 ? beside[std::min(*g, *y) + 1].text : icu::UnicodeString();
        const PatternItem era = beside[*g];
        const std::size_t at = years.front();
        if (*g < *y) {
            std::vector<PatternItem> inserted = {era};
            if (!between.isEmpty()) inserted.push_back({0, 0, between});
            items.insert(items.begin() + std::ptrdiff_t(at), inserted.begin(), inserted.end());
            return pattern_text(items);
        }
        // After the year: past the literal that follows it in the pattern
        // when the locale's text between year and era begins with it (" г."
        // of "y 'г'. G").
        const bool followed = at + 1 < items.size() && items[at + 1].letter == 0;
        const icu::UnicodeString after = followed ? items[at + 1].text : icu::UnicodeString();
        if (between.startsWith(after)) {
            std::vector<PatternItem> inserted;
            if (between.length() > after.length()) inserted.push_back({0, 0, between.tempSubString(after.length())});
            inserted.push_back(era);
            items.insert(items.begin() + std::ptrdiff_t(at + (followed ? 2 : 1)), inserted.begin(), inserted.end());
            return pattern_text(items);
        }
    }
    const icu::UnicodeString skeleton = data.skeleton(pattern_text(items), status);
    auto [best, best_has_era] = widened(pattern_items(data.best_pattern(icu::UnicodeString(u"G") + skeleton, status)));
    if (U_FAILURE(status)) return {};
    if (best_has_era) return pattern_text(best);
    return pattern_text(items) + u" G";
}

// The specific non-location name of the zone at the instant, standard or
// daylight as the offset says; an offset the zone never has there gives the
// localized offset, as for a zone that is not identified.
std::string zone_text(const icu::TimeZoneFormat& tzf, ZoneNameStyle style, const KnownZone& known,
                      const ZoneInstant& zone) {
    const UDate when = double(zone.epoch_seconds) * 1000.0;
    const int32_t offset_ms = zone.offset_seconds * 1000;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out;
    int32_t raw = 0;
    int32_t dst = 0;
    known.zone->getOffset(when, false, raw, dst, status);
    std::optional<bool> daylight;
    if (U_SUCCESS(status)) {
        if (offset_ms == raw + dst)
            daylight = dst != 0;
        else if (offset_ms == raw)
            daylight = false;
        else if (known.zone->getDSTSavings() != 0 && offset_ms == raw + known.zone->getDSTSavings())
            daylight = true;
    }
    const bool long_form = style == ZoneNameStyle::long_;
    if (daylight && !known.canonical.isEmpty()) {
        const UTimeZoneNameType type = long_form ? (*daylight ? UTZNM_LONG_DAYLIGHT : UTZNM_LONG_STANDARD)
                                                 : (*daylight ? UTZNM_SHORT_DAYLIGHT : UTZNM_SHORT_STANDARD);
        tzf.getTimeZoneNames()->getDisplayName(known.canonical, type, when, out);
        if (!out.isEmpty()) return to_utf8(out);
    }
    status = U_ZERO_ERROR;
    out.remove();
    if (long_form)
        tzf.formatOffsetLocalizedGMT(offset_ms, out, status);
    else
        tzf.formatOffsetShortLocalizedGMT(offset_ms, out, status);
    return to_utf8(out);
}

}  // namespace

namespace {

using Fields = DateTimeFormatter::Fields;

// The pattern of a formatter of the fields and length, or of its era form
// (see DateTimeFormatter::Impl::era_source), with its date pattern.
struct DateTimePatterns {
    icu::UnicodeString date;  // empty for a time
    icu::UnicodeString full;
};

zelto::expected<DateTimePatterns, NumberFormatError> date_time_patterns(detail::KeptLocale& data, Fields fields,
                                                                        DateTimeLength length, ZoneNameStyle zone,
                                                                        bool era_form) {
    UErrorCode status = U_ZERO_ERROR;
    DateTimePatterns out;
    if (fields != Fields::time) {
        out.date = data.date_pattern(date_style(length), status);
        if (U_FAILURE(status)) return zelto::unexpected(icu_error(status));
        if (era_form) {
            out.date = era_date_pattern(out.date, data, status);
            if (U_FAILURE(status)) return zelto::unexpected(icu_error(status));
        }
        out.full = out.date;
    }
    if (fields == Fields::date) return out;
    // "j" takes the locale's hour cycle, its "hc" keyword included; a time
    // carries no zone of its own.
    const char* skeleton = zone == ZoneNameStyle::short_ ? "jmsz" : zone == ZoneNameStyle::long_ ? "jmszzzz" : "jms";
    const icu::UnicodeString time_pattern = data.best_pattern(icu::UnicodeString(skeleton), status);
    if (U_FAILURE(status)) return zelto::unexpected(icu_error(status));
    if (fields == Fields::time) {
        out.full = time_pattern;
        return out;
    }
    const auto glue_style = length == DateTimeLength::short_   ? UDAT_SHORT
                            : length == DateTimeLength::medium ? UDAT_MEDIUM
                                                               : UDAT_LONG;
    const icu::UnicodeString glue = data.date_time_glue(glue_style, status);
    if (U_FAILURE(status)) return zelto::unexpected(icu_error(status));
    out.full.remove();
    for (int32_t i = 0; i < glue.length(); ++i) {
        if (glue[i] == u'{' && i + 2 < glue.length() && glue[i + 2] == u'}' && (glue[i + 1] == u'0' || glue[i + 1] == u'1')) {
            out.full += glue[i + 1] == u'1' ? out.date : time_pattern;
            i += 2;
        } else {
            out.full += glue[i];
        }
    }
    return out;
}

// The formatter of the fields and length, or its era form.
zelto::expected<std::shared_ptr<DateTimeFormatter::Impl>, NumberFormatError> build_date_time(
    const std::shared_ptr<detail::KeptLocale>& data, Fields fields, DateTimeLength length, ZoneNameStyle zone,
    bool era_form) {
    auto patterns = date_time_patterns(*data, fields, length, zone, era_form);
    if (!patterns) return zelto::unexpected(std::move(patterns).error());
    const icu::UnicodeString& date_pattern = patterns->date;
    icu::UnicodeString pattern = patterns->full;
    UErrorCode status = U_ZERO_ERROR;
    auto impl = std::make_shared<DateTimeFormatter::Impl>();
    // ICU would write the zone field under the zero offset the fields are
    // formatted at, building a calendar for it on every call, only for our
    // zone text to replace it: the field becomes a mark that the zone text
    // replaces (U+E000 is no pattern letter and no CLDR text holds it).
    if (zone != ZoneNameStyle::none) {
        bool quoted = false;
        icu::UnicodeString marked;
        for (int32_t i = 0; i < pattern.length(); ++i) {
            const char16_t c = pattern[i];
            if (c == u'\'') quoted = !quoted;
            if (quoted || c != u'z') {
                marked += c;
                continue;
            }
            while (i + 1 < pattern.length() && pattern[i + 1] == u'z') ++i;
            marked += zone_mark;
            impl->has_zone_mark = true;
        }
        pattern = marked;
    }
    impl->format = std::make_unique<icu::SimpleDateFormat>(pattern, data->locale(), status);
    if (U_FAILURE(status)) return zelto::unexpected(icu_error(status));
    // The fields are wall-clock fields: format them at zero offset (and in
    // the proleptic Gregorian calendar: see Impl::calendar_at).
    impl->format->setTimeZone(*icu::TimeZone::getGMT());
    impl->calendar_type = impl->format->getCalendar()->getType();
    if (zone != ZoneNameStyle::none) {
        impl->zones.reset(icu::TimeZoneFormat::createInstance(data->locale(), status));
        if (U_FAILURE(status) || !impl->zones) return zelto::unexpected(icu_error(status));
        impl->zone_style = zone;
    }
    if (!era_form && fields != Fields::time && needs_era_form(date_pattern, impl->calendar_type))
        impl->era_source = DateTimeFormatter::Impl::EraSource{data, fields, length, zone};
    return impl;
}

}  // namespace

std::optional<std::vector<std::string>> DateTimeFormatter::literals_before_year_one() const {
    if (impl_->zone_style != ZoneNameStyle::none) return std::nullopt;
    icu::UnicodeString pattern;
    if (const auto& source = impl_->era_source) {
        auto patterns = date_time_patterns(*source->locale, source->fields, source->length, source->zone, true);
        if (!patterns) return std::nullopt;
        pattern = patterns->full;
    } else {
        std::lock_guard lock(impl_->mutex);
        impl_->format->toPattern(pattern);
    }
    std::vector<std::string> out;
    for (const PatternItem& item : pattern_items(pattern))
        if (item.letter == 0) out.push_back(detail::utf8(item.text));
    return out;
}

DateTimeFormatter::Impl& DateTimeFormatter::Impl::era_form() {
    std::call_once(era_once, [this] {
        const EraSource& s = *era_source;
        if (auto made = build_date_time(s.locale, s.fields, s.length, s.zone, true)) era = std::move(*made);
    });
    return era ? *era : *this;
}

zelto::expected<DateTimeFormatter, NumberFormatError> DateTimeFormatter::create(const Locale& locale, Fields fields,
                                                                               DateTimeLength length,
                                                                               ZoneNameStyle zone) {
    auto data = detail::kept_locale(locale);
    if (!data) return zelto::unexpected(NumberFormatError{std::move(data).error()});
    auto impl = build_date_time(*data, fields, length, zone, false);
    if (!impl) return zelto::unexpected(std::move(impl).error());
    DateTimeFormatter out;
    out.impl_ = std::move(*impl);
    return out;
}

std::string DateTimeFormatter::format(const CivilDateTime& v, const ZoneInstant* zone) const {
    Impl& impl = impl_->for_year(v.year);
    const bool leap_second = v.second == 60;
    const std::int64_t days = days_from_civil(v.year, v.month, v.day);
    const DateWriting* writing = impl.writing.get([&impl] {
        std::lock_guard lock(impl.mutex);
        return learn_writing(impl);
    });
    if (writing) {
        // A leap second is written as 60 like any other second.
        std::string out;
        writing->write(v, days, out);
        return out;
    }
    const std::int64_t seconds = days * 86400 + v.hour * 3600 + v.minute * 60 + (leap_second ? 59 : v.second);
    const UDate when = double(seconds) * 1000.0;
    icu::UnicodeString text;
    UErrorCode status = U_ZERO_ERROR;
    std::lock_guard lock(impl.mutex);
    icu::Calendar& calendar = impl.calendar_at(when, status);
    if (!leap_second) {
        icu::FieldPosition ignored(icu::FieldPosition::DONT_CARE);
        impl.format->format(calendar, text, ignored);
    } else {
        // The second of a leap second is written as 60.
        icu::FieldPositionIterator positions;
        impl.format->format(calendar, text, &positions, status);
        icu::FieldPosition fp;
        int32_t begin = -1;
        int32_t end = -1;
        while (positions.next(fp))
            if (fp.getField() == UDAT_SECOND_FIELD) begin = fp.getBeginIndex(), end = fp.getEndIndex();
        if (begin >= 0) {
            icu::UnicodeString sixty;
            impl.format->getNumberFormat()->format(int32_t(60), sixty);
            text.replace(begin, end - begin, sixty);
        }
    }
    if (impl.has_zone_mark) {
        icu::UnicodeString zone_name;
        if (zone) {
            zone_name = icu::UnicodeString::fromUTF8(
                zone_text(*impl.zones, impl.zone_style, impl.zone_of(zone->zone_id), *zone));
        } else {
            // No zone given: the zero offset's own name, as the field would say.
            const UTimeZoneFormatStyle style = impl.zone_style == ZoneNameStyle::long_
                                                   ? UTZFMT_STYLE_SPECIFIC_LONG
                                                   : UTZFMT_STYLE_SPECIFIC_SHORT;
            impl.zones->format(style, *icu::TimeZone::getGMT(), when, zone_name);
        }
        text.findAndReplace(icu::UnicodeString(zone_mark), zone_name);
    }
    return to_utf8(text);
}

}  // namespace zelto::platform::cldr

namespace zelto::platform::cldr {

namespace {

UDate millis_of(const CivilDateTime& v) {
    const std::int64_t seconds =
        days_from_civil(v.year, v.month, v.day) * 86400 + v.hour * 3600 + v.minute * 60 + std::min(v.second, 59);
    return double(seconds) * 1000.0;
}

// The proleptic Gregorian date of a day count from 1970-01-01.
CivilDateTime civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    CivilDateTime out;
    out.day = int(doy - (153 * mp + 2) / 5 + 1);
    out.month = int(mp < 10 ? mp + 3 : mp - 9);
    out.year = std::int32_t(yoe + era * 400 + (out.month <= 2));
    return out;
}

std::string_view part_name(int32_t field) {
    switch (field) {
        case UDAT_ERA_FIELD: return "era";
        case UDAT_YEAR_FIELD:
        case UDAT_EXTENDED_YEAR_FIELD:
        case UDAT_YEAR_WOY_FIELD:
        case UDAT_RELATED_YEAR_FIELD: return "year";
        case UDAT_YEAR_NAME_FIELD: return "yearName";
        case UDAT_MONTH_FIELD:
        case UDAT_STANDALONE_MONTH_FIELD: return "month";
        case UDAT_DATE_FIELD: return "day";
        case UDAT_HOUR_OF_DAY1_FIELD:
        case UDAT_HOUR_OF_DAY0_FIELD:
        case UDAT_HOUR1_FIELD:
        case UDAT_HOUR0_FIELD: return "hour";
        case UDAT_MINUTE_FIELD: return "minute";
        case UDAT_SECOND_FIELD: return "second";
        case UDAT_FRACTIONAL_SECOND_FIELD: return "fractionalSecond";
        case UDAT_AM_PM_FIELD:
        case UDAT_AM_PM_MIDNIGHT_NOON_FIELD:
        case UDAT_FLEXIBLE_DAY_PERIOD_FIELD: return "dayPeriod";
        case UDAT_DAY_OF_WEEK_FIELD:
        case UDAT_DOW_LOCAL_FIELD:
        case UDAT_STANDALONE_DAY_FIELD: return "weekday";
        case UDAT_QUARTER_FIELD:
        case UDAT_STANDALONE_QUARTER_FIELD: return "quarter";
        case UDAT_TIMEZONE_FIELD:
        case UDAT_TIMEZONE_RFC_FIELD:
        case UDAT_TIMEZONE_GENERIC_FIELD:
        case UDAT_TIMEZONE_SPECIAL_FIELD:
        case UDAT_TIMEZONE_LOCALIZED_GMT_OFFSET_FIELD:
        case UDAT_TIMEZONE_ISO_FIELD:
        case UDAT_TIMEZONE_ISO_LOCAL_FIELD: return "timeZoneName";
        default: return "unknown";
    }
}

}  // namespace

FormattedDateTime DateTimeFormatter::format_parts(const CivilDateTime& value) const {
    icu::UnicodeString text;
    icu::FieldPositionIterator positions;
    UErrorCode status = U_ZERO_ERROR;
    {
        Impl& impl = impl_->for_year(value.year);
        std::lock_guard lock(impl.mutex);
        impl.format->format(impl.calendar_at(millis_of(value), status), text, &positions, status);
    }
    FormattedDateTime out;
    // UTF-8 offset of every UTF-16 index, the end included.
    std::vector<std::size_t> offsets(std::size_t(text.length()) + 1, 0);
    for (int32_t i = 0; i < text.length();) {
        const UChar32 c = text.char32At(i);
        const int32_t units = U16_LENGTH(c);
        for (int32_t k = 0; k < units && i + k <= text.length(); ++k) offsets[std::size_t(i + k)] = out.text.size();
        char buf[4];
        int32_t n = 0;
        U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(buf), n, c);
        out.text.append(buf, std::size_t(n));
        i += units;
    }
    offsets.back() = out.text.size();
    icu::FieldPosition fp;
    while (positions.next(fp)) {
        const auto b = std::size_t(std::clamp(fp.getBeginIndex(), 0, text.length()));
        const auto e = std::size_t(std::clamp(fp.getEndIndex(), 0, text.length()));
        out.parts.push_back({offsets[b], offsets[e], part_name(fp.getField())});
    }
    return out;
}

const std::string& DateTimeFormatter::calendar_type() const { return impl_->calendar_type; }

namespace {

int32_t calendar_field(DateTimeFormatter::Impl& impl, const CivilDateTime& value, UCalendarDateFields field) {
    std::lock_guard lock(impl.mutex);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t v = impl.calendar_at(millis_of(value), status).get(field, status);
    return U_SUCCESS(status) ? v : INT32_MIN;
}

}  // namespace

int DateTimeFormatter::calendar_month(const CivilDateTime& value) const {
    const int32_t month = calendar_field(*impl_, value, UCAL_MONTH);
    return month == INT32_MIN ? 0 : month + 1;
}

std::int32_t DateTimeFormatter::calendar_year(const CivilDateTime& value) const {
    const std::string& type = calendar_type();
    if (type == "gregorian" || type == "iso8601") return value.year;
    const int32_t year = calendar_field(*impl_, value, UCAL_YEAR);
    return year == INT32_MIN ? value.year : year;
}

std::optional<CivilDateTime> DateTimeFormatter::calendar_date_to_iso(std::int32_t year, int month, int day) const {
    const std::string& type = calendar_type();
    if (type == "gregorian" || type == "iso8601") {
        // Proleptic Gregorian throughout, year 0 and negative years included.
        static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        if (month < 1 || month > 12 || day < 1) return std::nullopt;
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        if (day > lengths[month - 1] + (month == 2 && leap)) return std::nullopt;
        CivilDateTime out;
        out.year = year;
        out.month = month;
        out.day = day;
        return out;
    }
    std::lock_guard lock(impl_->mutex);
    UErrorCode status = U_ZERO_ERROR;
    icu::Calendar& cal = impl_->strict_calendar(status);
    cal.set(UCAL_YEAR, year);
    cal.set(UCAL_MONTH, month - 1);
    cal.set(UCAL_DATE, day);
    const UDate when = cal.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    // Read the fields back: a calendar that moved them did not have the date.
    if (cal.get(UCAL_YEAR, status) != year || cal.get(UCAL_MONTH, status) != month - 1 ||
        cal.get(UCAL_DATE, status) != day || U_FAILURE(status))
        return std::nullopt;
    const double days = std::floor(when / 86400000.0);
    return civil_from_days(std::int64_t(days));
}

std::optional<DateTimeFormatter::MonthField> DateTimeFormatter::month_field() const {
    const std::string& type = calendar_type();
    if (type == "chinese" || type == "dangi" || type == "hebrew") return std::nullopt;
    icu::UnicodeString pattern;
    std::lock_guard lock(impl_->mutex);
    impl_->format->toPattern(pattern);
    std::optional<PatternItem> month;
    for (PatternItem& item : pattern_items(pattern)) {
        if (item.letter != u'M' && item.letter != u'L') continue;
        if (month) return std::nullopt;
        month = std::move(item);
    }
    if (!month || month->width > 5) return std::nullopt;
    if (month->width <= 2) return MonthField{true, {}};
    using Symbols = icu::DateFormatSymbols;
    const auto context = month->letter == u'M' ? Symbols::FORMAT : Symbols::STANDALONE;
    const auto width = month->width == 3 ? Symbols::ABBREVIATED : month->width == 4 ? Symbols::WIDE : Symbols::NARROW;
    const Symbols* symbols = impl_->format->getDateFormatSymbols();
    int32_t count = 0;
    const icu::UnicodeString* names = symbols ? symbols->getMonths(count, context, width) : nullptr;
    if (!names || count < 12) return std::nullopt;
    return MonthField{false, names_of(names, count)};
}

std::vector<DateTimeFormatter::MonthStart> DateTimeFormatter::month_starts(std::int32_t iso_year) const {
    std::vector<MonthStart> out;
    std::lock_guard lock(impl_->mutex);
    // The calendars of Gregorian months (Buddhist, Japanese, ROC: only their
    // years differ), counted proleptically.
    if (dynamic_cast<const icu::GregorianCalendar*>(impl_->format->getCalendar())) {
        for (int month = 1; month <= 12; ++month) out.push_back({{iso_year, month, 1}, month});
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    const std::int64_t end = days_from_civil(std::int64_t(iso_year) + 1, 1, 1);
    for (std::int64_t day = days_from_civil(iso_year, 1, 1); day < end;) {
        icu::Calendar& cal = impl_->calendar_at(double(day) * 86400000.0, status);
        const int32_t month = cal.get(UCAL_MONTH, status);
        // The days left in the month, this one included.
        const int32_t left = cal.getActualMaximum(UCAL_DATE, status) - cal.get(UCAL_DATE, status) + 1;
        if (U_FAILURE(status) || left < 1) return {};
        out.push_back({civil_from_days(day), month + 1});
        day += left;
    }
    return out;
}

}  // namespace zelto::platform::cldr
