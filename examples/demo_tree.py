"""Builds the syntax tree of a small template by hand and prints it."""

from zelto_core import _native

tp = _native.template_parser

SOURCE = '<p class="hi">Hello {{ name }}!<br/></p>'


def tok(text, start=None):
    """A token for `text`, found in SOURCE from `start` (single-line source: column = offset + 1)."""
    start = SOURCE.index(text, start or 0)
    return tp.Token(text, start, start + len(text), (1, start + 1))


def build():
    name = tok("name")
    expr = tp.Expr(tok("{{ name }}"), name, [name], [])
    cls = tp.HtmlAttr(tok('class="hi"'), tok("class"), tok('"hi"'), tok("hi"), '"', tp.HtmlAttrKind.Static, [], [])
    br = tp.Node.SelfClosing(tp.HtmlStartTag(tok("<br/>"), tok("br"), [], True, []), [], [], [], False)
    body = tp.Template(
        [
            tp.TemplateElement.Text(tp.Text(tok("Hello "))),
            tp.TemplateElement.Expr(expr),
            tp.TemplateElement.Text(tp.Text(tok("!"))),
            tp.TemplateElement.Node(br),
        ],
        None,
        [name],
        None,
    )
    p = tp.Node.WithBody(
        tp.HtmlStartTag(tok('<p class="hi">'), tok("p"), [cls], False, []),
        tp.HtmlEndTag(tok("</p>"), tok("p", SOURCE.index("</p>")), []),
        body, [name], [], [], False,
    )
    return tp.Template([tp.TemplateElement.Node(p)], None, [name], None)


def outline(template, depth=0):
    for element in template.elements:
        match element:
            case tp.TemplateElement.Node(node):
                print("  " * depth + f"<{node.name}>")
                if isinstance(node, tp.Node.WithBody):
                    outline(node.body, depth + 1)
            case tp.TemplateElement.Expr(expr):
                print("  " * depth + f"{{{{ {expr.value.content} }}}} uses {[v.content for v in expr.used_variables]}")
            case tp.TemplateElement.Text(text):
                print("  " * depth + repr(text.token.content))


def main():
    template = build()
    print("source:", SOURCE)
    outline(template)
    print("equal to a second build:", template == build())
    print(repr(template.elements[0]._0.body.elements[1]))
    print(tp.TagRules(required_attrs=[["id", "z-id"]], slot_data_fields={"row": ["item", "index"]}))


if __name__ == "__main__":
    main()
