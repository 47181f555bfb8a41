"""compile_template on hand-built trees of page-like templates.

Until parse_template exists the trees are built by hand here, so the figure is compilation plus
Python code generation alone. Jinja2's Environment.compile of the equivalent template text is
printed beside it for orientation only: it includes Jinja's parse, ours does not, so the ratio is
not yet the one that counts (parse_template + compile_template against Environment.compile).
"""

from zelto_core import _native

tp = _native.template_parser
Kind = tp.HtmlAttrKind


def T(s, at=0):
    return tp.Token(s, at, at + len(s.encode()), (1, at + 1))


def text(s):
    return tp.TemplateElement.Text(tp.Text(T(s)))


def expr(value, names):
    return tp.TemplateElement.Expr(tp.Expr(T("{{ " + value + " }}"), T(value), [T(n) for n in names], []))


def attr(key, value=None, kind=Kind.Static, used=()):
    written = key if value is None else f'{key}="{value}"'
    return tp.HtmlAttr(T(written), T(key), None if value is None else T(f'"{value}"'),
                       None if value is None else T(value), None if value is None else '"', kind, [],
                       [T(n) for n in used])


def node(name, body=(), attrs=(), used=(), intro=()):
    return tp.TemplateElement.Node(tp.Node.WithBody(
        tp.HtmlStartTag(T(f"<{name}>"), T(name), list(attrs), False, []), tp.HtmlEndTag(T(f"</{name}>"), T(name), []),
        tp.Template(list(body), None, [], None), [T(n) for n in used], [T(n) for n in intro], [], False))


def card(i):
    """One card: a component with a fill, a loop with an empty branch, a condition chain, attributes."""
    z = []
    j = []
    rows = node("li", [expr("row.name", ["row"]), text(" "), node("span", [expr("row.count", ["row"])],
                                                                   [attr("class", "count")])],
                [attr("class", "row"), attr("z-for", "row in card.rows", Kind.Expression, ["card"])],
                used=["card"], intro=["row"])
    j.append('{% for row in card.rows %}<li class="row">{{ row.name }} '
             '<span class="count">{{ row.count }}</span></li>{% endfor %}')
    z.append(node("div", [
        text("\n  "),
        node("h2", [expr("card.title", ["card"])], [attr("class", "title"), attr("id", f"card-{i}")]),
        text("\n  "),
        node("ul", [text("\n    "), rows, text("\n  ")], [attr("class", "rows")]),
        text("\n  "),
        node("p", [text("Hot")], [attr("z-if", "card.hot", Kind.Expression, ["card"])], used=["card"]),
        node("p", [text("Warm")], [attr("z-elif", "card.warm", Kind.Expression, ["card"])], used=["card"]),
        node("p", [text("Cold")], [attr("z-else")]),
        text("\n  "),
        node("z-badge", [node("z-fill", [expr("label", ["label"])], [attr("name", "label")])],
             [attr("z-kind", "card.kind", Kind.Expression, ["card"]), attr("size", "s")], used=["card"]),
        text("\n  "),
        node("a", [text("More")], [attr("href", f"/cards/{i}"), attr(":z-class", "{'on': card.on}"),
                                   attr("z-title", "card.title", Kind.Expression, ["card"])], used=["card"]),
        text("\n"),
    ], [attr("class", "card"), attr("data-index", str(i))]))
    jinja = (f'<div class="card" data-index="{i}">\n  <h2 class="title" id="card-{i}">{{{{ card.title }}}}</h2>\n'
             f'  <ul class="rows">\n    {"".join(j)}\n  </ul>\n'
             '  {% if card.hot %}<p>Hot</p>{% elif card.warm %}<p>Warm</p>{% else %}<p>Cold</p>{% endif %}\n'
             '  {% call badge(kind=card.kind, size="s") %}{{ label }}{% endcall %}\n'
             f'  <a href="/cards/{i}" class="{{{{ "on" if card.on }}}}" title="{{{{ card.title }}}}">More</a>\n'
             '</div>')
    return z, jinja


def page(n):
    elements, jinja = [], ["{% macro badge(kind, size) %}<b>{{ caller() }}</b>{% endmacro %}"]
    for i in range(n):
        z, j = card(i)
        elements.extend(z)
        elements.append(text("\n"))
        jinja.append(j + "\n")
    return tp.Template(elements, None, [], None), "".join(jinja)


def run():
    from run import best_of

    rows = []
    try:
        import jinja2
        env = jinja2.Environment()
    except ImportError:
        env = None
    for n in (1, 20, 200):
        tree, jinja_source = page(n)
        size = len(jinja_source.encode())
        ours = best_of(lambda: tp.compile_template(tree))
        if env is not None:
            theirs = best_of(lambda: env.compile(jinja_source, raw=True))
            rows.append((f"compile_template, {n} cards (no parse)", ours, "jinja2 parse+compile", theirs, size))
        else:
            rows.append((f"compile_template, {n} cards (no parse)", ours, None, None, size))
    return rows


if __name__ == "__main__":
    import pathlib
    import sys

    sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
    from run import report

    report(run())
