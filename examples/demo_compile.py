"""Compiles a hand-built template tree to Python and runs generate_template() with a tiny runtime.

The tree is what the parser builds for SOURCE (control flow written as attributes); the runtime below
is a toy stand-in for the framework's node classes, enough to render the result as HTML.
"""

import html

from zelto_core import _native

tp = _native.template_parser

SOURCE = ('<h1>{{ title }}</h1><ul z-if="items"><li z-for="item in items">{{ item.upper() }}</li></ul>'
          '<p z-else>Nothing yet</p>')


def tok(text, after=0):
    start = SOURCE.index(text, after)
    return tp.Token(text, start, start + len(text), (1, start + 1))


def expr_el(inner, names):
    whole = tok("{{ " + inner + " }}")
    value = tok(inner, whole.start_index)
    return tp.TemplateElement.Expr(tp.Expr(whole, value, [tok(n, whole.start_index) for n in names], []))


def directive(key, value, names):
    written = tok(f'{key}="{value}"')
    at = written.start_index
    return tp.HtmlAttr(written, tok(key, at), tok(f'"{value}"', at), tok(value, at), '"', tp.HtmlAttrKind.Expression,
                       [], [tok(n, at + len(key)) for n in names])


def element(name, start_text, end_text, body, attrs=(), used=(), introduced=()):
    start = tok(start_text)
    end = tok(end_text, start.end_index)
    return tp.TemplateElement.Node(tp.Node.WithBody(
        tp.HtmlStartTag(start, tok(name, start.start_index), list(attrs), False, []),
        tp.HtmlEndTag(end, tok(name, end.start_index), []),
        tp.Template(body, None, list(used), None), list(used), list(introduced), [], False))


def build():
    each = directive("z-for", "item in items", ["items"])
    item = tok("item", each.token.start_index + 7)
    li = element("li", '<li z-for="item in items">', "</li>", [expr_el("item.upper()", ["item"])],
                 [each], used=each.used_variables, introduced=[item])
    cond = directive("z-if", "items", ["items"])
    ul = element("ul", '<ul z-if="items">', "</ul>", [li], [cond], used=cond.used_variables)
    else_attr = tp.HtmlAttr(tok("z-else"), tok("z-else"), None, None, None, tp.HtmlAttrKind.Static, [], [])
    p = element("p", "<p z-else>", "</p>", [tp.TemplateElement.Text(tp.Text(tok("Nothing yet")))], [else_attr])
    h1 = element("h1", "<h1>", "</h1>", [expr_el("title", ["title"])])
    return tp.Template([h1, ul, p], None, [], None)


# ---- a toy runtime ---------------------------------------------------------------------------------------------------

def render(values, ctx):
    return "".join(v if isinstance(v, str) else v.render(ctx) for v in values)


class ExprNode:
    def __init__(self, source, span, expr, names):
        self.expr = expr

    def render(self, ctx):
        return html.escape(str(eval(self.expr, {}, ctx)))  # a real runtime evaluates in its sandbox


class ExprHtmlAttr:
    def __init__(self, source, span, key, value, names):
        self.key, self.value = key, value


StaticHtmlAttr = TemplateHtmlAttr = ExprHtmlAttr


class IfNode:
    def __init__(self, source, branches, names):
        self.branches = branches

    def render(self, ctx):
        for _span, attrs, body, _introduced in self.branches:
            if not attrs or eval(attrs[0].value, {}, ctx):
                return render(body, ctx)
        return ""


class ForNode:
    def __init__(self, source, branches, names):
        self.branches = branches

    def render(self, ctx):
        _span, attrs, body, (target,) = self.branches[0]
        out = [render(body, {**ctx, target: v}) for v in eval(attrs[0].value.partition(" in ")[2], {}, ctx)]
        if not out and len(self.branches) > 1:
            return render(self.branches[1][2], ctx)
        return "".join(out)


def main():
    code = tp.compile_template(build())
    print(code, end="")
    runtime = {"source": SOURCE, "ExprNode": ExprNode, "IfNode": IfNode, "ForNode": ForNode,
               "StaticHtmlAttr": StaticHtmlAttr, "ExprHtmlAttr": ExprHtmlAttr, "TemplateHtmlAttr": TemplateHtmlAttr}
    exec(code, runtime)
    nodes = runtime["generate_template"]()
    for ctx in ({"title": "Fruit", "items": ["apple", "pear"]}, {"title": "Fruit <none>", "items": []}):
        print(render(nodes, ctx))


if __name__ == "__main__":
    main()
