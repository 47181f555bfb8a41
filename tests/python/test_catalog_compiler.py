"""CatalogCompiler.analyze_source and the I18nCompileError that catalog failures raise."""

import json

import pytest

from zelto_core import _native

i18n = _native.i18n
I18nCompileError = i18n.I18nCompileError


def analyze(source, path="app/en.ftl"):
    return i18n.CatalogCompiler().analyze_source(path, source)


def test_definitions_sorted_by_position_and_references():
    text = analyze("b = B { a }\n    .title = T { -t }\na = A\n-t = T\n")
    assert text.startswith('{"schema_version":1,"definitions":')
    doc = json.loads(text)
    assert [(d["kind"], d["token"]) for d in doc["definitions"]] == [
        ("message", "b"), ("attribute", "b.title"), ("message", "a"), ("term", "-t")]
    assert doc["references"] == [{"kind": "message", "token": "a", "start": 8, "end": 9},
                                 {"kind": "term", "token": "-t", "start": 30, "end": 31}]
    assert analyze("") == '{"schema_version":1,"definitions":[],"references":[]}'


def test_failure_carries_code_message_and_diagnostic_json():
    path = 'dir/"odd\\name\n.ftl'
    with pytest.raises(I18nCompileError) as info:
        analyze("a = A\na = B\n", path)
    e = info.value
    assert isinstance(e, ValueError)
    assert e.code == "I18N_DUPLICATE_MESSAGE"
    assert e.args == ('message "a" is defined twice',)
    # Compact, in the fixed key order, with the writer's escapes.
    assert e.diagnostic_json == (
        '{"code":"I18N_DUPLICATE_MESSAGE","message":"message \\"a\\" is defined twice",'
        '"path":"dir/\\"odd\\\\name\\n.ftl","start":6,"end":7,"line":2,"column":1,"message_id":"a",'
        '"related":[{"message":"previous definition is here","path":"dir/\\"odd\\\\name\\n.ftl",'
        '"start":0,"end":1,"line":1,"column":1}]}')
    assert json.loads(e.diagnostic_json)["message"] == str(e)


@pytest.mark.parametrize(
    "source, code, absent",
    [
        ("a = left \u2068 right\n", "I18N_BIDI_CONTROL_CATALOG", ["message_id"]),
        ("a = {\n", "I18N_FTL_SYNTAX", ["message_id"]),
        ("# @param {int} $n - Count\na = A\n", "I18N_PARAM_UNUSED", []),
    ],
)
def test_absent_fields_are_null(source, code, absent):
    with pytest.raises(I18nCompileError) as info:
        analyze(source)
    doc = json.loads(info.value.diagnostic_json)
    assert info.value.code == doc["code"] == code
    assert list(doc) == ["code", "message", "path", "start", "end", "line", "column", "message_id", "related"]
    assert doc["path"] == "app/en.ftl"
    for key in absent:
        assert doc[key] is None
    assert doc["related"] == []


def test_arguments_reach_the_analysis_as_utf8():
    text = analyze("a = Grüße { b }\n")  # offsets count bytes
    assert json.loads(text)["references"] == [{"kind": "message", "token": "b", "start": 14, "end": 15}]
    with pytest.raises(UnicodeEncodeError):
        analyze("a = A\n", "\udc80")


def request(catalogs, locales=("en",), **extra):
    doc = {"schema_version": 1, "active_locales": list(locales),
           "packages": [{"name": "app", "source_locale": "en"}],
           "catalogs": [{"path": path, "package": "app", "layer": "base", "precedence": 0, "locale": locale,
                         "source": source} for path, locale, source in catalogs]}
    doc.update(extra)
    return json.dumps(doc)


PROJECT = [("app/en.ftl", "en", "# @param {str} $name - who\nhello = Hello { $name }\n    .title = Hi\n"),
           ("app/de.ftl", "de", "hello = Hallo { $name }\n    .title = Tag\n")]


def test_compile_formats_and_writes_the_result_document():
    compiled = i18n.CatalogCompiler().compile(request(PROJECT, ("de", "en")))
    args = '{"name":{"type":"str","value":"Ada"}}'
    # Placeables come back wrapped in isolation marks.
    assert compiled.format("de", "hello", args).replace("\u2068", "").replace("\u2069", "") == "Hallo Ada"
    assert compiled.format("en", "hello", attribute="title") == "Hi"
    text = compiled.artifact_json()
    doc = json.loads(text)
    assert list(doc) == ["schema_version", "compiler_version", "revision", "artifacts", "manifest", "source_maps",
                         "stats", "formats", "formats_revision", "diagnostics"]
    assert list(doc["artifacts"]) == ["de", "en"]
    assert doc["stats"] == {"parsed_catalogs": 2, "reused_catalogs": 0, "invalidated_catalogs": 0,
                            "evicted_catalogs": 0, "linked_outputs": 4}
    assert doc["manifest"]["de"]["hello.title"]["definition_line"] == 3


def test_cache_reuse_shows_in_stats_not_in_revision():
    compiler = i18n.CatalogCompiler()
    first = json.loads(compiler.compile(request(PROJECT)).artifact_json())
    second = json.loads(compiler.compile(request(PROJECT)).artifact_json())
    assert second["stats"]["reused_catalogs"] == 2 and second["stats"]["parsed_catalogs"] == 0
    assert first["revision"] == second["revision"]
    compiler.clear()
    third = json.loads(compiler.compile(request(PROJECT)).artifact_json())
    assert third["stats"]["parsed_catalogs"] == 2


@pytest.mark.parametrize(
    "text, code, message",
    [
        ("{}", "I18N_REQUEST_JSON", "invalid compile request: missing field `schema_version` at line 1 column 2"),
        (request(PROJECT, schema_version=2), "I18N_SCHEMA_VERSION", "expected schema_version 1, got 2"),
        (request(PROJECT, ("en", "en")), "I18N_ACTIVE_LOCALE_DUPLICATE", "active locale en is declared more than once"),
    ],
)
def test_compile_failures(text, code, message):
    with pytest.raises(I18nCompileError) as info:
        i18n.CatalogCompiler().compile(text)
    assert info.value.code == code
    assert str(info.value) == message
