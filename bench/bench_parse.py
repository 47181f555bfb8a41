"""Template parse: parse_template against Jinja2's Environment.parse.

Both templates come from one description (the same markup, expressions, loops
and conditions), written once in each syntax, at sizes from 1 KB to 2 MB. Also
reports the native memory held by a parsed 2 MB template per source byte (ours
against Jinja2's tree), the deep-nesting case (10^4 expressions under 250 nested
elements against the same text at depth 2), the growth of parse time from
200 KB to 20 MB, and the deepest nesting accepted.
"""

import ctypes
import gc
import sys
import time

# One block of the description: ("text", s), ("expr", e), ("if", cond, body),
# ("for", targets, iterable, cond or None, body), ("tag", name, [(attr, expr or text, is_expr)], body).
# Expressions are written in Jinja's spelling ("~" concatenates, "| length");
# py_expr turns them into Python.
BLOCK = [
    ("tag", "section", [("class", "card", False)], [
        ("tag", "h2", [], [("text", "Orders for "), ("expr", "user.name")]),
        ("if", "user.is_admin", [("tag", "a", [("href", "/admin", False)], [("text", "Admin panel")])]),
        ("tag", "ul", [("class", "orders", False)], [
            ("for", "order", "orders", None, [
                ("tag", "li", [("class", "order", False)], [
                    ("expr", "order.id"), ("text", " - "), ("expr", "order.total"),
                    ("if", "order.shipped", [("tag", "span", [], [("text", "shipped")])]),
                ]),
            ]),
        ]),
        ("tag", "p", [], [("text", "Total: "), ("expr", "summary.total"), ("text", " items")]),
    ]),
]


def py_expr(e):
    # "~" (string concatenation) and "| length" are Jinja spellings; Python writes "+" and len(...).
    if e.endswith(" | length"):
        return "len(%s)" % e[: -len(" | length")]
    return e.replace(" ~ ", " + ").replace("is not none", "is not None")


def zelto(nodes):
    out = []
    for n in nodes:
        kind = n[0]
        if kind == "text":
            out.append(n[1])
        elif kind == "expr":
            out.append("{{ %s }}" % py_expr(n[1]))
        elif kind == "if":
            out.append('<z-if cond="%s">%s</z-if>' % (py_expr(n[1]), zelto(n[2])))
        elif kind == "for":
            cond = " if %s" % py_expr(n[3]) if n[3] else ""
            out.append('<z-for each="%s in %s%s">%s</z-for>' % (n[1], py_expr(n[2]), cond, zelto(n[4])))
        else:
            attrs = "".join(' z-%s="%s"' % (k, py_expr(v)) if is_expr else ' %s="%s"' % (k, v)
                            for k, v, is_expr in n[2])
            out.append("<%s%s>%s</%s>\n" % (n[1], attrs, zelto(n[3]), n[1]))
    return "".join(out)


def jinja(nodes):
    out = []
    for n in nodes:
        kind = n[0]
        if kind == "text":
            out.append(n[1])
        elif kind == "expr":
            out.append("{{ %s }}" % n[1])
        elif kind == "if":
            out.append("{%% if %s %%}%s{%% endif %%}" % (n[1], jinja(n[2])))
        elif kind == "for":
            cond = " if %s" % n[3] if n[3] else ""
            out.append("{%% for %s in %s%s %%}%s{%% endfor %%}" % (n[1], n[2], cond, jinja(n[4])))
        else:
            attrs = "".join(' %s="{{ %s }}"' % (k, v) if is_expr else ' %s="%s"' % (k, v) for k, v, is_expr in n[2])
            out.append("<%s%s>%s</%s>\n" % (n[1], attrs, jinja(n[3]), n[1]))
    return "".join(out)


def sized(render, size, block=None):
    text = render(BLOCK if block is None else block)
    return text * max(1, size // len(text))


def best(fn, min_time=0.3, runs=3):
    fn()
    best_t, total, n = float("inf"), 0.0, 0
    while total < min_time or n < runs:
        t0 = time.perf_counter()
        fn()
        el = time.perf_counter() - t0
        best_t, total, n = min(best_t, el), total + el, n + 1
    return best_t


class _MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks", "keepcost")]


def malloc_in_use():
    libc = ctypes.CDLL(None)
    libc.mallinfo2.restype = _MallInfo2
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd


def memory_held(parse, source):
    # A thread keeps up to 2 MB of a freed tree's blocks for its next parse: a
    # large parse earlier in this process lowers this figure by at most that.
    gc.collect()
    before = malloc_in_use()
    tree = parse(source)
    held = malloc_in_use() - before
    del tree
    gc.collect()
    return held


SIZES = (1 << 10, 16 << 10, 128 << 10, 1 << 20, 2 << 20)


def parse_rows(block=None, label="template"):
    """parse_template against Environment.parse on one description at 1 KB to 2 MB."""
    from jinja2 import Environment
    from zelto_core._native import template_parser

    env = Environment()
    rows = []
    for size in SIZES:
        ours_src, peer_src = sized(zelto, size, block), sized(jinja, size, block)
        template_parser.parse_template(ours_src)  # must parse
        env.parse(peer_src)
        ours = best(lambda: template_parser.parse_template(ours_src))
        theirs = best(lambda: env.parse(peer_src))
        rows.append((f"parse {len(ours_src) / 1024:7.0f} KB {label}", ours, "jinja2", theirs, len(ours_src)))
    return rows


def python_heap_held(make, source):
    """Bytes of Python heap that the object made from `source` holds (Jinja2's tree lives there)."""
    import tracemalloc

    gc.collect()
    tracemalloc.start()
    before = tracemalloc.get_traced_memory()[0]
    obj = make(source)
    held = tracemalloc.get_traced_memory()[0] - before
    tracemalloc.stop()
    del obj
    return held


def memory_rows():
    """Memory held by a parsed 2 MB template per source byte: ours (native heap) and Jinja2's (Python heap)."""
    from jinja2 import Environment
    from zelto_core._native import template_parser

    env = Environment()
    ours_src, peer_src = sized(zelto, 2 << 20), sized(jinja, 2 << 20)
    ours = memory_held(template_parser.parse_template, ours_src) / len(ours_src)
    theirs = python_heap_held(env.parse, peer_src) / len(peer_src)
    print(f"memory held by a parsed {len(ours_src) / 1e6:.1f} MB template: ours {ours:.1f} bytes per source byte, "
          f"jinja2 {theirs:.1f} (aim: at most 10)", flush=True)
    # Small templates are the common case: what one holds is mostly fixed cost.
    small = sized(zelto, 1 << 10)
    gc.collect()
    before = malloc_in_use()
    trees = [template_parser.parse_template(small) for _ in range(1000)]
    held = (malloc_in_use() - before) / len(trees)
    del trees
    print(f"memory held by a parsed {len(small) / 1e3:.1f} KB template: ours {held / len(small):.1f} bytes per "
          f"source byte", flush=True)


def deep_source(depth, count=10 ** 4):
    return "<div>" * depth + "{{ a }}" * count + "</div>" * depth


def depth_rows(fn, label):
    """10^4 expressions under 250 nested elements, against the same text at depth 2 (aim: within 2x)."""
    shallow, deep = deep_source(2), deep_source(250)
    t2, t250 = best(lambda: fn(shallow)), best(lambda: fn(deep))
    line = (f"{label} of 10^4 expressions at depth 250 ({len(deep) / 1024:.0f} KB): {t250 * 1e3:.2f} ms, "
            f"{t250 / t2:.2f}x depth 2")
    if label == "parse":
        from zelto_core._native import template_parser

        held2 = memory_held(template_parser.parse_template, shallow)
        held250 = memory_held(template_parser.parse_template, deep)
        line += f"; held {held250 / 1e6:.1f} MB, {held250 / held2:.2f}x depth 2"
    print(line + " (aim: within 2x)", flush=True)


def growth_rows(fn, label):
    """Time for 10x the input, 200 KB to 2 MB and 2 MB to 20 MB (aim: at most 11x)."""
    srcs = [sized(zelto, size) for size in (200 << 10, 2 << 20, 20 << 20)]
    times = [best(lambda: fn(src), min_time=0.1) for src in srcs]
    print(f"{label} time for 10x the input: {times[1] / times[0]:.1f}x (200 KB to 2 MB), "
          f"{times[2] / times[1]:.1f}x (2 MB to 20 MB) (aim: at most 11x)", flush=True)


def deepest_accepted():
    """The deepest nesting of elements and of attribute templates that parse_template accepts."""
    from zelto_core._native import template_parser

    def accepts(depth):
        try:
            template_parser.parse_template("<b>" * depth + "</b>" * depth)
            return True
        except (SyntaxError, ValueError):
            return False

    lo, hi = 1, 1
    while accepts(hi) and hi < 1 << 20:
        lo, hi = hi, hi * 2
    while lo + 1 < hi:
        mid = (lo + hi) // 2
        lo, hi = (mid, hi) if accepts(mid) else (lo, mid)
    print(f"deepest nesting of elements accepted: {lo} (aim: at least 10,000)", flush=True)


def run():
    from zelto_core._native import template_parser

    memory_rows()
    depth_rows(template_parser.parse_template, "parse")
    growth_rows(template_parser.parse_template, "parse")
    deepest_accepted()
    return parse_rows()


def main():
    from run import report

    report(run())


if __name__ == "__main__":
    sys.path.insert(0, __import__("os").path.dirname(__file__))
    main()
