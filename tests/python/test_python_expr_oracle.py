"""Differential test of the C++ Python-expression parser against the host's
ast.parse(mode="eval"), through the probe program built with the C++ tests.

Our language is the same on every host: Python 3.10 expressions with the
f-string grammar of 3.12 taken whole, starred subscripts and t-strings. For
every text of a fixed-seed corpus whose acceptance does not depend on the
host's version: we accept exactly what the host accepts (texts the host cannot
judge, by RecursionError, MemoryError or an internal ValueError, are left out),
and for accepted texts our printed form parses again to the same comparison
form and, on the host, to the same tree. Across the corpus, comparison forms
are equal exactly when the host's trees are (the u prefix aside). The forms
that hosts read differently by version are checked against a fixed table.
"""

import ast
import collections
import pathlib
import sys
import warnings

import pytest

from probe_process import ProbeProcess, probe_path, require
from python_expr_corpus import VERSION_FORMS, corpus


PROBE_ENV = "ZELTO_PYTHON_EXPR_PROBE"


class Probe(ProbeProcess):
    def ask(self, text):
        return self.request(b"", text)


@pytest.fixture(scope="module")
def probe():
    path = probe_path(PROBE_ENV, "python_expr_probe")
    require(path, PROBE_ENV)
    p = Probe(path)
    yield p
    p.close()


def host_verdict(text):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            return ast.parse(text, mode="eval")
        except SyntaxError:
            return False
        except (RecursionError, MemoryError, ValueError):
            return None


def host_reads(newer_forms):
    """Whether this host's version knows the forms our probe reported."""
    return "starred-subscript" not in newer_forms.split() or sys.version_info >= (3, 11)


def host_dump(tree):
    try:
        return ast.dump(tree)
    except (RecursionError, ValueError):  # deep trees; ints too long for repr
        return None


def test_differential_against_host_parser(probe):
    texts = corpus(10000)
    assert len(texts) >= 10000
    failures = []
    accepted = rejected = 0
    trees_by_form = collections.defaultdict(set)
    forms_by_tree = collections.defaultdict(set)
    for text, origin in texts:
        tree = host_verdict(text)
        status, parts = probe.ask(text)
        ours = status == "O"
        if tree is None or (ours and not host_reads(parts[3])):
            continue
        if bool(tree) != ours:
            failures.append(f"{origin}: host {'accepts' if tree else 'rejects'}, we {'accept' if ours else 'reject'}: "
                            f"{text[:200]!r} -> {parts[0][:200]!r}")
            continue
        if not ours:
            rejected += 1
            assert " at byte range " in parts[0]
            continue
        accepted += 1
        printed, form, form_again, _ = parts
        dump = host_dump(tree)
        if dump is not None:
            dump = dump.replace(", kind='u'", "")
            trees_by_form[form].add(dump)
            forms_by_tree[dump].add(form)
        if form != form_again:
            failures.append(f"print/re-parse changed the comparison form: {text[:200]!r} -> {printed[:200]!r}")
            continue
        again = host_verdict(printed)
        if not again:
            failures.append(f"host rejects our printed form: {text[:200]!r} -> {printed[:200]!r}")
            continue
        d1, d2 = host_dump(tree), host_dump(again)
        if d1 is not None and d2 is not None and d1 != d2:
            failures.append(f"host tree differs after printing: {text[:200]!r} -> {printed[:200]!r}")
    failures += [f"one comparison form for several trees: {f[:200]}" for f, t in trees_by_form.items() if len(t) > 1]
    failures += [f"several comparison forms for one tree: {t[:200]}" for t, f in forms_by_tree.items() if len(f) > 1]
    assert not failures, f"{len(failures)} failures:\n" + "\n".join(failures[:15])
    # The corpus must exercise both sides.
    assert accepted >= 4000 and rejected >= 2000, (accepted, rejected)


def test_forms_that_depend_on_the_host_version(probe):
    failures = []
    for text, accepted in VERSION_FORMS:
        status, parts = probe.ask(text)
        if (status == "O") != accepted:
            failures.append(f"{text!r}: we {'accept' if status == 'O' else 'reject'}: {parts[0][:200]!r}")
            continue
        if not accepted:
            continue
        printed, form, form_again, _ = parts
        if form != form_again:
            failures.append(f"print/re-parse changed the comparison form: {text!r} -> {printed!r}")
        tree = host_verdict(text)
        if tree:
            # Where this host reads the form, it reads our printed form alike.
            again = host_verdict(printed)
            if not again or host_dump(again) != host_dump(tree):
                failures.append(f"host reads our printed form otherwise: {text!r} -> {printed!r}")
    assert not failures, "\n".join(failures)
