"""Compiles templates to Python and runs generate_template() against a toy runtime.

The runtime below is a small stand-in for the framework's node and attribute classes, enough to render
expressions, control flow, bound, spread and nested-template attributes and a component with named slots and
fills as HTML. A real runtime evaluates expressions in its sandbox (safe_eval) and does much more.
"""

import html
import re

from zelto_core import _native

tp = _native.template_parser

# A component's own template: the card's title slot has a fallback, its body goes to the default slot.
CARD = ('<section class="card"><h2><z-slot name="title">Untitled</z-slot></h2>'
        '<z-slot></z-slot><small z-if="note">{{ note }}</small></section>')

PAGE = ('<h1 z-class="theme">{{ shop }}</h1>'
        '<button z-disabled="not items" z-aria-pressed="bool(items)">Buy</button>'
        '<ul z-if="items"><li z-for="item in items">{{ item.upper() }}</li></ul><p z-else>Nothing yet</p>'
        '<z-card z-note="motto"><z-fill name="title">Offers</z-fill>'
        '<z-fill name="default"><z-for each="item in items if len(item) > 4"><b>{{ item }}</b></z-for></z-fill>'
        '</z-card>'
        '<z-card note="plain">Just a body</z-card>')

FILLS = "zelto.fills"  # the scope entry through which a component's slots reach the fills of its caller


def render(values, scope):
    return "".join(v if isinstance(v, str) else v.render(scope) for v in values)


def evaluate(expression, scope):
    return eval(expression, dict(scope))


class ExprNode:
    def __init__(self, source, span, expr, names):
        self.expr = expr

    def render(self, scope):
        return html.escape(str(evaluate(self.expr, scope)))


class Attr:
    def __init__(self, source, span, key, value, names):
        self.key, self.value = key, value

    @property
    def name(self):
        return self.key.removeprefix("z-")


class StaticHtmlAttr(Attr):
    def evaluate(self, scope):
        # the text as written, its character references read (`a &amp; b` is "a & b"); True where it has none
        return self.value if self.value is True else html.unescape(self.value)


class ExprHtmlAttr(Attr):
    def evaluate(self, scope):
        return evaluate(self.value, scope)


class TemplateHtmlAttr(Attr):
    def evaluate(self, scope):
        # the nested template's text: its markup unescaped, to be escaped once where the value goes
        return html.unescape(render(load(self.value), scope))


def attributes(attrs, scope):
    """The attributes' names and values, with those of each mapping that a z-bind spreads."""
    named = {}
    for attr in attrs:
        named.update(attr.evaluate(scope) if attr.key == "z-bind" else {attr.name: attr.evaluate(scope)})
    return named


# what HTML reads as one attribute's name: no white space, quote, ">", "/", "=" or control character
ATTRIBUTE_NAME = re.compile(r"""[^\s"'>/=\x00-\x1f\x7f-\x9f]+""")
# HTML's boolean attributes: on wherever they stand, whatever their value (hidden="false" hides)
BOOLEAN = frozenset({
    "allowfullscreen", "alpha", "async", "autofocus", "autoplay", "checked", "controls", "default", "defer",
    "disablepictureinpicture", "disableremoteplayback", "disabled", "formnovalidate", "hidden", "inert", "ismap",
    "itemscope", "loop", "multiple", "muted", "nomodule", "novalidate", "open", "playsinline", "readonly", "required",
    "reversed", "selected", "shadowrootclonable", "shadowrootcustomelementregistry", "shadowrootdelegatesfocus",
    "shadowrootserializable",
})


def html_attribute(name, value):
    # the name checked is the name written: str() or format() of a str subclass (an Enum member) may say more
    text = str.__str__(name) if issubclass(type(name), str) else ""
    if not ATTRIBUTE_NAME.fullmatch(text):
        # a z-bind key such as "autofocus onfocus" would write an event handler
        raise ValueError(f"{name!r} is no HTML attribute name")
    # None leaves any attribute out; a boolean attribute follows the value's truth: written alone, as `disabled`,
    # where bool(value) is true, left out where it is false, so that 0, "" or [] cannot turn it on as disabled="0"
    # would; hidden="until-found" is a state of its own, written as it is; any other attribute reads its text
    # (aria-expanded, draggable, data-*): True and False write "true" and "false"
    if value is None:
        return ""
    key = text.lower()
    if key in BOOLEAN and not (key == "hidden" and isinstance(value, str) and str.lower(value) == "until-found"):
        return f" {text}" if value else ""
    return f' {text}="{html.escape(str(value).lower() if isinstance(value, bool) else str(value))}"'


class ElementAttrsNode:
    def __init__(self, source, span, attrs, names):
        self.attrs = attrs

    def render(self, scope):
        written = {}
        for attr in self.attrs:
            for name, value in attributes([attr], scope).items():
                if isinstance(attr, StaticHtmlAttr):
                    # written as it stands: alone where it has no value (`<div data-x>` reads "", not "true")
                    written[name] = f" {name}" if value is True else f' {name}="{html.escape(value)}"'
                else:
                    written[name] = html_attribute(name, value)
        return "".join(written.values())


class ElementKeyNode:
    # #z-key serves a runtime that updates a page in place; this one renders whole pages
    def __init__(self, attr):
        self.attr = attr

    def render(self, scope):
        return ""


class IfNode:
    def __init__(self, source, branches, names):
        self.branches = branches

    def render(self, scope):
        for _span, attrs, body, _introduced in self.branches:
            if not attrs or attrs[0].evaluate(scope):
                return render(body, scope)
        return ""


class ForNode:
    def __init__(self, source, branches, names):
        self.branches = branches

    def render(self, scope):
        (_span, (each,), body, targets), *empty = self.branches
        # The clause reads as in a comprehension, filters and nested clauses included; its line ends
        # before the "]", as a clause may end in a comment.
        rows = evaluate(f"[({', '.join(targets)},) for {each.value}\n]", scope)
        if not rows and empty:
            return render(empty[0][2], scope)
        return "".join(render(body, {**scope, **dict(zip(targets, row))}) for row in rows)


def slot_name(attrs):
    return next((attr.evaluate({}) for attr in attrs if attr.key == "name"), "default")


class FillNode:
    def __init__(self, source, span, attrs, body, names, introduced):
        self.name, self.body = slot_name(attrs), body


class SlotNode:
    def __init__(self, source, span, attrs, body, names, introduced):
        self.name, self.fallback = slot_name(attrs), body

    def render(self, scope):
        fills, caller_scope = scope[FILLS]
        if self.name in fills:
            return render(fills[self.name], caller_scope)  # a fill sees the caller's names
        return render(self.fallback, scope)


class ComponentNode:
    def __init__(self, source, span, attrs, body, names, component, has_fills, meta=None):
        self.attrs, self.body, self.component, self.has_fills = attrs, body, component, has_fills

    def render(self, scope):
        props = attributes(self.attrs, scope)
        if self.has_fills:
            fills = {fill.name: fill.body for fill in self.body if isinstance(fill, FillNode)}
        elif any(not isinstance(node, str) or node.strip() for node in self.body):
            fills = {"default": self.body}
        else:
            fills = {}  # white space alone fills no slot: the default slot shows its fallback
        return render(COMPONENTS[self.component], {**props, FILLS: (fills, scope)})


RUNTIME = {cls.__name__: cls for cls in (ExprNode, IfNode, ForNode, ElementAttrsNode, ElementKeyNode, StaticHtmlAttr,
                                          ExprHtmlAttr, TemplateHtmlAttr, ComponentNode, SlotNode, FillNode)}


def load(source):
    """The nodes of a template: its compiled code run with the runtime's classes and its own source."""
    namespace = {**RUNTIME, "source": source}
    exec(tp.compile_template(tp.parse_template(source)), namespace)
    return namespace["generate_template"]()


COMPONENTS = {"card": load(CARD)}


def main():
    print(tp.compile_template(tp.parse_template(CARD)), end="")
    page = load(PAGE)
    for scope in ({"theme": "dark", "shop": "Fruit", "items": ["apple", "pear", "cherry"], "motto": "Fresh"},
                  {"theme": "light", "shop": "Fruit <none>", "items": [], "motto": ""}):
        print(render(page, scope))


if __name__ == "__main__":
    main()
