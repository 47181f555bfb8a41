"""Formatting by profile: the nine CompiledCatalog formatting calls through the
catalog's kept formatters (bench/cpp/locale_format.cpp, run with --emit; the
Python call itself is not included) against Babel's format_* functions and
PyICU's formatters on the same values, in one run. Ratios are peer / ours."""

import datetime
import decimal
import pathlib
import subprocess

from run import best_of

ROOT = pathlib.Path(__file__).resolve().parent.parent
PROGRAM = ROOT / "build" / "bench" / "bench_locale_format"
CALLS = 1000
NAMES = ["number", "percent", "currency", "list", "unit", "date", "time", "datetime", "relative_time"]


def per_call(fn):
    def go():
        for _ in range(CALLS):
            fn()
    return best_of(go, repeat=5, min_time=0.5) / CALLS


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
    stamp = 1710508306.0 * 1000
    return {
        "number": lambda: number.formatDecimal("1234567.891"),
        "date": lambda: date_format.format(stamp),
        "time": lambda: time_format.format(stamp),
    }


def run():
    if not PROGRAM.exists():
        print(f"skipped: {PROGRAM} is not built (make bench builds it)")
        return []
    out = subprocess.run([str(PROGRAM), "--emit"], check=True, capture_output=True, text=True).stdout
    ours = dict(zip(NAMES, (float(x) for x in out.split())))
    rows = []
    for peer_name, calls in (("Babel", babel_calls()), ("PyICU", pyicu_calls())):
        for name, fn in calls.items():
            rows.append((f"format {name} (per call)", ours[name], peer_name, per_call(fn), None))
    return rows
