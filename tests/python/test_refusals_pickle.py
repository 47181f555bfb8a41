"""Refusals cross pickle and a process pool whole: the caller of a worker catches what the worker raised, with
the same class, text and attributes (a diagnostic as its fields), so that a service's `except` clauses work
as they do in process."""

import concurrent.futures
import copy
import functools
import json
import multiprocessing
import pathlib
import pickle
import subprocess
import sys

import pytest

import zelto_core
from zelto_core import _native

tp, tf, se, ht, i18n = (_native.template_parser, _native.template_formatter, _native.safe_eval,
                        _native.html_transform, _native.i18n)

LONE = json.loads('"<p>\\ud800</p>"')
DEEP = "<div>" * 1025 + "</div>" * 1025


@functools.cache
def catalog():
    request = {"schema_version": 1, "active_locales": ["en"], "packages": [], "catalogs": [],
               "formats": {"date": {"day": {"length": "long"}}}}
    return i18n.CatalogCompiler().compile(json.dumps(request))


def compiled(text):
    return tp.compile_template(tp.parse_template(text))


def internal_fault():
    raise zelto_core.InternalFault("a broken invariant")


# What the README's "What each call raises" names: name -> (call, class, its attributes).
REFUSALS = {
    "template syntax": (lambda: tp.parse_template("<p>{{ x </p>"), SyntaxError, {"diagnostic"}),
    "template nested past 10,000": (lambda: tp.parse_template("<div>" * 10001), SyntaxError, {"diagnostic"}),
    "unknown lang": (lambda: tp.parse_template("<p>", "cobol"), ValueError, set()),
    "argument type": (lambda: tp.parse_template(1), TypeError, set()),
    "lone surrogate": (lambda: tp.parse_template(LONE), UnicodeEncodeError, set()),
    "too deep for Python": (lambda: compiled(DEEP), ValueError, set()),
    "too many brackets": (lambda: compiled("<z-if cond='x'>" * 50 + "</z-if>" * 50), ValueError, set()),
    "z-element is no tag": (lambda: compiled('<z-element is="1x">a</z-element>'), SyntaxError, set()),
    # Deeper than any version allows repr() to go: from 997 levels on Python 3.10, 2,001 on 3.13.
    "repr nested deep": (lambda: repr(tp.parse_template("<b>" * 3000 + "</b>" * 3000)), RecursionError, set()),
    "format: template syntax": (lambda: tf.format_template("<p>{{ x </p>"), tf.TemplateFormatError,
                                {"code", "message", "range", "diagnostic"}),
    "format: nested too deep": (lambda: tf.format_template(DEEP), tf.TemplateFormatError,
                                {"code", "message", "range", "diagnostic"}),
    "safe_eval syntax": (lambda: se.safe_eval("x +"), SyntaxError, set()),
    "safe_eval nested too deep": (lambda: se.safe_eval("(" * 200 + ")" * 200), SyntaxError, set()),
    "transform_html": (lambda: ht.transform_html("<p", [], []), ValueError, set()),
    "catalog request": (lambda: i18n.CatalogCompiler().compile("{"), i18n.I18nCompileError,
                        {"code", "diagnostic_json"}),
    "date value": (lambda: catalog().format_date("en", "day", 10000, 1, 1), i18n.I18nCompileError,
                   {"code", "diagnostic_json"}),
    "int outside its C type": (lambda: catalog().format_date("en", "day", 2**40, 1, 1), OverflowError, set()),
    "TextCatalog": (lambda: i18n.TextCatalog("en", "x = {$a}\n", "o"), ValueError, set()),
    "canonicalize_locale": (lambda: i18n.canonicalize_locale("@@"), ValueError, set()),
    "locale_direction": (lambda: i18n.locale_direction(LONE), ValueError, set()),
    "internal fault": (internal_fault, zelto_core.InternalFault, set()),
}


def raise_refusal(name):
    """Runs the case `name`, which raises (in a worker of the pool too)."""
    REFUSALS[name][0]()


def refusal(name):
    try:
        raise_refusal(name)
    except BaseException as error:  # noqa: B036 - the internal fault is no Exception
        return error
    raise AssertionError(f"{name}: accepted")


DIAGNOSTIC_FIELDS = [name for name, value in vars(tp.ParseDiagnostic).items()
                     if type(value).__name__ == "getset_descriptor"]


def diagnostic_fields(diagnostic):
    return {name: getattr(diagnostic, name) for name in DIAGNOSTIC_FIELDS}


def facts(error):
    """What a caller can read of a refusal: class, text, arguments and attributes, a diagnostic as its fields."""
    attributes = {name: diagnostic_fields(value) if isinstance(value, tp.ParseDiagnostic) else value
                  for name, value in vars(error).items()}
    return type(error), str(error), error.args, attributes


@pytest.mark.parametrize("name", REFUSALS)
def test_refusal_pickles_whole(name):
    error = refusal(name)
    _, cls, attributes = REFUSALS[name]
    assert type(error) is cls and set(vars(error)) == attributes
    if "diagnostic" in attributes and error.diagnostic is not None:
        assert diagnostic_fields(error.diagnostic)["message"] == str(error)
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        assert facts(pickle.loads(pickle.dumps(error, protocol))) == facts(error), protocol


def write_pool_facts(out):
    """Raises every refusal in a process of a spawn pool and writes the facts of what the caller catches, by
    name, to the file `out` as JSON."""
    # A worker started by spawn imports what it unpickles from scratch, as in a service.
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(2, mp_context=context) as pool:
        futures = {name: pool.submit(raise_refusal, name) for name in REFUSALS}
        arrived = {name: repr(facts(future.exception())) for name, future in futures.items()}
    pathlib.Path(out).write_text(json.dumps(arrived), encoding="utf-8")


def test_refusals_cross_a_spawn_pool(tmp_path):
    # The pool runs in a process of its own: a spawn pool leaves multiprocessing's resource tracker running as
    # a child of the process that started it, for as long as that process lives.
    out = tmp_path / "arrived.json"
    code = f"import test_refusals_pickle; test_refusals_pickle.write_pool_facts({str(out)!r})"
    run = subprocess.run([sys.executable, "-c", code], cwd=pathlib.Path(__file__).parent, capture_output=True,
                         text=True, timeout=600)
    assert run.returncode == 0, run.stderr
    assert json.loads(out.read_text(encoding="utf-8")) == {name: repr(facts(refusal(name))) for name in REFUSALS}


def test_parse_diagnostic_pickles_alone():
    diagnostic = refusal("template syntax").diagnostic
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        again = pickle.loads(pickle.dumps(diagnostic, protocol))
        assert type(again) is tp.ParseDiagnostic and diagnostic_fields(again) == diagnostic_fields(diagnostic)
        assert repr(again) == repr(diagnostic)
    assert diagnostic_fields(copy.deepcopy(diagnostic)) == diagnostic_fields(diagnostic)
    # A diagnostic without a position has None in all six.
    restore, _ = diagnostic.__reduce__()
    positionless = restore("zelto.parse.value", "Parse error: m", *[None] * 6)
    again = pickle.loads(pickle.dumps(positionless))
    assert diagnostic_fields(again) == dict.fromkeys(DIAGNOSTIC_FIELDS) | {"code": "zelto.parse.value",
                                                                          "message": "Parse error: m"}


@pytest.mark.parametrize("fields, error", [
    ((), "missing 8 required positional arguments"),
    (("c", "m", 1, 2, 3, 4, 5, 6, 7), "takes 8 positional arguments but 9 were given"),
    ((1, "m", 1, 2, 3, 4, 5, 6), "argument 'code': 'int' object cannot be cast as 'str'"),
    (("c", "m", "1", 2, 3, 4, 5, 6), "argument 'start_index': 'str' object cannot be interpreted as an integer"),
    (("c", "m", -1, 2, 3, 4, 5, 6), "can't convert negative int to unsigned"),
    (("c", "m", 2**64, 2, 3, 4, 5, 6), "int too big to convert"),
    (("c", LONE, 1, 2, 3, 4, 5, 6), "surrogates not allowed"),
])
def test_a_forged_diagnostic_pickle_is_refused(fields, error):
    restore, values = refusal("template syntax").diagnostic.__reduce__()
    assert len(values) == 8
    with pytest.raises((TypeError, ValueError, OverflowError), match=error):
        restore(*fields)
