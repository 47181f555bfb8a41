"""CatalogCompiler.compile of reference chains against a flat catalog of the
same number of messages, in one run: the ratio stays level as the size grows
when compile time is linear in the catalog.

A chain is exported messages m0 -> m1 -> ... (or private terms from one
message); chains longer than 100 links are refused (their head could never be
formatted), so the long ones measure the way to that refusal.
"""

import json

from zelto_core import _native


def request(source, exports):
    return json.dumps({"schema_version": 1, "active_locales": ["de", "en"],
                       "packages": [{"name": "p", "source_locale": "en", "exports": exports}],
                       "catalogs": [{"path": f"p/{locale}.ftl", "package": "p", "layer": "app", "precedence": 0,
                                     "locale": locale, "source": source} for locale in ("en", "de")]})


def flat(n):
    return request("".join(f"m{i} = text {i}\n" for i in range(n)), [f"m{i}" for i in range(n)])


def chains(n, links):
    """n messages in chains of `links` references each."""
    lines = []
    for i in range(n):
        last = i % (links + 1) == links or i == n - 1
        lines.append(f"m{i} = end\n" if last else f"m{i} = {{ m{i + 1} }}\n")
    return request("".join(lines), [f"m{i}" for i in range(n)])


def term_chain(n):
    source = "m0 = { -t0 }\n" + "".join(f"-t{i} = {{ -t{i + 1} }}\n" for i in range(n - 1)) + f"-t{n - 1} = end\n"
    return request(source, ["m0"])


def fan(n):
    source = "hub = end\n" + "".join(f"m{i} = {{ hub }}\n" for i in range(n - 1))
    return request(source, ["hub"] + [f"m{i}" for i in range(n - 1)])


def compile_(text):
    def call():
        try:
            _native.i18n.CatalogCompiler().compile(text)
        except _native.i18n.I18nCompileError as e:
            assert e.code == "I18N_EXPANSION_LIMIT", e.code
    return call


def run():
    from run import best_of

    rows = []
    for n in (2_000, 8_000):
        base = best_of(compile_(flat(n)), repeat=3)
        for name, text in ((f"one chain of {n} links (refused)", chains(n, n)),
                           (f"{n} messages in chains of 100 links", chains(n, 100)),
                           (f"a chain of {n} terms (refused)", term_chain(n)),
                           (f"a fan of {n} references", fan(n))):
            rows.append((f"compile: {name}", best_of(compile_(text), repeat=3), "flat catalog", base,
                         len(text.encode())))
    return rows
