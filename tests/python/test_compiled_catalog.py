"""CatalogCompiler.compile and the CompiledCatalog it makes: documents, resolution and argument rules."""

import json

import pytest

from zelto_core import _native

from catalog_project import errors_of_threads

i18n = _native.i18n
I18nCompileError = i18n.I18nCompileError

EN = """\
# @param {str} $name - Who is greeted
hello = Hello { $name }!
    .title = Greeting
# @param {Slot} $link - The link
# @param {Slot} $more - More
link = Click { $link } or { $more }.
plain = Just text
"""
DE = """\
hello = Hallo { $name }!
    .title = Gruß
"""


def request(en=EN, de=DE, **extra):
    doc = {
        "schema_version": 1,
        "active_locales": ["de", "en"],
        "packages": [{"name": "shop", "source_locale": "en", "exports": ["hello", "link", "plain"]}],
        "catalogs": [
            {"path": "shop/en.ftl", "package": "shop", "layer": "app", "precedence": 0, "locale": "en", "source": en},
            {"path": "shop/de.ftl", "package": "shop", "layer": "app", "precedence": 0, "locale": "de", "source": de},
        ],
    }
    doc.update(extra)
    return json.dumps(doc)


def strip_isolation(text):
    return text.replace("\u2068", "").replace("\u2069", "")


NAME = json.dumps({"name": {"type": "str", "value": "Ann"}})


@pytest.fixture(scope="module")
def catalog():
    return i18n.CatalogCompiler().compile(request())


def test_compile_documents(catalog):
    text = catalog.artifact_json()
    assert text.startswith('{"schema_version":1,"compiler_version":"0.1.0","revision":"')
    assert text == catalog.artifact_json()
    doc = json.loads(text)
    assert catalog.revision == doc["revision"] and len(catalog.revision) == 64
    assert catalog.formats_revision == doc["formats_revision"]
    assert catalog.schema_version == 1
    assert type(catalog) is i18n.CompiledCatalog


def test_format_and_resolve(catalog):
    assert strip_isolation(catalog.format("en", "hello", NAME)) == "Hello Ann!"
    assert strip_isolation(catalog.format("de", "hello", args_json=NAME)) == "Hallo Ann!"
    assert catalog.format("en", "hello", attribute="title") == "Greeting"
    assert catalog.format("en", "plain") == catalog.format("en", "plain", "{}", None) == "Just text"
    doc = catalog.resolve_json("de", "plain")
    assert list(json.loads(doc)) == ["text", "requested_locale", "selected_locale", "owner", "owner_source_locale",
                                     "selected_layer", "selected_path", "used_fallback"]
    assert " " not in doc.replace("Just text", "")


def test_number_literals_lose_leading_zeros():
    # Leading zeros of the integer part are no digits of the value.
    en = EN + "zeros = { 01000 } { 007.50 } { 0.5 } { -00 }\n"
    packages = [{"name": "shop", "source_locale": "en", "exports": ["hello", "link", "plain", "zeros"]}]
    catalog = i18n.CatalogCompiler().compile(request(en=en, packages=packages))
    assert strip_isolation(catalog.format("en", "zeros")) == "1,000 7.50 0.5 -0"


def nested_placeables(depth):
    return "# @param {str} $x - X\nm = " + "{ " * depth + "$x" + " }" * depth + "\n"


def nested_selects(depth):
    return "# @param {int} $n - N\nm = " + "{ $n ->\n *[other] " * depth + "v" + "\n}" * depth + "\n"


def nested_literals(depth):
    return "m = " + "{ " * depth + '"v"' + " }" * depth + "\n"


@pytest.mark.parametrize("source, args", [
    (nested_placeables, {"x": {"type": "str", "value": "v"}}),
    (nested_selects, {"n": {"type": "int", "value": "1"}}),
    (nested_literals, {}),
])
def test_nesting_compiles_or_is_refused_where_written(source, args):
    # Lowering may add a level (`$x` is written `ZELTO_TEXT($x)`): what the
    # authored parse accepts, the compiled text holds.
    packages = [{"name": "shop", "source_locale": "en", "exports": ["m"]}]
    deepest = i18n.CatalogCompiler().compile(request(en=source(63), de="", packages=packages))
    assert strip_isolation(deepest.format("en", "m", json.dumps(args))) == "v"
    with pytest.raises(I18nCompileError) as info:
        i18n.CatalogCompiler().compile(request(en=source(64), de="", packages=packages))
    diag = json.loads(info.value.diagnostic_json)
    assert (diag["code"], diag["message"], diag["path"]) == (
        "I18N_FTL_SYNTAX", "placeables are nested too deeply", "shop/en.ftl")
    with pytest.raises(I18nCompileError):
        i18n.CatalogCompiler().analyze_source("shop/en.ftl", source(64))


# The result str is built in one go: texts of each width, and one that widens late.
@pytest.mark.parametrize("name", ["Ann", "Zo\u00eb", "\u03a9\u03bc\u03ad\u03b3\u03b1", "\U0001d11e clef",
                                  "a" * 40 + "\U0001d11e", "\u00e9\x7f\u07ff\u0800\uffff\U00010000\U0010ffff"])
def test_format_texts_of_every_width(catalog, name):
    want = f"Hello \u2068\u2068{name}\u2069\u2069!"
    for ascii_only in (True, False):  # escaped, or the UTF-8 read in place
        args = json.dumps({"name": {"type": "str", "value": name}}, ensure_ascii=ascii_only)
        assert catalog.format("en", "hello", args) == want
        assert json.loads(catalog.resolve_json("en", "hello", args))["text"] == want


def chain(links, name=lambda i: f"m{i}", line=lambda a, b: f"{a} = {{ {b} }}\n"):
    """Messages each referencing the next, the last plain text."""
    source = "".join(line(name(i), name(i + 1)) for i in range(links)) + f"{name(links)} = end\n"
    return source, [name(i) for i in range(links + 1)]


@pytest.mark.parametrize("source_exports, head, limit", [
    # a format call expands at most 100 placeables: one per link here
    (chain(100), None, None),
    (chain(101), "m0", "it expands more than 100 placeables"),
    # the message that starts the chain is named, wherever it sorts
    (chain(101, name=lambda i: f"k{200 - i}"), "k200", "it expands more than 100 placeables"),
    # through private terms
    (("m = { -t0 }\n" + "".join(f"-t{i} = {{ -t{i + 1} }}\n" for i in range(100)) + "-t100 = end\n", ["m"]),
     "m", "it expands more than 100 placeables"),
    # and at most 128 levels deep: three a link here
    (chain(42, line=lambda a, b: f"{a} = {{ {{ {{ {b} }} }} }}\n"), None, None),
    (chain(43, line=lambda a, b: f"{a} = {{ {{ {{ {b} }} }} }}\n"), "m0", "its references nest deeper than 128 levels"),
    # a select may take a cheap variant: formattable
    (chain(150, line=lambda a, b: f"# @param {{int}} $n - N\n{a} = {{ $n ->\n  [one] {{ {b} }}\n *[other] x\n}}\n"),
     None, None),
])
def test_chains_the_runtime_cannot_format_are_refused(source_exports, head, limit):
    source, exports = source_exports
    packages = [{"name": "shop", "source_locale": "en", "exports": exports}]
    compile = lambda: i18n.CatalogCompiler().compile(request(en=source, de="", packages=packages))
    if head is None:
        # what compiles formats: the limits are the runtime's own
        catalog = compile()
        selects = "$n" in source
        args = '{"n": {"type": "int", "value": "5"}}' if selects else "{}"
        assert strip_isolation(catalog.format("en", exports[0], args)) == ("x" if selects else "end")
        return
    with pytest.raises(I18nCompileError) as info:
        compile()
    diag = json.loads(info.value.diagnostic_json)
    assert (diag["code"], diag["message"]) == ("I18N_EXPANSION_LIMIT", f'message "{head}" can never be formatted: {limit}')
    line = next(n for n, text in enumerate(source.split("\n"), 1) if text.startswith(f"{head} ="))
    assert (diag["path"], diag["line"], diag["column"], diag["message_id"]) == ("shop/en.ftl", line, 1, head)


@pytest.mark.parametrize("en, de, exports, error", [
    # "a" walks b -> e in de first; "b" then passes over what is lowered and
    # still reports e, whose $x its own contract lacks
    ("# @param {str} $x - X\na = { b } { $x }\nb = B\n# @param {str} $x - X\ne = { $x }\n",
     "a = { b } { $x }\nb = { e }\ne = { $x }\n", ["a", "b", "e"],
     ("I18N_TRANSLATION_REFERENCE_ARGUMENT_ADDED", 'translation graph for "b" introduces $x through public reference "e"',
      3, "e")),
    # the slot rules of "b" after "a" lowered it
    ("# @param {Slot} $s - S\na = { $s } { b }\n# @param {Slot} $s - S\nb = { $s }\n", "a = { $s } { b }\nb = x\n",
     ["a", "b"], ("I18N_REQUIRED_SLOT_MISSING", 'translation of "b" omits required Slot $s on a reachable path', 2, "b")),
])
def test_outputs_reached_before_are_checked_as_before(en, de, exports, error):
    # Each locale walks and lowers a referenced output once; what later
    # outputs reach through it is checked all the same.
    packages = [{"name": "shop", "source_locale": "en", "exports": exports}]
    with pytest.raises(I18nCompileError) as info:
        i18n.CatalogCompiler().compile(request(en=en, de=de, packages=packages))
    diag = json.loads(info.value.diagnostic_json)
    assert (diag["code"], diag["message"], diag["line"], diag["message_id"]) == error
    assert diag["path"] == "shop/de.ftl"


def test_rich_resolution(catalog):
    first = catalog.resolve_rich_json("en", "link", "{}", '["more", "link", "more"]')
    assert first == catalog.resolve_rich_json("en", "link", "{}", '["link","more"]')
    assert "__ZELTO_SLOT_" not in first
    segments = json.loads(first)["segments"]
    assert [s.get("name") for s in segments if s["type"] == "slot"] == ["link", "more"]
    for slots, code in [('["link"]', "I18N_SLOT_SET"), ("{}", "I18N_SLOT_NAMES_JSON"), ("[1]", "I18N_SLOT_NAMES_JSON")]:
        with pytest.raises(I18nCompileError) as info:
            catalog.resolve_rich_json("en", "link", "{}", slots)
        assert info.value.code == code
    collide = json.dumps({"link": {"type": "str", "value": "x"}})
    with pytest.raises(I18nCompileError) as info:
        catalog.resolve_rich_json("en", "link", collide, '["link","more"]')
    assert info.value.code == "I18N_SLOT_ARGUMENT_COLLISION"


@pytest.mark.parametrize("method", ["format", "resolve_json"])
def test_missing_outputs(catalog, method):
    for locale, message_id in [("en", "nope"), ("fr", "hello")]:
        with pytest.raises(I18nCompileError) as info:
            getattr(catalog, method)(locale, message_id, NAME)
        assert info.value.code == "I18N_OUTPUT_MISSING"


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda c: c.format("en", "hello", None), TypeError,
         "argument 'args_json': 'NoneType' object cannot be cast as 'str'"),
        (lambda c: c.format("en"), TypeError,
         "CompiledCatalog.format() missing 1 required positional argument: 'message_id'"),
        (lambda c: c.format("en", "a", "{}", None, 5), TypeError,
         "CompiledCatalog.format() takes from 2 to 4 positional arguments but 5 were given"),
        (lambda c: c.format_date("en", "p", 2024, 256, 1), OverflowError,
         "out of range integral type conversion attempted"),
        (lambda c: c.format_date("en", "p", 2024, -1, 1), OverflowError,
         "out of range integral type conversion attempted"),
        (lambda c: c.format_date("en", "p", 2**31, 1, 1), OverflowError,
         "out of range integral type conversion attempted"),
        (lambda c: c.format_time("en", "p", 1, 2, 3, 2**32), OverflowError,
         "out of range integral type conversion attempted"),
        (lambda c: c.format_date("en", "p", 1.5, 1, 1), TypeError,
         "argument 'year': 'float' object cannot be interpreted as an integer"),
        (lambda c: c.format_list("en", "p", "ab"), TypeError, "argument 'values': "),
        (lambda c: c.format_list("en", "p", ["a", 1]), TypeError, "argument 'values': "),
        (lambda c: c.parse_time_segments_json("en", "p", "1", "2", None), TypeError,
         "CompiledCatalog.parse_time_segments_json() missing 1 required positional argument: 'day_period'"),
    ],
)
def test_argument_rules(catalog, call, error, text):
    with pytest.raises(error) as info:
        call(catalog)
    assert str(info.value).startswith(text)


def test_integer_beyond_64_bits_is_the_interpreters_overflow(catalog):
    with pytest.raises(OverflowError) as info:
        catalog.format_date("en", "p", 2**64, 1, 1)
    assert str(info.value) != "out of range integral type conversion attempted"


def test_request_failures():
    compiler = i18n.CatalogCompiler()
    for bad in ["not json", "{}", request(extra_key=1)]:
        with pytest.raises(I18nCompileError) as info:
            compiler.compile(bad)
        assert info.value.code == "I18N_REQUEST_JSON"
        assert info.value.args[0].startswith("invalid compile request: ")
    nested = request(link_units=[{"artifact_json": "{}", "layer": "x", "precedence": 0}])
    with pytest.raises(I18nCompileError) as info:
        compiler.compile_link_unit(nested)
    assert info.value.code == "I18N_LINK_UNIT_NESTED"


def test_repeated_compiles_reuse_the_cache():
    compiler = i18n.CatalogCompiler()
    a, b = compiler.compile(request()), compiler.compile(request())
    assert a.revision == b.revision
    stats = [json.loads(c.artifact_json())["stats"] for c in (a, b)]
    assert stats[0]["parsed_catalogs"] == 2 and stats[1]["reused_catalogs"] == 2
    assert compiler.clear() is None
    assert json.loads(compiler.compile(request()).artifact_json())["stats"]["parsed_catalogs"] == 2


def without_stats(text):
    """The document's text with its stats value cut out, and the stats."""
    stats = json.loads(text)["stats"]
    written = json.dumps(stats, separators=(",", ":"))
    assert text.count('"stats":' + written) == 1
    return text.replace('"stats":' + written, '"stats":'), stats


def test_warm_compiles_write_the_cold_documents():
    # The same request again reuses the last result; an edit compiles anew.
    edited = request(en=EN.replace("Just text", "Just other text"))
    cold = {r: without_stats(i18n.CatalogCompiler().compile(r).artifact_json())[0] for r in (request(), edited)}
    compiler = i18n.CatalogCompiler()
    counts = []
    for r in (request(), request(), edited, edited, request(), "clear", request()):
        if r == "clear":
            compiler.clear()
            continue
        c = compiler.compile(r)
        text, stats = without_stats(c.artifact_json())
        assert text == cold[r]
        assert c.revision == json.loads(c.artifact_json())["revision"]
        assert strip_isolation(c.format("en", "hello", NAME)) == "Hello Ann!"
        counts.append((stats["parsed_catalogs"], stats["reused_catalogs"], stats["invalidated_catalogs"],
                       stats["evicted_catalogs"], stats["linked_outputs"]))
    assert counts == [(2, 0, 0, 0, 8), (0, 2, 0, 0, 8), (1, 1, 1, 0, 8), (0, 2, 0, 0, 8), (1, 1, 1, 0, 8),
                      (2, 0, 0, 0, 8)]


def test_threads_compile_and_format_on_shared_objects(catalog):
    # Requests alternate, so reused and fresh results of one compiler meet.
    compiler = i18n.CatalogCompiler()
    edited = request(en=EN.replace("Just text", "Just other text"))
    revisions = {r: i18n.CatalogCompiler().compile(r).revision for r in (request(), edited)}
    hello = catalog.format("en", "hello", NAME)
    results = []

    def work():
        for k in range(20):
            r = edited if k % 3 == 0 else request()
            c = compiler.compile(r)
            results.append((c.revision == revisions[r], catalog.format("en", "hello", NAME) == hello,
                            c.format("en", "hello", NAME) == hello))

    assert not errors_of_threads(work)
    assert results == [(True, True, True)] * 160


def project(edits=None):
    """Three packages' worth of catalogs in en, de and de-CH (falling back to
    de), with terms, attributes, selects and references within each part; a
    part's catalogs reference each other only. `edits` maps a path to its text."""
    parts = {
        "a": ("# @param {int} $n - Count\nitems = { $n ->\n    [one] one\n   *[other] many\n}\n"
              "    .title = Items of { -brand }\nsee = See { items.title }\n-brand = Zelto\n"),
        "b": "# @param {str} $who - Who\ngreet = Hi { $who }\nbye = Bye { greet }\n",
        "c": "plain = Plain\nother = Other\n",
    }
    catalogs = {}
    for part, en in parts.items():
        catalogs[f"{part}/en.ftl"] = ("en", en)
        catalogs[f"{part}/de.ftl"] = ("de", en.replace("# @param {int} $n - Count\n", "")
                                      .replace("# @param {str} $who - Who\n", "").replace("Hi", "Hallo"))
    catalogs["b/de-CH.ftl"] = ("de-CH", "greet = Grüezi { $who }\n")
    for path, text in (edits or {}).items():
        catalogs[path] = (catalogs[path][0], text)
    return json.dumps({
        "schema_version": 1,
        "active_locales": ["de", "de-CH", "en"],
        "fallbacks": {"de-CH": ["de"]},
        "packages": [{"name": "app", "source_locale": "en"}],
        "catalogs": [{"path": path, "package": "app", "layer": "base", "precedence": 0, "locale": locale,
                      "source": text} for path, (locale, text) in catalogs.items()],
    })


def compile_outcome(compiler, text):
    try:
        c = compiler.compile(text)
    except I18nCompileError as e:
        return ("error", e.code, str(e), e.diagnostic_json)
    # Every output formatted: each reads the message its runtime bound, which
    # a warm runtime may take over from the compile before.
    args = {"who": '{"who":{"type":"str","value":"Ann"}}', "n": '{"n":{"type":"int","value":"1"}}'}
    texts = []
    for locale, outputs in sorted(json.loads(c.artifact_json())["manifest"].items()):
        for output, entry in sorted(outputs.items()):
            message, _, attribute = output.partition(".")
            arg = args[next(iter(entry["contract"]))] if entry["contract"] else "{}"
            texts.append(strip_isolation(c.format(locale, message, arg, attribute or None)))
    return ("ok", without_stats(c.artifact_json())[0], texts)


def test_warm_compiles_of_edited_projects_write_the_cold_documents():
    # Each step edits the project as it stands after the step before; every
    # warm result (document or failure) is that of a new compiler.
    b_en = "# @param {str} $who - Who\ngreet = Hi { $who }\nbye = Bye { greet }\n"
    steps = [
        {},
        {"b/en.ftl": b_en.replace("Hi", "Hello there")},                        # one part's text, positions move
        {"a/de.ftl": "items = { $n ->\n   *[other] viele\n}\n    .title = Dinge\nsee = { items.title }\n"},
        {"c/de.ftl": "plain = Schlicht { see }\nother = Anders\n"},               # joins two parts
        {"c/de.ftl": "plain = Schlicht { $extra }\nother = Anders\n"},            # an error
        {"c/de.ftl": "plain = Schlicht\nother = Anders\n"},                       # reverted
        {"c/en.ftl": "plain = Plain\nother = Other\nnew = New { plain }\n"},       # a new output
        {"b/de-CH.ftl": ""},                                                      # de-CH falls back to de
        {"a/en.ftl": "items = {\n"},                                              # a syntax error
        {},
    ]
    compiler = i18n.CatalogCompiler()
    edits = {}
    for k, step in enumerate(steps):
        if step == {} and k:
            edits = {}
        edits.update(step)
        text = project(edits)
        warm, cold = compile_outcome(compiler, text), compile_outcome(i18n.CatalogCompiler(), text)
        assert warm == cold, k
        assert warm[0] == ("error" if k in (4, 8) else "ok"), (k, warm[:3])
