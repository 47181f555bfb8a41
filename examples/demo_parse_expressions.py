"""Parses a template with expressions, loops, a condition and a fill binding, prints the names it
reads from its caller and what each loop or fill introduces, and shows a shadowing refusal."""

from zelto_core import _native

tp = _native.template_parser

SOURCE = """<section z-class="theme.name">
  <h2>{{ user.first_name + ' ' + user.last_name }}</h2>
  <z-for each="order in orders if order.total > threshold">
    <p>{{ format_money(order.total, currency) }}</p>
    <li z-for="key, value in order.meta.items()">{{ key }}: {{ value }}</li>
  </z-for>
  <z-if cond="user.is_admin"><a>admin</a></z-if>
  <z-table><z-fill name="row" data="{ cells, style as row_style }">{{ cells }} {{ row_style }}</z-fill></z-table>
</section>"""

SHADOWED = """<z-for each="item in items">
  <z-for each="item in item.children">{{ item }}</z-for>
</z-for>"""


def introduced(template, out):
    for element in template.elements:
        node = element._0
        if isinstance(node, tp.Node):
            if node.introduced_variables:
                out.append((node.start_tag.name.content, [v.content for v in node.introduced_variables]))
            if isinstance(node, tp.Node.WithBody):
                introduced(node.body, out)
    return out


def main():
    template = tp.parse_template(SOURCE)
    print("used variables:")
    for v in template.used_variables:
        line, column = v.line_col
        print(f"  {v.content:<12} line {line} column {column} (bytes {v.start_index}..{v.end_index})")
    for tag, names in introduced(template, []):
        print(f"<{tag}> introduces {names}")
    try:
        tp.parse_template(SHADOWED)
    except SyntaxError as error:
        print(error.diagnostic.message)


if __name__ == "__main__":
    main()
