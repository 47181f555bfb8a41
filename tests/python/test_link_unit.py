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
