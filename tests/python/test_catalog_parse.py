"""CompiledCatalog parsing by profile from Python: outcomes, raised request errors, the
browser parser artifact. Inputs are built from the catalog's own formatting where CLDR
data differ between ICU versions."""

import hashlib
import json

import pytest

from zelto_core import _native

from catalog_project import compile_with_formats

i18n = _native.i18n

FORMATS = {
    "number": {"dec": {"input": {"notation": "decimal"}}, "sci": {"input": {"notation": "decimal_or_scientific"}}},
    "percent": {"req": {"input": {"affix": "required"}}, "omit": {"input": {"affix": "omit"}}},
    "date": {
        "med": {"length": "medium", "input": {"mode": "strict_text"}},
        "med50": {"length": "medium", "input": {"mode": "strict_text", "two_digit_year_start": 1950}},
        "med2000": {"length": "medium", "input": {"mode": "strict_text", "two_digit_year_start": 2000}},
        "short": {"length": "short", "input": {"mode": "strict_text"}},
        "short50": {"length": "short", "input": {"mode": "strict_text", "two_digit_year_start": 1950}},
        "seg": {"length": "medium", "input": {"mode": "segments"}},
        "segshort": {"length": "short", "input": {"mode": "segments"}},
        "noinput": {"length": "short"},
    },
    "time": {
        "t": {"length": "medium", "input": {"mode": "strict_text"}},
        "tseg": {"length": "medium", "input": {"mode": "segments"}},
        "noinput": {"length": "short"},
    },
    "datetime": {
        "dt": {"length": "medium", "time_zone_name": "none", "input": {"mode": "strict_text"}},
        "dtseg": {"length": "medium", "time_zone_name": "none", "input": {"mode": "segments"}},
    },
}


@pytest.fixture(scope="module")
def cat():
    return compile_with_formats(FORMATS)


def outcome(text):
    doc = json.loads(text)
    assert list(doc) == ["state", "value", "error"]
    assert (doc["value"] is None) == (doc["state"] != "valid") == (doc["error"] is not None)
    return doc["state"], doc["value"] if doc["state"] == "valid" else doc["error"]


def raised(call):
    with pytest.raises(i18n.I18nCompileError) as e:
        call()
    return e.value.code, e.value.args[0]


def test_numbers_and_percents(cat):
    assert outcome(cat.parse_number_json("en", "dec", "1,234,567.89")) == ("valid", "1234567.89")
    assert outcome(cat.parse_number_json(locale="en", profile="dec", input="")) == ("incomplete", "empty")
    assert outcome(cat.parse_number_json("en", "dec", "1.5E3")) == ("invalid", "foreign_or_invalid_digit")
    assert outcome(cat.parse_number_json("en", "sci", "0.015E1")) == ("valid", "00.15")
    assert outcome(cat.parse_number_json("en-IN", "dec", "12,34,567")) == ("valid", "1234567")
    assert outcome(cat.parse_percent_json("en", "req", "+12.5%")) == ("valid", "0.125")
    assert outcome(cat.parse_percent_json("en", "req", "--5%")) == ("invalid", "foreign_or_invalid_digit")
    assert outcome(cat.parse_percent_json("en", "omit", "-3")) == ("valid", "-0.03")


def test_percent_reads_what_the_formatter_writes(cat):
    for locale in ("de", "fr", "ar-EG", "tr"):
        artifact = json.loads(cat.browser_parser_artifact_json(locale))
        negative = artifact["percent"]["req"]["patterns"][0]
        assert negative["negative"]
        digits = artifact["percent"]["req"]["numbers"]["digits"]
        typed = negative["prefix"] + digits[1] + digits[2] + negative["suffix"]
        assert outcome(cat.parse_percent_json(locale, "req", typed)) == ("valid", "-0.12"), locale


def test_request_errors(cat):
    assert raised(lambda: cat.parse_number_json("??", "missing", "1")) == (
        "I18N_FORMAT_PROFILE_UNKNOWN", 'unknown number format profile "missing"')
    assert raised(lambda: cat.parse_percent_json("en", "Req", "1"))[0] == "I18N_FORMAT_PROFILE_UNKNOWN"
    assert raised(lambda: cat.parse_number_json("e", "dec", "1"))[0] == "I18N_FORMAT_LOCALE"
    assert raised(lambda: cat.parse_date_json("e", "seg", "x")) == (
        "I18N_DATE_INPUT_MODE", 'date format profile "seg" does not declare strict_text input')
    assert raised(lambda: cat.parse_date_segments_json("en", "med", "1", "2", "3")) == (
        "I18N_DATE_INPUT_MODE", 'date format profile "med" does not declare segments input')
    assert raised(lambda: cat.parse_time_json("en", "tseg", "x")) == (
        "I18N_TEMPORAL_INPUT_MODE", 'time format profile "tseg" does not declare strict_text input')
    assert raised(lambda: cat.parse_datetime_segments_json("en", "dt", "", "", "", "", "", None, None))[0] == \
        "I18N_TEMPORAL_INPUT_MODE"
    assert raised(lambda: cat.parse_date_json("en", "noinput", "x")) == (
        "I18N_DATE_INPUT_MODE", 'date format profile "noinput" does not declare an input mode')
    assert raised(lambda: cat.parse_time_segments_json("en", "noinput", "1", "2", None, None))[0] == \
        "I18N_TIME_INPUT_MODE"
    assert raised(lambda: cat.parse_date_json("en", "missing", "x"))[0] == "I18N_FORMAT_PROFILE_UNKNOWN"
    with pytest.raises(TypeError):
        cat.parse_number_json("en", "dec", 5)


@pytest.mark.parametrize("text, expected", [
    ("Nov 23, 1987", ("valid", {"year": 1987, "month": 11, "day": 23})),
    ("Nov 23\u200e, 1987", ("valid", {"year": 1987, "month": 11, "day": 23})),
    ("Nov 23", ("incomplete", "unfinished_date_separator")),
    ("Nov 23,", ("incomplete", "unfinished_date_separator")),
    ("Nov 23; 1987", ("invalid", "wrong_date_separator")),
    ("Nov 23, 1987 x", ("invalid", "trailing_temporal_input")),
    ("Nov 23, 87", ("incomplete", "year_requires_four_digits")),
    ("Nov 23, 987", ("incomplete", "year_requires_four_digits")),
    ("Feb 30, 2023", ("invalid", "invalid_date")),
    ("Feb 29, 2024", ("valid", {"year": 2024, "month": 2, "day": 29})),
    ("Nov 23, 10000", ("invalid", "invalid_date")),
    ("Nov 23, 0000", ("invalid", "date_out_of_range")),
    ("Nov 23, 1 BC", ("invalid", "date_out_of_range")),
    ("Nov 23, 1987 BC", ("invalid", "date_out_of_range")),
    ("Nov 23, 1987 AD", ("invalid", "trailing_temporal_input")),
    ("Nov 23, 123456", ("invalid", "date_field_too_long")),
    ("Nov 123, 1987", ("invalid", "date_field_too_long")),
    ("Nov x", ("invalid", "foreign_or_invalid_digit")),
    ("Nox 23, 1987", ("invalid", "unknown_month_name")),
    ("", ("incomplete", "missing_month_name")),
    ("Nov 23, \u20661987", ("invalid", "bidi_control")),
])
def test_medium_english_date(cat, text, expected):
    # the English medium layout: abbreviated month, day, comma, year
    assert cat.format_date("en", "med", 1987, 11, 23) == "Nov 23, 1987"
    state, value = outcome(cat.parse_date_json("en", "med", text))
    assert (state, value) == expected


@pytest.mark.parametrize("profile, yy, year", [
    ("med50", "49", 2049), ("med50", "50", 1950), ("med50", "99", 1999), ("med50", "00", 2000),
    ("med2000", "00", 2000), ("med2000", "99", 2099),
])
def test_two_digit_years(cat, profile, yy, year):
    assert outcome(cat.parse_date_json("en", profile, f"Nov 23, {yy}")) == (
        "valid", {"year": year, "month": 11, "day": 23})


def test_two_digit_years_of_other_calendars(cat):
    # The start is a Gregorian year, moved into the calendar's own years: a
    # Buddhist "69" (2569) written for 2026 reads back as 2026, not 1426.
    for locale in ("th", "fa", "en", "ar-SA-u-ca-islamic-umalqura"):
        text = cat.format_date(locale, "short50", 2026, 3, 7)
        assert outcome(cat.parse_date_json(locale, "short50", text)) == (
            "valid", {"year": 2026, "month": 3, "day": 7}), (locale, text)
    assert cat.format_date("th", "short50", 2026, 3, 7).endswith("69")


def test_dates_read_what_the_formatter_writes(cat):
    date = {"year": 2024, "month": 2, "day": 9}
    for locale in ("en", "de", "fr", "ja", "ar-EG", "fa", "th", "ko", "zh"):
        for profile in ("short", "med"):
            text = cat.format_date(locale, profile, 2024, 2, 9)
            got = outcome(cat.parse_date_json(locale, profile, text))
            # a short form may write the year with two digits, which needs a start
            assert got in (("valid", date), ("incomplete", "year_requires_four_digits")), (locale, text)
            assert profile == "short" or got == ("valid", date), (locale, text)
    assert outcome(cat.parse_date_json("en", "short", "2/9/24")) == ("incomplete", "year_requires_four_digits")
    assert outcome(cat.parse_date_json("en", "short", "2/9/2024")) == ("valid", date)


def test_month_names_of_two_numeral_systems(cat):
    # Dzongkha's abbreviated December is a Latin "12" among Tibetan numerals
    text = cat.format_date("dz", "med", 1999, 12, 31)
    assert outcome(cat.parse_date_json("dz", "med", text)) == ("valid", {"year": 1999, "month": 12, "day": 31}), text


def test_calendars(cat):
    # Buddhist and Persian dates come back as ISO dates
    for locale in ("th-TH", "fa-IR", "ar-SA-u-ca-islamic-umalqura", "en-u-ca-coptic"):
        text = cat.format_date(locale, "med", 2024, 3, 21)
        assert outcome(cat.parse_date_json(locale, "med", text)) == (
            "valid", {"year": 2024, "month": 3, "day": 21}), (locale, text)
    for locale, name in (("ja-JP-u-ca-japanese", "Japanese"), ("he-u-ca-hebrew", "Hebrew"), ("zh-u-ca-chinese", "Chinese"),
                         ("zh-TW-u-ca-roc", "Roc")):
        assert raised(lambda: cat.parse_date_json(locale, "med", "x")) == (
            "I18N_DATE_INPUT_CALENDAR",
            f'date profile "med" needs explicit era or leap-month fields for calendar {name}')
        assert raised(lambda: cat.parse_datetime_json(locale, "dt", "x"))[0] == "I18N_DATE_INPUT_CALENDAR"
    # times do not look at the calendar
    text = cat.format_time("ja-JP-u-ca-japanese", "t", 13, 5, 9, 0)
    assert outcome(cat.parse_time_json("ja-JP-u-ca-japanese", "t", text))[0] == "valid"


@pytest.mark.parametrize("locale", ["en", "de", "th", "fa", "ar-SA", "ckb-IR", "en-u-ca-coptic", "am-u-ca-ethiopic",
                                    "hi-u-ca-indian"])
def test_a_date_before_year_1_reads_as_out_of_range_in_every_calendar(cat, locale):
    # Its era (Buddhist, Persian) or the sign of its year (Hijri, whose era shows on every date) tells it.
    for year in (0, -5, -9999):
        for profile, kind in (("med", "date"), ("short", "date"), ("dt", "datetime")):
            if kind == "date":
                text = cat.format_date(locale, profile, year, 11, 23)
                got = cat.parse_date_json(locale, profile, text)
            else:
                text = cat.format_datetime(locale, profile, year, 11, 23, 13, 47, 59, 0, "UTC", 0, 0)
                got = cat.parse_datetime_json(locale, profile, text)
            assert outcome(got) == ("invalid", "date_out_of_range"), (profile, year, text)
    # A negative Persian or Hijri year of the common era does not read, but is no date out of range.
    text = cat.format_date(locale, "med", 1, 11, 23)
    assert outcome(cat.parse_date_json(locale, "med", text)) != ("invalid", "date_out_of_range"), text


def test_times(cat):
    pm = cat.format_time("en", "t", 13, 5, 9, 0)  # "1:05:09", a space of the locale, "PM"
    am = cat.format_time("en", "t", 0, 5, 9, 0)
    cases = [
        (am, ("valid", {"hour": 0, "minute": 5, "second": 9, "nanosecond": 0})),
        (am.replace("12", "0", 1), ("invalid", "hour_out_of_range")),
        (pm.replace("1:", "12:", 1), ("valid", {"hour": 12, "minute": 5, "second": 9, "nanosecond": 0})),
        (pm.replace("1:", "13:", 1), ("invalid", "hour_out_of_range")),
        (pm.replace(":09", ":60"), ("invalid", "time_field_out_of_range")),
        (pm[:-1], ("invalid", "unknown_day_period")),
        (pm.replace("PM", ""), ("incomplete", "missing_day_period")),
    ]
    for text, expected in cases:
        assert outcome(cat.parse_time_json("en", "t", text)) == expected, text
    h24 = cat.format_time("de", "t", 13, 5, 9, 0)
    assert outcome(cat.parse_time_json("de", "t", h24)) == (
        "valid", {"hour": 13, "minute": 5, "second": 9, "nanosecond": 0})
    assert outcome(cat.parse_time_json("de", "t", "24:00:00")) == ("invalid", "time_field_out_of_range")


def test_twelve_hour_clock_without_day_period_is_refused(cat):
    # midnight and noon are written alike there ("12:07:09"): typed text could
    # only read as one of them, so the text and segment methods refuse
    for locale in ("es-AR-u-hc-h12", "es-AR-u-hc-h11", "fr-CM-u-hc-h12"):
        assert cat.format_time(locale, "t", 0, 7, 9, 0) == cat.format_time(locale, "t", 12, 7, 9, 0)
        for call, profile in ((lambda p: cat.parse_time_json(locale, p, "12:07:09"), "t"),
                              (lambda p: cat.parse_time_segments_json(locale, p, "12", "07", "09", None), "tseg"),
                              (lambda p: cat.parse_datetime_json(locale, p, "x"), "dt"),
                              (lambda p: cat.parse_datetime_segments_json(locale, p, "1987", "11", "23", "12", "07",
                                                                          "09", None), "dtseg")):
            assert raised(lambda: call(profile)) == (
                "I18N_TEMPORAL_INPUT_UNSUPPORTED",
                f'temporal profile "{profile}" writes the hour on a twelve-hour clock without a day period'), locale
    # a twelve-hour clock with a day period, and a 24-hour one, still read
    for locale in ("en-u-hc-h12", "es-AR-u-hc-h23"):
        for hour in (0, 12, 13):
            text = cat.format_time(locale, "t", hour, 7, 9, 0)
            assert outcome(cat.parse_time_json(locale, "t", text)) == (
                "valid", {"hour": hour, "minute": 7, "second": 9, "nanosecond": 0}), (locale, text)


def test_datetime(cat):
    text = cat.format_datetime("en", "dt", 1987, 11, 23, 13, 47, 59, 0, "UTC", 0, 0)
    assert outcome(cat.parse_datetime_json("en", "dt", text)) == ("valid", {
        "year": 1987, "month": 11, "day": 23, "hour": 13, "minute": 47, "second": 59, "nanosecond": 0})
    both_bad = text.replace("23", "31").replace("1987", "2023").replace("Nov", "Feb").replace(":47", ":77")
    assert outcome(cat.parse_datetime_json("en", "dt", both_bad)) == ("invalid", "invalid_date")


@pytest.mark.parametrize("segments, expected", [
    (("1987", "11", "23"), ("valid", {"year": 1987, "month": 11, "day": 23})),
    (("1987", "Nov", "23"), ("valid", {"year": 1987, "month": 11, "day": 23})),
    (("1987", "November", "23"), ("invalid", "trailing_month_input")),
    (("87", "11", "23"), ("incomplete", "year_requires_four_digits")),
    (("1987", "11", ""), ("incomplete", "missing_date_field")),
    (("1987", "11", "5 "), ("invalid", "foreign_or_invalid_digit")),
    (("\u200f1987\u200f", "11", "5"), ("valid", {"year": 1987, "month": 11, "day": 5})),
    (("1987", "11", "\u202e5"), ("invalid", "bidi_control")),
])
def test_date_segments(cat, segments, expected):
    assert outcome(cat.parse_date_segments_json("en", "seg", *segments)) == expected


def test_numeric_month_segments_refuse_names(cat):
    assert outcome(cat.parse_date_segments_json("en", "segshort", "1987", "Nov", "23")) == (
        "invalid", "foreign_or_invalid_digit")


@pytest.mark.parametrize("locale, segments, expected", [
    ("en", ("7", "05", None, "PM"), ("incomplete", "missing_second")),
    ("en", ("7", "05", "09", "PM"), ("valid", {"hour": 19, "minute": 5, "second": 9, "nanosecond": 0})),
    ("en", ("7", "05", "09", None), ("incomplete", "missing_day_period")),
    ("en", ("7", "05", "09", "PM "), ("invalid", "trailing_day_period_input")),
    ("de", ("7", "05", "09", ""), ("valid", {"hour": 7, "minute": 5, "second": 9, "nanosecond": 0})),
    ("de", ("7", "05", "09", "PM"), ("invalid", "unexpected_day_period")),
])
def test_time_segments(cat, locale, segments, expected):
    assert outcome(cat.parse_time_segments_json(locale, "tseg", *segments)) == expected


def test_datetime_segments_report_the_date_first(cat):
    assert outcome(cat.parse_datetime_segments_json("en", "dtseg", "x", "11", "23", "x", "05", "09", "PM")) == (
        "invalid", "foreign_or_invalid_digit")
    assert outcome(cat.parse_datetime_segments_json("en", "dtseg", "1987", "11", "23", "7", "05", None, "PM")) == (
        "incomplete", "missing_second")
    assert outcome(cat.parse_datetime_segments_json(
        "en", "dtseg", "1987", "Nov", "23", "7", "05", "09", "PM")) == ("valid", {
            "year": 1987, "month": 11, "day": 23, "hour": 19, "minute": 5, "second": 9, "nanosecond": 0})


def test_browser_parser_artifact(cat):
    text = cat.browser_parser_artifact_json("en")
    doc = json.loads(text)
    assert list(doc) == ["formats_revision", "locale", "number", "percent", "revision", "schema_version"]
    assert doc["formats_revision"] == cat.formats_revision and doc["schema_version"] == 1
    assert doc["number"]["dec"] == {
        "decimal": ".", "digits": list("0123456789"), "grouping": ",", "minus_prefix": "-", "minus_suffix": "",
        "notation": "decimal", "plus_prefix": "+", "plus_suffix": "", "primary_group": 3, "secondary_group": 3}
    assert list(doc["number"]["dec"])[5] == "notation"
    assert doc["number"]["sci"] == {**doc["number"]["dec"], "notation": "decimal_or_scientific"}
    assert doc["percent"]["req"]["affix"] == "required" and doc["percent"]["omit"]["affix"] == "omit"
    assert doc["percent"]["req"]["numbers"]["notation"] == "decimal"
    assert doc["percent"]["req"]["patterns"] == [
        {"negative": True, "prefix": "-", "suffix": "%"}, {"negative": False, "prefix": "+", "suffix": "%"},
        {"negative": False, "prefix": "", "suffix": "%"}]
    c = lambda v: json.dumps(v, ensure_ascii=False, separators=(",", ":"))
    revision_input = f'[1,{c("en")},{c(cat.formats_revision)},{c(doc["number"])},{c(doc["percent"])}]'
    assert doc["revision"] == hashlib.sha256(revision_input.encode()).hexdigest()
    assert cat.browser_parser_artifact_json("en") == text
    assert json.loads(cat.browser_parser_artifact_json("de"))["revision"] != doc["revision"]
    # any parseable locale; the percent sign ICU writes, U+066A for Egyptian Arabic digits
    arab = json.loads(cat.browser_parser_artifact_json("ar-EG"))["percent"]["req"]["patterns"]
    assert all("%" not in p["prefix"] + p["suffix"] and "\u066a" in p["prefix"] + p["suffix"] for p in arab)
    assert raised(lambda: cat.browser_parser_artifact_json("e"))[0] == "I18N_FORMAT_LOCALE"
