"""The formatter on real pages: documentation and template files of Debian
and PyPI packages turned into templates (tests/tools/real_pages.py)."""

import pathlib
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tools"))
import real_pages  # noqa: E402

from zelto_core import _native  # noqa: E402

tp = _native.template_parser

PAGES = real_pages.pages()


def test_the_set_covers_every_source():
    assert {p.source for p in PAGES} == {"python", "rust", "node", "django", "sphinx", "mkdocs"}
    assert max(len(p.text.encode()) for p in PAGES) > 1_000_000


def test_every_page_parses():
    for page in PAGES:
        tp.parse_template(page.text)
