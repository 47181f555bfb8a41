"""compile_template: generated source run against a recording stub runtime, exact texts, errors, binding."""

import random

import html5lib
import pytest

from zelto_core import _native

tp = _native.template_parser
compile_template = tp.compile_template
safe_eval = _native.safe_eval.safe_eval
Token, Text, Expr, Template = tp.Token, tp.Text, tp.Expr, tp.Template
HtmlAttr, HtmlAttrKind, HtmlStartTag, HtmlEndTag = tp.HtmlAttr, tp.HtmlAttrKind, tp.HtmlStartTag, tp.HtmlEndTag
Node, TemplateElement = tp.Node, tp.TemplateElement
FillDataPattern, FillDataField = tp.FillDataPattern, tp.FillDataField
Static, Expression, TemplateKind, Meta = HtmlAttrKind.Static, HtmlAttrKind.Expression, HtmlAttrKind.Template, HtmlAttrKind.Meta

HEAD = "def generate_template():\n    body = "
TAIL = "\n    return body\n"


# ---- hand-built trees ----------------------------------------------------------------------------------------------

def T(content, start=0, end=None):
    return Token(content, start, start + len(content.encode()) if end is None else end, (1, start + 1))


def toks(names):
    return [T(n) for n in names]


def text(s, start=0):
    return TemplateElement.Text(Text(T(s, start)))


def expr(value, names=(), span=(0, 0)):
    return TemplateElement.Expr(Expr(T("{{" + value + "}}", *span), T(value), toks(names), []))


def attr(key, value=None, kind=Static, quote='"', used=(), span=(0, 0), fill=None, inner=None):
    """An attribute; `value` is its inner text (None: written bare)."""
    inner_tok = T(value if inner is None else inner) if value is not None else None
    value_tok = T(f"{quote}{value}{quote}") if value is not None else None
    written = key if value is None else f"{key}={quote}{value}{quote}"
    q = quote if (value is not None and quote) else None
    return HtmlAttr(T(written, *span), T(key, span[0]), value_tok, inner_tok, q, kind, [], toks(used), fill)


def node(name, *body, attrs=(), used=(), intro=(), fills=False, closed=False, span=(0, 0), tag_end=None):
    """A node. `span` is the byte range of the whole node; the start tag ends at `tag_end` (default: the node's end
    when self-closing, else its start)."""
    start, end = span
    if tag_end is None:
        tag_end = end if closed else start
    st = HtmlStartTag(Token(f"<{name}>", start, tag_end, (1, start + 1)), T(name), list(attrs), closed, [])
    if closed:
        return TemplateElement.Node(Node.SelfClosing(st, toks(used), toks(intro), [], fills))
    et = HtmlEndTag(Token(f"</{name}>", end, end, (1, 1)), T(name), [])
    elements = [text(b) if isinstance(b, str) else b for b in body]
    return TemplateElement.Node(Node.WithBody(st, et, Template(elements, None, [], None), toks(used), toks(intro),
                                              [], fills))


def tpl(*elements):
    return Template([text(e) if isinstance(e, str) else e for e in elements], None, [], None)


# ---- stub runtime --------------------------------------------------------------------------------------------------

RUNTIME_CLASSES = ["ExprNode", "IfNode", "ForNode", "SlotNode", "FillNode", "ComponentNode", "ElementAttrsNode",
                   "ElementKeyNode", "StaticHtmlAttr", "ExprHtmlAttr", "TemplateHtmlAttr", "FillDataBinding"]


class Source:
    """Stands for the template source that the runtime passes as `source`."""


class Recorded:
    name = "?"

    def __init__(self, *args, **kwargs):
        assert not kwargs
        self.args = args


def runtime():
    ns = {"source": Source()}
    for name in RUNTIME_CLASSES:
        ns[name] = type(name, (Recorded,), {"name": name})
    return ns


def plain(value):
    """Recorded calls as (class name, *args); the source as "$src"."""
    if isinstance(value, Recorded):
        return (value.name, *map(plain, value.args))
    if isinstance(value, Source):
        return "$src"
    if isinstance(value, list):
        return [plain(v) for v in value]
    if isinstance(value, tuple):
        return tuple(plain(v) for v in value)
    return value


def run(template, **kw):
    code = compile_template(template, **kw)
    assert code.startswith(HEAD) and code.endswith(TAIL) and code.count("\n") >= 3
    ns = runtime()
    exec(code, ns)
    return plain(ns["generate_template"]())


def body_line(template):
    code = compile_template(template)
    return code[len(HEAD):-len(TAIL)]


# ---- exact generated text ------------------------------------------------------------------------------------------

CARD = node("z-Card", "x", attrs=[attr("title", "Hi", span=(8, 18))], span=(0, 29), tag_end=19)
IF_ELSE = tpl(node("z-if", "Hi", attrs=[attr("cond", "user", Expression, used=["user"], span=(6, 17))],
                   used=["user"], span=(0, 27), tag_end=18),
              node("z-else", "Bye", span=(27, 47), tag_end=35))

EXACT_TEXT = [
    ("empty template", tpl(), "[]"),
    ("text, expression, text", tpl("Hello ", expr(" user ", ["user"], (6, 16)), "!"),
     '["""Hello """, ExprNode(source, (6, 16,), """ user """, ("user",)), """!""",]'),
    ("triple quote and final backslash", tpl('a"""b\\'), r'["""a\"\"\"b\\""",]'),
    ("carriage return and line feed", tpl("x\r\ny"), '["""x\\r\ny""",]'),
    ("tab and single quote pass", tpl("a\t'b"), "[\"\"\"a\t'b\"\"\",]"),
    ("component worked example", tpl(CARD),
     '[ComponentNode(source, (0, 29,), (StaticHtmlAttr(source, (8, 18,), """title""", """Hi""", ()),), '
     '["""x""",], (), """card""", False),]'),
    ("component with #z-ignore", tpl(node("z-Card", attrs=[attr("#z-ignore", kind=Meta)], closed=True, span=(0, 20))),
     '[ComponentNode(source, (0, 20,), (), [], (), """card""", False, ("range", ("morph", "ignore",),)),]'),
    ("if / else worked example", IF_ELSE,
     '[IfNode(source, (((0, 27,), (ExprHtmlAttr(source, (6, 17,), """cond""", """user""", ("user",)),), '
     '["""Hi""",], (),), ((27, 47,), (), ["""Bye""",], (),),), ("user",)),]'),
    ("fill data binding with rest", tpl(node("z-fill", attrs=[attr("data", "{ a, b: c, **rest }", fill=FillDataPattern(
        T("{ a, b: c, **rest }"), None,
        [FillDataField(T("a"), T("a")), FillDataField(T("b"), T("c"))], T("rest")))], closed=True)),
     '[FillNode(source, (0, 0,), (StaticHtmlAttr(source, (0, 0,), """data""", '
     'FillDataBinding((("a", "a",), ("b", "c",),), "rest"), ()),), [], (), ()),]'),
    ("fill data binding without rest", tpl(node("z-fill", attrs=[attr("data", "{ a }", fill=FillDataPattern(
        T("{ a }"), None, [FillDataField(T("a"), T("a"))], None))], closed=True)),
     '[FillNode(source, (0, 0,), (StaticHtmlAttr(source, (0, 0,), """data""", '
     'FillDataBinding((("a", "a",),), ""), ()),), [], (), ()),]'),
    ("dynamic attribute set on a void element", tpl(node(
        "input", attrs=[attr("z-value", "v", Expression, used=["v"], span=(7, 18))], closed=True, span=(0, 19))),
     '["""<input""", ElementAttrsNode(source, (0, 19,), (ExprHtmlAttr(source, (7, 18,), """z-value""", """v""", '
     '("v",)),), ("v",)), """/>""",]'),
]


@pytest.mark.parametrize("name,template,body", EXACT_TEXT, ids=[c[0] for c in EXACT_TEXT])
def test_generated_text(name, template, body):
    assert compile_template(template) == HEAD + body + TAIL
    run(template)  # and it executes


# ---- structure built by the generated code -------------------------------------------------------------------------

def S(*args):
    return args


CHAIN = [node(t, t, attrs=[attr("cond", "c", Expression, used=["c"])] if t != "z-else" else [], used=["c"])
         for t in ("z-if", "z-elif", "z-elif", "z-elif", "z-else")]

STRUCTURE = [
    # elements, grouping and string merging
    ("repeated name listed twice", tpl(expr("a + a", ["a", "a"], (0, 11))),
     [("ExprNode", "$src", (0, 11), "a + a", ("a", "a"))]),
    ("if chain: whitespace between branches dropped, after the last kept and merged",
     tpl(node("z-if", "A", attrs=[attr("cond", "x", Expression, used=["x"])], used=["x"]), "\n  ",
         node("z-else", "B"), "\n", "tail"),
     [("IfNode", "$src", (((0, 0), (("ExprHtmlAttr", "$src", (0, 0), "cond", "x", ("x",)),), ["A"], ()),
                          ((0, 0), (), ["B"], ())), ("x",)), "\ntail"]),
    ("for + empty form one group", tpl(node("z-for", "i", attrs=[attr("each", "i in xs", Expression, used=["xs"])],
                                            intro=["i"], used=["xs"]), " ", node("z-empty", "none")),
     [("ForNode", "$src", (((0, 0), (("ExprHtmlAttr", "$src", (0, 0), "each", "i in xs", ("xs",)),), ["i"], ("i",)),
                           ((0, 0), (), ["none"], ())), ("xs",))]),
    ("for followed by p: whitespace after the group", tpl(node("z-for", "i"), " ", node("p", "x")),
     [("ForNode", "$src", (((0, 0), (), ["i"], ()),), ()), " <p>x</p>"]),
    ("z-raw body merges with text; self-closing z-raw emits nothing",
     tpl("a", node("z-raw", "{{ raw }}", expr("e"), "!"), node("z-raw", closed=True), "b"), ["a{{ raw }}!b"]),
    ("five-branch chain", tpl(*CHAIN),
     [("IfNode", "$src", tuple(((0, 0), () if i == 4 else (("ExprHtmlAttr", "$src", (0, 0), "cond", "c", ("c",)),),
                                [t], ()) for i, t in enumerate(("z-if", "z-elif", "z-elif", "z-elif", "z-else"))),
       ("c",))]),
    ("group names once, compatibility variants kept apart; introduced names normalised",
     tpl(node("z-for", attrs=[], used=["x", "ｘ", "x"], intro=["item", "ｉtem", "index"]),
         node("z-empty", used=["y", "x"])),
     [("ForNode", "$src", (((0, 0), (), [], ("item", "index")), ((0, 0), (), [], ())), ("x", "ｘ", "y"))]),
    ("self-closing z-else: empty body, range of its own tag",
     tpl(node("z-if", "a", span=(0, 10)), node("z-else", closed=True, span=(10, 19))),
     [("IfNode", "$src", (((0, 10), (), ["a"], ()), ((10, 19), (), [], ())), ())]),
    # z-element and z-component targets
    ("z-element is=div compiles as div without is",
     tpl(node("z-element", "x", attrs=[attr("class", "c"), attr("IS", "div")])), ['<div class="c">x</div>']),
    ("z-element is=br with blank body becomes self-closing", tpl(node("z-element", " \n", attrs=[attr("is", "br")])),
     ["<br/>"]),
    ("z-element with empty is is dynamic", tpl(node("z-element", attrs=[attr("is", "")], closed=True)),
     [("ComponentNode", "$src", (0, 0), (("StaticHtmlAttr", "$src", (0, 0), "is", True, ()),), [], (), "element",
       False)]),
    ("z-element with z-bind is dynamic, mode element in the metadata",
     tpl(node("z-element", attrs=[attr("is", "div"), attr("z-bind", "d", Expression, used=["d"]),
                                  attr("#z-ignore", kind=Meta)], used=["d"], closed=True)),
     [("ComponentNode", "$src", (0, 0), (("StaticHtmlAttr", "$src", (0, 0), "is", "div", ()),
                                         ("ExprHtmlAttr", "$src", (0, 0), "z-bind", "d", ("d",))),
       [], ("d",), "element", False, ("element", ("morph", "ignore")))]),
    ("z-element whose body holds fills is dynamic", tpl(node("z-element", attrs=[attr("is", "div")], fills=True)),
     [("ComponentNode", "$src", (0, 0), (("StaticHtmlAttr", "$src", (0, 0), "is", "div", ()),), [], (), "element",
       True)]),
    ("z-component is=card becomes z-card", tpl(node("z-component", "b", attrs=[attr("is", "card"), attr("n", "1")])),
     [("ComponentNode", "$src", (0, 0), (("StaticHtmlAttr", "$src", (0, 0), "n", "1", ()),), ["b"], (), "card",
       False)]),
    ("z-Component takes the component-tag procedure", tpl(node("z-Component", attrs=[attr("is", "Card")], closed=True)),
     [("ComponentNode", "$src", (0, 0), (), [], (), "card", False)]),
    ("z-component with z-is keeps it; name component",
     tpl(node("z-component", attrs=[attr("z-is", "c", Expression, used=["c"])], used=["c"], closed=True)),
     [("ComponentNode", "$src", (0, 0), (("ExprHtmlAttr", "$src", (0, 0), "z-is", "c", ("c",)),), [], ("c",),
       "component", False)]),
    ("z-If is an ordinary component", tpl(node("z-If", closed=True)),
     [("ComponentNode", "$src", (0, 0), (), [], (), "if", False)]),
    ("z-MyComp names mycomp; self-closing range ends at its tag; used names NFKC once",
     tpl(node("z-MyComp", used=["ｕser", "user"], closed=True, span=(3, 15))),
     [("ComponentNode", "$src", (3, 15), (), [], ("user",), "mycomp", False)]),
    ("metadata lists key before morph whatever the order",
     tpl(node("z-c", attrs=[attr("#z-ignore", kind=Meta), attr("#z-key", " k ", Meta, used=["k"])], closed=True)),
     [("ComponentNode", "$src", (0, 0), (), [], (), "c", False,
       ("range", ("key", ("ExprHtmlAttr", "$src", (0, 0), "#z-key", " k ", ("k",))), ("morph", "ignore")))]),
    # slots and fills
    ("z-fill binding targets as introduced names",
     tpl(node("z-fill", attrs=[attr("name", "row"), attr("data", "{ a, b: c }", fill=FillDataPattern(
         T("{ a, b: c }"), None, [FillDataField(T("a"), T("a")), FillDataField(T("b"), T("ｃ"))], None))],
         intro=["a", "ｃ", "a"], span=(0, 40), tag_end=30)),
     [("FillNode", "$src", (0, 40), (("StaticHtmlAttr", "$src", (0, 0), "name", "row", ()),
                                     ("StaticHtmlAttr", "$src", (0, 0), "data",
                                      ("FillDataBinding", (("a", "a"), ("b", "c")), ""), ())), [], (), ("a", "c"))]),
    ("z-fill whole binding is the variable name", tpl(node("z-fill", attrs=[attr("data", "item", fill=FillDataPattern(
        T("item"), T("item"), [], None))], closed=True)),
     [("FillNode", "$src", (0, 0), (("StaticHtmlAttr", "$src", (0, 0), "data", "item", ()),), [], (), ())]),
    ("z-slot with body", tpl(node("z-slot", "d", attrs=[attr("name", "s")], used=["u"])),
     [("SlotNode", "$src", (0, 0), (("StaticHtmlAttr", "$src", (0, 0), "name", "s", ()),), ["d"], ("u",), ())]),
    # attribute values
    ("bare and empty values are True; a blank stays text; template fragments",
     tpl(node("z-c", attrs=[attr("disabled", span=(4, 12)), attr("e", ""), attr("b", " "),
                            attr("z-label", "  <><b>x</b></> ", TemplateKind),
                            attr("z-look", "<b>x</b>", TemplateKind)], closed=True)),
     [("ComponentNode", "$src", (0, 0), (("StaticHtmlAttr", "$src", (4, 12), "disabled", True, ()),
                                         ("StaticHtmlAttr", "$src", (0, 0), "e", True, ()),
                                         ("StaticHtmlAttr", "$src", (0, 0), "b", " ", ()),
                                         ("TemplateHtmlAttr", "$src", (0, 0), "z-label", "<b>x</b>", ()),
                                         ("TemplateHtmlAttr", "$src", (0, 0), "z-look", "<b>x</b>", ())),
       [], (), "c", False)]),
    ("expression attribute names listed once per reading",
     tpl(node("z-c", attrs=[attr("z-title", "user.a + user.b", Expression, used=["user", "user"])], closed=True)),
     [("ComponentNode", "$src", (0, 0), (("ExprHtmlAttr", "$src", (0, 0), "z-title", "user.a + user.b",
                                          ("user", "user")),), [], (), "c", False)]),
    # elements
    ("void tags keep their case", tpl(node("br", closed=True), node("BR", closed=True)), ["<br/><BR/>"]),
    ("self-closing div and empty div", tpl(node("div", closed=True), node("div")), ["<div></div><div></div>"]),
    ("static pieces keep source quoting",
     tpl(node("a", attrs=[attr("href", "x", quote="'"), attr("download"), attr("data-id", "7", quote=""),
                          attr("title", "")])),
     ["<a href='x' download data-id=7 title></a>"]),
    ("element end tag spelt from the start tag", tpl(node("P", "x")), ["<P>x</P>"]),
    ("#z-key and #z-ignore only: no attribute call",
     tpl(node("li", "x", attrs=[attr("#z-key", " item.id ", Meta, used=["item"]), attr("#z-ignore", kind=Meta)],
              span=(0, 40), tag_end=30)),
     ["<li", ("ElementKeyNode", ("ExprHtmlAttr", "$src", (0, 0), "#z-key", " item.id ", ("item",))),
      ' data-zelto-morph="ignore">x</li>']),
    ("repeated meta attributes compile each time",
     tpl(node("i", attrs=[attr("#z-ignore", kind=Meta), attr("#z-ignore", kind=Meta)])),
     ['<i data-zelto-morph="ignore" data-zelto-morph="ignore"></i>']),
    ("names of a dynamic set once, per attribute as read",
     tpl(node("p", attrs=[attr("id", "a"), attr("z-x", "u", Expression, used=["u"]),
                          attr("z-y", "u + v", Expression, used=["u", "v"])], span=(0, 30), tag_end=20)),
     ["<p", ("ElementAttrsNode", "$src", (0, 20), (("StaticHtmlAttr", "$src", (0, 0), "id", "a", ()),
                                                   ("ExprHtmlAttr", "$src", (0, 0), "z-x", "u", ("u",)),
                                                   ("ExprHtmlAttr", "$src", (0, 0), "z-y", "u + v", ("u", "v"))),
              ("u", "v")), "></p>"]),
]

DYNAMIC_KEYS = [(":z-class", True), ("@z-click", True), ("$z-props", True), ("DATA-ZEV-click", True),
                ("data-zev-", True), ("Data-zev", False), ("zdata-zev-x", False), (":z", False), ("z-x", False)]


@pytest.mark.parametrize("name,template,expected", STRUCTURE, ids=[c[0] for c in STRUCTURE])
def test_structure(name, template, expected):
    assert run(template) == expected


@pytest.mark.parametrize("key,dynamic", DYNAMIC_KEYS)
def test_dynamic_attribute_keys(key, dynamic):
    out = run(tpl(node("p", attrs=[attr("class", "c"), attr(key, "1")])))
    if dynamic:
        assert out == ["<p", ("ElementAttrsNode", "$src", (0, 0), (("StaticHtmlAttr", "$src", (0, 0), "class", "c", ()),
                                                                   ("StaticHtmlAttr", "$src", (0, 0), key, "1", ())),
                              ()), "></p>"]
    else:
        assert out == [f'<p class="c" {key}="1"></p>']


# ---- compiled markup reads as its source does in HTML ---------------------------------------------------------------

def static_markup(values):
    """The page's markup with every runtime call left out, conditions and loops taken once."""
    out = []
    for v in values:
        if isinstance(v, str):
            out.append(v)
        elif v[0] in ("IfNode", "ForNode"):
            out.append(static_markup(v[2][0][2]))
    return "".join(out)


def html_shape(markup):
    """Elements as (tag, attributes, children) and texts, as html5lib reads a body fragment; directives, meta
    attributes and the morph marker that stands for `#z-ignore` are left out."""
    def walk(el):
        attrs = sorted((k, v) for k, v in el.attrib.items() if not k.startswith(("z-", "#z-", "data-zelto-morph")))
        return (el.tag, attrs, el.text, tuple(walk(c) for c in el), el.tail)
    return walk(html5lib.parseFragment(markup, treebuilder="etree", namespaceHTMLElements=False))


# An unquoted value takes a "/" written right after it: the compiled tag must not end so.
VOID_TAGS = [
    "<input type=checkbox name=agree>",
    "<input type=checkbox name=agree>I agree",
    "<img src=/logo.png>",
    "<img alt=logo src=/logo.png/>",
    "<base href=/>",
    "<br class=x>",
    "<meta charset=utf-8>",
    "<link rel=stylesheet href=/a.css>",
    "<source src=/v.webm type=video/webm>",
    "<area shape=rect href=/x>",
    "<table><colgroup><col span=2></colgroup></table>",
    "<embed src=/f.swf>",
    "<hr size=1>",
    "<param name=a value=b>",
    "<track kind=captions src=/c.vtt>",
    "<wbr class=w>",
    "<INPUT TYPE=checkbox NAME=agree>",
    "<Img Src=/logo.png />",
    '<input name="agree">',
    "<img src='/logo.png'>",
    "<input type=checkbox checked>",
    "<input checked/>",
    '<input name=agree title="">',
    "<input name=agree #z-ignore>",
    "<input name=agree #z-key=k>",
    '<p z-if="ok"><input name=agree></p>',
    '<input z-if="ok" name=agree>',
    '<ul><li z-for="x in xs"><input name=x></li></ul>',
    "<div a=b />",
]


@pytest.mark.parametrize("source", VOID_TAGS)
def test_compiled_markup_reads_as_the_source(source):
    markup = static_markup(run(tp.parse_template(source)))
    assert html_shape(markup) == html_shape(source), markup


@pytest.mark.parametrize("source,markup", [
    # a blank only where an unquoted value would end the tag
    ("<input type=checkbox name=agree>", "<input type=checkbox name=agree />"),
    ("<input name=agree #z-key=k>", "<input name=agree />"),
    ("<img src=/logo.png/>", "<img src=/logo.png/ />"),
    ("<br>", "<br/>"),
    ('<img src="/logo.png">', '<img src="/logo.png"/>'),
    ("<input checked>", "<input checked/>"),
    ('<input name=agree title="">', "<input name=agree title/>"),
    ("<input name=agree #z-ignore>", '<input name=agree data-zelto-morph="ignore"/>'),
    ('<z-element is="input" name=agree></z-element>', "<input name=agree />"),
    ("<div a=b />", "<div a=b></div>"),
])
def test_void_element_closing(source, markup):
    assert static_markup(run(tp.parse_template(source))) == markup


# ---- control flow written as attributes ----------------------------------------------------------------------------

def test_for_attribute_becomes_wrapper():
    item = attr("z-for", "x in items", Expression, used=["items"], span=(4, 24))
    li = node("li", expr("x", ["x"]), attrs=[attr("class", "a"), item], used=["items", "x"], intro=["x"],
              span=(0, 50), tag_end=25)
    assert run(tpl(li)) == [
        ("ForNode", "$src", (((0, 50), (("ExprHtmlAttr", "$src", (4, 24), "each", "x in items", ("items",)),),
                              ['<li class="a">', ("ExprNode", "$src", (0, 0), "x", ("x",)), "</li>"], ("x",)),),
         ("x", "items")),
    ]


def test_if_else_attributes_group_and_else_value_dropped():
    p1 = node("p", "A", attrs=[attr("z-if", "ok", Expression, used=["ok"])], used=["ok"])
    p2 = node("p", "B", attrs=[attr("z-else", "ignored", Expression, used=["zz"])], used=["zz"])
    assert run(tpl(p1, "\n", p2)) == [
        ("IfNode", "$src", (((0, 0), (("ExprHtmlAttr", "$src", (0, 0), "cond", "ok", ("ok",)),), ["<p>A</p>"], ()),
                            ((0, 0), (), ["<p>B</p>"], ())), ("ok",)),
    ]


def test_conditional_outermost_whatever_the_order():
    el = node("li", "v", attrs=[attr("z-for", "v in vs", Expression, used=["vs"]),
                                attr("z-if", "on", Expression, used=["on"])], used=["vs", "on"], intro=["v"])
    inner_for = ("ForNode", "$src", (((0, 0), (("ExprHtmlAttr", "$src", (0, 0), "each", "v in vs", ("vs",)),),
                                      ["<li>v</li>"], ("v",)),), ("vs",))
    assert run(tpl(el)) == [
        ("IfNode", "$src", (((0, 0), (("ExprHtmlAttr", "$src", (0, 0), "cond", "on", ("on",)),), [inner_for], ()),),
         ("vs", "on")),
    ]


@pytest.mark.parametrize("n", [2, 40])
def test_directives_reading_many_names_take_only_their_own_from_the_element(n):
    # Below and above the length at which the directives' names are looked up by index.
    a = ", ".join(f"a{i}" for i in range(n))
    c = ", ".join(f"c{i}" for i in range(n))
    page = tp.parse_template(f'<li z-for="x in f({a}, b)" z-if="g({c}, b)">{{{{ a1 }}}}{{{{ b }}}}{{{{ x }}}}</li>')
    [(_, _, ((_, _, [(_, _, ((_, _, _, introduced),), loop_names)], _),), names)] = run(page)
    reads_a = [f"a{i}" for i in range(n) if i != 1]
    # The loop lists what its body and clause read, not what the condition around it reads.
    assert loop_names == ("a1", "b", "f", *reads_a)
    assert names == ("a1", "b", "f", *reads_a, "g", *(f"c{i}" for i in range(n)))
    assert introduced == ("x",)


def test_self_closing_element_with_if_attribute():
    img = node("img", attrs=[attr("z-if", "p", Expression, used=["p"]), attr("src", "a.png")], used=["p"],
               closed=True, span=(5, 30))
    assert run(tpl(img)) == [
        ("IfNode", "$src", (((5, 30), (("ExprHtmlAttr", "$src", (0, 0), "cond", "p", ("p",)),), ['<img src="a.png"/>'],
                             ()),), ("p",)),
    ]


def test_control_flow_tag_keeps_its_attributes():
    # a z-if tag carrying a z-for attribute stays as written: the attribute is compiled, not rewritten
    out = run(tpl(node("z-if", attrs=[attr("cond", "a", Expression), attr("z-for", "x in y", Expression)])))
    assert [a[3] for a in out[0][2][0][1]] == ["cond", "z-for"]


# ---- failures ------------------------------------------------------------------------------------------------------

def body_error():
    return node("z-element", "x", attrs=[attr("is", "br")])


FAILURES = [
    ("is and z-is on z-component", tpl(node("z-component", attrs=[attr("is", "a"), attr("z-is", "b", Expression)])),
     SyntaxError, "<z-component> accepts either 'is' or 'z-is', not both"),
    ("is and z-Is on z-Element", tpl(node("z-Element", attrs=[attr("Is", "a"), attr("z-Is", "b", Expression)])),
     SyntaxError, "<z-Element> accepts either 'is' or 'z-is', not both"),
    ("invalid tag name", tpl(node("z-element", attrs=[attr("is", 'my "tag"\n')])), SyntaxError,
     r'<z-element>: "my \"tag\"\n" is not a valid HTML tag name'),
    ("non-ASCII tag name", tpl(node("z-element", attrs=[attr("is", "dïv")])), SyntaxError,
     '<z-element>: "dïv" is not a valid HTML tag name'),
    ("void element with children", tpl(body_error()), SyntaxError,
     "<z-element>: void element 'br' cannot have children"),
    ("error deep in a body is returned unchanged", tpl(node("div", node("z-c", node("p", body_error())))),
     SyntaxError, "<z-element>: void element 'br' cannot have children"),
    ("error in the second branch", tpl(node("z-if", "ok"), node("z-else", body_error())), SyntaxError,
     "<z-element>: void element 'br' cannot have children"),
    ("meta attribute on a slot", tpl(node("z-slot", attrs=[attr("#z-key", "k", Meta)])), ValueError,
     "Internal error: '#z-*' attribute '#z-key' reached ordinary attribute compilation"),
    ("meta attribute on a control-flow tag", tpl(node("z-if", attrs=[attr("#z-ignore", kind=Meta)])), ValueError,
     "Internal error: '#z-*' attribute '#z-ignore' reached ordinary attribute compilation"),
    ("duplicate #z-key on a component", tpl(node("z-c", attrs=[attr("#z-key", "a", Meta), attr("#z-key", "b", Meta)])),
     ValueError, "Internal error: duplicate '#z-key' metadata on component tag"),
    ("body failure wins over duplicate meta",
     tpl(node("z-c", body_error(), attrs=[attr("#z-key", "a", Meta), attr("#z-key", "b", Meta)])),
     SyntaxError, "<z-element>: void element 'br' cannot have children"),
    ("unknown meta on a component", tpl(node("z-c", attrs=[attr("#z-other", kind=Meta)])), ValueError,
     "Internal error: unexpected '#z-*' attribute '#z-other' on component tag"),
    ("unknown meta on an element", tpl(node("p", attrs=[attr("#z-other", kind=Meta)])), ValueError,
     "Internal error: unexpected '#z-*' attribute '#z-other' reached the compiler (the parser accepts only "
     "'#z-key' and '#z-ignore')"),
    ("element meta failure wins over its body", tpl(node("p", body_error(), attrs=[attr("#z-other", kind=Meta)])),
     ValueError, "Internal error: unexpected '#z-*' attribute '#z-other' reached the compiler (the parser accepts only "
     "'#z-key' and '#z-ignore')"),
    ("static attribute with an inner value but no written value",
     tpl(node("p", attrs=[HtmlAttr(T("a"), T("a"), None, T("x"), None, Static, [], [], None)])), ValueError,
     "Internal error: attribute 'a' has an inner value but no value"),
    ("blank #z-key", tpl(node("p", attrs=[attr("#z-key", " \u3000", Meta)])), ValueError,
     "Internal error: '#z-key' reached the compiler without its expression value"),
    ("bare #z-key", tpl(node("p", attrs=[attr("#z-key", kind=Meta)])), ValueError,
     "Internal error: '#z-key' reached the compiler without its expression value"),
    ("meta attribute on a fill after a component", tpl(node("z-c", attrs=[attr("z-bind", "x", Expression)]),
                                                            node("z-fill", attrs=[attr("#z-ignore", kind=Meta)])),
     ValueError, "Internal error: '#z-*' attribute '#z-ignore' reached ordinary attribute compilation"),
]


@pytest.mark.parametrize("name,template,exc,message", FAILURES, ids=[c[0] for c in FAILURES])
def test_failures(name, template, exc, message):
    with pytest.raises(exc) as info:
        compile_template(template)
    assert type(info.value) is exc
    assert info.value.args == ("Compile error: " + message,)
    assert not hasattr(info.value, "diagnostic")


# ---- generated source is always valid and never runs template text -------------------------------------------------

PAYLOAD = 'x", __boom__(), "'


def test_names_cannot_inject_code():
    """Names reach the output as plain double-quoted literals; quotes, line breaks, NUL and control characters in
    them (possible in a hand-built tree, or through an unexamined fill fallback value) are escaped."""
    nasty = [PAYLOAD, 'a\nb', 'a\rb', 'a\x00b', 'back\\slash', '\\', 'tab\tx\x1b\x7f', 'c1\x85\x9f', 'ok ünï']
    fill = node("z-fill", attrs=[attr("fallback", PAYLOAD)], intro=nasty, used=nasty, closed=True)
    ns = runtime()
    ns["__boom__"] = lambda: pytest.fail("template text ran as code")
    code = compile_template(tpl(fill, expr("e", nasty)))
    exec(code, ns)
    out = plain(ns["generate_template"]())
    assert out[0][5] == out[0][6] == tuple(nasty)  # used and introduced names, exactly
    assert out[1][4] == tuple(nasty)  # expression names, repeats kept
    assert not any(c in code for c in "\x00\r\x1b\x7f\x85\x9f")  # control characters all escaped
    # a name without such characters renders exactly as before
    assert '("ok ünï",)' in compile_template(tpl(expr("e", ["ok ünï"])))


def test_nul_in_text_is_escaped():
    code = compile_template(tpl("a\x00b", expr("x\x00", [], (0, 1))))
    assert "\x00" not in code and r'"""a\x00b"""' in code
    assert run(tpl("a\x00b")) == ["a\x00b"]


def test_text_round_trips_through_the_literal():
    samples = ['"', '""', '"""', '\\', '\\"', 'a\\', '\r', '\r\n', '\n\r', '\'\'\'', '\\\r\\\n', 'x\u2028y\x0c',
               '"\\"""\\\\\r"', 'end"']
    for s in samples:
        assert run(tpl(s)) == [s], s
        assert run(tpl(node("z-c", attrs=[attr(s, s)], closed=True)))[0][3][0][3:5] == (s, s)


# Long generated code is printed straight into its str, checked for ASCII 16 KB
# at a time, and moves to a buffer at the first other character; a short
# template's code is copied into a str 4 KB at a time. A character of any width
# anywhere, across a piece's end too, and none at all. The tree's offsets
# choose the way: a claimed end that is short, long enough, or long but less
# than the text, so the str grows. An ASCII str holding other bytes would still
# run, so the codes are compared as strs too.
def test_long_text_round_trips_whatever_its_characters():
    head = compile_template(tpl("")).index('"""') + 3  # the text's offset in the code
    for ch in ("", "\xe9", "\u3000", "\U0001f600"):
        for at in (0, 4096 - head - 1, 4096 - head + 1, 16384 - head - 1, 16384 - head, 70_000, 80_000):
            s = "a" * at + ch + "b" * (80_000 - at)
            # Two texts, printed as two pieces of one literal: the last one may be short.
            short, *long = (tpl(*(TemplateElement.Text(Text(T(p, 0, end))) for p in (s[:at], s[at:])))
                            for end in (1, 16 << 10, None))
            assert run(short) == [s], (ch, at)
            code = compile_template(short)
            assert len(code) == len(code.encode()) - len(ch.encode()) + len(ch)
            for tree in long:
                assert compile_template(tree) == code, (ch, at)


def random_tree(rng, depth=0):
    words = ["", "x", '"', "\\", "\n", "\r", "\x00", "<>", "</>", "<><b></b></>", "z-", "is", "IS", "z-is", "z-bind",
             "#z-key", "#z-ignore", "#z-x", "z-if", "z-elif", "z-else", "z-for", "z-empty", "z-raw", "z-slot",
             "z-fill", "z-element", "z-Element", "z-component", "z-c", "br", "div", "ü", "\u3000", PAYLOAD, "data-zev-",
             ":z-a", "a b"]

    def word():
        return rng.choice(words) + (rng.choice(words) if rng.random() < 0.3 else "")

    def num():
        return rng.choice([0, 1, 7, 2**63, 2**64 - 1])

    def tok():
        return Token(word(), num(), num(), (num(), num()))

    def an_attr():
        kind = rng.choice([Static, Expression, TemplateKind, Meta])
        fill = None
        if rng.random() < 0.15:
            fill = FillDataPattern(tok(), tok() if rng.random() < 0.5 else None,
                                   [FillDataField(tok(), tok()) for _ in range(rng.randrange(3))],
                                   tok() if rng.random() < 0.5 else None)
        return HtmlAttr(tok(), tok(), tok() if rng.random() < 0.7 else None, tok() if rng.random() < 0.7 else None,
                        rng.choice([None, '"', "'", "x", "\x00"]), kind, [], [tok() for _ in range(rng.randrange(3))],
                        fill)

    def an_element():
        r = rng.random()
        if r < 0.2:
            return TemplateElement.Text(Text(tok()))
        if r < 0.3:
            return TemplateElement.Expr(Expr(tok(), tok(), [tok()], []))
        st = HtmlStartTag(tok(), tok(), [an_attr() for _ in range(rng.randrange(4))], rng.random() < 0.5, [])
        vars_ = [[tok() for _ in range(rng.randrange(3))] for _ in range(2)]
        if depth > 3 or rng.random() < 0.3:
            return TemplateElement.Node(Node.SelfClosing(st, *vars_, [], rng.random() < 0.2))
        return TemplateElement.Node(Node.WithBody(st, HtmlEndTag(tok(), tok(), []), random_tree(rng, depth + 1),
                                                  *vars_, [], rng.random() < 0.2))

    return Template([an_element() for _ in range(rng.randrange(5))], None, [], None)


def test_inconsistent_hand_built_trees_compile_safely():
    rng = random.Random(20261212)
    compiled = 0
    for _ in range(1500):
        tree = random_tree(rng)
        snapshot = repr(tree)
        try:
            code = compile_template(tree)
        except (ValueError, SyntaxError) as e:
            assert str(e).startswith("Compile error: ")
            continue
        finally:
            assert repr(tree) == snapshot
        compile(code, "<generated>", "exec")
        ns = runtime()
        ns["__boom__"] = lambda: pytest.fail("template text ran as code")
        exec(code, ns)
        ns["generate_template"]()
        compiled += 1
    assert compiled > 300


NESTERS = {
    "element": lambda t: Node.WithBody(HtmlStartTag(T("<b>"), T("b"), [], False, []), HtmlEndTag(T("</b>"), T("b"), []),
                                       t, [], [], [], False),
    "z-element": lambda t: Node.WithBody(HtmlStartTag(T("<z-element>"), T("z-element"), [attr("is", "b")], False, []),
                                         HtmlEndTag(T("</z-element>"), T("z-element"), []), t, [], [], [], False),
    "component": lambda t: Node.WithBody(HtmlStartTag(T("<z-c>"), T("z-c"), [], False, []),
                                         HtmlEndTag(T("</z-c>"), T("z-c"), []), t, [], [], [], False),
    "if attribute": lambda t: Node.WithBody(HtmlStartTag(T("<b>"), T("b"), [attr("z-if", "c", Expression)], False, []),
                                            HtmlEndTag(T("</b>"), T("b"), []), t, [], [], [], False),
}


@pytest.mark.parametrize("kind", NESTERS)
def test_nesting_depth_is_bounded(kind):
    def nested(n):
        t = tpl("x")
        for _ in range(n):
            t = tpl(TemplateElement.Node(NESTERS[kind](t)))
        return t
    if kind == "element":
        assert run(nested(511)) == ["<b>" * 511 + "x" + "</b>" * 511]
    elif kind == "z-element":  # a static `is` renders as plain markup, without nesting calls
        compile(compile_template(nested(250)), "<generated>", "exec")
    else:
        compile(compile_template(nested(40)), "<generated>", "exec")
        # Nested calls: deeper than Python's 200 open brackets is refused, not handed back.
        with pytest.raises(ValueError, match="^Compile error: the generated Python code would open [0-9]+ brackets "
                                             "at once, more than Python accepts \\(199\\)"):
            compile_template(nested(250))
    with pytest.raises(ValueError, match="^Compile error: template nesting is deeper than 1024 levels$"):
        compile_template(nested(5000))


def test_nesting_is_refused_past_1024_levels():
    # The message counts the levels that it names: 1,024 nested elements compile, 1,025 do not.
    for depth, compiles in [(1024, True), (1025, False)]:
        source = "<div>" * depth + "x" + "</div>" * depth
        tree = tp.parse_template(source)
        if compiles:
            compile(compile_template(tree), "<generated>", "exec")
        else:
            with pytest.raises(ValueError, match="^Compile error: template nesting is deeper than 1024 levels$"):
                compile_template(tree)


def test_generated_code_is_refused_exactly_where_python_refuses_it():
    def components(n):
        t = tpl("x")
        for _ in range(n):
            t = tpl(TemplateElement.Node(NESTERS["component"](t)))
        return t
    # Each component opens two brackets; the body list opens one.
    compile(compile_template(components(99)), "<generated>", "exec")
    with pytest.raises(ValueError, match="would open 201 brackets"):
        compile_template(components(100))


# Every place where a page holds a Python expression. Each lands in the code as a string literal, which nests no
# deeper for what it holds: only the page's own nesting can take the code past what Python compiles.
EXPRESSION_PLACES = {
    "{{ }}": "<p>{{ %s }}</p>",
    "bound attribute": '<b z-title="%s">x</b>',
    "z-if": '<b z-if="%s">x</b>',
    "z-elif": '<b z-if="c">x</b><b z-elif="%s">y</b>',
    "z-for clause": '<b z-for="i in %s">x</b>',
    "z-bind": '<b z-bind="%s">x</b>',
    "#z-key": '<b #z-key="%s">x</b>',
    "nested template": '<b z-title="<>{{ %s }}</>">x</b>',
    "component prop": '<z-c z-p="%s">x</z-c>',
    "slot data": '<z-slot name="s" z-item="%s">x</z-slot>',
    "fill": '<z-c><z-fill name="s">{{ %s }}</z-fill></z-c>',
}
NESTED_EXPRESSIONS = {
    "operators": lambda n: "not " * n + "x",
    "brackets": lambda n: "(" * n + "x" + ")" * n,
    "lists": lambda n: "[" * n + "]" * n,
}


@pytest.mark.parametrize("place", EXPRESSION_PLACES)
def test_deepest_expressions_taken_compile_in_every_place(place):
    def parsed(expression):
        try:
            return tp.parse_template(EXPRESSION_PLACES[place] % expression)
        except SyntaxError:
            return None

    for nested in NESTED_EXPRESSIONS.values():
        low, high = 1, 4000  # the deepest that parse_template takes here
        assert parsed(nested(low)) and not parsed(nested(high))
        while high - low > 1:
            middle = (low + high) // 2
            low, high = (middle, high) if parsed(nested(middle)) else (low, middle)
        code = compile_template(parsed(nested(low)))
        assert nested(low) in code
        compile(code, "<generated>", "exec")


# ---- expressions the sandbox takes ---------------------------------------------------------------------------------
# The runtime evaluates what a page holds through safe_eval, so a page compiles only with expressions that safe_eval
# takes. Each place: the page that holds an expression there, the text that the runtime hands safe_eval for it (a
# loop's clauses in a list comprehension of its variables), the same place in a tree built by hand, and how a
# refusal names it.
DEPTH_PLACES = {
    "{{ }}": ("<p>{{ %s }}</p>", "%s", lambda e: tpl(node("p", expr(e))), "'{{ }}'"),
    "bound attribute": ('<b z-title="%s">x</b>', "%s",
                        lambda e: tpl(node("b", "x", attrs=[attr("z-title", e, Expression)])), "attribute 'z-title'"),
    "#z-key": ('<b #z-key="%s">x</b>', "%s", lambda e: tpl(node("b", "x", attrs=[attr("#z-key", e, Meta)])),
               "attribute '#z-key'"),
    "z-if": ('<b z-if="%s">x</b>', "%s", lambda e: tpl(node("b", "x", attrs=[attr("z-if", e, Expression)])),
             "attribute 'z-if'"),
    "z-for clause": ('<b z-for="v in (%s,)">{{ v }}</b>', "[(v,) for v in (%s,)\n]",
                     lambda e: tpl(node("b", expr("v", ["v"]), attrs=[attr("z-for", f"v in ({e},)", Expression)],
                                        intro=["v"])), "attribute 'z-for'"),
    "nested template": ('<b z-title="<>{{ %s }}</>">x</b>', "%s",
                        lambda e: tpl(node("b", "x", attrs=[attr("z-title", "<>{{ %s }}</>" % e, TemplateKind)])),
                        "the template of attribute 'z-title'"),
}
DEPTH_SHAPES = {
    "not": lambda n: "not " * n + "x",
    "unary minus": lambda n: "-" * n + "x",
    "powers": lambda n: "x**" * n + "x",
    "lambdas": lambda n: "lambda: " * n + "x",
    "conditionals": lambda n: "x if y else " * n + "x",
    "an f-string field": lambda n: "f'{" + "-" * n + "x}'",
    "attribute reads": lambda n: "a" + ".b" * n,
    "calls": lambda n: "a" + "()" * n,
    "subscripts": lambda n: "a" + "[0]" * n,
    "a name in lists": lambda n: "[" * n + "x" + "]" * n,
}


class Value:
    """Whatever a sandboxed expression reads: it takes every operation of the shapes above."""

    def __neg__(self):
        return self

    def __pow__(self, other):
        return self

    def __rpow__(self, other):
        return self


def sandboxed(text):
    """The value of `text` as a runtime evaluates it, through safe_eval."""
    def value(*_args, **_kwargs):
        return Value()

    functions = {name: value for name in ("variable", "call", "attribute", "subscript", "slice", "assign")}
    functions["format"] = lambda context, source, span, template, *fields: template.format(*(f[0] for f in fields))
    return eval(compile(safe_eval(text), "<sandboxed>", "eval"), {**functions, "context": None, "source": text,
                                                                   "__builtins__": {}})


def render_through_safe_eval(page):
    """Runs the page's code with runtime classes that evaluate each expression, loop and nested template."""
    class Node:
        def __init__(self, *args):
            pass

    class ExprNode:
        def __init__(self, source, span, expression, names):
            sandboxed(expression)

    class ExprHtmlAttr:
        def __init__(self, source, span, key, value, names):
            self.value = value
            if key not in ("each", "z-for"):
                sandboxed(value)

    class TemplateHtmlAttr:
        def __init__(self, source, span, key, value, names):
            render_through_safe_eval(value)

    class ForNode:
        def __init__(self, source, branches, names):
            for _span, attrs, _body, targets in branches:
                for each in attrs:
                    sandboxed(f"[({', '.join(targets)},) for {each.value}\n]")

    ns = {name: Node for name in RUNTIME_CLASSES}
    ns.update(ExprNode=ExprNode, ExprHtmlAttr=ExprHtmlAttr, TemplateHtmlAttr=TemplateHtmlAttr, ForNode=ForNode,
              source=Source())
    exec(compile_template(tp.parse_template(page)), ns)
    ns["generate_template"]()


@pytest.mark.parametrize("place", DEPTH_PLACES)
@pytest.mark.parametrize("shape", DEPTH_SHAPES)
def test_pages_hold_only_expressions_that_safe_eval_takes(shape, place):
    page, evaluated, hand_built, named = DEPTH_PLACES[place]
    nested = DEPTH_SHAPES[shape]

    def refusal(n):
        try:
            safe_eval(evaluated % nested(n))
            return None
        except SyntaxError as error:
            return str(error)

    low, high = 1, 3000  # the fewest steps that safe_eval refuses there
    assert refusal(low) is None and refusal(high)
    while high - low > 1:
        middle = (low + high) // 2
        low, high = (middle, high) if refusal(middle) is None else (low, middle)
    why = refusal(high)
    assert why.startswith("Validation Error: Expression nests too deeply once sandboxed (")
    # One step less: parsed, compiled and evaluated.
    render_through_safe_eval(page % nested(low))
    compile_template(hand_built(nested(low)))
    # At the limit: parse_template refuses it where it stands, compile_template (of a tree built by hand) names it.
    with pytest.raises(SyntaxError) as parsing:
        tp.parse_template(page % nested(high))
    assert str(parsing.value).endswith(why)
    where = "v in" if place == "z-for clause" else nested(high)
    assert parsing.value.diagnostic.start_index == (page % nested(high)).index(where)
    with pytest.raises(ValueError) as compiling:
        compile_template(hand_built(nested(high)))
    message = str(compiling.value)
    assert message.startswith(f"Compile error: {named} at bytes ") and message.endswith(why)


def test_deepest_parsed_nesting_fails_in_order():
    # 256 nested elements, each carrying z-for and z-if: three compile levels apiece,
    # within the compiler's own bound, but far deeper than Python compiles.
    t = tpl("x")
    for _ in range(256):
        t = tpl(node("b", t.elements[0], attrs=[attr("z-for", "x in y", Expression), attr("z-if", "c", Expression)]))
    with pytest.raises(ValueError, match="^Compile error: the generated Python code would open"):
        compile_template(t)


# ---- the binding ---------------------------------------------------------------------------------------------------

DOC = ("compile_template(template, lang=None)\n--\n\nCompile a parsed Template AST into host-language source code.\n\n"
       "For Python (the default), the output is a `generate_template()` function\nthat returns a list of runtime node "
       "objects.\n\n**Args:**\n\n- template (Template): The parsed AST from `parse_template`.\n- lang (str, optional): "
       "Target language. One of \"python\" (default),\n  \"js\", \"php\", \"go\", \"rust\".\n\n**Returns:**\n\n"
       "- str: The generated source code.\n\n**Raises:**\n\n- ValueError: If compilation fails or an unknown language "
       "is specified.")


def test_docstring_and_signature():
    assert compile_template.__text_signature__ == "(template, lang=None)"
    assert compile_template.__doc__ == DOC.split("--\n\n", 1)[1]
    assert "compile_template" in tp.__all__


class StrSub(str):
    pass


@pytest.mark.parametrize("lang", [None, "python", StrSub("python")])
def test_python_languages(lang):
    t = tpl("a")
    assert compile_template(t, lang) == compile_template(t, lang=lang) == compile_template(t)


REFUSED = [("php", "PHP code generation is not yet implemented"),
           ("js", "JavaScript code generation is not yet implemented"),
           ("javascript", "JavaScript code generation is not yet implemented"),
           ("go", "Go code generation is not yet implemented"),
           ("rust", "Rust code generation is not yet implemented")]


@pytest.mark.parametrize("lang,message", REFUSED)
def test_refusing_languages(lang, message):
    for t in (tpl(), tpl("x")):
        with pytest.raises(ValueError) as info:
            compile_template(t, lang)
        assert type(info.value) is ValueError and info.value.args == ("Compile error: " + message,)


def test_compile_error_before_language_refusal():
    # compilation runs before code generation, so a compile failure wins under any language
    with pytest.raises(SyntaxError, match="not both"):
        compile_template(tpl(node("z-component", attrs=[attr("is", "a"), attr("z-is", "b")])), "php")


@pytest.mark.parametrize("lang", ["Python", "", "cobol", "python ", "JS"])
def test_unknown_language(lang):
    with pytest.raises(ValueError) as info:
        compile_template(tpl(), lang)
    assert info.value.args == (f"Unknown language: '{lang}'. Supported: python, js, php, go, rust",)


def test_argument_errors():
    cases = [
        ((), {}, TypeError, None),
        ((tpl(), None, None), {}, TypeError, None),
        ((tpl(),), {"bogus": 1}, TypeError, None),
        ((tpl(),), {"template": tpl()}, TypeError, None),
        (("<p></p>",), {}, TypeError, "template"),
        ((3,), {"lang": "cobol"}, TypeError, "template"),  # template is checked before lang
        ((tpl(),), {"lang": 3}, TypeError, "lang"),
        ((tpl(), b"python"), {}, TypeError, "lang"),
        ((tpl(), "\ud800"), {}, UnicodeEncodeError, None),
    ]
    for args, kwargs, exc, names in cases:
        with pytest.raises(exc) as info:
            compile_template(*args, **kwargs)
        if names:
            assert f"argument '{names}'" in str(info.value), (args, kwargs, str(info.value))
    assert compile_template(template=tpl(), lang=None) == HEAD + "[]" + TAIL


def test_template_unchanged_and_results_repeatable():
    li = node("li", "v", attrs=[attr("z-for", "v in vs", Expression, used=["vs"]),
                                attr("z-if", "on", Expression, used=["on"])], used=["vs", "on"], intro=["v"])
    elem = node("z-element", " ", attrs=[attr("is", "br")])
    t = tpl(li, elem, node("z-component", attrs=[attr("is", "card")]))
    before = repr(t)
    copy = tpl(li, elem, node("z-component", attrs=[attr("is", "card")]))
    first = compile_template(t)
    assert compile_template(t) == first
    assert repr(t) == before and t == copy
