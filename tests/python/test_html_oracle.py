"""mark_html and transform_html read tags as an HTML5 parser does.

Generated tag soup is parsed by html5lib before and after marking: the two
trees must be equal except for the inserted attribute, present with an empty
value on every element the function marks (root-level elements for mark_html,
every element for transform_html with an "all" attribute, root-level ones with a
root attribute, where the void elements below them are rewritten with nothing
added). The soup stays inside
what both functions read as HTML does: no self-closing non-void elements, no
void end tags, no raw-text elements beyond script, style, textarea and title.
"""

import random

import html5lib
import pytest

from zelto_core._native import html_transform

MARK = "zz"
NON_VOID = ["div", "span", "section", "em", "DIV", "Span"]
VOID = ["br", "img", "input", "hr", "BR"]
RAW = ["script", "style", "textarea", "title"]
ATTR_NAMES = ["class", "id", "title", "href", "data-a", "x", "On"]
VALUES = ["", "a", "a b", "/docs/", "it's", 'say "hi"', "a>b", "/>", "=", "x/", "é", "&amp;", "`"]
TEXTS = ["hello", "it's", "b's", 'a "q"', "1 < 2", "a > b", "</ x>", "</>", "</é>", "</1 <p>>", " ", "\n", "é"]


def attribute(rng):
    """One attribute as (text, form), form being "bare", "quoted" or "unquoted"."""
    name = rng.choice(ATTR_NAMES)
    value = rng.choice(VALUES)
    form = rng.randrange(7)
    if form == 0:
        return name, "bare"
    if form == 1:
        return f'{name}="{value.replace(chr(34), "")}"', "quoted"
    if form == 2:
        return f"{name}='{value.replace(chr(39), '')}'", "quoted"
    if form == 3:
        return f'{name} = "{value.replace(chr(34), "")}"', "quoted"
    # unquoted: the value ends at white space or ">"; an empty one leaves `name=`
    unquoted = "".join(c for c in value if c not in " >")
    return (f"{name}={unquoted}" if form < 6 else f"{name}= {unquoted}"), "unquoted" if unquoted else "empty"


def start_tag(rng, name, is_void):
    attrs = [attribute(rng) for _ in range(rng.randrange(4))]
    # an empty unquoted value takes what follows it as its value: keep it last
    attrs = [a for a in attrs if a[1] != "empty"] + [a for a in attrs if a[1] == "empty"][:1]
    out = "<" + name
    previous = "bare"
    for text, form in attrs:
        # a "/" right after an unquoted value would join it
        out += rng.choice([" ", "  ", "\n", "\t", " / "] + ([] if previous == "unquoted" else ["/"])) + text
        previous = form
    ends = [">", " >", "\n>"] + (["/>", " />", "/ >"] if is_void else [])
    end = rng.choice(ends)
    # "/>" right after an unquoted value belongs to the value: fine for any element
    if previous == "unquoted" and rng.random() < 0.3:
        end = "/>"
    return out + end


def soup(rng, depth=0):
    parts = []
    for _ in range(rng.randrange(1, 5)):
        k = rng.randrange(10)
        if k < 2:
            parts.append(rng.choice(TEXTS))
        elif k < 4:
            parts.append(start_tag(rng, rng.choice(VOID), True))
        elif k == 4:
            name = rng.choice(RAW)
            body = rng.choice(["", "a<b", "<div title='x'>", "x </ y>", "it's"])
            parts.append(start_tag(rng, name, False) + body + f"</{name.upper() if rng.random() < 0.3 else name}>")
        elif k == 5:
            parts.append("<!-- c <div> -->")
        else:
            name = rng.choice(NON_VOID)
            inner = soup(rng, depth + 1) if depth < 3 else rng.choice(TEXTS)
            end = rng.choice([f"</{name}>", f"</{name} >", f'</{name} title="x><em>">'])
            parts.append(start_tag(rng, name, False) + inner + end)
    return "".join(parts)


def tree(text):
    return html5lib.parse(text, treebuilder="etree", namespaceHTMLElements=False)


def shape(element, marked, keep_mark):
    """The element's tree as nested tuples; `marked(element, parent)` says whether
    the mark must be on it: it is then checked and left out (unless `keep_mark`)."""

    def walk(el, parent):
        attrs = dict(el.attrib)
        if isinstance(el.tag, str) and not keep_mark and marked(el, parent):
            assert attrs.pop(MARK, None) == "", (el.tag, el.attrib)
        kids = tuple(walk(child, el) for child in el)
        return (str(el.tag), sorted(attrs.items()), el.text, el.tail, kids)

    return walk(element, None)


IMPLIED = ("html", "head", "body")


def is_root_level(el, parent):
    return el.tag not in IMPLIED and parent is not None and parent.tag in IMPLIED


def is_element(el, parent):
    return el.tag not in IMPLIED


def never(el, parent):
    return False


@pytest.mark.parametrize("seed", range(6))
def test_mark_html_marks_what_html_reads(seed):
    rng = random.Random(seed)
    for _ in range(150):
        html = soup(rng)
        segments, placeholders = html_transform.mark_html(html, [MARK], "data-ph")
        assert placeholders == []
        (out,) = segments
        assert shape(tree(out), is_root_level, False) == shape(tree(html), never, True), html


@pytest.mark.parametrize("seed", range(6))
@pytest.mark.parametrize("where", ["all", "root"])
def test_transform_html_marks_what_html_reads(seed, where):
    rng = random.Random(100 + seed)
    root, every, marked = ([], [MARK], is_element) if where == "all" else ([MARK], [], is_root_level)
    for _ in range(150):
        html = soup(rng)
        out, _ = html_transform.transform_html(html, root, every)
        assert shape(tree(out), marked, False) == shape(tree(html), never, True), html
