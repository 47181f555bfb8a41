"""TextCatalog: checks of the source, entries, formatting and its exact error texts."""

import pytest

from zelto_core import _native

TextCatalog = _native.i18n.TextCatalog


def test_entries_and_format():
    src = "# comment\n## group\nhello = Hello\nbtn =\n    .title = Title\n    .aria = Aria\nmulti = one\n    two\n"
    catalog = TextCatalog("en-US", src, "app/en.ftl")
    assert catalog.origin == "app/en.ftl"
    assert catalog.entries() == [("btn", False, ["aria", "title"]), ("hello", True, []), ("multi", True, [])]
    assert catalog.entries() is not catalog.entries()
    assert catalog.format("hello") == "Hello"
    assert catalog.format("btn", "title") == "Title"
    assert catalog.format("multi") == "one\ntwo"
    assert TextCatalog("en", "", "empty.ftl").entries() == []


def test_texts_are_the_same_for_every_form_of_the_id():
    class Weird(str):
        def __hash__(self):
            return 0

        def __eq__(self, other):
            return False

    catalog = TextCatalog("de", "gruss = Grüße, 世界\n    .kurz = Hi\n", "de.ftl")
    for message_id in ("gruss", Weird("gruss"), "".join(["gr", "uss"])):
        assert catalog.format(message_id) == "Grüße, 世界"
        assert catalog.format(message_id, Weird("kurz")) == "Hi"


def test_entries_sort_ids_by_bytes():
    catalog = TextCatalog("en", "b = 1\nB = 2\na-b = 3\na = 4\n", "o")
    assert [e[0] for e in catalog.entries()] == ["B", "a", "a-b", "b"]


@pytest.mark.parametrize(
    "message_id, attribute, text",
    [
        ("hello", "title", 'message "hello" has no attribute "title"'),
        ("btn", None, 'message "btn" has no main value'),
        ("nope", None, 'unknown Fluent message ID "nope"'),
        ("not an id\n", None, 'unknown Fluent message ID "not an id\\n"'),
        ("btn", "ti\tle", 'message "btn" has no attribute "ti\\tle"'),
    ],
)
def test_format_failures(message_id, attribute, text):
    catalog = TextCatalog("en", "hello = Hello\nbtn =\n    .title = T\n", "o")
    with pytest.raises(ValueError) as info:
        catalog.format(message_id, attribute)
    assert type(info.value) is ValueError
    assert info.value.args == (text,)


@pytest.mark.parametrize(
    "source, text",
    [
        ("a = A\na = B\n", 'duplicate Fluent message ID "a" in src.ftl'),
        ("a = A\n    .t = 1\n    .t = 2\n", 'duplicate Fluent attribute "t" on message "a" in src.ftl'),
        ("a = Hi { $name }\n",
         'unsupported Fluent expression in src.ftl, message "a"; TextCatalog accepts only text values and attributes'),
        ('a = { "literal" }\n',
         'unsupported Fluent expression in src.ftl, message "a"; TextCatalog accepts only text values and attributes'),
        ("a = A\n    .t = { $n ->\n        *[other] x\n    }\n",
         'unsupported Fluent expression in src.ftl, message "a".t; TextCatalog accepts only text values and '
         "attributes"),
        ("a = left \u2068 right\n", 'authored bidi-control character in src.ftl, message "a"'),
        ("a = A\n    .t = \u200f\n", 'authored bidi-control character in src.ftl, message "a".t'),
        ("-brand = Zelto\n", 'unsupported Fluent term "brand" in src.ftl; use CatalogCompiler for linked terms'),
    ],
)
def test_source_refusals(source, text):
    with pytest.raises(ValueError) as info:
        TextCatalog("en", source, "src.ftl")
    assert str(info.value) == text


def test_characters_beside_the_bidi_controls_pass():
    catalog = TextCatalog("en", "a = x\u202fy\u2065z\u200dw\n", "o")
    assert catalog.format("a") == "x\u202fy\u2065z\u200dw"


def test_syntax_errors_come_before_every_other_check():
    with pytest.raises(ValueError) as info:
        TextCatalog("en", "-term = T\na = A\na = B\nbroken\n", "src.ftl")
    message = str(info.value)
    assert message.startswith("invalid Fluent source in src.ftl: [") and message.endswith("]")


@pytest.mark.parametrize(
    "locale, text",
    [
        ("", 'invalid Fluent locale "": The given language subtag is invalid'),
        ("en-u-ca-buddhist", 'invalid Fluent locale "en-u-ca-buddhist": Parser error: Invalid subtag'),
        ("en-x-private", 'invalid Fluent locale "en-x-private": Parser error: Invalid subtag'),
        ("en--US", 'invalid Fluent locale "en--US": Invalid subtag'),
        ("1234", 'invalid Fluent locale "1234": The given language subtag is invalid'),
        ("en_US", 'invalid Fluent locale "en_US": The given language subtag is invalid'),
    ],
)
def test_locale_refusals(locale, text):
    with pytest.raises(ValueError) as info:
        TextCatalog(locale, "a = A\n", "o")
    assert str(info.value) == text


@pytest.mark.parametrize("locale", ["EN-us", "iw", "sh", "sr-Latn-RS", "de-CH-1996"])
def test_locales_that_build_a_catalog(locale):
    assert TextCatalog(locale, "a = A\n", "o").format("a") == "A"
