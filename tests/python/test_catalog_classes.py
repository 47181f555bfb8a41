"""The three catalog classes of i18n: type flags, docstrings, signatures and argument handling."""


import pytest

from zelto_core import _native

from catalog_project import errors_of_threads

i18n = _native.i18n
TextCatalog, CatalogCompiler, CompiledCatalog = i18n.TextCatalog, i18n.CatalogCompiler, i18n.CompiledCatalog
CLASSES = [TextCatalog, CatalogCompiler, CompiledCatalog]


def test_registration_order_and_type_facts():
    assert i18n.__all__ == [
        "canonicalize_locale", "locale_direction", "TextCatalog", "CatalogCompiler", "CompiledCatalog",
        "I18nCompileError",
    ]
    for cls in CLASSES:
        assert (cls.__module__, cls.__qualname__) == ("builtins", cls.__name__)
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
    assert TextCatalog.__text_signature__ == "(locale, source, origin)"
    assert TextCatalog.__doc__ == "A checked expression-free source unit kept for compatibility."
    assert CatalogCompiler.__text_signature__ == "()"
    assert CatalogCompiler.__doc__ == "Stateful parser cache for one complete project catalog graph."
    assert CompiledCatalog.__text_signature__ is None
    assert CompiledCatalog.__doc__ == "Immutable checked project catalog and runtime."
    with pytest.raises(TypeError):
        CompiledCatalog()


def test_instances_have_no_dict_and_compare_by_identity():
    a, b = CatalogCompiler(), CatalogCompiler()
    catalog = TextCatalog("en", "", "o")
    for obj in (a, catalog):
        with pytest.raises(AttributeError):
            obj.extra = 1
        assert not hasattr(obj, "__dict__")
    with pytest.raises(AttributeError):
        catalog.origin = "x"
    assert a != b and a == a and hash(a) == hash(a)
    assert repr(a).startswith("<builtins.CatalogCompiler object at ")


@pytest.mark.parametrize(
    "member, doc",
    [
        (TextCatalog.format, "format($self, message_id, attribute=None)\n--\n\n"),
        (TextCatalog.entries, "entries($self)\n--\n\n"),
        (CatalogCompiler.analyze_source, "analyze_source($self, path, source)\n--\n\n"),
        (CatalogCompiler.clear, "clear($self)\n--\n\n"),
        (CompiledCatalog.format, 'format($self, locale, message_id, args_json="{}", attribute=None)\n--\n\n'),
        (CompiledCatalog.resolve_rich_json,
         "resolve_rich_json($self, locale, message_id, args_json, slot_names_json, attribute=None)\n--\n\n"),
        (CompiledCatalog.format_datetime,
         "format_datetime($self, locale, profile, year, month, day, hour, minute, second, nanosecond, time_zone, "
         "offset_seconds, epoch_seconds)\n--\n\n"),
        (CompiledCatalog.parse_time_segments_json,
         "parse_time_segments_json($self, locale, profile, hour, minute, second, day_period)\n--\n\n"),
        (CompiledCatalog.artifact_json, "artifact_json($self)\n--\n\n"),
    ],
)
def test_method_text_signatures(member, doc):
    sig = doc[len(member.__name__):doc.index("\n")]
    assert member.__text_signature__ == sig
    assert member.__doc__ is None  # the docstring is the signature alone


def test_getters_carry_an_empty_docstring():
    for getter in (TextCatalog.origin, CompiledCatalog.revision, CompiledCatalog.schema_version,
                   CompiledCatalog.formats_revision):
        assert getter.__doc__ == ""


CATALOG = TextCatalog("en", "hello = Hello\n", "app.ftl")


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda: TextCatalog("en", "x"), TypeError,
         "TextCatalog.__new__() missing 1 required positional argument: 'origin'"),
        (lambda: TextCatalog(), TypeError,
         "TextCatalog.__new__() missing 3 required positional arguments: 'locale', 'source', and 'origin'"),
        (lambda: TextCatalog("en", "", "o", "x"), TypeError,
         "TextCatalog.__new__() takes 3 positional arguments but 4 were given"),
        (lambda: TextCatalog("en", "", origin="o", lang="x"), TypeError,
         "TextCatalog.__new__() got an unexpected keyword argument 'lang'"),
        (lambda: TextCatalog("en", "", "o", locale="x"), TypeError,
         "TextCatalog.__new__() got multiple values for argument 'locale'"),
        (lambda: TextCatalog("en", b"", "o"), TypeError, "argument 'source': 'bytes' object cannot be cast as 'str'"),
        (lambda: CatalogCompiler(1), TypeError,
         "CatalogCompiler.__new__() takes 0 positional arguments but 1 was given"),
        (lambda: CATALOG.format(), TypeError,
         "TextCatalog.format() missing 1 required positional argument: 'message_id'"),
        (lambda: CATALOG.format("a", None, 3), TypeError,
         "TextCatalog.format() takes from 1 to 2 positional arguments but 3 were given"),
        (lambda: CATALOG.format(None), TypeError, "argument 'message_id': 'NoneType' object cannot be cast as 'str'"),
        (lambda: CATALOG.format("hello", attribute=1), TypeError,
         "argument 'attribute': 'int' object cannot be cast as 'str'"),
        (lambda: CatalogCompiler().analyze_source("p"), TypeError,
         "CatalogCompiler.analyze_source() missing 1 required positional argument: 'source'"),
        (lambda: CatalogCompiler().compile(request=""), TypeError,
         "CatalogCompiler.compile() got an unexpected keyword argument 'request'"),
        (lambda: CatalogCompiler().compile_link_unit(None), TypeError,
         "argument 'request_json': 'NoneType' object cannot be cast as 'str'"),
    ],
)
def test_argument_errors(call, error, text):
    with pytest.raises(error) as info:
        call()
    assert str(info.value) == text


def test_arguments_by_keyword_subclasses_and_surrogates():
    class S(str):
        pass

    assert CATALOG.format(message_id=S("hello"), attribute=None) == "Hello"
    assert TextCatalog(origin="o", source="", locale="en").origin == "o"
    with pytest.raises(UnicodeEncodeError):
        CATALOG.format("\ud800")
    with pytest.raises(TypeError, match="takes no arguments"):
        CATALOG.entries(1)
    with pytest.raises(TypeError, match="takes no arguments"):
        CatalogCompiler().clear(None)


def test_threads_sharing_one_compiler_and_one_catalog():
    compiler = CatalogCompiler()
    assert compiler.clear() is None
    catalog = TextCatalog("de-DE", "a = Eins\nb = Zwei\n    .t = Drei\n", "de.ftl")
    source = "b = B { a }\n    .t = T { -t }\na = A\n-t = T\n"
    expected = [catalog.format("a"), catalog.format("b", "t"), compiler.analyze_source("x.ftl", source)]
    results = []

    def work():
        for _ in range(500):
            compiler.clear()
            analysis = compiler.analyze_source("x.ftl", source)
            results.append([catalog.format("a"), catalog.format("b", "t"), analysis])

    assert not errors_of_threads(work)
    assert results == [expected] * 4000
