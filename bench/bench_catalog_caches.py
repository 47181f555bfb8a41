"""The formatter and reader caches of a compiled catalog under a service's
working set of locales, profiles, zones and currencies, keys drawn at random.

Three kinds of rows, each measured in one run:
- working set: per call over the whole working set (ours) against the same
  calls with two locales (the peer "2 locales"); the ratio is
  two-locale time / working-set time, so 1.0 is the same speed and the target
  is at least 0.67 (within 1.5x).
- miss: the first call with a key (a fresh catalog, the locale data loaded)
  against PyICU building that formatter and formatting once (createDateInstance
  and the like); the ratio is ICU / ours, the aim at least 0.5 (2x ICU's).
  The locale data loaded are ICU's and what the process keeps of each locale
  for every formatter built for it (date patterns, the pattern generator's
  answers, number symbols), learned at the first formatter of the locale.
  The reader's text reads as a date in none of these locales: its miss
  includes telling that the text is no date before year 1 either.
- memory (a printed line): what one kept date formatter costs, and the growth
  of the process over a sweep of 2,400 keys (800 locales x 3 lengths, each
  called twice), with the working set's speed after the sweep against before
  it (the ratio: before / after). Each runs in a process of its own.
"""

import json
import random
import subprocess
import sys
import time

from run import best_of

LOCALES = ["en", "de", "fr", "es", "it", "pt", "nl", "sv", "da", "nb", "fi", "pl", "cs", "sk", "hu", "ro", "bg",
           "ru", "uk", "el", "tr", "ar", "he", "fa", "hi", "bn", "th", "vi", "id", "ms", "ja", "ko", "zh", "zh-Hant",
           "ca", "hr", "sr", "sl", "lt", "lv"]
LENGTHS = ("short", "medium", "long")
ZONES = [("America/New_York", -14400, 1710522306), ("Europe/Berlin", 3600, 1710522306),
         ("Asia/Tokyo", 32400, 1710522306)]
CURRENCIES = ["USD", "EUR", "JPY", "GBP", "CHF", "CAD", "AUD", "CNY", "INR", "BRL", "MXN", "SEK", "PLN", "KRW", "TRY"]
UNITS = ["kilometer", "kilogram", "hour"]

FORMATS = {
    "date": {**{f"d{n}": {"length": n} for n in LENGTHS},
             **{f"p{n}": {"length": n, "input": {"mode": "strict_text"}} for n in LENGTHS}},
    "time": {f"t{n}": {"length": n} for n in LENGTHS},
    "datetime": {f"dt{n}{z}": {"length": n, "time_zone_name": z} for n in LENGTHS for z in ("none", "short", "long")},
    "currency": {"c": {}},
    "unit": {f"u{w}": {"width": w} for w in ("long", "short", "narrow")},
    "list": {f"l{k}{n}": {"kind": k, "length": n} for k in ("and", "or") for n in ("wide", "short", "narrow")},
}
DATES, TIMES, DATETIMES = ([p for p in FORMATS[k] if not p.startswith("p")] for k in ("date", "time", "datetime"))
READERS = [p for p in FORMATS["date"] if p.startswith("p")]


def compile_catalog():
    from catalog_project import compile_with_formats

    return compile_with_formats(FORMATS)


# Each working set: a name, its number of locales and a maker of one call
# (catalog, random source, locale) over the keys of the set.
def date_and_time(cat, rnd, loc):
    if rnd.random() < 0.5:
        p = rnd.choice(DATES)
        return lambda: cat.format_date(loc, p, 2024, 3, 15)
    p = rnd.choice(TIMES)
    return lambda: cat.format_time(loc, p, 13, 5, 6, 0)


def datetime_(cat, rnd, loc):
    p, zone = rnd.choice(DATETIMES), rnd.choice(ZONES)
    return lambda: cat.format_datetime(loc, p, 2024, 3, 15, 13, 5, 6, 0, *zone)


def currency(cat, rnd, loc):
    code = rnd.choice(CURRENCIES)
    return lambda: cat.format_currency(loc, "c", "1234.5", code)


def unit_and_list(cat, rnd, loc):
    if rnd.random() < 0.5:
        p, unit = rnd.choice(list(FORMATS["unit"])), rnd.choice(UNITS)
        return lambda: cat.format_unit(loc, p, "12.5", unit)
    p = rnd.choice(list(FORMATS["list"]))
    return lambda: cat.format_list(loc, p, ["apples", "pears", "plums"])


def date_reading(cat, rnd, loc):
    p = rnd.choice(READERS)
    return lambda: cat.parse_date_json(loc, p, "15/03/2024")


WORKING_SETS = [
    ("format_date, format_time: 40 loc x 6 profiles", 40, date_and_time),
    ("format_datetime: 25 loc x 9 profiles x 3 zones", 25, datetime_),
    ("format_currency: 15 loc x 15 currencies", 15, currency),
    ("format_unit, format_list: 30 loc x 9 profiles", 30, unit_and_list),
    ("parse_date_json: 40 loc x 3 profiles", 40, date_reading),
]

CALLS = 4000


def calls_over(cat, make, locales, seed=1):
    rnd = random.Random(seed)
    return [make(cat, rnd, rnd.choice(locales)) for _ in range(CALLS)]


def per_call(calls):
    def go():
        for c in calls:
            c()
    return best_of(go, repeat=5, min_time=0.3) / len(calls)


def working_set_rows():
    rows = []
    for name, count, make in WORKING_SETS:
        # A catalog each, so that the two-locale calls meet no kept key of the
        # working set's; after a first pass every key is kept.
        wide = calls_over(compile_catalog(), make, LOCALES[:count])
        two = calls_over(compile_catalog(), make, LOCALES[:2])
        for c in wide + two:
            c()
        a = b = float("inf")
        for _ in range(3):  # in turns, so that a change of the machine's load falls on both
            a, b = min(a, per_call(wide)), min(b, per_call(two))
        rows.append((f"{name} (x{CALLS})", a * CALLS, "2 locales", b * CALLS, None))
    return rows


# ---- misses


def our_first_calls():
    """Kinds of formatter: the calls of one key each, over the 40 locales."""
    def each(call):
        return lambda cat: [lambda loc=loc: call(cat, loc) for loc in LOCALES]
    return {
        "date": each(lambda cat, loc: cat.format_date(loc, "dmedium", 2024, 3, 15)),
        "time": each(lambda cat, loc: cat.format_time(loc, "tmedium", 13, 5, 6, 0)),
        "datetime": each(lambda cat, loc: cat.format_datetime(loc, "dtmediumnone", 2024, 3, 15, 13, 5, 6, 0,
                                                              *ZONES[0])),
        "currency": each(lambda cat, loc: cat.format_currency(loc, "c", "1234.5", "EUR")),
        "unit": each(lambda cat, loc: cat.format_unit(loc, "ulong", "12.5", "kilometer")),
        "list": each(lambda cat, loc: cat.format_list(loc, "landwide", ["apples", "pears", "plums"])),
        "date reader": each(lambda cat, loc: cat.parse_date_json(loc, "pmedium", "15/03/2024")),
    }


def icu_first_calls():
    try:
        import icu
    except ImportError:
        return {}
    stamp = 1710508306.0 * 1000
    D = icu.DateFormat
    items = ["apples", "pears", "plums"]

    def each(call):
        return lambda: [lambda loc=loc: call(icu.Locale.forLanguageTag(loc)) for loc in LOCALES]
    return {
        "date": each(lambda l: D.createDateInstance(D.MEDIUM, l).format(stamp)),
        "time": each(lambda l: D.createTimeInstance(D.MEDIUM, l).format(stamp)),
        "datetime": each(lambda l: D.createDateTimeInstance(D.MEDIUM, D.MEDIUM, l).format(stamp)),
        "currency": each(lambda l: icu.NumberFormatter.withLocale(l).unit(icu.CurrencyUnit("EUR"))
                         .formatDouble(1234.5)),
        "unit": each(lambda l: icu.NumberFormatter.withLocale(l).unit(icu.MeasureUnit.createKilometer())
                     .unitWidth(icu.UNumberUnitWidth.FULL_NAME).formatDouble(12.5)),
        "list": each(lambda l: icu.ListFormatter.createInstance(l, icu.UListFormatterType.AND,
                                                                icu.UListFormatterWidth.WIDE).format(items)),
        "date reader": each(lambda l: D.createDateInstance(D.MEDIUM, l).parse("Mar 15, 2024")),
    }


def best_first_call(make_calls, rounds=4):
    """Best time per call of the first calls, each round on calls made anew
    (not timed); the first round also loads the locale data."""
    best = float("inf")
    for r in range(rounds + 1):
        calls = make_calls()
        t0 = time.perf_counter()
        for c in calls:
            try:
                c()
            except Exception:  # a locale ICU cannot read a date of: timed all the same
                pass
        if r:
            best = min(best, (time.perf_counter() - t0) / len(calls))
    return best


def miss_rows():
    theirs = icu_first_calls()
    rows = []
    for kind, calls_of in our_first_calls().items():
        ours = best_first_call(lambda: calls_of(compile_catalog()))
        if kind in theirs:
            rows.append((f"miss: first {kind} call (x1)", ours, "PyICU", best_first_call(theirs[kind]), None))
        else:
            rows.append((f"miss: first {kind} call (x1)", ours, None, None, None))
    return rows


# ---- memory


def rss_bytes():
    with open("/proc/self/statm") as f:
        import os
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def sweep_locales():
    try:
        import icu
        tags = sorted({icu.Locale(name).toLanguageTag() for name in icu.Locale.getAvailableLocales()})
    except ImportError:
        languages = ["en", "de", "fr", "es", "it", "pt", "nl", "sv", "ru", "ar", "ja", "zh", "ko", "hi", "tr", "pl"]
        regions = ["", "-US", "-GB", "-DE", "-FR", "-ES", "-IT", "-BR", "-MX", "-IN", "-CH", "-AT", "-BE", "-CA",
                   "-AU", "-NZ", "-IE", "-ZA", "-EG", "-SA", "-AE", "-JP", "-CN", "-TW", "-HK", "-SG", "-KR", "-RU",
                   "-UA", "-PL", "-SE", "-NO", "-DK", "-FI", "-NL", "-PT", "-AR", "-CL", "-CO", "-PE", "-VE", "-TR",
                   "-IL", "-IR", "-PK", "-NG", "-KE", "-MA", "-DZ", "-TN"]
        tags = [language + region for language in languages for region in regions]
    return tags[:800]


def entry_child():
    """What one kept date formatter costs: keys that differ only by a keyword
    that no date shows, so that the locale data are loaded before."""
    cat = compile_catalog()
    for loc in LOCALES[:8]:
        for code in ("usd", "eur"):
            cat.format_date(f"{loc}-u-cu-{code}", "dmedium", 2024, 3, 15)
    codes = [a + b + c for a in "abcdefgh" for b in "ijklmnop" for c in "qrstuv"][:50]
    held = [f"{loc}-u-cu-{code}" for loc in LOCALES[:8] for code in codes]
    before = rss_bytes()
    for loc in held:
        # twice: a kept formatter learns its writing at its second use
        cat.format_date(loc, "dmedium", 2024, 3, 15)
        cat.format_date(loc, "dmedium", 2024, 3, 15)
    return {"entry": (rss_bytes() - before) / len(held)}


def sweep_child():
    """The growth of the process over a sweep of 2,400 date keys, and the
    working set's speed before and after it."""
    cat = compile_catalog()
    rnd = random.Random(2)
    working = [date_and_time(cat, rnd, rnd.choice(LOCALES)) for _ in range(CALLS)]
    for c in working:
        c()
    speed_before = per_call(working)
    locales = sweep_locales()
    before = rss_bytes()
    for loc in locales:
        for length in LENGTHS:
            cat.format_date(loc, f"d{length}", 2024, 3, 15)
            cat.format_date(loc, f"d{length}", 2024, 3, 16)
    grown = rss_bytes() - before
    for c in working:
        c()
    return {"keys": len(locales) * len(LENGTHS), "grown": grown, "before": speed_before, "after": per_call(working)}


def child(mode):
    out = subprocess.run([sys.executable, __file__, mode], check=True, capture_output=True, text=True)
    return json.loads(out.stdout.strip().splitlines()[-1])


def memory_rows():
    entry = child("--entry")["entry"]
    m = child("--sweep")
    print(f"memory: one kept date formatter {entry / 1024:.0f} KB; a sweep of {m['keys']} keys (each called twice) "
          f"grows the process by {m['grown'] / 2**20:.0f} MB (bound 256 MB)", flush=True)
    return [(f"date and time working set after the sweep (x{CALLS})", m["after"] * CALLS, "before it",
             m["before"] * CALLS, None)]


def run():
    return working_set_rows() + miss_rows() + memory_rows()


if __name__ == "__main__":
    import pathlib

    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "python"))
    print(json.dumps({"--entry": entry_child, "--sweep": sweep_child}[sys.argv[1]]()))
