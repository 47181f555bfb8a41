"""mark_html and transform_html on generated rendered pages of 10 KB to 10 MB,
against selectolax parsing and re-serializing the same page, in one run.

Run alone (`python bench/bench_html.py`) or through bench/run.py.
"""

import pathlib
import random
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from run import best_of, report  # noqa: E402

from zelto_core import _native  # noqa: E402

SIZES = [10_000, 100_000, 1_000_000, 10_000_000]
WORDS = "the quick brown fox jumps over lazy dog naïve café Größe 東京 lorem ipsum dolor sit amet".split()


def _text(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def _card(rng, i):
    """One rendered component: nested elements, attributes, text, void elements,
    entities, a comment, an inline script and now and then a child placeholder."""
    parts = [
        f'<div class="card card-{i % 7}" data-id="c{i}" data-v-app="">',
        f'<h2 class="title">{_text(rng, 4)} &amp; {_text(rng, 2)}</h2>',
        f'<img src="/img/{i}.png" alt="{_text(rng, 2)}" width="64" height="64">',
        f'<p class="body">{_text(rng, 18)}<br>{_text(rng, 6)}</p>',
        "<ul>" + "".join(f'<li><a href="/item/{i}/{k}" title="{_text(rng, 2)}">{_text(rng, 3)}</a></li>' for k in range(3)) + "</ul>",
        f'<input type="checkbox" name="pick-{i}" checked><label for="pick-{i}">{_text(rng, 2)}</label>',
        "<!-- rendered -->",
    ]
    if i % 5 == 0:
        parts.append(f'<script>if (window.a<{i} && b>2) {{ init("c{i}"); }}</script>')
    if i % 3 == 0:
        parts.append(f'<template data-z-placeholder="child-{i}"></template>')
    parts.append("</div>")
    return "".join(parts)


def make_page(size, seed=1):
    rng = random.Random(seed)
    out = ['<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>Page</title>'
           "<style>.card>h2{color:red}</style></head><body>"]
    total = len(out[0])
    i = 0
    while total < size:
        card = _card(rng, i)
        out.append(card)
        total += len(card.encode())
        i += 1
    out.append("</body></html>")
    return "".join(out)


def _selectolax():
    """The selectolax round trips available: parse, then serialize."""
    peers = []
    try:
        from selectolax.lexbor import LexborHTMLParser

        peers.append(("selectolax", lambda h: LexborHTMLParser(h).html))
    except ImportError:
        pass
    try:  # the older engine, gone from recent releases
        from selectolax.parser import HTMLParser

        peers.append(("selectolax-modest", lambda h: HTMLParser(h).html))
    except ImportError:
        pass
    return peers


def run():
    ht = _native.html_transform
    peers = _selectolax()
    rows = []
    for size in SIZES:
        page = make_page(size)
        nbytes = len(page.encode())
        repeat = 5 if size < 5_000_000 else 3
        best_peer = min(((name, best_of(lambda: fn(page), repeat=repeat, min_time=0.3)) for name, fn in peers),
                        key=lambda r: r[1])

        def mark():
            return ht.mark_html(page, ["data-z-root"], "data-z-placeholder")

        def transform():
            return ht.transform_html(page, ["data-z-root"], ["data-v-123"],
                                     track_added_attributes_for_tags_with_this_attribute="data-id")

        label = f"{nbytes / 1e6:.2f} MB"
        rows.append((f"mark_html {label}", best_of(mark, repeat=repeat, min_time=0.3), *best_peer, nbytes))
        rows.append((f"transform_html {label}", best_of(transform, repeat=repeat, min_time=0.3), *best_peer, nbytes))
    return rows


if __name__ == "__main__":
    report(run())
