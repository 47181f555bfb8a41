"""Realistic component templates: parse_template and parse + compile_template
against Jinja2 (Environment.parse and compile(raw=True)) on the same component
written in each syntax, 1 KB to 2 MB; the memory a parsed 2 MB template holds
(in a fresh process, against Jinja2's tree); the time for 10x the input.

The component is shaped like real ones: per KB about 10 `z-` expression
attributes (calls, conditionals, comparisons, control flow), 11 `{{ }}`, 26
attributes and 16 tags. In Jinja2 an expression attribute is `name="{{ e }}"`
and a control-flow attribute a `{% if %}` or `{% for %}` around its element.
"""

import json
import subprocess
import sys

from bench_parse import best, sized

# ("tag", name, [(attr, value, how)], body) with how: "text" (a literal value),
# "expr" (a bound expression), "bool" (no value); ("if", cond, element) and
# ("for", target, iterable, element) put control flow on one element;
# ("text", s), ("expr", e). Expressions are written in Python; jinja_expr
# respells the few forms Jinja2 writes differently.
ROW = ("tag", "tr", [("class", "row", "text"), ("data-id", "item.id", "expr"),
                     ("class-selected", "item.id == selected_id", "expr")], [
    ("tag", "td", [("class", "cell name", "text")], [
        ("tag", "a", [("href", "url_for('item', id=item.id)", "expr"), ("title", "item.title[:60]", "expr")],
         [("expr", "item.title")]),
    ]),
    ("tag", "td", [], [("expr", "item.qty"), ("text", " x "), ("expr", "item.unit or 'pc'")]),
    ("tag", "td", [("class", "cell price", "text")], [("expr", "format_price(item.price, currency)")]),
    ("if", "item.qty > 0 and not item.archived",
     ("tag", "td", [], [("expr", "item.stock_label()")])),
    ("tag", "td", [], [
        ("tag", "button", [("class", "btn btn-sm", "text"),
                           ("disabled", "not can_edit(user, item)", "expr")], [("text", "Edit")]),
    ]),
])

BLOCK = [
    ("tag", "section", [("class", "card orders-card", "text"), ("id", "'orders-' + str(page.id)", "expr")], [
        ("tag", "header", [("class", "card-header", "text")], [
            ("tag", "h2", [("class", "card-title", "text")],
             [("text", "Orders for "), ("expr", "user.display_name or user.email"), ("text", " - "),
              ("expr", "page.title")]),
            ("if", "user.is_admin",
             ("tag", "a", [("class", "btn btn-link", "text"), ("href", "admin_url(page)", "expr")],
              [("text", "Admin")])),
            ("tag", "span", [("class", "badge", "text"), ("title", "'%d open' % open_count", "expr")],
             [("expr", "len(orders)")]),
        ]),
        ("tag", "form", [("method", "get", "text"), ("action", "request.path", "expr"), ("class", "filters", "text")], [
            ("tag", "label", [("for", "q", "text")], [("expr", "labels.search")]),
            ("tag", "input", [("id", "q", "text"), ("name", "q", "text"), ("type", "search", "text"),
                              ("value", "query or ''", "expr")], []),
            ("tag", "select", [("name", "status", "text")], [
                ("for", "s", "statuses",
                 ("tag", "option", [("value", "s.key", "expr"), ("selected", "s.key == status", "expr")],
                  [("expr", "s.label")])),
            ]),
        ]),
        ("tag", "table", [("class", "table table-striped", "text")], [
            ("tag", "thead", [], [("tag", "tr", [], [
                ("tag", "th", [], [("expr", "labels.item")]),
                ("tag", "th", [], [("expr", "labels.qty")]),
                ("tag", "th", [("class", "num", "text")], [("expr", "labels.price"), ("text", " ("),
                                                          ("expr", "currency.upper()"), ("text", ")")]),
            ])]),
            ("tag", "tbody", [], [("for", "item", "orders", ROW)]),
        ]),
        ("tag", "footer", [("class", "card-footer", "text")], [
            ("tag", "p", [("class", "total", "text")],
             [("text", "Total: "), ("expr", "format_price(summary.total, currency)"), ("text", " for "),
              ("expr", "summary.count"), ("text", " items")]),
            ("if", "page.number > 1",
             ("tag", "a", [("rel", "prev", "text"), ("href", "page_url(page.number - 1)", "expr")],
              [("text", "Page "), ("expr", "page.number - 1")])),
        ]),
    ]),
]

VOID = {"input", "br", "img", "meta", "link", "hr"}


def jinja_expr(e):
    # Jinja2 has no len(); it writes the length as a filter.
    if e.startswith("len(") and e.endswith(")"):
        return "%s | length" % e[4:-1]
    return e


def _zelto_element(n, control=""):
    kind = n[0]
    if kind == "text":
        return n[1]
    if kind == "expr":
        return "{{ %s }}" % n[1]
    if kind == "if":
        return _zelto_element(n[2], ' z-if="%s"' % n[1])
    if kind == "for":
        return _zelto_element(n[3], ' z-for="%s in %s"' % (n[1], n[2]))
    attrs = []
    for k, v, how in n[2]:
        if how == "expr":
            attrs.append(' z-%s="%s"' % (k, v.replace('"', "'")))
        elif how == "bool":
            attrs.append(" " + k)
        else:
            attrs.append(' %s="%s"' % (k, v))
    head = "<%s%s%s>" % (n[1], control, "".join(attrs))
    if n[1] in VOID:
        return head + "\n"
    return "%s%s</%s>\n" % (head, "".join(_zelto_element(c) for c in n[3]), n[1])


def _jinja_element(n):
    kind = n[0]
    if kind == "text":
        return n[1]
    if kind == "expr":
        return "{{ %s }}" % jinja_expr(n[1])
    if kind == "if":
        return "{%% if %s %%}%s{%% endif %%}" % (n[1], _jinja_element(n[2]))
    if kind == "for":
        return "{%% for %s in %s %%}%s{%% endfor %%}" % (n[1], n[2], _jinja_element(n[3]))
    attrs = []
    for k, v, how in n[2]:
        if how == "expr":
            attrs.append(' %s="{{ %s }}"' % (k, jinja_expr(v).replace('"', "'")))
        elif how == "bool":
            attrs.append(" " + k)
        else:
            attrs.append(' %s="%s"' % (k, v))
    head = "<%s%s>" % (n[1], "".join(attrs))
    if n[1] in VOID:
        return head + "\n"
    return "%s%s</%s>\n" % (head, "".join(_jinja_element(c) for c in n[3]), n[1])


def zelto(nodes):
    return "".join(_zelto_element(n) for n in nodes)


def jinja(nodes):
    return "".join(_jinja_element(n) for n in nodes)


def shape(source):
    """Per KB: expression attributes, {{ }}, attributes and tags of a zelto source."""
    import re

    kb = len(source) / 1024
    tags = len(re.findall(r"<[a-zA-Z]", source))
    attrs = len(re.findall(r"\s[#@:$]?[a-zA-Z][-\w]*(?==\"|[\s>])", source))
    return (len(re.findall(r" z-[-\w]+=", source)) / kb, source.count("{{") / kb, attrs / kb, tags / kb)


SIZES = (1 << 10, 4 << 10, 16 << 10, 128 << 10, 1 << 20, 2 << 20)

_HELD = r"""
import gc, sys
sys.path.insert(0, %(here)r)
import bench_parse_component as b
source = b.sized(getattr(b, %(syntax)r), 2 << 20, b.BLOCK)
def rss():
    with open('/proc/self/statm') as f:
        return int(f.read().split()[1]) * 4096
%(setup)s
# A small template first, so that the code and the lazily made state of either
# parser are in place and not counted as held by the large tree.
parse(b.sized(getattr(b, %(syntax)r), 16 << 10, b.BLOCK))
gc.collect()
before = rss()
tree = parse(source)
gc.collect()
print(rss() - before, len(source))
"""


def held_rss(syntax, setup):
    """RSS that a parsed 2 MB template holds, measured in a fresh process."""
    import os

    code = _HELD % {"here": os.path.dirname(os.path.abspath(__file__)), "syntax": syntax, "setup": setup}
    out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, text=True).stdout.split()
    return int(out[0]) / int(out[1])


def run():
    from jinja2 import Environment
    from zelto_core._native import template_parser as tp

    env = Environment()
    ours_1k = sized(zelto, 1 << 10, BLOCK)
    x, e, a, t = shape(sized(zelto, 16 << 10, BLOCK))
    print(f"component shape per KB: {x:.1f} z- expression attributes, {e:.1f} {{{{ }}}}, {a:.1f} attributes, "
          f"{t:.1f} tags", flush=True)
    tp.compile_template(tp.parse_template(ours_1k))  # must compile
    ours_held = held_rss("zelto", "from zelto_core._native import template_parser\nparse = template_parser.parse_template")
    theirs_held = held_rss("jinja", "from jinja2 import Environment\nparse = Environment().parse")
    print(f"memory held by a parsed 2 MB component template (RSS, fresh process): ours {ours_held:.1f} bytes per "
          f"source byte, jinja2 {theirs_held:.1f} (aim: at most 10)", flush=True)

    def parse_compile(src):
        return tp.compile_template(tp.parse_template(src))

    rows, parse_ratio, compile_ratio = [], [], []
    for size in SIZES:
        ours_src, peer_src = sized(zelto, size, BLOCK), sized(jinja, size, BLOCK)
        env.parse(peer_src)
        ours = best(lambda: tp.parse_template(ours_src))
        theirs = best(lambda: env.parse(peer_src))
        ours_c = best(lambda: parse_compile(ours_src))
        theirs_c = best(lambda: env.compile(peer_src, raw=True))
        kb = len(ours_src) / 1024
        rows.append((f"parse {kb:7.0f} KB component", ours, "jinja2", theirs, len(ours_src)))
        rows.append((f"parse+compile {kb:7.0f} KB component", ours_c, "jinja2", theirs_c, len(ours_src)))
        parse_ratio.append(theirs / ours)
        compile_ratio.append(theirs_c / ours_c)
    print(f"parse vs jinja2 (aim: at least 50x at every size): min {min(parse_ratio):.1f}x; parse+compile "
          f"(aim: at least 80x): min {min(compile_ratio):.1f}x", flush=True)
    for fn, label in ((tp.parse_template, "parse"), (parse_compile, "parse+compile")):
        small, large = sized(zelto, 200 << 10, BLOCK), sized(zelto, 2 << 20, BLOCK)
        # As many runs of each size: the least of more runs of the small one
        # would favour it.
        t_small, t_large = best(lambda: fn(small), 0.0, 30), best(lambda: fn(large), 0.0, 30)
        print(f"{label} time for 10x the component input (200 KB to 2 MB): {t_large / t_small:.1f}x "
              f"(aim: at most 10.5x)", flush=True)
    return rows


if __name__ == "__main__":
    import run as runner

    runner.report(run())
