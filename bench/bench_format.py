"""format_template (the verified formatter) on a realistic generated template
of 1 KB, 100 KB and 1 MB, against parse_template of the same text in the same
run: the ratio shows how many parses one verified format costs. The next row
compares 1 MB with 10 times the 100 KB time (scaling; 1.0x is linear).

Two costs that once grew out of line:
- deep nesting: the first call in a fresh thread (whose working lists start
  empty) at depth 9,990 against 4 times that at depth 2,500 (1.0x is
  linear), and against a later call on the same thread (what its fresh
  memory costs);
- nesting under lines indented by tabs: pages (start tags under one tab
  whose end tags stand at column 0, bare and with a directive, a comment, a
  nested template or a value across lines at each level; lists each
  indented by one more tab) at
  depths 48, 192 and 768, against the same page indented by spaces, and each
  depth against 16 times the depth a quarter of it (the pages grow with the
  square of their depth; 1.0x is that, 0.25x a cost that grows with its cube);
- a long line: 3.2 MB of words after a start tag written across lines (whose
  line is measured with what joining it brings, up to the width) against the
  same words after a tag on one line (1.0x: the measure costs nothing).
- "fmt: off": the 1 MB template under "fmt: off" against the same text
  formatted, and the peak memory of each per input byte on 2.4 MB texts,
  measured in fresh processes as the bench of real pages does (printed
  lines: the realistic template, and lines that formatting respaces); 1.0x
  or more meets the aim, a region under "fmt: off" costing no more than
  formatting it.

Peers, on files, from the one description that the parse benchmark renders:
djLint reformats the Jinja rendering, djade (which only respaces template tags
and verifies nothing) the Django rendering, while format_template reads,
formats and writes the Zelto rendering. Each peer runs as its command-line
tool; its time on an empty file (start-up) is taken off before the ratio.
"""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from bench_format_pages import peak
from bench_parse import jinja, sized, zelto
from run import best_of

from zelto_core import _native

tf = _native.template_formatter
tp = _native.template_parser

BLOCK = """<section   class="card"  id='c{i}'><h2>{{{{ titles[{i}]|upper }}}}</h2>
<!-- card {i} -->
{{# body of card {i} #}}
<ul><li z-for="item in items[{i}]" #z-key="item.id"><a href="/items/{{{{item.id}}}}">{{{{ item.name+' ('+str(item.count)+')' }}}}</a></li></ul>
<z-if cond="user.is_admin and {i} % 2==0"><button type="button" onclick="edit({i})">Edit</button></z-if>
<pre>  raw
   text {i} </pre>
<p>Some   text with {{{{ count }}}} items and a <b>bold</b> word.</p></section>
"""


def template(size):
    parts, total, i = [], 0, 0
    while total < size:
        block = BLOCK.format(i=i)
        parts.append(block)
        total += len(block.encode())
        i += 1
    return "<main>\n" + "".join(parts) + "</main>\n"


def plain_loops(nodes):
    """The description with each loop condition moved into an if around the
    loop body: Django's for tag takes none."""
    out = []
    for n in nodes:
        if n[0] == "for":
            body = plain_loops(n[4])
            out.append(("for", n[1], n[2], None, [("if", n[3], body)] if n[3] else body))
        elif n[0] == "if":
            out.append(("if", n[1], plain_loops(n[2])))
        elif n[0] == "tag":
            out.append(("tag", n[1], n[2], plain_loops(n[3])))
        else:
            out.append(n)
    return out


def django(nodes):
    """The description in Django's template language: Jinja's tags without
    loop conditions, filters written without spaces."""
    return jinja(plain_loops(nodes)).replace(" | ", "|")


def tool(name):
    found = shutil.which(name) or os.path.join(os.path.dirname(sys.executable), name)
    return found if os.path.exists(found) else None


def file_run_time(path, text, run, repeat):
    """Best time of `run` after `path` is reset to `text` (the reset untimed)."""
    best = float("inf")
    for _ in range(repeat):
        path.write_text(text, encoding="utf-8")
        t0 = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - t0)
    return best


def format_file(path):
    path.write_text(tf.format_template(path.read_text(encoding="utf-8")), encoding="utf-8")


def peer_rows():
    rows = []
    peers = [("djLint", tool("djlint"), ["--reformat", "--profile", "jinja", "--quiet"], jinja, ".html"),
             ("djade", tool("djade"), [], django, ".html")]
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        for peer, exe, args, render, suffix in peers:
            if exe is None:
                print(f"{peer} is not installed (scripts/setup --bench)", flush=True)
                continue
            empty = tmp / ("empty" + suffix)

            def call(path):
                # Both peers exit non-zero when they changed a file.
                subprocess.run([exe, *args, str(path)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

            start_up = file_run_time(empty, "", lambda: call(empty), 5)
            for size in (1 << 10, 100 << 10, 1 << 20):
                ours_src, peer_src = sized(zelto, size), sized(render, size)
                ours_path, peer_path = tmp / "ours.zt", tmp / ("peer" + suffix)
                repeat = 2 if size >= 1 << 20 else 5
                ours = file_run_time(ours_path, ours_src, lambda: format_file(ours_path), repeat)
                theirs = file_run_time(peer_path, peer_src, lambda: call(peer_path), repeat)
                rows.append((f"format file {len(ours_src) / 1024:5.0f} KB vs {peer} - start-up", ours,
                             f"{peer} {start_up * 1e3:.0f} ms less", max(theirs - start_up, 1e-9), len(ours_src)))
    return rows


def nested(depth):
    return "<span>" * depth + "x" + "</span>" * depth


def fresh_thread_calls(source, repeat=9):
    """Best times of the first and of the second format_template call in a
    thread of its own, over `repeat` fresh threads."""
    first, later = [], []

    def calls():
        for times in (first, later):
            t0 = time.perf_counter()
            tf.format_template(source)
            times.append(time.perf_counter() - t0)

    for _ in range(repeat):
        thread = threading.Thread(target=calls)
        thread.start()
        thread.join()
    return min(first), min(later)


def deep_rows():
    deep, shallow = nested(9_990), nested(2_500)
    tf.format_template(deep)  # warm-up, on this thread
    first, later = fresh_thread_calls(deep)
    first_shallow, _ = fresh_thread_calls(shallow)
    size = len(deep.encode())
    return [("depth 9,990, first call in a thread vs 4 x 2,500", first, "4 x depth 2,500", 4 * first_shallow, size),
            ("depth 9,990, first call vs a later call", first, "later call", later, size)]


# Each level of the pages below: its start tag under the tab and what its
# body holds before the next level; a tab there stands for the page's blanks.
TAB_LEVELS = {
    'a markup "fmt: skip" and a block': ("\t<div>", "<!-- fmt: skip -->\n<p>a</p>\n"),
    'markup "fmt: off" and "on" around a block': ("\t<div>", "<!-- fmt: off -->\n<p>a</p>\n<!-- fmt: on -->\n"),
    'a template "fmt: skip" and its block': ("\t<div>", "{# fmt: skip #}\n<p>a</p>\n"),
    'a markup "fmt: skip" alone': ("\t<div>", "<!-- fmt: skip -->\n"),
    'a template "fmt: off" and "on" around a block under the tab':
        ("\t<div>", "{# fmt: off #}\n\t<p>a</p>\n\t{# fmt: on #}\n"),
    "a nested template across lines": ("\t<div z-t='<>\n<p>a</p>\n</>'>", ""),
    "a static value across lines": ('\t<div class="a\n\tb">', ""),
    'a nested template of inline content and a markup "fmt: skip", all under the tab':
        ("\t<div z-t='<>\n\tHi {{ a }}\n\t</>'>", "\t<!-- fmt: skip -->\n\t<p>a</p>\n"),
}


def tab_nests(depth, tab="\t"):
    """The pages nested `depth` deep under lines indented by `tab`: blocks
    whose end tags stand at column 0 (bare, and with each of TAB_LEVELS), and
    lists each indented by one more tab."""
    tail = f"{tab}<p>x</p>\n" + "</div>\n" * depth
    pages = {"divs, end tags outside the tab": f"{tab}<div>\n" * depth + tail}
    lines = [tab * i + ("<ul>" if i % 2 == 0 else "<li>") for i in range(depth)] + [tab * depth + "text"]
    lines += [tab * i + ("</ul>" if i % 2 == 0 else "</li>") for i in reversed(range(depth))]
    pages["lists, a tab per level"] = "\n".join(lines) + "\n"
    for name, (start, body) in TAB_LEVELS.items():
        pages[f"divs, {name}"] = f"{start}\n{body}".replace("\t", tab) * depth + tail
    return pages


def deep_tab_shapes(depth):
    """(name, source) of each page in tabs and in spaces."""
    for blanks, label in (("\t", "tabs"), ("  ", "spaces")):
        for shape, source in tab_nests(depth, blanks).items():
            yield f"{shape} in {label}", source


def tab_rows():
    rows = []
    for shape in tab_nests(1):
        times = {}
        for depth in (48, 192, 768):
            tabs, spaces = tab_nests(depth)[shape], tab_nests(depth, "  ")[shape]
            times[depth] = best_of(lambda: tf.format_template(tabs), repeat=3)
            theirs = best_of(lambda: tf.format_template(spaces), repeat=3)
            rows.append((f"{shape}, depth {depth}", times[depth], "in spaces", theirs, len(tabs.encode())))
        for depth in (192, 768):
            rows.append((f"{shape}, depth {depth} vs 16 x {depth // 4}", times[depth], f"16 x depth {depth // 4}",
                         16 * times[depth // 4], None))
    return rows


def tab_tower(depth, lead=0, hr_lines=0, tab="\t"):
    """Blocks at the tab, depth + 1 deep, whose end tags stand at column 0,
    the first `lead` spaces right of the tab, each holding `hr_lines` <hr>
    lines; the innermost holds a nested template whose lines stand at the
    tab, which keep the first level where it stands, so that the levels
    inside it move under the tab alone. At depth 1,022 they nest one level
    past what the layout takes: refused once the passes have moved them."""
    def level(blanks):
        return f"{tab}{blanks}<p>\n" + f"{tab}<hr>\n" * hr_lines

    return (level(" " * lead) + level("") * depth + f"{tab}<p z-t='<>\n{tab}x\n{tab}</>'>\n{tab}<p>x</p>\n"
            + "</p>\n" * (depth + 2))


def list_tower(depth, tab="\t"):
    """List items 2k+1 tabs deep beside blocks at the tab, each level held by
    the comment lines of the levels inside it."""
    out = []
    for k in range(depth):
        a = tab * (2 * k + 1)
        out += [f"{a}<li>", f'{a}<p\nclass="x">y</p>', f"{a}{tab}<!-- a", f"{a}b -->", f"{tab}<main {{# c #}}>",
                f"{tab * 2}<p>x</p>"]
    out.append(f"{tab}<p>x</p>")
    out += [f"{tab}</main>\n{tab}</li>"] * depth
    return "\n".join(out) + "\n"


def comment_tower(depth, tab="\t"):
    """List items k+1 tabs deep, each with a comment across lines, around
    blocks at the tab."""
    out = []
    for k in range(depth):
        a = tab * (k + 1)
        out += [f"{a}<li>", f"{a}{tab}<!-- a", f"{a} b -->", f"{tab}<main>"]
    out.append(f"{tab}<p>x</p>")
    out += [f"{tab}</main>\n {tab}</li>"] * depth
    return "\n".join(out) + "\n"


def tab_cost_rows():
    """Pages under a tab that once took seconds to format or to refuse, against
    their twins (in spaces, or the page that formats fast)."""

    def timed(source):
        def call():
            try:
                tf.format_template(source)
            except tf.TemplateFormatError:
                pass
        return best_of(call, repeat=3)

    rows = [("first line 260 columns right of its tab", timed(tab_tower(900, 260)), "240 columns",
             timed(tab_tower(900, 240)), len(tab_tower(900, 260)))]
    for label, make in (("blocks too deep under the tab, refused", lambda tab: tab_tower(1022, tab=tab)),
                        ("the same with 13 <hr> a level, refused", lambda tab: tab_tower(1022, 0, 13, tab)),
                        ("list items 2k+1 tabs deep, depth 300", lambda tab: list_tower(300, tab)),
                        ("comments across lines in list items, depth 200", lambda tab: comment_tower(200, tab))):
        tabs, spaces = make("\t"), make("  ")
        rows.append((label, timed(tabs), "in spaces", timed(spaces), len(tabs)))
    # In spaces it once grew faster than its output: 1.0x grows as the output does.
    deep, shallow = comment_tower(200, "  "), comment_tower(50, "  ")
    growth = len(tf.format_template(deep)) / len(tf.format_template(shallow))
    rows.append(("comments across lines, in spaces, depth 200 vs 50", timed(deep), f"50 x {growth:.1f} (output)",
                 growth * timed(shallow), None))
    return rows


def long_line_rows():
    words = " ".join("w" * (1 + i % 9) for i in range(640_000))[:3_200_000]
    across, one_line = "<p\n class='x'>" + words + "</p>\n", "<p class='x'>" + words + "</p>\n"
    ours = best_of(lambda: tf.format_template(across), repeat=3)
    theirs = best_of(lambda: tf.format_template(one_line), repeat=3)
    return [("3.2 MB line after a tag written across lines", ours, "tag on one line", theirs, len(across))]


def suppressed(source):
    """The source as a region under "fmt: off"."""
    return "{# fmt: off #}\n" + source


def fmt_off_rows():
    source = template(1_000_000)
    off = suppressed(source)
    ours = best_of(lambda: tf.format_template(off), repeat=1)
    theirs = best_of(lambda: tf.format_template(source), repeat=1)
    return [("format_template 1 MB under fmt: off", ours, "formatted", theirs, len(source.encode()))]


def fmt_off_memory():
    for label, setup in (("the template", "import bench_format\nsource = bench_format.template(2_400_000)\n"),
                         ("lines respaced", "source = \"<p  a='1'>text {{ x }}</p>\\n\" * 88_000\n")):
        formatted, size_in, _ = peak(setup)
        off, _, _ = peak(setup + "import bench_format\nsource = bench_format.suppressed(source)\n")
        print(f"peak memory of format_template, {size_in / 1e6:.1f} MB of {label}: under fmt: off "
              f"{off / size_in:.1f} bytes per input byte, formatted {formatted / size_in:.1f}: "
              f"ratio {formatted / off:.2f}x", flush=True)


def run():
    rows, times = [], {}
    for label, size in (("1 KB", 1_000), ("100 KB", 100_000), ("1 MB", 1_000_000)):
        source = template(size)
        repeat = 1 if size >= 1_000_000 else 3
        ours = best_of(lambda: tf.format_template(source), repeat=repeat)
        theirs = best_of(lambda: tp.parse_template(source), repeat=repeat)
        times[label] = ours
        rows.append((f"format_template {label} (peer: parse)", ours, "parse_template", theirs, len(source.encode())))
    rows.append(("format_template 1 MB vs 10 x 100 KB", times["1 MB"], "10 x 100 KB", 10 * times["100 KB"], None))
    rows += deep_rows() + tab_rows() + tab_cost_rows() + long_line_rows() + fmt_off_rows()
    if os.environ.get("ZELTO_BENCH_NO_MEMORY") is None:
        fmt_off_memory()
    return rows + peer_rows()
