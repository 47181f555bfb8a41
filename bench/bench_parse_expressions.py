"""Template parse of expression-heavy templates: parse_template against Jinja2's Environment.parse.

Both templates come from one description, written once in each syntax: most of the text is
expressions (calls, attribute and item access, arithmetic, comparisons, conditional expressions,
comprehensions), conditions and loops with conditions and several targets, plus attribute
expressions. Sizes from 1 KB to 1 MB.
"""

import sys

import bench_parse

# In the description format of bench_parse.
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


def run():
    return bench_parse.parse_rows(BLOCK, "expression-heavy")


def main():
    from run import report

    report(run())


if __name__ == "__main__":
    sys.path.insert(0, __import__("os").path.dirname(__file__))
    main()
