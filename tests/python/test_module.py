"""Module entry: submodules, registration order, constants and exception types."""

import sys
import types

import pytest

from zelto_core import _native


def test_submodules_in_order():
    assert _native.__all__ == ["html_transform", "i18n", "safe_eval", "template_formatter", "template_parser"]
    for name in _native.__all__:
        sub = getattr(_native, name)
        assert isinstance(sub, types.ModuleType)
        assert sub.__name__ == name
        assert name not in sys.modules and f"zelto_core._native.{name}" not in sys.modules


def test_reimport_gives_same_module():
    subs = [getattr(_native, n) for n in _native.__all__]
    del sys.modules["zelto_core._native"]
    import importlib

    again = importlib.import_module("zelto_core._native")
    assert again is _native
    assert [getattr(again, n) for n in again.__all__] == subs


def test_dotted_submodule_import_fails():
    with pytest.raises(ImportError):
        __import__("zelto_core._native.template_parser")


def test_exception_types():
    tfe = _native.template_formatter.TemplateFormatError
    ice = _native.i18n.I18nCompileError
    assert (tfe.__module__, tfe.__name__) == ("zelto_core.template_formatter", "TemplateFormatError")
    assert (ice.__module__, ice.__name__) == ("zelto_core.i18n", "I18nCompileError")
    for t in (tfe, ice):
        assert issubclass(t, ValueError) and t.__doc__ is None
    with pytest.raises(ValueError):
        raise tfe("x")


def test_constants():
    tp = _native.template_parser
    assert tp.HTML_VOID_ELEMENTS == frozenset(
        "area base br col embed hr img input link meta param source track wbr".split()
    )
    assert tp.RESERVED_TAG_NAMES == frozenset("z-if z-elif z-else z-for z-empty z-raw z-fill z-slot".split())
    assert "z-$z-props" in tp.ZELTO_DIRECTIVE_NAMES and len(tp.ZELTO_DIRECTIVE_NAMES) == 10
    assert "z-raw" in tp.RESERVED_TAG_NAMES and "z-raw" not in tp.ZELTO_DIRECTIVE_NAMES
    m = tp.STRUCTURAL_TAG_ATTRIBUTE_NAMES
    assert isinstance(m, types.MappingProxyType)
    assert list(m) == ["z-if", "z-elif", "z-else", "z-for", "z-empty", "z-raw", "z-fill", "z-slot"]
    assert m["z-else"] == frozenset() and isinstance(m["z-else"], frozenset)
    assert m["z-fill"] == frozenset({"name", "z-name", "data", "fallback", "z-bind"})
    with pytest.raises(TypeError):
        m["z-if"] = frozenset()
    with pytest.raises(TypeError):
        del m["z-if"]
    assert tp.__all__[-4:] == [
        "HTML_VOID_ELEMENTS",
        "RESERVED_TAG_NAMES",
        "ZELTO_DIRECTIVE_NAMES",
        "STRUCTURAL_TAG_ATTRIBUTE_NAMES",
    ]


def test_second_interpreter_refused():
    interpreters = pytest.importorskip("_xxsubinterpreters")
    interp = interpreters.create()
    try:
        code = (
            "try:\n"
            "    import zelto_core._native\n"
            "    raise SystemExit('imported')\n"
            "except ImportError as e:\n"
            "    assert 'sub-interpreters' in str(e)\n"
        )
        interpreters.run_string(interp, code)
    finally:
        interpreters.destroy(interp)
