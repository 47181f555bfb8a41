"""CompiledCatalog formatting by profile: argument conversion and the order of the checks
from Python. The locale work itself is covered by the C++ tests of the format layer."""

import json

import pytest

from zelto_core import _native

from catalog_project import compile_with_formats, errors_of_threads

i18n = _native.i18n

FORMATS = {
    "number": {"n": {}},
    "percent": {"p": {"input": {"affix": "required"}}},
    "currency": {"c": {}},
    "date": {"d": {"length": "short"}, "dl": {"length": "long", "input": {"mode": "strict_text"}},
             "dseg": {"length": "short", "input": {"mode": "segments"}}},
    "time": {"t": {"length": "medium"}, "tl": {"length": "long", "input": {"mode": "strict_text"}},
             "tseg": {"length": "short", "input": {"mode": "segments"}}},
    "datetime": {
        "none": {"length": "short", "time_zone_name": "none"},
        "zs": {"length": "short", "time_zone_name": "short"},
        "dtl": {"length": "long", "time_zone_name": "none", "input": {"mode": "strict_text"}},
        "dtseg": {"length": "short", "time_zone_name": "none", "input": {"mode": "segments"}},
    },
    "relative_time": {"r": {"unit": "day"}},
    "list": {"and": {"kind": "and", "length": "wide"}, "or": {"kind": "or", "length": "wide"}},
    "unit": {"u": {"width": "long"}},
}


@pytest.fixture(scope="module")
def cat():
    return compile_with_formats(FORMATS)


def code_of(call):
    with pytest.raises(i18n.I18nCompileError) as e:
        call()
    return e.value.code, e.value.args[0]


def test_texts(cat):
    assert cat.format_number("en", "n", "1234.50") == "1,234.50"
    assert cat.format_percent("en", "p", "0.1250") == "12.50%"
    assert cat.format_currency("en", "c", "1.005", "USD") == "$1.01"
    assert cat.format_list("en", "or", ("a", "b")) == "a or b"
    assert cat.format_list(locale="en", profile="and", values=[]) == ""
    assert cat.format_unit("en", "u", "2", "meter") == "2 meters"
    assert cat.format_relative_time("en", "r", "-1", "day") == "1 day ago"
    assert cat.format_date("en", "d", 2024, 2, 29) == "2/29/24"
    assert cat.format_datetime("en", "zs", 2024, 1, 1, 13, 5, 6, 0, "America/New_York", -18000, 1704132306).endswith(
        "PM EST")
    # repeated calls take the kept formatters and give the same text
    assert {cat.format_time("en", "t", 13, 5, 6, 0) for _ in range(3)} == {"1:05:06\u202fPM"}


def test_conversion_errors_come_first(cat):
    with pytest.raises(TypeError):
        cat.format_list("en", "and", "ab")
    with pytest.raises(TypeError):
        cat.format_list("en", "and", ["a", 1])
    with pytest.raises(OverflowError):
        cat.format_date("en", "missing", 2024, -1, 1)
    with pytest.raises(OverflowError):
        cat.format_time("en", "missing", 1, 1, 1, 4294967296)
    assert code_of(lambda: cat.format_date("en", "d", 2024, 13, 1)) == (
        "I18N_DATE_VALUE", "The month = 13 argument is out of range 1..=12")


@pytest.mark.parametrize("call, code", [
    (lambda c: c.format_percent("en_US", "n", "x"), "I18N_FORMAT_PROFILE_UNKNOWN"),
    (lambda c: c.format_currency("en_US", "c", "1", "usd"), "I18N_CURRENCY_CODE"),
    (lambda c: c.format_unit("en_US", "u", "1", "Meter"), "I18N_UNIT_ID"),
    (lambda c: c.format_relative_time("en_US", "r", "1", "days"), "I18N_RELATIVE_TIME_UNIT"),
    (lambda c: c.format_datetime("en", "none", 2024, 1, 1, 0, 0, 0, 0, "nowhere", 100000, 0), None),
    (lambda c: c.format_datetime("en", "zs", 2024, 1, 1, 0, 0, 0, 0, "nowhere", 0, 0), "I18N_TIME_ZONE_DATA"),
    (lambda c: c.format_datetime("en", "zs", 2024, 1, 1, 0, 0, 0, 0, "UTC", 64801, 0), "I18N_TIME_ZONE_OFFSET"),
])
def test_check_order(cat, call, code):
    if code is None:
        assert call(cat)
    else:
        assert code_of(lambda: call(cat))[0] == code


# Every method that takes a locale text, called with one.
LOCALE_CALLS = {
    "format_number": lambda c, loc: c.format_number(loc, "n", "1"),
    "format_percent": lambda c, loc: c.format_percent(loc, "p", "0.5"),
    "format_currency": lambda c, loc: c.format_currency(loc, "c", "1", "EUR"),
    "format_list": lambda c, loc: c.format_list(loc, "and", ["a", "b"]),
    "format_unit": lambda c, loc: c.format_unit(loc, "u", "2", "hour"),
    "format_relative_time": lambda c, loc: c.format_relative_time(loc, "r", "-2", "day"),
    "format_date": lambda c, loc: c.format_date(loc, "d", 2024, 3, 9),
    "format_time": lambda c, loc: c.format_time(loc, "t", 13, 5, 6, 0),
    "format_datetime": lambda c, loc: c.format_datetime(loc, "zs", 2024, 3, 9, 13, 5, 6, 0, "UTC", 0, 0),
    "parse_number_json": lambda c, loc: c.parse_number_json(loc, "n", "1"),
    "parse_percent_json": lambda c, loc: c.parse_percent_json(loc, "p", "5%"),
    "parse_date_json": lambda c, loc: c.parse_date_json(loc, "dl", "March 9, 2024"),
    "parse_time_json": lambda c, loc: c.parse_time_json(loc, "tl", "1:05:06 PM"),
    "parse_datetime_json": lambda c, loc: c.parse_datetime_json(loc, "dtl", "March 9, 2024"),
    "parse_date_segments_json": lambda c, loc: c.parse_date_segments_json(loc, "dseg", "2024", "3", "9"),
    "parse_time_segments_json": lambda c, loc: c.parse_time_segments_json(loc, "tseg", "1", "05", None, "PM"),
    "parse_datetime_segments_json": lambda c, loc: c.parse_datetime_segments_json(
        loc, "dtseg", "2024", "3", "9", "1", "05", None, "PM"),
    "browser_parser_artifact_json": lambda c, loc: c.browser_parser_artifact_json(loc),
}
# The longest locale text taken (156 bytes, what ICU's locale functions
# hold), and longer ones, which every method refuses alike.
LONGEST_LOCALE = "en-x-" + "-".join(["abcdefgh"] * 16) + "-abcdefg"


@pytest.mark.parametrize("method", LOCALE_CALLS)
def test_every_method_refuses_a_locale_text_past_156_bytes(cat, method):
    call = LOCALE_CALLS[method]
    assert len(LONGEST_LOCALE) == 156
    taken = call(cat, LONGEST_LOCALE)
    if method != "browser_parser_artifact_json":  # which names its locale
        assert taken == call(cat, "en-x-abcdefgh")
    for locale in (LONGEST_LOCALE + "h", "en-x-" + "-".join(f"{n:08d}" for n in range(11_000))):
        assert code_of(lambda: call(cat, locale)) == (
            "I18N_FORMAT_LOCALE", f'invalid format locale "{locale}": Locale identifier is longer than 156 bytes')


# Two catalogs whose profiles of one name differ in their settings: every
# catalog of the process shares the kept formatters and readers, which are
# keyed by what builds them, so each gives the texts of its own profiles.
def test_catalogs_share_formatters_by_their_settings_not_their_names(cat):
    other = compile_with_formats({
        "date": {"d": {"length": "long"}, "dl": {"length": "short", "input": {"mode": "strict_text"}}},
        "datetime": {"zs": {"length": "short", "time_zone_name": "long"}},
        "list": {"and": {"kind": "or", "length": "narrow"}},
        "unit": {"u": {"width": "short"}},
    })
    calls = [lambda c: c.format_date("de", "d", 2024, 3, 9),
             lambda c: c.format_datetime("de", "zs", 2024, 3, 9, 13, 5, 6, 0, "Europe/Berlin", 3600, 1709985906),
             lambda c: c.format_list("de", "and", ["a", "b"]),
             lambda c: c.format_unit("de", "u", "2", "hour"),
             lambda c: c.parse_date_json("de", "dl", "09.03.2024")]
    for _ in range(2):
        assert [call(cat) for call in calls] == [
            "09.03.24", "09.03.24, 13:05:06 MEZ", "a und b", "2 Stunden",
            '{"state":"invalid","value":null,"error":"wrong_date_separator"}']
        assert [call(other) for call in calls] == [
            "9. März 2024", "09.03.24, 13:05:06 Mitteleuropäische Normalzeit", "a oder b", "2 Std.",
            '{"state":"valid","value":{"year":2024,"month":3,"day":9},"error":null}']


def test_number_and_percent_parsing(cat):
    assert json.loads(cat.parse_number_json("en", "n", "1,234.50")) == {"state": "valid", "value": "1234.50",
                                                                      "error": None}
    assert cat.parse_number_json(locale="en", profile="n", input="12,34") == (
        '{"state":"incomplete","value":null,"error":"unfinished_group"}')
    assert json.loads(cat.parse_percent_json("en", "p", "-5%"))["value"] == "-0.05"
    assert json.loads(cat.parse_percent_json("en", "p", "5"))["error"] == "missing_percent_affix"
    assert code_of(lambda: cat.parse_percent_json("en_US", "n", "5%"))[0] == "I18N_FORMAT_PROFILE_UNKNOWN"
    assert code_of(lambda: cat.parse_number_json("en_US", "n", "5"))[0] == "I18N_FORMAT_LOCALE"


@pytest.mark.parametrize("locale, year, text", [
    ("en", 1, "January 1, 1"),
    ("en", 0, "January 1, 1 BC"),
    ("en", -5, "January 1, 6 BC"),
    ("en", -9999, "January 1, 10000 BC"),
    ("de", 0, "1. Januar 1 v. Chr."),
    ("ja", 0, "\u7d00\u5143\u524d1\u5e741\u67081\u65e5"),
])
def test_years_before_one_show_their_era(cat, locale, year, text):
    # 1 BC written as "1" would read as 1 AD: the era tells them apart, and
    # the text of a year before 1 reads back as no date of a later year (a
    # year of one digit asks for four)
    assert cat.format_date(locale, "dl", year, 1, 1) == text
    doc = json.loads(cat.parse_date_json(locale, "dl", text))
    assert (doc["state"], doc["error"]) == (
        ("incomplete", "year_requires_four_digits") if year == 1 else ("invalid", "date_out_of_range"))


def test_date_times_before_year_one(cat):
    assert cat.format_date("en", "d", 0, 1, 1) == "1/1/1 BC"
    assert cat.format_datetime("en", "none", -5, 1, 1, 13, 5, 6, 0, "UTC", 0, 0) == "1/1/6 BC, 1:05:06\u202fPM"
    assert cat.format_datetime("en", "none", 1, 1, 1, 13, 5, 6, 0, "UTC", 0, 0) == "1/1/01, 1:05:06\u202fPM"
    assert code_of(lambda: cat.format_date("en", "d", 10000, 1, 1))[0] == "I18N_DATE_VALUE"


def working_set_calls(cat):
    """Calls of every formatting and reading kind over 28 locales: more keys of
    each kind than the 64 a catalog once kept."""
    locales = [language + region for language in ("en", "de", "fr", "ar", "ja", "ru", "hi")
               for region in ("", "-CH", "-IN", "-MX")]
    calls = []
    for loc in locales:
        calls += [
            lambda loc=loc: cat.format_date(loc, "d", 2024, 3, 9),
            lambda loc=loc: cat.format_date(loc, "dl", 2024, 3, 9),
            lambda loc=loc: cat.format_time(loc, "t", 13, 5, 6, 0),
            lambda loc=loc: cat.format_datetime(loc, "zs", 2024, 3, 9, 13, 5, 6, 0, "Europe/Berlin", 3600, 1709985906),
            lambda loc=loc: cat.format_list(loc, "or", ["a", "b", "c"]),
            lambda loc=loc: cat.format_unit(loc, "u", "2", "hour"),
            lambda loc=loc: cat.format_relative_time(loc, "r", "-3", "day"),
            lambda loc=loc: cat.format_percent(loc, "p", "0.125"),
            lambda loc=loc: cat.format_number(loc, "n", "-1234.5"),
            lambda loc=loc: cat.parse_date_json(loc, "dl", "March 9, 2024"),
            lambda loc=loc: cat.parse_percent_json(loc, "p", "12%"),
        ]
        calls += [lambda loc=loc, code=code: cat.format_currency(loc, "c", "1234.5", code) for code in ("EUR", "JPY", "BHD")]
    return calls


def test_working_set_beyond_64_keys_keeps_its_texts():
    # The first round builds every formatter and reader; later rounds, some
    # on eight threads at once, take the kept ones and give the same texts.
    cat = compile_with_formats(FORMATS)
    calls = working_set_calls(cat)
    first = [call() for call in calls]
    assert [call() for call in calls] == first
    rounds = []
    assert not errors_of_threads(lambda: rounds.append([call() for call in calls]))
    assert rounds == [first] * 8
