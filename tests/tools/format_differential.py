"""Differential record of format_template: the outcome of every input of a
fixed set, so that a change meant to alter only the formatter's cost can be
shown to keep every output.

Inputs: the generated templates of the formatter property test (with the
parser's fuzz corpus spliced in), the parser's fuzz seeds, the committed real
pages (each also under "fmt: off", whole and from halfway down, and with its
indentation written in tabs), nests and towers of elements under lines
indented by tabs and spaces (plain, and mixing at each level directives,
comments, text, nested templates and values across lines), and small sizes
of the benchmark's workloads. Each outcome is recorded
as the SHA-256 of the output or the error's code and message.

    python tests/tools/format_differential.py --record build/format-record.json
    python tests/tools/format_differential.py --compare build/format-record.json

--compare prints the inputs whose outcome changed and exits 1 when any did.
"""

from __future__ import annotations

import argparse
import hashlib
import json
import pathlib
import random
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(ROOT / "tests" / "python"))
sys.path.insert(0, str(ROOT / "bench"))

import real_pages  # noqa: E402
from bench_format import comment_tower, deep_tab_shapes, list_tower, tab_tower  # noqa: E402
from test_format_property import CORPUS, generated  # noqa: E402
from test_real_pages import in_tabs  # noqa: E402

from zelto_core import _native  # noqa: E402

tf = _native.template_formatter


def workloads():
    """Small sizes of the shapes whose cost the benchmark scales."""
    yield "inline code 200", "<p>" + "w <code>x</code> " * 200 + "</p>\n"
    for depth in (1, 2, 5, 30):
        yield f"nested z-if {depth}", '<p z-if="a">' * depth + "{{ x }}" + "</p>" * depth + "\n"
        yield f"nested z-for {depth}", "".join(
            f'<p z-for="v{i} in a">' for i in range(depth)) + "{{ x }}" + "</p>" * depth + "\n"
        yield f"nested div {depth}", "<div>" * depth + "x" + "</div>" * depth + "\n"
    yield "links on one line", '<p>' + '<a href="/x/{{ i }}" class="l">link {{ i }}</a> ' * 40 + "</p>\n"
    yield "repeated attributes", '<i z-a="a+b"></i>' * 60
    yield "crlf", "<div>\r\n<p z-if='a'>{{ x+y }}</p>\r\n</div>\r\n"
    for depth in (1, 2, 5, 30):
        for name, source in deep_tab_shapes(depth):
            yield f"{name} {depth}", source
    for tab, label in (("\t", "tabs"), ("  ", "spaces")):
        for depth in (5, 30, 60):
            yield f"list tower {depth} in {label}", list_tower(depth, tab)
            yield f"comment tower {depth} in {label}", comment_tower(depth, tab)
            # Laid out ignoring the tab, the first level would nest too deep.
            yield f"first line far right {depth} in {label}", tab_tower(depth, 2048 - depth, tab=tab)
        yield f"blocks too deep in {label}", tab_tower(1022, tab=tab)


def nests(count):
    """Elements nested a few deep, each line indented by tabs, spaces or
    both, or not at all: start and end tags, text across lines and comments
    at columns that do and do not begin with the blanks of the lines around
    them."""
    r = random.Random(20261214)
    blanks = ("", "\t", "\t\t", "\t\t\t", "  ", "    ", "\t  ", "  \t", "\t    ", "\t\t  ", "\f", " \t\t")
    blocks = ("div", "section", "ul", "li", "p", "td", "span", "pre", "main")

    def lead(depth):
        return r.choice((r.choice(blanks), "\t" * depth, "\t" * depth + "  ", "  " * depth, "\t" * max(depth - 1, 0)))

    def element(depth):
        name = r.choice(blocks)
        attrs = r.choice(("", "", ' class="c"', '\n' + lead(depth + 1) + 'id="i"', f' z-for="v{depth} in xs"', ' z-if="a"'))
        parts = [lead(depth) + f"<{name}{attrs}>"]
        for _ in range(r.choice((0, 1, 1, 2, 3)) if depth < 6 else 0):
            parts.append(item(depth + 1))
        if r.random() < 0.3:
            parts.append(lead(depth + 1) + "text")
        end = f"</{name}>"
        if r.random() < 0.7:
            return "\n".join(parts) + "\n" + lead(depth) + end
        return "\n".join(parts) + end

    def item(depth):
        roll = r.random()
        if roll < 0.6:
            return element(depth)
        if roll < 0.75:
            return lead(depth) + "words here\n" + lead(depth) + "and there"
        if roll < 0.85:
            return lead(depth) + r.choice(("{# note #}", "<!-- c -->", "{# fmt: off #}",
                                           "{# a\n" + lead(depth) + "b #}"))
        return lead(depth) + r.choice(("{{ x }}", "<b>bold</b> and <i>x</i>", "<br>"))

    made = 0
    while made < count:
        source = "\n".join(item(r.randint(0, 2)) for _ in range(r.randint(1, 3))) + "\n"
        if "\t" not in source:
            continue
        made += 1
        yield source


def towers(count):
    """Blocks nested up to ten deep whose start and end tags begin lines at
    blanks drawn from a few that begin with one another (tabs, spaces, both,
    a form feed), with now and then a line of text, text across lines, an
    inline element or a comment beside them: the layout of such a page under
    tabs settles from the innermost block out."""
    r = random.Random(20261215)
    leads = ("", "\t", "\t\t", "\t\t\t", "\t ", "\t  ", " \t", "  ", "    ", "\t\t  ", "\f", "\t\f")

    def tower(depth, lead):
        name = r.choice(("div", "section", "ul", "li", "main", "td"))
        attrs = r.choice(("", "", "", ' class="c"', f' z-for="v{depth} in xs"', ' z-if="a"'))
        inner = r.choice((lead, lead + "\t", lead + "  ", "\t" * (depth + 1), r.choice(leads)))
        lines = [lead + f"<{name}{attrs}>"]
        for _ in range(r.choice((1, 1, 1, 2, 3))):
            roll = r.random()
            if roll < 0.6 and depth < 10:
                lines.append(tower(depth + 1, inner if r.random() < 0.8 else r.choice(leads)))
            elif roll < 0.75:
                lines.append(inner + r.choice(("<p>x</p>", "text", "{{ x }}", "<br>")))
            elif roll < 0.85:
                lines.append(inner + "words\n" + r.choice((inner, lead, r.choice(leads))) + "more words")
            elif roll < 0.92:
                lines.append(inner + r.choice(("<b>bold</b> and <i>x</i>", "<span>\n" + inner + "</span>")))
            else:
                lines.append(inner + r.choice(("{# note #}", "<!-- c -->", "{# fmt: skip #}\n" + inner + "<p>x</p>")))
        end = r.choice((lead, lead, "", "", "\t", r.choice(leads)))
        return "\n".join(lines) + "\n" + end + f"</{name}>"

    made = 0
    while made < count:
        source = tower(0, r.choice(leads)) + "\n"
        if "\t" not in source:
            continue
        made += 1
        yield source


def mixed_level(r, lead, inner, depth):
    """One level of mixed_towers: a start tag (attributes across lines, a
    nested template, a Python or static value across lines, comments in it)
    and what follows it in its body (text and comments across lines, "fmt:"
    directives of both kinds, expressions, verbatim bodies, z-if and z-else,
    inline elements, tags across lines), at blanks drawn from the level's."""
    q = r.choice

    def at():
        return q(("", inner, lead))

    name = q(("div", "section", "ul", "li", "main"))
    attrs = q(("", "", ' class="c"', f' z-for="v{depth} in xs"', ' z-if="a"', "\n" + at() + 'id="i"',
               " z-t='<>\n" + at() + "<p>a</p>\n" + q((lead, "")) + "</>'",
               " z-t='<p>a</p>\n" + at() + "<p>b</p>'", ' z-if="a and\n' + at() + 'b"',
               ' class="a\n' + at() + 'b"', " z-t='<>\n<b>x</b> y\n</>'", " {# c #}"))
    head = [lead + f"<{name}{attrs}>"]
    for _ in range(q((0, 1, 1, 2))):
        head.append(at() + q((
            "<p>x</p>", "text\n" + at() + "more text", "{# a\n" + at() + "b #}", "<!-- a\n" + at() + "b -->",
            "<!-- fmt: skip -->", "{# fmt: skip #}\n" + at() + "<p>a</p>",
            "{# fmt: off #}\n" + at() + "<p>a</p>\n" + at() + "{# fmt: on #}",
            "<!-- fmt: off -->\n<p>a</p>\n<!-- fmt: on -->", "{{ x }}", "{{ f(a,\n" + at() + "b) }}",
            "<pre>  a\n b\n</pre>", '<z-if cond="a"><p>a</p></z-if><z-else><p>b</p></z-else>',
            '<z-if cond="a">\n<p>a</p>\n</z-if>\n<z-else>\n<p>b</p>\n</z-else>', "<b>bold</b> and <i>x</i>",
            '<img\n' + at() + 'src="x">', '<p\n' + at() + 'class="x">y</p>', "<div><p>a</p></div>")))
    tail = [at() + "<p>z</p>"] if r.random() < 0.3 else []
    return name, head, tail, q((lead, lead, "", "", "\t", inner, " "))


def mixed_towers(count, seed=20261216):
    """Towers of mixed levels: each level drawn anew up to eight deep, or a
    few levels repeated up to forty deep (the shapes whose layout under tabs
    settles a level a pass); some with CR LF line breaks."""
    r = random.Random(seed)

    def lead_of(lead, depth):
        return r.choice((lead, lead + "\t", lead + "  ", "\t" * (depth + 1), "\f", "\t\f"))

    made = 0
    while made < count:
        top = r.choice(("", "\t", "\t\t", "  ", " \t"))
        if r.random() < 0.5:
            levels, lead = [], top
            for depth in range(r.randint(1, 8)):
                inner = lead_of(lead, depth)
                levels.append(mixed_level(r, lead, inner, depth))
                lead = inner if r.random() < 0.8 else r.choice(("", "\t", "  "))
        else:
            seeds = [r.randrange(1 << 30) for _ in range(r.choice((1, 1, 2, 3)))]
            unit, levels = r.choice(("\t", "\t", "  ")), []
            for depth in range(r.randint(2, 40)):
                pick = random.Random(seeds[depth % len(seeds)])
                lead = pick.choice((unit, unit * (depth + 1), ""))
                levels.append(mixed_level(pick, lead, pick.choice((lead, lead + unit, "", unit * (depth + 2))), depth))
        heads = "\n".join("\n".join(head) for _, head, _, _ in levels)
        tails = "\n".join("".join(t + "\n" for t in tail) + end + f"</{name}>"
                          for name, _, tail, end in reversed(levels))
        source = heads + "\n" + top + "<p>x</p>\n" + tails + "\n"
        if "\t" not in source:
            continue
        if r.random() < 0.1:
            source = source.replace("\n", "\r\n")
        made += 1
        yield source


def suppressed(page):
    """The page under "fmt: off" from its start, and from a tag line halfway
    down to the end of that line's body."""
    yield f"page {page.name} under fmt: off", "{# fmt: off #}" + page.text
    lines = page.text.splitlines(keepends=True)
    half = next((i for i in range(len(lines) // 2, len(lines)) if lines[i].lstrip().startswith("<")), None)
    if half is not None:
        yield (f"page {page.name} under fmt: off from line {half + 1}",
               "".join(lines[:half]) + "{# fmt: off #}" + "".join(lines[half:]))


def inputs():
    for i, source in enumerate(generated(1500)):
        yield f"generated {i}", source
    for path in sorted(CORPUS.iterdir()):
        yield f"seed {path.name}", path.read_text(encoding="utf-8", errors="replace")
    for page in real_pages.pages():
        yield f"page {page.name}", page.text
        yield from suppressed(page)
        yield f"page {page.name} in tabs", in_tabs(page.text)
    for i, source in enumerate(nests(3000)):
        yield f"nest {i}", source
    for i, source in enumerate(towers(3000)):
        yield f"tower {i}", source
    for i, source in enumerate(mixed_towers(3000)):
        yield f"mixed tower {i}", source
    yield from workloads()


def outcome(source: str) -> str:
    try:
        return hashlib.sha256(tf.format_template(source).encode()).hexdigest()
    except tf.TemplateFormatError as e:
        return f"error {e.code}: {e.message}"
    except MemoryError:
        return "MemoryError"


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    mode = ap.add_mutually_exclusive_group(required=True)
    mode.add_argument("--record", type=pathlib.Path)
    mode.add_argument("--compare", type=pathlib.Path)
    ap.add_argument("--verbose", action="store_true", help="print each input's time and outcome")
    args = ap.parse_args(argv)
    now = {}
    for name, source in inputs():
        t0 = time.perf_counter()
        now[name] = outcome(source)
        if args.verbose:
            print(f"{time.perf_counter() - t0:8.3f} s {len(source):9d} B {name}: {now[name][:60]}", flush=True)
    if args.record:
        args.record.parent.mkdir(parents=True, exist_ok=True)
        args.record.write_text(json.dumps(now, indent=0, sort_keys=True) + "\n", encoding="utf-8")
        print(f"{len(now)} outcomes recorded in {args.record}")
        return 0
    before = json.loads(args.compare.read_text(encoding="utf-8"))
    changed = sorted(n for n in before.keys() | now.keys() if before.get(n) != now.get(n))
    for name in changed:
        print(f"{name}: {before.get(name)} -> {now.get(name)}")
    print(f"{len(now)} inputs, {len(changed)} changed")
    return 1 if changed else 0


if __name__ == "__main__":
    sys.exit(main())
