"""Parses a small template with parse_template, walks the tree, and shows a
parse failure with its diagnostic."""

from zelto_core import _native

tp = _native.template_parser

SOURCE = """<section class="card">
  <h2 z-title="<>Hello {{ user.name }}</>">Orders</h2>
  {# a template comment #}
  <ul><li>{{ order.id }}</li></ul><br>
</section>"""

BROKEN = """<section>
  <ul>
    <li>first</li>
  </section>"""


def outline(template, depth=0):
    for element in template.elements:
        item = element._0
        pad = "  " * depth
        if isinstance(item, tp.Node):
            tag = item.start_tag
            line, col = tag.token.line_col
            print(f"{pad}<{tag.name.content}> at {line}:{col}, attrs {[a.key.content for a in tag.attrs]}")
            if isinstance(item, tp.Node.WithBody):
                outline(item.body, depth + 1)
        elif isinstance(item, tp.Expr):
            print(f"{pad}expression {item.value.content.strip()!r} reads {[v.content for v in item.used_variables]}")
        elif item.token.content.strip():
            print(f"{pad}text {item.token.content.strip()!r}")


def main():
    template = tp.parse_template(SOURCE)
    outline(template)
    print("used variables:", [(v.content, v.line_col) for v in template.used_variables])
    print("comments:", [c.value.content for c in template.comments])
    try:
        tp.parse_template(BROKEN)
    except SyntaxError as error:
        d = error.diagnostic
        print(f"{type(error).__name__} {d.code} at bytes {d.start_index}..{d.end_index}, "
              f"line {d.start_line} column {d.start_column}:")
        print(d.message)


if __name__ == "__main__":
    main()
