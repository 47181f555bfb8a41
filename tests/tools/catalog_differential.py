"""Records what the catalog classes give over the catalog tests, and compares
a later build with such a record.

    python catalog_differential.py record OUT.json.gz
    python catalog_differential.py check OUT.json.gz

The catalog test files run under pytest with CatalogCompiler and TextCatalog
replaced by recording stand-ins: every call of theirs and of the catalogs they
make is kept with its arguments and its result (text, or exception type and
message), per test in call order (calls from threads are kept sorted). Then
the large project of bench/bench_catalog_compile.py is compiled cold, again on
the same compiler, and with one catalog edited, and the digests of each
artifact_json are kept (they must agree between warm and cold too). Run with
the extension of the build under test on the path, from the same checkout for
record and check.
"""

import gzip
import hashlib
import json
import pathlib
import sys
import threading

ROOT = pathlib.Path(__file__).resolve().parents[2]
TEST_FILES = ("test_catalog_classes.py", "test_catalog_compiler.py", "test_catalog_format.py",
              "test_catalog_parse.py", "test_compiled_catalog.py", "test_text_catalog.py", "test_link_unit.py",
              "test_locale.py")


def outcome(fn, *args, **kwargs):
    try:
        value = fn(*args, **kwargs)
    except BaseException as e:  # recorded as met
        return None, ["raise", type(e).__name__, str(e)]
    return value, ["ok", value if isinstance(value, (str, int, float, bool, type(None))) else repr(type(value))]


class Recorder:
    def __init__(self):
        self.calls = {}
        self.current = "(none)"
        self.lock = threading.Lock()

    def add(self, entry):
        with self.lock:
            self.calls.setdefault(self.current, []).append(entry)


RECORDER = Recorder()


class Recording:
    """Stands in for a native object: methods are called through and recorded."""

    def __init__(self, kind, obj):
        object.__setattr__(self, "_kind", kind)
        object.__setattr__(self, "_obj", obj)

    def __getattr__(self, name):
        value = getattr(self._obj, name)
        if not callable(value):
            RECORDER.add([self._kind, name, "get", repr(value)])
            return value

        def call(*args, **kwargs):
            result, seen = outcome(value, *args, **kwargs)
            RECORDER.add([self._kind, name, repr(args), repr(sorted(kwargs.items())), seen])
            if seen[0] == "raise":
                raise_again(value, args, kwargs)
            if type(result).__name__ == "CompiledCatalog":
                return Recording("CompiledCatalog", result)
            return result

        return call


def raise_again(fn, args, kwargs):
    fn(*args, **kwargs)
    raise AssertionError("the call raised once and then not")


class StandIn:
    """Stands in for a native class: its instances record, its members are the class's own."""

    def __init__(self, kind, cls):
        self._kind, self._cls = kind, cls

    def __getattr__(self, name):
        return getattr(self._cls, name)

    def __call__(self, *args, **kwargs):
        obj, seen = outcome(self._cls, *args, **kwargs)
        RECORDER.add([self._kind, "__init__", repr(args), repr(sorted(kwargs.items())), seen])
        if obj is None:
            self._cls(*args, **kwargs)
        return Recording(self._kind, obj)


class Plugin:
    def pytest_configure(self, config):
        from zelto_core import _native

        _native.i18n.CatalogCompiler = StandIn("CatalogCompiler", _native.i18n.CatalogCompiler)
        _native.i18n.TextCatalog = StandIn("TextCatalog", _native.i18n.TextCatalog)

    def pytest_runtest_setup(self, item):
        RECORDER.current = item.nodeid

    def pytest_runtest_logreport(self, report):
        if report.when == "call":
            RECORDER.add(["outcome", report.outcome])


def bench_compiles():
    sys.path.insert(0, str(ROOT / "bench"))
    import bench_catalog_compile as b
    from zelto_core import _native

    # Whole documents, and without the cache figures, which tell warm from cold.
    def digest(catalog):
        text = catalog.artifact_json()
        doc = json.loads(text)
        stats = doc.pop("stats", None)
        return [hashlib.sha256(text.encode()).hexdigest(),
                hashlib.sha256(json.dumps(doc, sort_keys=True).encode()).hexdigest(), stats]

    cold, edited = b.request(), b.request(1)
    out = {}
    warm = _native.i18n.CatalogCompiler()
    out["cold"] = digest(warm.compile(cold))
    out["warm same"] = digest(warm.compile(cold))
    out["warm edited"] = digest(warm.compile(edited))
    out["cold edited"] = digest(_native.i18n.CatalogCompiler().compile(edited))
    out["warm back"] = digest(warm.compile(cold))
    return out


PROFILES = {
    "number": {"n": {}},
    "percent": {"p": {"input": {"affix": "required"}}},
    "currency": {"c": {}},
    "list": {f"{k}-{w}": {"kind": k, "length": w} for k in ("and", "or") for w in ("wide", "short", "narrow")},
    "unit": {w: {"width": w} for w in ("long", "short", "narrow")},
    "date": {w: {"length": w} for w in ("short", "medium", "long")},
    "time": {w: {"length": w} for w in ("short", "medium", "long")},
    "datetime": {f"{w}-{z}": {"length": w, "time_zone_name": z} for w in ("short", "medium", "long")
                 for z in ("none", "short", "long")},
    "relative_time": {"r": {"unit": "day"}},
}
LOCALES = ("en", "en-GB", "de", "fr", "ar", "ar-EG", "fa", "hi", "ja", "zh-Hant", "th", "th-u-ca-buddhist",
           "he", "ru", "sr-Latn", "en-u-hc-h23", "ja-u-ca-japanese", "und", "xx-invalid", "")
ZONES = (("America/New_York", -14400, 1710522306), ("America/New_York", -18000, 1700000000),
         ("Europe/Berlin", 3600, 1700000000), ("Asia/Kolkata", 19800, 1710522306), ("UTC", 0, 0),
         ("Australia/Lord_Howe", 39600, 1700000000), ("America/New_York", 3600, 1700000000), ("Nowhere/Zone", 0, 0))


def profile_table():
    """Every formatting call by profile over locales, values and zones."""
    from catalog_project import compile_with_formats

    cat = compile_with_formats(PROFILES)
    rows = []

    def add(name, *args):
        rows.append([name, repr(args), outcome(getattr(cat, name), *args)[1]])

    for loc in LOCALES:
        for v in ("0", "-1234567.891", "1", "0.256", "1e3", "99999999999999999999.5"):
            add("format_number", loc, "n", v)
            add("format_percent", loc, "p", v)
            add("format_currency", loc, "c", v, "EUR")
            add("format_currency", loc, "c", v, "JPY")
            add("format_relative_time", loc, "r", v, "day")
            for w in PROFILES["unit"]:
                add("format_unit", loc, w, v, "kilometer-per-hour")
        for p in PROFILES["list"]:
            for items in ([], ["a"], ["a", "b"], ["a", "b", "c", "d"]):
                add("format_list", loc, p, items)
        for p in PROFILES["date"]:
            for y, m, d in ((2024, 3, 15), (-44, 3, 15), (1, 1, 1), (9999, 12, 31), (2023, 2, 29)):
                add("format_date", loc, p, y, m, d)
        for p in PROFILES["time"]:
            for t in ((13, 5, 6, 0), (0, 0, 60, 5), (23, 59, 59, 999999999), (24, 0, 0, 0)):
                add("format_time", loc, p, *t)
        for p in PROFILES["datetime"]:
            for zone in ZONES:
                for when in ((2024, 3, 15, 13, 5, 6, 0), (1960, 12, 31, 23, 59, 60, 0)):
                    add("format_datetime", loc, p, *when, *zone)
    return rows


def record():
    import pytest

    files = [str(ROOT / "tests/python" / f) for f in TEST_FILES]
    pytest.main(["-q", "-p", "no:cacheprovider", *files], plugins=[Plugin()])
    calls = {test: sorted(map(json.dumps, entries)) if "thread" in test else list(map(json.dumps, entries))
             for test, entries in RECORDER.calls.items()}
    calls["profile table"] = list(map(json.dumps, profile_table()))
    return {"calls": calls, "compiles": bench_compiles()}


def main(argv):
    mode, path = argv
    sys.path.insert(0, str(ROOT / "tests/python"))
    now = record()
    if mode == "record":
        with gzip.open(path, "wt") as f:
            json.dump(now, f)
        print(f"recorded {sum(map(len, now['calls'].values()))} calls of {len(now['calls'])} tests; "
              f"compiles {now['compiles']}")
        return 0
    with gzip.open(path, "rt") as f:
        then = json.load(f)
    bad = 0
    for test in sorted(set(then["calls"]) | set(now["calls"])):
        a, b = then["calls"].get(test), now["calls"].get(test)
        if a != b:
            bad += 1
            print(f"DIFFERS {test}")
            for x, y in zip(a or [], b or []):
                if x != y:
                    print(f"  was {x[:400]}\n  now {y[:400]}")
                    break
    if then["compiles"] != now["compiles"]:
        bad += 1
        print(f"DIFFERS compiles: was {then['compiles']} now {now['compiles']}")
    c = now["compiles"]
    cold_same = c["cold"][1] == c["warm same"][1] == c["warm back"][1]
    edit_same = c["warm edited"][1] == c["cold edited"][1]
    if not (cold_same and edit_same):
        bad += 1
        print(f"warm and cold compiles differ: {now['compiles']}")
    print(f"{sum(map(len, now['calls'].values()))} calls of {len(now['calls'])} tests; {bad} differences")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
