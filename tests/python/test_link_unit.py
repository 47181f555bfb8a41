"""CatalogCompiler.compile_link_unit: the unit document a package hands to others."""

import hashlib
import json

import pytest

from zelto_core import _native

i18n = _native.i18n
I18nCompileError = i18n.I18nCompileError

EN = "# Greets\nhello = Hello { $name }!\n    .title = { -brand }\n-brand = Zelto\n"
DE = "hello = Hallo \u00e9\u20ac\U0001F600 { $name }\r\n"


def request(catalogs=None, packages=None):
    return json.dumps({
        "schema_version": 1,
        "active_locales": ["de", "en"],
        "packages": packages or [{"name": "shop", "source_locale": "en", "exports": ["hello"]}],
        "catalogs": catalogs or [
            {"path": "shop/en.ftl", "package": "shop", "layer": "app", "precedence": 0, "locale": "en", "source": EN},
            {"path": "shop/de.ftl", "package": "shop", "layer": "app", "precedence": 0, "locale": "de", "source": DE,
             "missing_param_type": "ignore"},
        ],
    })


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def test_unit_document_and_revision():
    text = i18n.CatalogCompiler().compile_link_unit(request())
    doc = json.loads(text)
    assert compact(doc) == text
    assert list(doc) == ["schema_version", "compiler_version", "revision", "packages", "catalogs"]
    assert doc["schema_version"] == 1 and doc["compiler_version"] == "0.1.0"
    assert doc["packages"] == [{"name": "shop", "source_locale": "en", "exports": ["hello"]}]
    expected_revision = hashlib.sha256(compact(["0.1.0", doc["packages"], doc["catalogs"]]).encode()).hexdigest()
    assert doc["revision"] == expected_revision
    # Catalog-key order: package, then locale.
    assert [c["path"] for c in doc["catalogs"]] == ["shop/de.ftl", "shop/en.ftl"]
    de, en = doc["catalogs"]
    assert [de["missing_param_type"], en["missing_param_type"]] == ["ignore", "warning"]
    for c, source in ((de, DE), (en, EN)):
        digest = hashlib.sha256(source.encode()).hexdigest()
        assert c["source_digest"] == c["parsed"]["digest"] == digest
        assert len(c["diagnostic_layout"].encode()) == len(source.encode())
    assert de["diagnostic_layout"] == " " * 14 + "\u00e9\u20ac\U00010000" + " " * 10 + "\r\n"
    assert list(en["parsed"]["messages"]) == ["hello"] and list(en["parsed"]["terms"]) == ["brand"]
    hello = en["parsed"]["messages"]["hello"]
    assert hello["id"] == {"name": ["hello", 9, 14]}
    assert hello["comment"] == {"content": [["Greets", 2, 8]]}
    assert hello["value"]["elements"][1] == {
        "type": "Placeable", "expression": {"type": "VariableReference", "id": {"name": ["name", 26, 30]}}}


def test_unit_leaves_the_cache_for_later_compiles():
    compiler = i18n.CatalogCompiler()
    first = compiler.compile_link_unit(request())
    assert compiler.compile_link_unit(request()) == first
    stats = json.loads(compiler.compile(request()).artifact_json())["stats"]
    assert stats["reused_catalogs"] == 2


def catalog(path, source, locale="en"):
    return {"path": path, "package": "shop", "layer": "app", "precedence": 0, "locale": locale, "source": source}


@pytest.mark.parametrize("catalogs, code, message", [
    # Nested selects store deeper than a unit can be read back.
    ([catalog("deep.ftl", "# @param {int} $x - X\nhello = " + "{ $x ->\n *[other] " * 25 + "v" + "\n}" * 25 + "\n")],
     "I18N_LINK_UNIT_JSON", 'catalog "deep.ftl" nests deeper than a link unit can store'),
    # Two catalogs under one key share one cache entry: the first source would be lost.
    ([catalog("same.ftl", "hello = A\n"), catalog("same.ftl", "other = B\n")],
     "I18N_LINK_UNIT_CACHE", "checked catalog same.ftl was not retained"),
])
def test_units_that_cannot_be_built(catalogs, code, message):
    with pytest.raises(I18nCompileError) as info:
        i18n.CatalogCompiler().compile_link_unit(request(catalogs))
    assert (info.value.code, info.value.args[0]) == (code, message)


def test_driver_failure_passes_through():
    with pytest.raises(I18nCompileError) as info:
        i18n.CatalogCompiler().compile_link_unit(request([catalog("bad.ftl", "hello = {\n")]))
    assert info.value.code == "I18N_FTL_SYNTAX"


def with_units(*units, layer="app", precedence=0):
    req = json.loads(request())
    req["packages"], req["catalogs"] = [], []
    req["link_units"] = [{"artifact_json": u, "layer": layer, "precedence": precedence} for u in units]
    return json.dumps(req)


def restamped(doc):
    """The unit with its revision recomputed over its (changed) contents."""
    doc["revision"] = hashlib.sha256(compact(["0.1.0", doc["packages"], doc["catalogs"]]).encode()).hexdigest()
    return compact(doc)


def test_compile_through_the_unit_gives_the_same_outputs():
    compiler = i18n.CatalogCompiler()
    unit = compiler.compile_link_unit(request())
    direct = json.loads(compiler.compile(request()).artifact_json())
    # Reformatting does not change the contents that the revision covers.
    pretty = json.dumps(json.loads(unit), indent=2, ensure_ascii=True)
    linked = json.loads(i18n.CatalogCompiler().compile(with_units(pretty)).artifact_json())
    for key in direct:
        if key != "stats":
            assert linked[key] == direct[key], key
    assert linked["stats"]["parsed_catalogs"] == linked["stats"]["reused_catalogs"] == 0


def test_layer_and_precedence_come_from_the_request():
    unit = i18n.CatalogCompiler().compile_link_unit(request())
    linked = json.loads(i18n.CatalogCompiler().compile(with_units(unit, layer="vendor", precedence=3)).artifact_json())
    assert "vendor" in json.dumps(linked["manifest"])


def edit(path, value):
    def change(doc):
        target = doc
        for key in path[:-1]:
            target = target[key]
        target[path[-1]] = value(target[path[-1]]) if callable(value) else value
        return doc
    return change


HELLO = ["catalogs", 1, "parsed", "messages", "hello"]
TEXT = HELLO + ["value", "elements", 0, "value"]
BIDI = "\u200f"


@pytest.mark.parametrize("change, restamp, code, message", [
    (lambda d: compact(d) + " x", False, "I18N_LINK_UNIT_JSON", "invalid compiled link unit: trailing characters"),
    (lambda d: compact({k: v for k, v in d.items() if k != "packages"} | {"schema_version": 2}), False,
     "I18N_LINK_UNIT_JSON", "invalid compiled link unit: missing field `packages`"),
    (edit(["schema_version"], 2), False, "I18N_LINK_UNIT_SCHEMA", "expected link-unit schema 1, got 2"),
    (edit(["compiler_version"], "0.2.0"), False, "I18N_LINK_UNIT_COMPILER",
     "link unit uses compiler 0.2.0, expected 0.1.0"),
    (edit(["revision"], str.upper), False, "I18N_LINK_UNIT_REVISION",
     "link-unit semantic revision does not match its contents"),
    (edit(["catalogs", 0, "diagnostic_layout"], lambda s: "x" + s[1:]), False, "I18N_LINK_UNIT_REVISION",
     "link-unit semantic revision does not match its contents"),
    (edit(["catalogs", 1, "source_digest"], "0" * 64), True, "I18N_LINK_UNIT_SOURCE_DIGEST",
     "link catalog shop/en.ftl has inconsistent source digests"),
    (edit(["catalogs", 1, "parsed", "messages"], lambda m: {"greet": m["hello"]}), True, "I18N_LINK_UNIT_MESSAGE_ID",
     "link catalog shop/en.ftl has inconsistent message metadata"),
    (edit(["catalogs", 1, "parsed", "terms"], lambda m: {"mark": m["brand"]}), True, "I18N_LINK_UNIT_TERM_ID",
     "link catalog shop/en.ftl has inconsistent term metadata"),
    (edit(TEXT, lambda s: [s[0] + BIDI, s[1], s[2] + 3]), True, "I18N_BIDI_CONTROL_CATALOG",
     "compiled Fluent text contains a prohibited bidi-control character"),
    # Leaves that lowering would copy into the catalog's text.
    (edit(TEXT, lambda s: [s[0] + "{", s[1], s[2] + 1]), True, "I18N_LINK_UNIT_JSON",
     "invalid compiled link unit: catalog shop/en.ftl: a text element holds a brace"),
    (edit(HELLO + ["value", "elements", 1, "expression"],
          {"type": "StringLiteral", "value": ['x" } evil = { "', 30, 45]}), True, "I18N_LINK_UNIT_JSON",
     "invalid compiled link unit: catalog shop/en.ftl: a string literal is not quoted text"),
    (edit(HELLO + ["value", "elements", 1, "expression"], {"type": "NumberLiteral", "value": ["1e5", 30, 33]}), True,
     "I18N_LINK_UNIT_JSON", "invalid compiled link unit: catalog shop/en.ftl: a number literal is not a number"),
    (edit(HELLO + ["value", "elements", 1, "expression", "id", "name"], ["na me", 26, 31]), True,
     "I18N_LINK_UNIT_JSON", 'invalid compiled link unit: catalog shop/en.ftl: "na me" is not an identifier'),
    (edit(["catalogs", 1, "parsed", "messages", "hello", "attributes", 0, "value", "elements", 0, "expression"],
          {"selector": {"type": "NumberLiteral", "value": ["1", 47, 48]}, "variants": []}), True,
     "I18N_LINK_UNIT_JSON", "invalid compiled link unit: catalog shop/en.ftl: "
     "a select expression does not have exactly one default variant"),
    # Lowering places every expression in the layout for its source maps.
    (edit(HELLO + ["value", "elements", 1, "expression", "id", "name"], ["name", 5000, 5004]), True,
     "I18N_LINK_UNIT_JSON", "invalid compiled link unit: catalog shop/en.ftl: "
     "an expression has no extent in its source: invalid operation range 4999..5004"),
])
def test_refused_units(change, restamp, code, message):
    doc = json.loads(i18n.CatalogCompiler().compile_link_unit(request()))
    changed = change(doc)
    text = changed if isinstance(changed, str) else (restamped(changed) if restamp else compact(changed))
    with pytest.raises(I18nCompileError) as info:
        i18n.CatalogCompiler().compile(with_units(text))
    assert (info.value.code, info.value.args[0].split(" at line")[0]) == (code, message)


def test_bidi_failure_is_placed_in_the_authored_source():
    doc = json.loads(i18n.CatalogCompiler().compile_link_unit(request()))
    title = ["catalogs", 1, "parsed", "terms", "brand", "value", "elements", 0, "value"]
    text = restamped(edit(title, lambda s: [BIDI, s[1], s[1] + 3])(doc))
    with pytest.raises(I18nCompileError) as info:
        i18n.CatalogCompiler().compile(with_units(text))
    diag = json.loads(info.value.diagnostic_json)
    assert (diag["message_id"], diag["path"], diag["line"], diag["column"]) == ("-brand", "shop/en.ftl", 4, 10)


def test_literal_in_a_variant_is_reported_before_text_after_the_select():
    # Each variant is checked whole (its texts, then its literals) where it
    # stands, so its literal comes before the trailing text.
    source = "# @param {int} $n - N\nsel = { $n ->\n       *[other] { \"abcdef\" }\n    } tail\n"
    packages = [{"name": "shop", "source_locale": "en", "exports": ["sel"]}]
    doc = json.loads(i18n.CatalogCompiler().compile_link_unit(request([catalog("sel.ftl", source)], packages)))
    sel = doc["catalogs"][0]["parsed"]["messages"]["sel"]["value"]["elements"]
    literal = sel[0]["expression"]["variants"][0]["value"]["elements"][0]["expression"]["value"]
    literal[0] = "\\u200F"  # as long as "abcdef"
    tail = sel[1]["value"]
    tail[0], tail[2] = tail[0] + BIDI, tail[2] + 3
    with pytest.raises(I18nCompileError) as info:
        i18n.CatalogCompiler().compile(with_units(restamped(doc)))
    diag = json.loads(info.value.diagnostic_json)
    assert diag["message"] == "decoded Fluent string contains a prohibited bidi-control character"
    assert (diag["message_id"], diag["line"], diag["column"]) == ("sel", 3, source.split("\n")[2].index('"') + 1)


RICH = (
    "# Note\n-brand = Zelto\n    .gender = n\n"
    "# @param {int} $n - N\n"
    "hello = Hi { $name } { -brand } { other.attr } { { \"lit\" } } { 1.5 }\n"
    "    .title = { $n ->\n        [few] N { $name }\n        [1] one\n       *[other] many\n    }\n"
    "other =\n    .attr = A\n"
)


def arrayed(node, keep_undeclared_type):
    """Every record of the tree in its array form: its members in written order. Variants, call arguments and
    named arguments do not declare their "type"; it leads their array or is left out."""
    if isinstance(node, list):
        return [arrayed(x, keep_undeclared_type) for x in node]
    if not isinstance(node, dict):
        return node
    if node.get("type") in ("Variant", "CallArguments", "NamedArgument") and not keep_undeclared_type:
        node = {k: v for k, v in node.items() if k != "type"}
    return [arrayed(v, keep_undeclared_type) for v in node.values()]


@pytest.mark.parametrize("keep_undeclared_type", [True, False])
def test_tree_records_in_array_form(keep_undeclared_type):
    source = request([catalog("rich.ftl", RICH)],
                     [{"name": "shop", "source_locale": "en", "exports": ["hello", "other"]}])
    compiler = i18n.CatalogCompiler()
    doc = json.loads(compiler.compile_link_unit(source))
    direct = json.loads(compiler.compile(source).artifact_json())
    parsed = doc["catalogs"][0]["parsed"]
    parsed["messages"] = {k: arrayed(v, keep_undeclared_type) for k, v in parsed["messages"].items()}
    parsed["terms"] = {k: arrayed(v, keep_undeclared_type) for k, v in parsed["terms"].items()}
    doc["catalogs"][0]["parsed"] = [parsed["digest"], parsed["messages"], parsed["terms"]]
    # The revision covers contents, not forms: the unit keeps the revision it was written with.
    linked = json.loads(i18n.CatalogCompiler().compile(with_units(compact(doc))).artifact_json())
    for key in direct:
        if key != "stats":
            assert linked[key] == direct[key], key


def test_calls_compile_through_the_unit():
    # The layout holds no parentheses: a call's extent comes from its tree.
    from catalog_project import one_message_request
    req = json.loads(one_message_request({"number": {"n": {}}}))
    req["catalogs"][0]["source"] = '# @param {int} $n - N\nhello = You have { NUMBER($n, profile: "n") } items\n'
    req["packages"][0]["exports"] = ["hello"]
    compiler = i18n.CatalogCompiler()
    direct = json.loads(compiler.compile(json.dumps(req)).artifact_json())
    unit = compiler.compile_link_unit(json.dumps(req))
    req["packages"], req["catalogs"] = [], []
    req["link_units"] = [{"artifact_json": unit, "layer": "app", "precedence": 0}]
    linked = json.loads(i18n.CatalogCompiler().compile(json.dumps(req)).artifact_json())
    assert linked["source_maps"] and linked["source_maps"] == direct["source_maps"]
    assert linked["artifacts"] == direct["artifacts"]
