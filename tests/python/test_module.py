"""Module entry: submodules, registration order, constants and exception types."""

import importlib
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


def test_exception_modules_import_where_the_class_names_say():
    # Pickle finds a class by its __module__ and name: a refusal raised in a worker process reaches its caller.
    import zelto_core.i18n
    from zelto_core.template_formatter import TemplateFormatError

    assert TemplateFormatError is _native.template_formatter.TemplateFormatError
    for name in ("i18n", "template_formatter"):
        assert getattr(zelto_core, name) is sys.modules[f"zelto_core.{name}"] is getattr(_native, name)
    assert zelto_core.i18n.I18nCompileError is _native.i18n.I18nCompileError


def test_internal_fault_is_the_binding_s_and_no_exception():
    import zelto_core

    fault = zelto_core.InternalFault
    assert fault is _native.InternalFault and "InternalFault" in zelto_core.__all__
    assert (fault.__module__, fault.__qualname__) == ("zelto_core", "InternalFault")
    assert fault.__bases__ == (BaseException,) and not issubclass(fault, Exception)
    with pytest.raises(fault):
        try:
            raise fault("a broken invariant")
        except Exception:
            pytest.fail("except Exception caught the internal fault")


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


def subinterpreter_failure(isolated):
    """Runs an import of the module in a new interpreter and returns the message
    of the failure it ends in. The module is imported here first."""
    try:
        interpreters = importlib.import_module("_interpreters")  # 3.13 and later
        interp = interpreters.create(None if isolated else "legacy")
    except ImportError:
        interpreters = pytest.importorskip("_xxsubinterpreters")
        # Before 3.12 every interpreter shares the main one's settings.
        interp = interpreters.create(isolated=isolated) if sys.version_info >= (3, 12) else interpreters.create()
    code = (
        "try:\n"
        "    import zelto_core._native\n"
        "    raise SystemExit('imported')\n"
        "except ImportError as e:\n"
        "    raise SystemExit(str(e))\n"
    )
    try:
        outcome = interpreters.run_string(interp, code)  # 3.13: the failure, as a record
    except getattr(interpreters, "RunFailedError", ()) as e:
        return str(e)
    finally:
        interpreters.destroy(interp)
    return outcome.msg if outcome else "no failure"


@pytest.mark.parametrize("isolated", [False, True])
def test_second_interpreter_refused(isolated):
    message = subinterpreter_failure(isolated)
    ours = "zelto_core._native does not support sub-interpreters"
    if isolated and sys.version_info >= (3, 12):
        # An interpreter with its own GIL refuses the module before it runs.
        assert ours in message or "does not support loading in subinterpreters" in message, message
    else:
        assert ours in message, message
