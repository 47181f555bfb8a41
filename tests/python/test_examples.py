"""The demo that `make demo` runs works on each interpreter of the suite, and the JavaScript tour,
which converts the analyses' UTF-8 byte offsets before slicing, shows every name where it lies."""

import pathlib
import re
import subprocess
import sys

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


def test_demo_runs_and_slices_names_where_they_lie():
    out = subprocess.run([sys.executable, str(EXAMPLES / "demo.py")], capture_output=True, text=True, check=True,
                         encoding="utf-8").stdout
    # `free 'name' at bytes 0-7, ...: 'name'` and `scope write 'name': property 'name', ...`
    shown = re.findall(r"free (?:identifier )?'([^']*)' at bytes .*: '([^']*)'$", out, re.M)
    shown += re.findall(r"scope write '([^']*)': property '([^']*)'", out)
    assert any(not name.isascii() for name, _ in shown)
    assert [name for name, _ in shown] == [text for _, text in shown]
