"""Formatting by profile: the nine CompiledCatalog formatting methods (and
parse_number_json against Babel's strict parse_decimal), called
from Python on a compiled catalog (after a first call of each profile),
against Babel's format_* functions and PyICU's formatters on the same values,
in one run. Ratios are peer / ours. bench/cpp/locale_format.cpp times the
same calls without the Python call."""

import datetime
import decimal

from run import best_of

CALLS = 1000

FORMATS = {
    "number": {"n": {}},
    "percent": {"p": {"input": {"affix": "required"}}},
    "currency": {"c": {}},
    "list": {"l": {"kind": "and", "length": "wide"}},
    "unit": {"u": {"width": "long"}},
    "date": {"d": {"length": "medium"}},
    "time": {"t": {"length": "medium"}},
    "datetime": {"dt": {"length": "medium", "time_zone_name": "short"}},
    "relative_time": {"r": {"unit": "day"}},
}


def our_calls():
    from catalog_project import compile_with_formats

    cat = compile_with_formats(FORMATS)
    items = ["apples", "pears", "plums"]
    return {
        "number": lambda: cat.format_number("en", "n", "1234567.891"),
        "percent": lambda: cat.format_percent("en", "p", "0.256"),
        "currency": lambda: cat.format_currency("en", "c", "1234.567", "USD"),
        "list": lambda: cat.format_list("en", "l", items),
        "unit": lambda: cat.format_unit("en", "u", "12.5", "kilometer"),
        "date": lambda: cat.format_date("en", "d", 2024, 3, 15),
        "time": lambda: cat.format_time("en", "t", 13, 5, 6, 0),
        "datetime": lambda: cat.format_datetime("en", "dt", 2024, 3, 15, 13, 5, 6, 0, "America/New_York", -14400,
                                                1710522306),
        "relative_time": lambda: cat.format_relative_time("en", "r", "-3", "day"),
        "parse number": lambda: cat.parse_number_json("en", "n", "1,234,567.891"),
    }


def per_call(fn, min_time=0.5):
    def go():
        for _ in range(CALLS):
            fn()
    return best_of(go, repeat=5, min_time=min_time) / CALLS


def paired(ours, theirs, rounds=3):
    """Best per-call times of ours and the peer, measured in turns so that a
    change in the machine's load falls on both."""
    a = b = float("inf")
    for _ in range(rounds):
        a = min(a, per_call(ours, 0.2))
        b = min(b, per_call(theirs, 0.2))
    return a, b


def babel_calls():
    from babel import dates, lists, numbers, units

    d = datetime.date(2024, 3, 15)
    t = datetime.time(13, 5, 6)
    tz = dates.get_timezone("America/New_York")
    dt = datetime.datetime(2024, 3, 15, 13, 5, 6, tzinfo=tz)
    return {
        "number": lambda: numbers.format_decimal(decimal.Decimal("1234567.891"), locale="en"),
        "percent": lambda: numbers.format_percent(decimal.Decimal("0.256"), locale="en"),
        "currency": lambda: numbers.format_currency(decimal.Decimal("1234.567"), "USD", locale="en"),
        "list": lambda: lists.format_list(["apples", "pears", "plums"], locale="en"),
        "unit": lambda: units.format_unit(decimal.Decimal("12.5"), "length-kilometer", locale="en"),
        "date": lambda: dates.format_date(d, format="medium", locale="en"),
        "time": lambda: dates.format_time(t, format="medium", locale="en"),
        "datetime": lambda: dates.format_datetime(dt, format="medium", locale="en"),
        "relative_time": lambda: dates.format_timedelta(datetime.timedelta(days=-3), granularity="day",
                                                        add_direction=True, locale="en"),
        "parse number": lambda: numbers.parse_decimal("1,234,567.891", locale="en", strict=True),
    }


def pyicu_calls():
    try:
        import icu
    except ImportError:
        return {}
    en = icu.Locale("en")
    number = icu.NumberFormatter.withLocale(en)
    date_format = icu.DateFormat.createDateInstance(icu.DateFormat.MEDIUM, en)
    time_format = icu.DateFormat.createTimeInstance(icu.DateFormat.MEDIUM, en)
    currency = icu.NumberFormatter.withLocale(en).unit(icu.CurrencyUnit("USD"))
    list_format = icu.ListFormatter.createInstance(en, icu.UListFormatterType.AND, icu.UListFormatterWidth.WIDE)
    items = ["apples", "pears", "plums"]
    stamp = 1710508306.0 * 1000
    return {
        "number": lambda: number.formatDouble(1234567.891),
        "currency": lambda: currency.formatDouble(1234.567),
        "list": lambda: list_format.format(items),
        "date": lambda: date_format.format(stamp),
        "time": lambda: time_format.format(stamp),
    }


def run():
    ours = our_calls()
    rows = []
    for peer_name, calls in (("Babel", babel_calls()), ("PyICU", pyicu_calls())):
        for name, fn in calls.items():
            label = name if name.startswith("parse") else f"format {name}"
            a, b = paired(ours[name], fn)
            rows.append((f"{label} (x{CALLS})", a * CALLS, peer_name, b * CALLS, None))
    return rows
