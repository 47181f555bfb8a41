"""The formatters and readers that the catalogs of a process share, under a
service's working set of locales, profiles, zones and currencies, keys drawn
at random.

Kinds of rows, each measured in one run:
- working set: per call over the whole working set (ours) against the same
  calls with two locales (the peer "2 locales"); the ratio is
  two-locale time / working-set time, so 1.0 is the same speed and the target
  is at least 0.67 (within 1.5x). The shop is one of them: a catalog of one
  active locale that formats prices for 40 locales x 15 currencies, against
  2 locales and against PyICU keeping a dict of formatters.
- thrash: 2,400 date keys (800 locales x 3 lengths) drawn at random, more
  than the process keeps, against PyICU keeping an LRU of as many formatters
  as the process keeps date formatters; the ratio is PyICU / ours, the target
  at least 0.67.
- tenants: 20 catalogs with the same formats (compiled each by a compiler of
  its own, or all by one), each serving 60 locales x 6 date and time
  profiles: per call on any of them against per call on one catalog (target
  at least 0.67), and the growth of the process (printed).
- misses (a printed line per kind, and a row): a key new to the process, its
  locale's data loaded, called twice (the first call builds its formatter or
  reader, the second finds it kept) against PyICU building that formatter and
  formatting (or reading) once; the row's ratio is PyICU / our first two
  calls, the aim at least 0.5 (within 2x), and the line gives the first call,
  the second and their sum over PyICU's. Every kind: numbers, percents,
  currencies, units, lists, relative days, dates, times, date-times and the
  readers of numbers, percents, dates, times and date-times. The date
  readers' text reads as a date in none of these locales: their miss
  includes telling that the text is no date before year 1 either.
- memory (printed lines): what the largest entry of each kind costs, what a
  locale new to the process costs (bench/cpp/kept_locale.cpp counts what the
  process itself keeps of it, and the store of them at its bound), the growth of the
  process over a sweep of 2,400 keys (800 locales x 3 lengths, each called
  twice) with the working set's speed after the sweep against before it (the
  ratio: before / after), and over streams of distinct locale texts. Each runs
  in a process of its own, since the process keeps what its catalogs build.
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


def compile_with(formats):
    from catalog_project import compile_with_formats

    return compile_with_formats(formats)


def compile_catalog():
    return compile_with(FORMATS)


def one_message_request(formats):
    from catalog_project import one_message_request

    return one_message_request(formats)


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


def in_turns(*call_lists):
    """Best per-call time of each list, measured in turns so that a change of
    the machine's load falls on all."""
    best = [float("inf")] * len(call_lists)
    for _ in range(3):
        best = [min(b, per_call(calls)) for b, calls in zip(best, call_lists)]
    return best


def working_set_child():
    rows = []
    for name, count, make in WORKING_SETS:
        # A catalog each, as two services of one process; after a first pass
        # every key is kept.
        wide = calls_over(compile_catalog(), make, LOCALES[:count])
        two = calls_over(compile_catalog(), make, LOCALES[:2])
        for c in wide + two:
            c()
        a, b = in_turns(wide, two)
        rows.append((f"{name} (x{CALLS})", a * CALLS, "2 locales", b * CALLS, None))
    return rows


def working_set_rows():
    # In a process of its own, which keeps what these catalogs build.
    return [tuple(row) for row in child("--working-set")]


# ---- the shop: caller keys on a catalog of one active locale


def shop_child():
    def prices(cat, locales, seed):
        rnd = random.Random(seed)
        keys = [(rnd.choice(locales), rnd.choice(CURRENCIES)) for _ in range(CALLS)]
        return [lambda loc=loc, code=code: cat.format_currency(loc, "c", "1234.5", code) for loc, code in keys]
    shop = prices(compile_catalog(), LOCALES, 4)
    two = prices(compile_catalog(), LOCALES[:2], 4)
    calls = [shop, two]
    try:
        import icu
        formatters = {}

        def icu_price(loc, code):
            f = formatters.get((loc, code))
            if f is None:
                f = formatters[loc, code] = icu.NumberFormatter.withLocale(icu.Locale.forLanguageTag(loc)).unit(
                    icu.CurrencyUnit(code))
            return str(f.formatDouble(1234.5))
        rnd = random.Random(4)
        calls.append([lambda loc=rnd.choice(LOCALES), code=rnd.choice(CURRENCIES): icu_price(loc, code)
                      for _ in range(CALLS)])
    except ImportError:
        pass
    for c in [c for cs in calls for c in cs]:
        c()
    times = in_turns(*calls)
    name = f"shop: format_currency 40 loc x 15 currencies, 1 active (x{CALLS})"
    rows = [(name, times[0] * CALLS, "2 locales", times[1] * CALLS, None)]
    if len(times) > 2:
        rows.append((name, times[0] * CALLS, "PyICU dict", times[2] * CALLS, None))
    return rows


def shop_rows():
    return [tuple(row) for row in child("--shop")]


# ---- a thrash past the bound


THRASH_CALLS = 12000


def date_keys():
    return [(loc, length) for loc in sweep_locales() for length in LENGTHS]


def kept_date_keys(cat, keys):
    """How many date formatters the process keeps: after a pass over the keys
    in order (each called twice, so that a kept one has learned its writing),
    the calls that find their formatter kept, walking back from the latest (a
    found one takes under 15 us, a built one over 20 us). Once one is built,
    each later one is too: it lets go of the first that the walk found."""
    for loc, length in keys:
        for _ in range(2):
            cat.format_date(loc, f"d{length}", 2024, 3, 15)
    kept = 0
    for loc, length in reversed(keys):
        t0 = time.perf_counter()
        cat.format_date(loc, f"d{length}", 2024, 3, 15)
        kept += time.perf_counter() - t0 < 15e-6
    return kept


def thrash_child():
    import collections

    import icu
    cat = compile_catalog()
    keys = date_keys()
    kept = kept_date_keys(cat, keys)
    rnd = random.Random(5)
    stream = [rnd.choice(keys) for _ in range(THRASH_CALLS)]
    ours = [lambda loc=loc, p=f"d{length}": cat.format_date(loc, p, 2024, 3, 15) for loc, length in stream]
    D = icu.DateFormat
    styles = {"short": D.SHORT, "medium": D.MEDIUM, "long": D.LONG}
    lru = collections.OrderedDict()
    stamp = 1710460800.0 * 1000

    def icu_date(loc, length):
        f = lru.get((loc, length))
        if f is None:
            f = lru[loc, length] = D.createDateInstance(styles[length], icu.Locale.forLanguageTag(loc))
            if len(lru) > kept:
                lru.popitem(last=False)
        else:
            lru.move_to_end((loc, length))
        return f.format(stamp)
    theirs = [lambda loc=loc, length=length: icu_date(loc, length) for loc, length in stream]
    for c in ours + theirs:  # the locale data of every locale loaded
        c()
    a = b = float("inf")
    for _ in range(2):
        a = min(a, timed(ours) / len(ours))
        b = min(b, timed(theirs) / len(theirs))
    return [(f"thrash: format_date over {len(keys)} keys, {kept} kept (x{CALLS})", a * CALLS,
             f"PyICU LRU of {kept}", b * CALLS, None)]


def timed(calls):
    t0 = time.perf_counter()
    for c in calls:
        c()
    return time.perf_counter() - t0


def thrash_rows():
    try:
        import icu  # noqa: F401
    except ImportError:
        return []
    return [tuple(row) for row in child("--thrash")]


# ---- tenants: catalogs with the same formats


TENANT_LOCALES = LOCALES + ["en-GB", "en-IN", "en-AU", "de-AT", "de-CH", "fr-CA", "fr-CH", "es-MX", "es-AR", "pt-PT",
                            "zh-TW", "zh-HK", "ar-EG", "ar-SA", "nl-BE", "it-CH", "ru-UA", "sr-Latn", "ms-SG", "sv-FI"]
TENANT_PROFILES = [("date", p) for p in ("dshort", "dmedium", "dlong")] + [("time", p) for p in TIMES]
TENANTS = 20


def tenant_catalog(compiler, n):
    from zelto_core import _native

    request = json.loads(one_message_request(FORMATS))
    request["catalogs"][0]["source"] = f"hello = Hello from tenant {n}\n"
    return (compiler or _native.i18n.CatalogCompiler()).compile(json.dumps(request))


def tenant_call(cat, key):
    loc, (kind, p) = key
    if kind == "date":
        return lambda: cat.format_date(loc, p, 2024, 3, 15)
    return lambda: cat.format_time(loc, p, 13, 5, 6, 0)


def tenants_child(count, shared_compiler):
    from zelto_core import _native

    compiler = _native.i18n.CatalogCompiler() if shared_compiler else None
    keys = [(loc, profile) for loc in TENANT_LOCALES for profile in TENANT_PROFILES]
    cats = [tenant_catalog(compiler, n) for n in range(count)]
    before = rss_bytes()
    for cat in cats:
        for key in keys:
            for _ in range(2):  # a kept formatter learns its writing at its second use
                tenant_call(cat, key)()
    grown = rss_bytes() - before
    # Calls on any tenant against the same calls on the first one, in turns.
    rnd = random.Random(6)
    stream = [(rnd.choice(cats), rnd.choice(keys)) for _ in range(CALLS)]
    tenants, one = in_turns([tenant_call(cat, key) for cat, key in stream],
                            [tenant_call(cats[0], key) for _, key in stream])
    return {"grown": grown, "per_call": tenants, "one": one}


def tenant_rows():
    one = child("--tenants-1")
    own = child("--tenants-own")
    shared = child("--tenants-shared")
    print(f"memory: {len(TENANT_LOCALES)} locales x {len(TENANT_PROFILES)} date and time profiles grow the process by "
          f"{one['grown'] / 2**20:.0f} MB on one catalog, {own['grown'] / 2**20:.0f} MB on {TENANTS} tenants' "
          f"catalogs of their own compilers, {shared['grown'] / 2**20:.0f} MB on {TENANTS} of one compiler",
          flush=True)
    name = f"tenants: {TENANTS} catalogs, {len(TENANT_LOCALES)} loc x {len(TENANT_PROFILES)} profiles"
    return [(f"{name}, own compilers (x{CALLS})", own["per_call"] * CALLS, "1 catalog", own["one"] * CALLS, None),
            (f"{name}, one compiler (x{CALLS})", shared["per_call"] * CALLS, "1 catalog", shared["one"] * CALLS,
             None)]


# ---- misses

# A key met for the first time by the process, with ICU's data of its locale
# loaded and the locale warmed by another key of the same kind: per round, each
# locale takes a key that differs from the ones before by a setting (list kind
# and width, currency code, unit id, length, zone name), or, where a kind has
# no setting but its locale, by a private-use subtag that no data read
# ("de-x-miss1"). The locale texts carry such a subtag in every round
# ("de-x-miss"), so that no key of the rows before (which a process-wide store
# of formatters would keep) is met again. PyICU builds the same formatter for
# the same locale text and formats once, in the same round; its warm-up
# formats with the warming key's settings too.
MISS_FORMATS = {
    "number": {"n": {"input": {"notation": "decimal"}}},
    "percent": {"p": {"input": {"affix": "required"}}},
    "currency": {"c": {}},
    "unit": {f"u{w}": {"width": w} for w in ("long", "short", "narrow")},
    "list": {f"l{k}{n}": {"kind": k, "length": n} for k in ("and", "or") for n in ("wide", "short", "narrow")},
    "relative_time": {"r": {"unit": "day"}},
    "date": {f"d{n}": {"length": n, "input": {"mode": "strict_text"}} for n in LENGTHS},
    "time": {f"t{n}": {"length": n, "input": {"mode": "strict_text"}} for n in LENGTHS},
    "datetime": {f"dt{n}{z}": {"length": n, "time_zone_name": z, **({"input": {"mode": "strict_text"}} if z == "none"
                                                                   else {})}
                 for n in LENGTHS for z in ("none", "short", "long")},
}
MISS_UNITS = ["meter", "kilometer", "kilogram", "hour", "liter", "second", "gram", "minute", "celsius", "byte",
              "mile", "day"]
MISS_LISTS = [(k, n) for k in ("and", "or") for n in ("wide", "short", "narrow")]
MISS_ZONES = ("none", "short", "long")
ICU_STYLES = {"short": 3, "medium": 2, "long": 1}  # DateFormat.SHORT, MEDIUM, LONG
ICU_ZONE_TIME = {"none": 2, "short": 1, "long": 0}  # the time style that names a zone: MEDIUM, LONG, FULL
STAMP = 1710508306.0  # PyICU takes seconds


def tagged(loc, r=""):
    return f"{loc}-x-miss{r}"


class Kind:
    """One kind of miss: `settings` lists each round's setting (the first warms
    the locale); `ours(cat, loc, s)` and `icu(icu, loc, s)` make the call of a
    locale with a setting, its text tagged."""

    def __init__(self, name, settings, ours, icu):
        self.name, self.settings = name, settings
        self.ours = lambda cat, loc, s: ours(cat, tagged(loc), s)
        self.icu = lambda I, loc, s: icu(I, tagged(loc), s)


def by_locale(ours, icu, rounds=7):
    """A kind whose key is its locale text alone: round r takes a tag of its own."""
    return (list(range(rounds)), lambda cat, loc, r: ours(cat, f"{loc}{r}"),
            lambda I, loc, r: icu(I, I.Locale.forLanguageTag(f"{loc}{r}")))


def miss_kinds():
    lengths = list(LENGTHS)
    datetimes = [(n, z) for n in LENGTHS for z in MISS_ZONES]
    zone = ZONES[0]

    def fmt(I):
        return I.NumberFormatter.withLocale

    def icu_date(I, loc, date, time):
        l = I.Locale.forLanguageTag(loc)
        D = I.DateFormat
        if date is None:
            return D.createTimeInstance(time, l).format(STAMP)
        if time is None:
            return D.createDateInstance(date, l).format(STAMP)
        return D.createDateTimeInstance(date, time, l).format(STAMP)

    def icu_parse(I, make, text):
        try:
            return make().parse(text)
        except I.ICUError:
            return None

    return [
        Kind("number", *by_locale(lambda cat, loc: cat.format_number(loc, "n", "1234.5"),
                                  lambda I, l: fmt(I)(l).formatDouble(1234.5))),
        Kind("percent", *by_locale(lambda cat, loc: cat.format_percent(loc, "p", "0.125"),
                                   lambda I, l: fmt(I)(l).unit(I.NoUnit.percent()).formatDouble(12.5))),
        Kind("currency", CURRENCIES,
             lambda cat, loc, c: cat.format_currency(loc, "c", "1234.5", c),
             lambda I, loc, c: fmt(I)(I.Locale.forLanguageTag(loc)).unit(I.CurrencyUnit(c)).formatDouble(1234.5)),
        Kind("unit", MISS_UNITS,
             lambda cat, loc, u: cat.format_unit(loc, "ulong", "12.5", u),
             lambda I, loc, u: fmt(I)(I.Locale.forLanguageTag(loc)).unit(I.MeasureUnit.forIdentifier(u))
             .unitWidth(I.UNumberUnitWidth.FULL_NAME).formatDouble(12.5)),
        Kind("list", MISS_LISTS,
             lambda cat, loc, s: cat.format_list(loc, f"l{s[0]}{s[1]}", ["apples", "pears", "plums"]),
             lambda I, loc, s: I.ListFormatter.createInstance(
                 I.Locale.forLanguageTag(loc), getattr(I.UListFormatterType, s[0].upper()),
                 getattr(I.UListFormatterWidth, s[1].upper())).format(["apples", "pears", "plums"])),
        Kind("relative time", *by_locale(lambda cat, loc: cat.format_relative_time(loc, "r", "-3", "day"),
                                         lambda I, l: I.RelativeDateTimeFormatter(l).formatNumeric(
                                             -3.0, I.URelativeDateTimeUnit.DAY))),
        Kind("date", lengths,
             lambda cat, loc, n: cat.format_date(loc, f"d{n}", 2024, 3, 15),
             lambda I, loc, n: icu_date(I, loc, ICU_STYLES[n], None)),
        Kind("time", lengths,
             lambda cat, loc, n: cat.format_time(loc, f"t{n}", 13, 5, 6, 0),
             lambda I, loc, n: icu_date(I, loc, None, ICU_STYLES[n])),
        Kind("datetime", datetimes,
             lambda cat, loc, s: cat.format_datetime(loc, f"dt{s[0]}{s[1]}", 2024, 3, 15, 13, 5, 6, 0, *zone),
             lambda I, loc, s: icu_date(I, loc, ICU_STYLES[s[0]], ICU_ZONE_TIME[s[1]])),
        Kind("parse_number", *by_locale(lambda cat, loc: cat.parse_number_json(loc, "n", "1234.5"),
                                        lambda I, l: icu_parse(I, lambda: I.NumberFormat.createInstance(l),
                                                               "1234.5"))),
        Kind("parse_percent", *by_locale(lambda cat, loc: cat.parse_percent_json(loc, "p", "12%"),
                                         lambda I, l: icu_parse(I, lambda: I.NumberFormat.createPercentInstance(l),
                                                                "12%"))),
        Kind("parse_date", lengths,
             lambda cat, loc, n: cat.parse_date_json(loc, f"d{n}", "15/03/2024"),
             lambda I, loc, n: icu_parse(I, lambda: I.DateFormat.createDateInstance(
                 ICU_STYLES[n], I.Locale.forLanguageTag(loc)), "15/03/2024")),
        Kind("parse_time", lengths,
             lambda cat, loc, n: cat.parse_time_json(loc, f"t{n}", "13:05:06"),
             lambda I, loc, n: icu_parse(I, lambda: I.DateFormat.createTimeInstance(
                 ICU_STYLES[n], I.Locale.forLanguageTag(loc)), "13:05:06")),
        Kind("parse_datetime", lengths,
             lambda cat, loc, n: cat.parse_datetime_json(loc, f"dt{n}none", "15/03/2024 13:05:06"),
             lambda I, loc, n: icu_parse(I, lambda: I.DateFormat.createDateTimeInstance(
                 ICU_STYLES[n], ICU_STYLES[n], I.Locale.forLanguageTag(loc)), "15/03/2024 13:05:06")),
    ]


def timed_once(call):
    t0 = time.perf_counter()
    try:
        call()
    except Exception:  # a locale without the data: timed all the same
        pass
    return time.perf_counter() - t0


def measure_misses(kind, cat, I):
    """Mean times per call over the rounds after the first (which warms each
    locale) and over the locales: our first and second call of a new key, and
    PyICU's build and format, each round side by side. A mean rather than the
    best round, as the rounds differ by their settings. ICU keeps some of what
    a build loads (list patterns, date symbols) for the next build of the
    locale, ours or PyICU's: each goes first for every other locale."""
    first = second = theirs = 0.0
    for r, setting in enumerate(kind.settings):
        a = b = c = 0.0
        for k, loc in enumerate(LOCALES):
            if (k + r) % 2:
                c += timed_once(lambda: kind.icu(I, loc, setting))
            a += timed_once(lambda: kind.ours(cat, loc, setting))
            b += timed_once(lambda: kind.ours(cat, loc, setting))
            if (k + r) % 2 == 0:
                c += timed_once(lambda: kind.icu(I, loc, setting))
        if setting != kind.settings[0]:
            first, second, theirs = first + a, second + b, theirs + c
    n = len(LOCALES) * (len(kind.settings) - 1)
    return first / n, second / n, theirs / n


def miss_rows():
    try:
        import icu
    except ImportError:
        return []
    cat = compile_with(MISS_FORMATS)
    rows = []
    for kind in miss_kinds():
        first, second, theirs = measure_misses(kind, cat, icu)
        print(f"miss: {kind.name:15s} first {first * 1e6:7.1f} us  second {second * 1e6:7.1f} us  "
              f"PyICU build+format {theirs * 1e6:7.1f} us  first two / PyICU {(first + second) / theirs:5.2f}x",
              flush=True)
        rows.append((f"miss: {kind.name}, first two calls (x1)", first + second, "PyICU build+format", theirs, None))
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


# Profiles of the kinds whose entries are measured beside FORMATS's.
ENTRY_FORMATS = {**FORMATS, "number": {"n": {}}, "percent": {"p": {"input": {"affix": "required"}}},
                 "relative_time": {"r": {"unit": "day"}}}
ITEMS = ["apples", "pears", "plums"]
BC_ZONE = ZONES[1]
# Each kind's largest entry: the call of the measured key (made three times:
# a kept formatter learns its writing at its second use), after a call that
# loads the locale's data without keeping that key.
ENTRY_KINDS = [
    ("date-time with a zone name, era form built",
     lambda c, loc: c.format_datetime(loc, "dtshortlong", 2024, 3, 15, 13, 5, 6, 0, *BC_ZONE),
     lambda c, loc: c.format_datetime(loc, "dtlonglong", -5, 3, 15, 13, 5, 6, 0, *BC_ZONE)),
    ("date reader, before year 1 learned",
     lambda c, loc: c.format_date(loc, "plong", 0, 3, 15),
     lambda c, loc: c.parse_date_json(loc, "plong", c.format_date(loc, "plong", 0, 3, 15))),
    ("currency", lambda c, loc: c.format_currency(loc, "c", "1", "USD"),
     lambda c, loc: c.format_currency(loc, "c", "1234.5", "EUR")),
    ("number", lambda c, loc: c.format_currency(loc, "c", "1", "USD"),
     lambda c, loc: c.format_number(loc, "n", "1234.5")),
    ("percent", lambda c, loc: c.format_currency(loc, "c", "1", "USD"),
     lambda c, loc: c.format_percent(loc, "p", "0.125")),
    ("unit", lambda c, loc: c.format_unit(loc, "ushort", "1", "hour"),
     lambda c, loc: c.format_unit(loc, "ulong", "12.5", "kilometer")),
    ("relative time", lambda c, loc: c.format_currency(loc, "c", "1", "USD"),
     lambda c, loc: c.format_relative_time(loc, "r", "-2", "day")),
    ("list", lambda c, loc: c.format_list(loc, "landwide", ITEMS),
     lambda c, loc: c.format_list(loc, "lornarrow", ITEMS)),
    ("number reader", lambda c, loc: c.format_currency(loc, "c", "1", "USD"),
     lambda c, loc: c.parse_number_json(loc, "n", "1,234.5")),
]
ENTRY_LOCALES = 100


def entry_child():
    """What the largest entry of each kind costs, on locales whose data are
    loaded, and what a locale's data cost: the growth of a first date key on
    locales new to the process, less that of a second one."""
    from catalog_project import compile_with_formats

    cat = compile_with_formats(ENTRY_FORMATS)
    locales = sweep_locales()[::8][:ENTRY_LOCALES]
    out = {}

    def grown(call):
        before = rss_bytes()
        for loc in locales:
            for _ in range(3):
                try:
                    call(cat, loc)
                except Exception:  # a locale whose data lack the kind: measured as it is
                    pass
        return (rss_bytes() - before) / len(locales)
    for name, warm, measured in ENTRY_KINDS:
        grown(warm)
        out[name] = grown(measured)
    fresh = sweep_locales()[1::8][:ENTRY_LOCALES]
    locales = fresh
    first = grown(lambda c, loc: c.format_date(loc, "dmedium", 2024, 3, 15))
    second = grown(lambda c, loc: c.format_date(loc, "dlong", 2024, 3, 15))
    out["locale"] = first - second
    return out


def stream_child(count, size):
    """The growth of the process over a stream of distinct locale texts of
    `size` bytes given to format_date."""
    cat = compile_catalog()
    cat.format_date("en", "dmedium", 2024, 3, 15)

    def tag(n):
        subtags = [f"{n:08d}"] + [f"{k % 100000000:08d}" for k in range(size // 9)]
        return ("en-x-" + "-".join(subtags))[:size].rstrip("-")
    texts = [tag(n) for n in range(count)]
    before = rss_bytes()
    refused = 0
    for text in texts:
        try:
            cat.format_date(text, "dmedium", 2024, 3, 15)
        except Exception:
            refused += 1
    return {"count": count, "size": size, "grown": rss_bytes() - before, "refused": refused}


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
    entries = child("--entry")
    locale = entries.pop("locale")
    print("memory: each kind's largest entry: " + ", ".join(f"{name} {size / 1024:.0f} KB"
                                                          for name, size in entries.items()), flush=True)
    print(f"memory: a locale new to the process, for its dates: {locale / 1024:.0f} KB (most of it ICU's own data of "
          f"the locale; bench_kept_locale counts what the process keeps)", flush=True)
    m = child("--sweep")
    print(f"memory: a sweep of {m['keys']} date keys (each called twice) grows the process by "
          f"{m['grown'] / 2**20:.0f} MB", flush=True)
    for stream in (child("--stream-long"), child("--stream-short")):
        print(f"memory: {stream['count']} distinct locale texts of {stream['size']} bytes ({stream['refused']} "
              f"refused) grow the process by {stream['grown'] / 2**20:.1f} MB", flush=True)
    return [(f"date and time working set after the sweep (x{CALLS})", m["after"] * CALLS, "before it",
             m["before"] * CALLS, None)]


def run():
    return (working_set_rows() + shop_rows() + thrash_rows() + tenant_rows() + miss_rows() + memory_rows())


CHILDREN = {
    "--working-set": working_set_child,
    "--shop": shop_child,
    "--thrash": thrash_child,
    "--tenants-1": lambda: tenants_child(1, False),
    "--tenants-own": lambda: tenants_child(TENANTS, False),
    "--tenants-shared": lambda: tenants_child(TENANTS, True),
    "--entry": entry_child,
    "--sweep": sweep_child,
    "--stream-long": lambda: stream_child(200, 100_000),
    "--stream-short": lambda: stream_child(3000, 150),
}

if __name__ == "__main__":
    import pathlib

    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "python"))
    print(json.dumps(CHILDREN[sys.argv[1]]()))
