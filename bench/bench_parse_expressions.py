"""Template parse of expression-heavy templates: parse_template against Jinja2's Environment.parse.

Both templates come from one description, written once in each syntax: most of the text is
expressions (calls, attribute and item access, arithmetic, comparisons, conditional expressions,
comprehensions), conditions and loops with conditions and several targets, plus attribute
expressions. Sizes from 1 KB to 1 MB.
"""

import sys

import bench_parse

# ("text", s), ("expr", e), ("if", cond, body), ("for", targets, iterable, cond or None, body),
# ("tag", name, [(attr, expr or text, is_expr)], body).
BLOCK = [
    ("tag", "section", [("class", "card", False), ("id", "'sec-' ~ page.id", True)], [
        ("tag", "h2", [("title", "user.display_name or user.name", True)], [
            ("expr", "user.first_name ~ ' ' ~ user.last_name"), ("text", " ("), ("expr", "user.roles | length"),
            ("text", ")"),
        ]),
        ("if", "user.is_admin and not user.suspended", [
            ("tag", "a", [("href", "urls.admin(user.id, section='orders')", True)], [("text", "Admin")]),
        ]),
        ("tag", "table", [("class", "orders", False)], [
            ("for", "order", "orders[:limit]", "order.total > threshold", [
                ("tag", "tr", [("class", "'paid' if order.paid else 'open'", True)], [
                    ("tag", "td", [], [("expr", "order.id")]),
                    ("tag", "td", [], [("expr", "format_money(order.total * (1 + tax_rate), currency)")]),
                    ("tag", "td", [], [("expr", "order.items[0].name if order.items else '-'")]),
                    ("for", "key, value", "order.meta.items()", "value is not none", [
                        ("tag", "td", [("data-key", "key", True)], [("expr", "value ~ '/' ~ loop_index")]),
                    ]),
                    ("if", "order.shipped_at and order.shipped_at > since", [
                        ("tag", "td", [], [("expr", "order.shipped_at.strftime('%Y-%m-%d')")]),
                    ]),
                ]),
            ]),
        ]),
        ("tag", "p", [], [
            ("expr", "summary['count'] + extra_count"), ("text", " of "), ("expr", "max(summary['total'], 1)"),
            ("text", ", "), ("expr", "(summary['total'] - summary['count']) // page_size + 1"),
        ]),
    ]),
]


def py_expr(e):
    # "~" (string concatenation) and "| length" are Jinja spellings; the Python side writes them as
    # "+" and len(...).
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


def sized(render, size):
    block = render(BLOCK)
    return block * max(1, size // len(block))


def run():
    from jinja2 import Environment
    from zelto_core._native import template_parser

    env = Environment()
    rows = []
    for size in (1 << 10, 16 << 10, 128 << 10, 1 << 20):
        ours_src, peer_src = sized(zelto, size), sized(jinja, size)
        template_parser.parse_template(ours_src)  # must parse
        env.parse(peer_src)
        ours = bench_parse.best(lambda: template_parser.parse_template(ours_src))
        theirs = bench_parse.best(lambda: env.parse(peer_src))
        rows.append((f"parse {len(ours_src) / 1024:7.0f} KB expression-heavy", ours, "jinja2", theirs, len(ours_src)))
    return rows


def main():
    from run import report

    report(run())


if __name__ == "__main__":
    sys.path.insert(0, __import__("os").path.dirname(__file__))
    main()
