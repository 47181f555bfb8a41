"""The formatter on real pages: documentation and template files of Debian
and PyPI packages turned into templates (tests/tools/real_pages.py)."""

import functools
import os
import pathlib
import re
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tools"))
import real_pages  # noqa: E402

from test_format_property import (  # noqa: E402
    TABS, WIDTH, aligned, indents_and_disorder, joined_at_line_start, joined_tags, left_of_element)
from zelto_core import _native  # noqa: E402

tp = _native.template_parser
tf = _native.template_formatter

PAGES = real_pages.pages()


def in_tabs(text):
    """The text with the blanks that begin each line written in tabs: one for
    each two spaces, an odd space left after them."""
    return re.sub(r"(?m)^(?:  )+", lambda m: "\t" * (len(m.group()) // 2), text)


# Each page as written (mostly indented by hand, none by tabs), with every
# line moved to column 0, and with its indentation written in tabs.
FORMS = [lambda text: text, lambda text: re.sub(r"(?m)^[ \t]+", "", text), in_tabs]
# Under the sanitizers (make test-asan), whose unoptimised build formats about
# fifty times slower, each page is read in one form, the forms taken in turn.
SAMPLED = bool(os.environ.get("ZELTO_SANITIZED"))
READ = [(page.name, form, form(page.text)) for i, page in enumerate(PAGES)
        for k, form in enumerate(FORMS) if not SAMPLED or i % len(FORMS) == k]
TEXTS = [(name, text) for name, _, text in READ]
# The least counts that the tests expect of all texts, scaled to those read.
SHARE = len(TEXTS) / (len(PAGES) * len(FORMS))


formatted = functools.cache(tf.format_template)


class Measures:
    """What the tests read of a text and of its formatted text, measured once
    for all of them: each of the two is parsed and walked once, not once a
    test (in an unoptimised, instrumented build the walks dominate)."""

    def __init__(self, text):
        out = formatted(text)
        self.before, self.after = indents_and_disorder(text, TABS), indents_and_disorder(out, TABS)
        self.left = left_of_element(text, TABS), left_of_element(out, TABS)
        self.joined = joined_tags(text, out, 120), joined_tags(text, out), joined_at_line_start(text, out, WIDTH)


measures = functools.cache(Measures)


def test_the_set_covers_every_source():
    assert {p.source for p in PAGES} == {"python", "rust", "node", "django", "sphinx", "mkdocs"}
    assert max(len(p.text.encode()) for p in PAGES) > 1_000_000


def test_every_page_parses():
    for page in PAGES:
        tp.parse_template(page.text)


def test_formatting_never_moves_a_start_tag_off_its_end_tags_column():
    aligned_pairs = 0
    for name, text in TEXTS:
        for tab in TABS:
            before = [aligned(p, tab) for p in measures(text).before[0]]
            after = [aligned(p, tab) for p in measures(text).after[0]]
            assert all(b for a, b in zip(before, after, strict=True) if a), (name, tab)
        aligned_pairs += sum(aligned(p) for p in measures(text).before[0])
    assert aligned_pairs > 30_000 * SHARE


def test_pages_in_tabs_are_laid_out_after_their_tabs():
    # Not kept as written: most gain lines indented by tabs and then spaces.
    after_tabs = re.compile(r"(?m)^\t+ +\S")
    laid_out = sum(len(after_tabs.findall(formatted(text))) > len(after_tabs.findall(text))
                   for _, form, text in READ if form is in_tabs)
    assert laid_out > 200 * SHARE


def test_formatting_never_leaves_a_page_less_ordered():
    # Neither more bodies whose items begin lines at several columns nor more
    # start and end tags split apart; some pages gain order.
    gained = 0
    for name, text in TEXTS:
        before, after = measures(text).before[1], measures(text).after[1]
        for tab, a, b in zip(TABS, before, after, strict=True):
            assert all(y <= x for x, y in zip(a, b, strict=True)), (name, tab, a, b)
        gained += before != after
    assert gained > 20 * SHARE


def test_formatting_never_moves_an_element_right_of_its_body():
    # Elements with a line of their body left of the line they stand on: none
    # where there was none, never more; many pages held some before the
    # formatter kept such elements where they stand.
    kept_at_zero = 0
    for name, text in TEXTS:
        before, after = measures(text).left
        assert all(b <= a for a, b in zip(before, after, strict=True)), (name, TABS, before, after)
        kept_at_zero += before[0] == 0
    assert kept_at_zero > 300 * SHARE


def test_formatting_never_joins_a_wrapped_start_tag_past_the_width():
    # A start tag written across lines after text or another tag is not
    # joined onto one line past 120 columns (nor onto one line at all).
    wrapped = 0
    for name, text in TEXTS:
        past_120, at_all, at_line_start = measures(text).joined
        assert past_120 == 0 and at_all == 0, name
        # Nor, at the start of a line, onto a line that then runs past the width.
        assert at_line_start == 0, name
        # Lines that end inside a start tag after something visible.
        wrapped += len(re.findall(r"(?m)^[ \t]*[^ \t\r\n][^\r\n]*<[a-zA-Z][^>\r\n]*$", text))
    assert wrapped > 100 * SHARE
