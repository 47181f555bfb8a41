"""safe_eval over realistic template expressions against the host's
ast.parse(mode="eval") followed by ast.unparse, in one run.

The host pair does less than safe_eval (it neither rewrites nor checks), so
the ratio is a floor for what a Python-side sandbox built on ast would cost.
"""

import ast

from run import best_of

from zelto_core import _native

safe_eval = _native.safe_eval.safe_eval

EXPRESSIONS = [
    "user.name",
    "user.profile.avatar_url",
    "items[0]",
    "len(items) > 0",
    "not loading and error is None",
    "'active' if is_active else 'inactive'",
    "price * quantity",
    "format_date(post.created_at, 'short')",
    "url_for('static', filename='app.css')",
    "request.args.get('page', 1)",
    "item['title'].upper()",
    "', '.join(tag.name for tag in post.tags)",
    "[item.id for item in items if item.visible]",
    "{'class': cls, 'id': element_id, 'data-index': index}",
    "sum(line.price * line.quantity for line in cart.lines)",
    "user.is_authenticated and user.is_staff",
    "f'{user.first_name} {user.last_name}'",
    "f\"{count} item{'s' if count != 1 else ''}\"",
    "f'{total:,.2f} {currency}'",
    "f'Hello {name}!'",
    "rows[offset:offset + page_size]",
    "dict(title=title, **extra_attrs)",
    "lambda event: on_select(event, option.value)",
    "(selected := options[index]) and selected.label",
    "comments[-1].author.display_name if comments else ''",
    "sorted(products, key=lambda p: (p.rank, p.name))[:10]",
    "max(scores.values(), default=0)",
    "{k: v for k, v in settings.items() if not k.startswith('_')}",
    "classes + ['selected'] * (item == current)",
    "min(100, round(progress * 100))",
    "_('Welcome back, %(name)s') % {'name': user.name}",
    "x if x is not None else fallback",
    "menu.children[0].href",
    "enumerate(steps, start=1)",
    "range(1, pages + 1)",
    "isinstance(value, str) and value.strip() != ''",
    "'\\n'.join(lines)",
    "0 <= index < len(slides)",
    "[*defaults, *overrides]",
    "a.b.c.d.e.f",
]


def run():
    size = sum(len(t.encode()) for t in EXPRESSIONS)
    # Same outcome on every text: all of them are accepted by both.
    for t in EXPRESSIONS:
        safe_eval(t)
        ast.unparse(ast.parse(t, mode="eval"))

    def ours():
        for t in EXPRESSIONS:
            safe_eval(t)

    def host():
        for t in EXPRESSIONS:
            ast.unparse(ast.parse(t, mode="eval"))

    ours_s = best_of(ours, repeat=5, min_time=1.0)
    host_s = best_of(host, repeat=5, min_time=1.0)
    return [(f"safe_eval ({len(EXPRESSIONS)} expressions, {size} B)", ours_s, "ast.parse+unparse", host_s, size)]
