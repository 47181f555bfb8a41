"""format_template on real pages and on the shapes whose cost grows with the
input, every row a ratio measured in one run. Rows are written so that a
ratio of at least 1.0x meets the aim:

- real Node.js and Rust documentation pages (tests/fixtures/real_pages.tar.xz:
  expressions and z- attributes inserted) of about 15 KB, 125 KB and 0.7-1.6
  MB against djLint 1.54 formatting the same text in-process
  (djlint.api.format_text, Jinja profile); the peer's time is divided by 10,
  so 1.0x is ten times djLint's speed;
- format_template against 10 parses (parse_template), summed over every
  committed page;
- scaling: the time at the larger size of one fixture against the aim's
  multiple of the time at the smaller size;
- peak memory, measured in a fresh process (the growth of the peak resident
  set over the process before the call), against the aim's bound (printed
  lines, not rows).

djLint is installed by `scripts/setup --bench` only; without it the djLint
rows are left out.
"""

import os
import pathlib
import subprocess
import sys
import time

from run import best_of

from zelto_core import _native

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "tools"))

tf = _native.template_formatter
tp = _native.template_parser


def pages():
    import real_pages

    return real_pages.pages()


def doc_pages(all_pages):
    """Two Node.js or Rust pages nearest each size."""
    docs = [p for p in all_pages if p.source in ("node", "rust")]
    chosen = []
    for label, size in (("15 KB", 15_000), ("125 KB", 125_000), ("0.7-1.6 MB", 1_000_000)):
        near = sorted(docs, key=lambda p: abs(len(p.text.encode()) - size))[:2]
        chosen += [(label, p) for p in near]
    return chosen


def djlint_rows(all_pages):
    try:
        from djlint.api import format_text, load_config
    except ImportError:
        print("djLint is not installed (scripts/setup --bench)", flush=True)
        return []
    config = load_config(profile="jinja", reformat=True)
    rows = []
    for label, page in doc_pages(all_pages):
        size = len(page.text.encode())
        repeat = 1 if size > 500_000 else 3
        ours = best_of(lambda: tf.format_template(page.text), repeat=repeat, min_time=0.0)
        theirs = best_of(lambda: format_text(config, page.text), repeat=repeat, min_time=0.0)
        rows.append((f"{page.name[:30]} {size / 1024:5.0f} KB vs djLint / 10", ours, "djLint/10", theirs / 10, size))
    return rows


def pages_vs_parse(all_pages):
    ours = theirs = 0.0
    for page in all_pages:
        t0 = time.perf_counter()
        tf.format_template(page.text)
        t1 = time.perf_counter()
        tp.parse_template(page.text)
        t2 = time.perf_counter()
        ours += t1 - t0
        theirs += t2 - t1
    total = sum(len(p.text.encode()) for p in all_pages)
    return [(f"{len(all_pages)} real pages: format vs 10 x parse", ours, "10 x parse", 10 * theirs, total)]


def inline_code(n):
    return "<p>" + "w <code>x</code> " * n + "</p>\n"


def nested_if(n):
    return '<p z-if="a">' * n + "{{ x }}" + "</p>" * n


def nested_for(n):
    return "".join(f'<p z-for="v{i} in a">' for i in range(n)) + "{{ x }}" + "</p>" * n


def nested_if_else(n):
    return '<p z-if="a">' * n + "{{ x }}" + '</p><p z-else>y</p>' * n


def scaling_rows():
    rows = []
    for label, make, small, large, aim in (
            ("'w <code>x</code> ' * n, n = 800 -> 8,000", inline_code, 800, 8000, 11.0),
            ("<p z-if> nested n deep, n = 200 -> 400", nested_if, 200, 400, 2.2),
            ("<p z-for> nested n deep, n = 200 -> 400", nested_for, 200, 400, 2.2),
            ("<p z-if>/<p z-else> nested, n = 200 -> 400", nested_if_else, 200, 400, 2.2),
            ("<p z-for> nested n deep, n = 1,000 -> 10,000", nested_for, 1000, 10000, 11.0)):
        a, b = make(small), make(large)
        t_small = best_of(lambda: tf.format_template(a), repeat=3, min_time=0.0)
        t_large = best_of(lambda: tf.format_template(b), repeat=1 if large >= 10000 else 3, min_time=0.0)
        rows.append((label, t_large, f"{aim:g} x n={small}", aim * t_small, len(b.encode())))
    return rows


_PEAK = r"""
import gc, sys
sys.path.insert(0, %(bench)r)
sys.path.insert(0, %(tools)r)
from zelto_core import _native
%(setup)s
def status(key):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith(key))
gc.collect()
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")  # the peak starts again from here
before = status("VmRSS:")
out = _native.template_formatter.format_template(source)
print(status("VmHWM:") - before, len(source.encode()), len(out.encode()))
"""


def peak(setup):
    """Growth of the peak RSS over a format_template call, in a fresh process:
    (bytes, input bytes, output bytes)."""
    code = _PEAK % {"bench": str(ROOT / "bench"), "tools": str(ROOT / "tests" / "tools"), "setup": setup}
    out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, text=True).stdout.split()
    return tuple(int(x) for x in out)


def memory_rows():
    links = ("source = '<p>' + ' '.join('<a href=\"/docs/page/%d.html\" class=\"link\" title=\"Page %d\">"
             "Page number {{ n + %d }}</a>' % (i, i, i) for i in range(200)) + '</p>\\n'")
    # Pages cannot be joined into one template (their loop variables clash).
    real = "import real_pages\nsource = max((p.text for p in real_pages.pages()), key=len)\n"
    component = "import bench_parse_component as b\nsource = b.sized(b.zelto, 10_000_000, b.BLOCK)\n"
    # The links row is an absolute figure: on a 20 KB input the fixed cost of a
    # format decides any per-byte figure.
    for label, setup, bound in (("200 links on one line", links, None),
                                ("the largest real page", real, 30),
                                ("10 MB of component templates", component, 30)):
        used, size_in, size_out = peak(setup)
        line = (f"peak memory of format_template, {label}: {used / 1e6:.1f} MB for {size_in / 1e6:.2f} MB in, "
                f"{size_out / 1e6:.2f} MB out")
        if bound is not None:
            line += (f": {used / size_in:.1f} bytes per input byte, aim at most {bound}: "
                     f"ratio {bound * size_in / used:.1f}x")
        print(line, flush=True)


def run():
    all_pages = pages()
    rows = djlint_rows(all_pages)
    rows += pages_vs_parse(all_pages)
    rows += scaling_rows()
    if os.environ.get("ZELTO_BENCH_NO_MEMORY") is None:
        memory_rows()
    return rows
