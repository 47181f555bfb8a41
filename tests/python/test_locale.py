"""canonicalize_locale and locale_direction of the submodule i18n."""

import pytest

from zelto_core import _native

i18n = _native.i18n
canonicalize_locale = i18n.canonicalize_locale
locale_direction = i18n.locale_direction
FUNCS = [canonicalize_locale, locale_direction]

RTL = (
    "Adlm Arab Armi Avst Chrs Cprt Elym Gara Hatr Hebr Hung Khar Lydi Mand Mani Mend Merc Mero Narb Nbat Nkoo "
    "Orkh Ougr Palm Phli Phlp Phnx Prti Rohg Samr Sarb Sidt Sogd Sogo Syrc Thaa Yezi"
).split()
LTR = (
    "Aghb Ahom Armn Bali Bamu Bass Batk Beng Berf Bhks Bopo Brah Bugi Buhd Cakm Cans Cari Cham Cher Copt Cpmn "
    "Cyrl Deva Diak Dogr Dsrt Dupl Egyp Elba Ethi Geor Glag Gong Gonm Goth Gran Grek Gujr Gukh Guru Hanb Hang "
    "Hani Hano Hans Hant Hira Hluw Hmng Hmnp Ital Jamo Java Jpan Kali Kana Kawi Khmr Khoj Kits Knda Kore Krai "
    "Kthi Lana Laoo Latn Lepc Limb Lina Linb Lisu Lyci Mahj Maka Marc Medf Mlym Modi Mong Mroo Mtei Mult Mymr "
    "Nagm Nand Newa Nshu Ogam Olck Onao Orya Osge Osma Pauc Perm Phag Plrd Rjng Runr Saur Sgnw Shaw Shrd Sidd "
    "Sind Sinh Sora Soyo Sund Sunu Sylo Tagb Takr Tale Talu Taml Tang Tavt Tayo Telu Tfng Tglg Thai Tibt Tirh "
    "Tnsa Todr Tols Toto Tutg Ugar Vaii Vith Wara Wcho Xpeo Xsux Yiii Zanb"
).split()


def test_registration_and_docstrings():
    assert i18n.__all__[:2] == ["canonicalize_locale", "locale_direction"]
    assert canonicalize_locale.__text_signature__ == "(value)"
    assert canonicalize_locale.__doc__ == (
        "Parse a strict Unicode BCP 47 locale identifier and apply CLDR aliases."
    )
    assert locale_direction.__text_signature__ == "(value)"
    assert locale_direction.__doc__ == (
        "Return the writing direction derived from a canonical locale's likely script."
    )
    for f in FUNCS:
        assert f.__module__ == "i18n" and f.__self__ is i18n


@pytest.mark.parametrize("f", FUNCS)
def test_arguments(f):
    assert f(value="en-us") == f("en-us")
    name = f.__name__
    for bad, type_name in ((3, "int"), (b"en", "bytes"), (None, "NoneType"), (["en"], "list")):
        with pytest.raises(TypeError) as e:
            f(bad)
        assert str(e.value) == f"argument 'value': '{type_name}' object cannot be cast as 'str'"
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'value'"):
        f()
    with pytest.raises(TypeError, match="takes 1 positional arguments but 2 were given"):
        f("en", "fr")
    with pytest.raises(TypeError, match="unexpected keyword argument 'locale'"):
        f(locale="en")


@pytest.mark.parametrize("f", FUNCS)
def test_empty(f):
    with pytest.raises(ValueError) as e:
        f("")
    assert str(e.value) == "locale must not be empty"
    assert type(e.value) is ValueError


ILL_FORMED = [
    ("en_US", "The given language subtag is invalid"),
    ("e", "The given language subtag is invalid"),
    ("root", "The given language subtag is invalid"),
    ("Latn-US", "The given language subtag is invalid"),
    ("x-private", "The given language subtag is invalid"),
    ("en-", "Invalid subtag"),
    ("en--US", "Invalid subtag"),
    ("en-US-Latn", "Invalid subtag"),
    ("en-GB-oed", "Invalid subtag"),
    ("de-1996-1996", "Invalid subtag"),
    ("en-u", "Invalid extension"),
    ("en-u-ca-", "Invalid extension"),
    ("en-t-h0", "Invalid extension"),
    ("en-a-b", "Invalid extension"),
    ("en-x", "Invalid extension"),
    ("en-u-ca-gregory-U-nu-arab", "Duplicated extension"),
    ("en-a-bc-t-fr-a-de", "Duplicated extension"),
]


@pytest.mark.parametrize("f", FUNCS)
@pytest.mark.parametrize("value,reason", ILL_FORMED)
def test_ill_formed(f, value, reason):
    with pytest.raises(ValueError) as e:
        f(value)
    assert str(e.value) == f'invalid Unicode locale identifier "{value}": {reason}'


def test_error_quotes_the_value():
    cases = {
        'e"n': '"e\\"n"',
        "e\\n": '"e\\\\n"',
        "en\n": '"en\\n"',
        "en\t\r\0": '"en\\t\\r\\0"',
        "en\x7f": '"en\\u{7f}"',
        "en\u200b": '"en\\u{200b}"',
        "e\u0301n": '"e\\u{301}n"',
        "ä-DE": '"ä-DE"',
        "en it's": '"en it\'s"',
        # a lone surrogate is a str the parser refuses like any other
        "en-\ud800": '"en-\\u{d800}"',
        "\udfff-x": '"\\u{dfff}-x"',
    }
    for value, quoted in cases.items():
        for f in FUNCS:
            with pytest.raises(ValueError) as e:
                f(value)
            assert type(e.value) is ValueError
            assert str(e.value).startswith(f"invalid Unicode locale identifier {quoted}: "), value


WELL_FORMED = [
    ("en", "en"),
    ("EN-us", "en-US"),
    ("sr-latn-rs", "sr-Latn-RS"),
    ("es-419", "es-419"),
    ("sl-rozaj-biske-1994", "sl-1994-biske-rozaj"),
    ("en-US-u-nu-latn-ca-buddhist", "en-US-u-ca-buddhist-nu-latn"),
    ("en-u-kn-true", "en-u-kn"),
    ("de-z-zz-a-aa-x-private", "de-a-aa-z-zz-x-private"),
    ("und", "und"),
]

ALIASES = [
    ("iw", "he"),
    ("iw-IL", "he-IL"),
    ("in", "id"),
    ("ji", "yi"),
    ("mo", "ro"),
    ("sh", "sr-Latn"),
    ("eng", "en"),
    ("cmn", "zh"),
    ("art-lojban", "jbo"),
    ("de-DD", "de-DE"),
    ("en-BU", "en-MM"),
    ("und-Qaai", "und-Zinh"),
    ("hy-arevela", "hy"),
    ("ja-Latn-hepburn-heploc", "ja-Latn-alalc97"),
    ("en-u-ca-islamicc", "en-u-ca-islamic-civil"),
    ("en-u-ms-imperial", "en-u-ms-uksystem"),
    ("en-t-iw", "en-t-he"),
    ("iw-u-ca-islamicc-x-iw", "he-u-ca-islamic-civil-x-iw"),
]


@pytest.mark.parametrize("value,expected", WELL_FORMED + ALIASES)
def test_canonical_form_and_idempotence(value, expected):
    assert canonicalize_locale(value) == expected
    assert canonicalize_locale(expected) == expected


def test_equivalent_identifiers_give_one_text():
    assert {canonicalize_locale(v) for v in ("he-IL", "iw-IL", "HE-il", "iw-il")} == {"he-IL"}
    assert {canonicalize_locale(v) for v in ("en-u-ca-gregory-nu-latn", "EN-U-NU-LATN-CA-GREGORY")} == {
        "en-u-ca-gregory-nu-latn"
    }


DIRECTIONS = [
    ("ar", "rtl"),
    ("he", "rtl"),
    ("iw", "rtl"),
    ("fa", "rtl"),
    ("ur", "rtl"),
    ("en", "ltr"),
    ("en-US", "ltr"),
    ("ja", "ltr"),
    ("ar-Latn", "ltr"),
    ("en-Hebr", "rtl"),
    ("ru-Hebr", "rtl"),
    ("pa-PK", "rtl"),
    ("az-IR", "rtl"),
    ("und", None),
    ("und-EG", "rtl"),
    ("und-IL", "rtl"),
    ("und-RU", "ltr"),
    ("und-ZZ", None),
    ("und-US", "ltr"),
    ("und-GB", "ltr"),
    ("und-CA", "ltr"),
    ("und-001", None),
    ("qaa", None),
    ("qaa-EG", "rtl"),
    ("und-Zyyy", None),
    ("ar-Zmth", None),
    ("en-Brai", None),
    ("en-Qaaa", None),
    ("en-u-ca-islamic", "ltr"),
]


@pytest.mark.parametrize("value,expected", DIRECTIONS)
def test_direction(value, expected):
    assert locale_direction(value) == expected


def test_direction_of_every_listed_script():
    assert len(RTL) == 37 and len(LTR) == 140 and not set(RTL) & set(LTR)
    for script in RTL:
        assert locale_direction(f"en-{script}") == "rtl", script
        assert locale_direction(f"und-{script.upper()}-US") == "rtl", script
    for script in LTR:
        assert locale_direction(f"ar-{script}") == "ltr", script
        assert locale_direction(f"und-{script.lower()}") == "ltr", script


def test_direction_refuses_ill_formed():
    with pytest.raises(ValueError, match='^invalid Unicode locale identifier "ar_EG": '):
        locale_direction("ar_EG")
