"""The formatter on real pages: documentation and template files of Debian
and PyPI packages turned into templates (tests/tools/real_pages.py)."""

import pathlib
import re
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tools"))
import real_pages  # noqa: E402

from test_format_property import aligned, tag_indents  # noqa: E402
from zelto_core import _native  # noqa: E402

tp = _native.template_parser
tf = _native.template_formatter

PAGES = real_pages.pages()


def test_the_set_covers_every_source():
    assert {p.source for p in PAGES} == {"python", "rust", "node", "django", "sphinx", "mkdocs"}
    assert max(len(p.text.encode()) for p in PAGES) > 1_000_000


def test_every_page_parses():
    for page in PAGES:
        tp.parse_template(page.text)


def test_formatting_never_moves_a_start_tag_off_its_end_tags_column():
    # Each page as written (mostly indented by hand) and with every line
    # moved to column 0.
    aligned_pairs = 0
    for page in PAGES:
        for text in (page.text, re.sub(r"(?m)^[ \t]+", "", page.text)):
            before = [aligned(p) for p in tag_indents(text)]
            after = [aligned(p) for p in tag_indents(tf.format_template(text))]
            assert all(b for a, b in zip(before, after, strict=True) if a), page.name
            aligned_pairs += sum(before)
    assert aligned_pairs > 30_000
