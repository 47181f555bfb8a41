"""CatalogCompiler.compile against fluent-compiler's bundle compile.

A project of 10,000 messages in two locales (en, de), ten catalogs of 1,000
messages per locale, with variables, a select, terms and public references.
Ours: a cold compile on a new compiler, a warm compile of the same request
again, and a warm compile on a compiler whose cache holds the project while
one catalog is edited between calls. The peer
compiles the same messages as one bundle per locale.
"""

import json

from zelto_core import _native

MESSAGES = 10_000
PER_CATALOG = 1_000
LOCALES = ("de", "en")


def catalog_text(locale, part, edit=0):
    word = "Hallo" if locale == "de" else "Hello"
    lines = [f"-brand-{part} = Zelto {part}"]
    for i in range(part * PER_CATALOG, (part + 1) * PER_CATALOG):
        if i % 10 == 0:
            if locale == "en":
                lines.append(f"# @param {{int}} $count - items")
            lines.append(f"msg-{i} = {{ $count ->\n    [one] one item {i}\n   *[other] many items {i}\n}}")
        elif i % 10 == 1:
            if locale == "en":
                lines.append(f"# @param {{str}} $name - who")
            lines.append(f"msg-{i} = {word} {{ $name }} from {{ -brand-{part} }} {edit}")
        elif i % 10 == 2:
            lines.append(f"msg-{i} = See {{ msg-{i - 2}.title }}")
        else:
            lines.append(f"msg-{i} = {word} message {i}")
        if i % 10 == 0:
            lines.append(f"    .title = Title {i}")
    return "\n".join(lines) + "\n"


def catalogs(edit=0):
    out = []
    for locale in LOCALES:
        for part in range(MESSAGES // PER_CATALOG):
            out.append({"path": f"app/{locale}/{part}.ftl", "package": "app", "layer": "base", "precedence": 0,
                        "locale": locale, "source": catalog_text(locale, part, edit if part == 0 and locale == "en" else 0)})
    return out


def request(edit=0):
    return json.dumps({"schema_version": 1, "active_locales": list(LOCALES),
                       "packages": [{"name": "app", "source_locale": "en"}], "catalogs": catalogs(edit)})


def run():
    from fluent_compiler.bundle import FluentBundle

    from run import best_of

    cold_request = request()
    edits = [request(1), request(2)]
    size = len(cold_request.encode())

    def cold():
        _native.i18n.CatalogCompiler().compile(cold_request)

    warm_compiler = _native.i18n.CatalogCompiler()
    warm_compiler.compile(cold_request)
    turn = [0]

    def warm():
        turn[0] ^= 1
        warm_compiler.compile(edits[turn[0]])

    texts = {locale: "".join(catalog_text(locale, part) for part in range(MESSAGES // PER_CATALOG))
             for locale in LOCALES}

    def peer():
        for locale, text in texts.items():
            FluentBundle.from_string(locale, text).format("msg-3")

    # The peer compiles Python code per message and takes minutes at the
    # full size, so the ratio is taken on the first catalog of each locale.
    small = {locale: catalog_text(locale, 0) for locale in LOCALES}
    small_request = json.dumps({"schema_version": 1, "active_locales": list(LOCALES),
                                "packages": [{"name": "app", "source_locale": "en"}],
                                "catalogs": [c for c in catalogs() if c["path"].endswith("/0.ftl")]})

    def small_ours():
        _native.i18n.CatalogCompiler().compile(small_request)

    def small_peer():
        for locale, text in small.items():
            FluentBundle.from_string(locale, text).format("msg-3")

    same_compiler = _native.i18n.CatalogCompiler()
    same_compiler.compile(cold_request)

    def same():
        same_compiler.compile(cold_request)

    stats = json.loads(warm_compiler.compile(edits[0]).artifact_json())["stats"]
    assert stats["parsed_catalogs"] == 1 and stats["reused_catalogs"] == 19, stats
    assert stats["linked_outputs"] == 2 * (MESSAGES + MESSAGES // 10)
    cold_s = best_of(cold, repeat=3, min_time=1.0)
    # The warm rows take the cold compile as their peer: the ratio is how many
    # times faster than cold the warm compile is (aims: at least 1/0.15 and 1/0.3).
    return [
        (f"CatalogCompiler.compile cold {MESSAGES}x{len(LOCALES)}", cold_s, None, None, size),
        ("CatalogCompiler.compile warm, same request", best_of(same, repeat=3, min_time=1.0), "cold", cold_s,
         size),
        ("CatalogCompiler.compile warm, one catalog edited", best_of(warm, repeat=3, min_time=1.0), "cold", cold_s,
         size),
        (f"CatalogCompiler.compile cold {PER_CATALOG}x{len(LOCALES)}", best_of(small_ours, repeat=3),
         "fluent-compiler", best_of(small_peer, repeat=1, min_time=0), len(small_request.encode())),
    ]
