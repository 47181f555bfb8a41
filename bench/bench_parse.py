"""Template parse: parse_template against Jinja2's Environment.parse.

Both templates come from one description (the same markup, expressions, loops
and conditions), written once in each syntax, at sizes from 1 KB to 1 MB. Also
reports the native memory that a parsed 1 MB template holds (malloc's bytes in
use, measured with the tree alive and after it is dropped).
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


def best(fn, min_time=0.3):
    fn()
    best_t, total, n = float("inf"), 0.0, 0
    while total < min_time or n < 3:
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
    gc.collect()
    before = malloc_in_use()
    tree = parse(source)
    held = malloc_in_use() - before
    del tree
    gc.collect()
    return held


def parse_rows(block=None, label="template"):
    """parse_template against Environment.parse on one description at 1 KB to 1 MB."""
    from jinja2 import Environment
    from zelto_core._native import template_parser

    env = Environment()
    rows = []
    for size in (1 << 10, 16 << 10, 128 << 10, 1 << 20):
        ours_src, peer_src = sized(zelto, size, block), sized(jinja, size, block)
        template_parser.parse_template(ours_src)  # must parse
        env.parse(peer_src)
        ours = best(lambda: template_parser.parse_template(ours_src))
        theirs = best(lambda: env.parse(peer_src))
        rows.append((f"parse {len(ours_src) / 1024:7.0f} KB {label}", ours, "jinja2", theirs, len(ours_src)))
    return rows


def run():
    return parse_rows()


def main():
    from zelto_core._native import template_parser

    from run import report

    report(run())
    src = sized(zelto, 1 << 20)
    held = memory_held(template_parser.parse_template, src)
    print(f"memory held by a parsed {len(src) / 1e6:.2f} MB template: {held / 1e6:.1f} MB "
          f"({held / len(src):.1f}x the source)")


if __name__ == "__main__":
    sys.path.insert(0, __import__("os").path.dirname(__file__))
    main()
