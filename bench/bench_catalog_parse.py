"""Parsing by profile: CompiledCatalog.parse_number_json, parse_date_json and
parse_time_json called from Python (after the first call of each profile, whose
layout and number data the catalog keeps) against Babel's parse_decimal,
parse_date and parse_time and PyICU's DateFormat.parse on the same English
inputs (a short numeric date, which Babel reads, and a medium time), in one run. Ratios are peer / ours."""

import json

from run import best_of

CALLS = 2000
FORMATS = {
    "number": {"n": {"input": {"notation": "decimal"}}},
    "date": {"d": {"length": "short", "input": {"mode": "strict_text", "two_digit_year_start": 1950}}},
    "time": {"t": {"length": "medium", "input": {"mode": "strict_text"}}},
}


def catalog():
    from catalog_project import compile_with_formats

    return compile_with_formats(FORMATS)


def per_call(fn):
    fn()

    def go():
        for _ in range(CALLS):
            fn()
    return best_of(go, repeat=5, min_time=0.5) / CALLS


def run():
    cat = catalog()
    date_text = cat.format_date("en", "d", 1987, 11, 23)
    time_text = cat.format_time("en", "t", 13, 47, 59, 0)
    ours = {
        "number": lambda: cat.parse_number_json("en", "n", "1,234,567.89"),
        "date": lambda: cat.parse_date_json("en", "d", date_text),
        "time": lambda: cat.parse_time_json("en", "t", time_text),
    }
    assert json.loads(ours["date"]())["state"] == "valid"
    assert json.loads(ours["time"]())["state"] == "valid"
    peers = {}
    try:
        from babel import dates, numbers

        peers["Babel"] = {
            "number": lambda: numbers.parse_decimal("1,234,567.89", locale="en", strict=True),
            "date": lambda: dates.parse_date(date_text, locale="en", format="short"),
            "time": lambda: dates.parse_time(time_text, locale="en", format="medium"),
        }
    except ImportError:
        pass
    try:
        import icu

        en = icu.Locale("en")
        date_format = icu.DateFormat.createDateInstance(icu.DateFormat.SHORT, en)
        time_format = icu.DateFormat.createTimeInstance(icu.DateFormat.MEDIUM, en)
        date_format.setLenient(False)
        time_format.setLenient(False)
        peers["PyICU"] = {
            "date": lambda: date_format.parse(date_text),
            "time": lambda: time_format.parse(time_text),
        }
    except ImportError:
        pass
    rows = []
    mine = {name: per_call(fn) for name, fn in ours.items()}
    for peer, calls in peers.items():
        for name, fn in calls.items():
            rows.append((f"parse {name} (per call)", mine[name], peer, per_call(fn), None))
    if not rows:
        rows = [(f"parse {name} (per call)", t, "none installed", t, None) for name, t in mine.items()]
    return rows
