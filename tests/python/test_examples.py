"""The demo that `make demo` runs works on each interpreter of the suite, the JavaScript tour, which
converts the analyses' UTF-8 byte offsets before slicing, shows every name where it lies, and the sandbox
tour's runtime reads back what an expression assigns."""

import pathlib
import re
import subprocess
import sys

import pytest

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


@pytest.fixture(scope="module")
def demo_output():
    return subprocess.run([sys.executable, str(EXAMPLES / "demo.py")], capture_output=True, text=True, check=True,
                          encoding="utf-8").stdout


def test_demo_runs_and_slices_names_where_they_lie(demo_output):
    out = demo_output
    # `free 'name' at bytes 0-7, ...: 'name'` and `scope write 'name': property 'name', ...`
    shown = re.findall(r"free (?:identifier )?'([^']*)' at bytes .*: '([^']*)'$", out, re.M)
    shown += re.findall(r"scope write '([^']*)': property '([^']*)'", out)
    assert any(not name.isascii() for name, _ in shown)
    assert [name for name, _ in shown] == [text for _, text in shown]


def test_sandbox_demo_reads_what_an_expression_assigns(demo_output):
    # The names that `variable` reads and those that `assign` writes are one mapping.
    assert "evaluated (n := 3) + n: 6\n" in demo_output
