"""Syntax-tree value classes and TagRules: construction, binding errors, getters, equality, repr."""

import sys
import weakref

import pytest

from zelto_core import _native

tp = _native.template_parser
Token, Comment, Expr, Text = tp.Token, tp.Comment, tp.Expr, tp.Text
HtmlStartTag, HtmlEndTag, HtmlAttr, HtmlAttrKind = tp.HtmlStartTag, tp.HtmlEndTag, tp.HtmlAttr, tp.HtmlAttrKind
Template, StaticNamedSlot, TagRules = tp.Template, tp.StaticNamedSlot, tp.TagRules
FillDataPattern, FillDataField = tp.FillDataPattern, tp.FillDataField
TemplateElement, Node = tp.TemplateElement, tp.Node


def tok(content="x", start=3, end=4, line_col=(1, 4)):
    return Token(content, start, end, line_col)


TD = 'Token { content: "x", start_index: 3, end_index: 4, line_col: (1, 4) }'  # debug form of tok()


def start_tag(name="div", attrs=(), self_closing=False):
    return HtmlStartTag(tok(name), tok(name), list(attrs), self_closing, [])


def end_tag(name="div"):
    return HtmlEndTag(tok(name), tok(name), [])


def with_body(body=None, fills=False):
    body = body if body is not None else Template([], None, [], None)
    return Node.WithBody(start_tag(), end_tag(), body, [], [], [], fills)


def self_closing(fills=False):
    return Node.SelfClosing(start_tag("img", self_closing=True), [], [], [], fills)


def attr(**kw):
    args = dict(token=tok(), key=tok(), value=None, inner_value=None, quote_char=None,
                kind=HtmlAttrKind.Static, comments=[], used_variables=[])
    args.update(kw)
    return HtmlAttr(**args)


# ---- class identity -------------------------------------------------------------

SIGNATURES = {
    Token: "(content, start_index, end_index, line_col)",
    Comment: "(token, value)",
    FillDataField: "(source, target)",
    FillDataPattern: "(token, whole, fields, rest)",
    HtmlAttr: "(token, key, value, inner_value, quote_char, kind, comments, used_variables, fill_data_pattern=None)",
    HtmlStartTag: "(token, name, attrs, is_self_closing, comments)",
    HtmlEndTag: "(token, name, comments)",
    Expr: "(token, value, used_variables, comments)",
    Text: "(token)",
    StaticNamedSlot: "(token, required)",
    Template: "(elements, comments, used_variables, slots)",
    TagRules: "(allowed_attrs=None, required_attrs=..., allowed_slots=None, required_slots=..., slot_data_fields=...)",
    TemplateElement.Node: "(_0)",
    TemplateElement.Expr: "(_0)",
    TemplateElement.Text: "(_0)",
    Node.WithBody: "(start_tag, end_tag, body, used_variables, introduced_variables, comments, contains_fills)",
    Node.SelfClosing: "(start_tag, used_variables, introduced_variables, comments, contains_fills)",
}


def test_class_identity_and_signatures():
    for cls, sig in SIGNATURES.items():
        assert cls.__module__ == "builtins" and cls.__qualname__ == cls.__name__
        assert cls.__text_signature__ == sig, cls
    assert Expr.__doc__ == "Represents a template expression `{{ ... }}`"
    assert Template.__doc__ == "Represents a complete parsed template"
    assert TagRules.__doc__.startswith("Attribute validation rules for special tags\n\n")
    for variant in (TemplateElement.Node, Node.WithBody, Node.SelfClosing):
        assert variant.__doc__ == ""
    assert Node.__text_signature__ is None and HtmlAttrKind.__text_signature__ is None
    assert Token.content.__doc__ == "String content of the token"
    assert Node.WithBody.body.__doc__ == "" and TemplateElement.Text._0.__doc__ == ""
    assert Node.name.__doc__ == "Get the name of the node"


def test_variant_classes_hang_off_their_bases():
    assert TemplateElement.Node.__name__ == "TemplateElement_Node"
    assert TemplateElement.Node is not Node
    assert Node.WithBody.__name__ == "Node_WithBody" and Node.SelfClosing.__name__ == "Node_SelfClosing"
    for base, names in ((TemplateElement, ("Node", "Expr", "Text")), (Node, ("WithBody", "SelfClosing"))):
        for n in names:
            assert getattr(base, n).__bases__ == (base,)
        assert not hasattr(tp, f"{base.__name__}_{names[0]}")
    assert TemplateElement.Expr.__match_args__ == ("_0",)
    assert Node.SelfClosing.__match_args__ == (
        "start_tag", "used_variables", "introduced_variables", "comments", "contains_fills")


def test_subclassing_instantiation_and_attributes():
    for cls in (Token, Template, HtmlAttrKind, TagRules, TemplateElement.Node, Node.WithBody):
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
    for base in (Node, TemplateElement):
        sub = type("Sub", (base,), {})  # allowed, but cannot be instantiated
        with pytest.raises(TypeError):
            sub()
    for cls in (TemplateElement, Node, HtmlAttrKind):
        with pytest.raises(TypeError):
            cls()
    t = tok()
    with pytest.raises(AttributeError):
        t.content = "y"
    with pytest.raises(AttributeError):
        del t.content
    with pytest.raises(AttributeError):
        t.other = 1
    with pytest.raises(TypeError):
        weakref.ref(t)
    with pytest.raises(TypeError):
        weakref.ref(TemplateElement.Text(Text(t)))


def test_switched_variant_class_is_a_fault_not_a_crash():
    # The interpreter lets __class__ move between variants of one layout.
    fault = "Wrong complex enum variant found in variant wrapper"
    n = self_closing()
    n.__class__ = Node.WithBody
    el = TemplateElement.Text(Text(tok()))
    el.__class__ = TemplateElement.Expr
    for read in (lambda: n.body, lambda: n.start_tag, lambda: el._0, lambda: el[0]):
        with pytest.raises(BaseException) as info:
            read()
        assert not isinstance(info.value, Exception) and str(info.value) == fault
    assert repr(n).startswith("Node::SelfClosing(") and n.name == "img"


# ---- binding errors ---------------------------------------------------------------

BAD_CALLS = [
    # argument binding
    (lambda: Token("a", 0, 1), TypeError, "Token.__new__() missing 1 required positional argument: 'line_col'"),
    (lambda: Token("a"), TypeError,
     "Token.__new__() missing 3 required positional arguments: 'start_index', 'end_index', and 'line_col'"),
    (lambda: Token("a", 0), TypeError,
     "Token.__new__() missing 2 required positional arguments: 'end_index' and 'line_col'"),
    (lambda: Token("a", 0, 1, (1, 1), content="b"), TypeError,
     "Token.__new__() got multiple values for argument 'content'"),
    (lambda: Token("a", 0, 1, (1, 1), 5), TypeError, "Token.__new__() takes 4 positional arguments but 5 were given"),
    (lambda: Text(tok(), tok()), TypeError, "Text.__new__() takes 1 positional arguments but 2 were given"),
    (lambda: Token("a", 0, 1, (1, 1), colour=1), TypeError, "Token.__new__() got an unexpected keyword argument 'colour'"),
    (lambda: TagRules(None, [], None, [], {}, 1), TypeError,
     "TagRules.__new__() takes from 0 to 5 positional arguments but 6 were given"),
    (lambda: HtmlAttr(), TypeError, "HtmlAttr.__new__() missing 8 required positional arguments: 'token', 'key', "
     "'value', 'inner_value', 'quote_char', 'kind', 'comments', and 'used_variables'"),
    # field kinds
    (lambda: Token("a", -1, 1, (1, 1)), OverflowError, None),
    (lambda: Token("a", 2**64, 1, (1, 1)), OverflowError, None),
    (lambda: Token("a", "0", 1, (1, 1)), TypeError, "argument 'start_index': …"),
    (lambda: Token(5, 0, 1, (1, 1)), TypeError, "argument 'content': 'int' object cannot be cast as 'str'"),
    (lambda: Token("a", 0, 1, [1, 1]), TypeError, "argument 'line_col': 'list' object cannot be cast as 'tuple'"),
    (lambda: Token("a", 0, 1, (1,)), ValueError, "expected tuple of length 2, but got tuple of length 1"),
    (lambda: Token("a", 0, 1, (1, "1")), TypeError, "argument 'line_col': …"),
    (lambda: Token("a", 0, 1, (1, -1)), OverflowError, None),
    (lambda: Token("\ud800", 0, 1, (1, 1)), UnicodeEncodeError, None),
    (lambda: Expr(tok(), tok(), "ab", []), TypeError, "argument 'used_variables': Can't extract `str` to `Vec`"),
    (lambda: Expr(tok(), tok(), [tok(), 5], []), TypeError,
     "argument 'used_variables': 'int' object cannot be cast as 'Token'"),
    (lambda: Expr(tok(), tok(), None, []), TypeError,
     "argument 'used_variables': 'NoneType' object cannot be cast as 'Sequence'"),
    (lambda: Expr(tok(), tok(), [], {"a": 1}), TypeError,
     "argument 'comments': 'dict' object cannot be cast as 'Sequence'"),
    (lambda: Expr(tok(), tok(), iter([]), []), TypeError, "argument 'used_variables': …"),
    (lambda: Comment(tok(), "x"), TypeError, "argument 'value': 'str' object cannot be cast as 'Token'"),
    (lambda: Text(None), TypeError, "argument 'token': 'NoneType' object cannot be cast as 'Token'"),
    (lambda: StaticNamedSlot(tok(), 1), TypeError, "argument 'required': 'int' object cannot be cast as 'bool'"),
    (lambda: self_closing(fills=0), TypeError, "argument 'contains_fills': 'int' object cannot be cast as 'bool'"),
    (lambda: attr(quote_char=""), ValueError, "expected a string of length 1"),
    (lambda: attr(quote_char="ab"), ValueError, "expected a string of length 1"),
    (lambda: attr(quote_char=5), TypeError, "argument 'quote_char': 'int' object cannot be cast as 'str'"),
    (lambda: attr(kind=1), TypeError, "argument 'kind': 'int' object cannot be cast as 'HtmlAttrKind'"),
    (lambda: attr(fill_data_pattern=tok()), TypeError, "argument 'fill_data_pattern': …"),
    (lambda: HtmlStartTag(tok(), tok(), "ab", False, []), TypeError, "argument 'attrs': Can't extract…"),
    (lambda: HtmlStartTag(tok(), tok(), [tok()], False, []), TypeError,
     "argument 'attrs': 'Token' object cannot be cast as 'HtmlAttr'"),
    (lambda: HtmlEndTag(tok(), None, []), TypeError, "argument 'name': …"),
    (lambda: FillDataPattern(tok(), None, "f", None), TypeError,
     "argument 'fields': Can't extract `str` to `Vec`"),
    (lambda: FillDataPattern(tok(), 5, [], None), TypeError, "argument 'whole': …"),
    (lambda: Template([], None, None, None), TypeError, "argument 'used_variables': …"),
    (lambda: Template([self_closing()], None, [], None), TypeError,
     "argument 'elements': 'Node_SelfClosing' object cannot be cast as 'TemplateElement'"),
    (lambda: Template([], "c", [], None), TypeError, "argument 'comments': Can't extract…"),
    (lambda: Template([], [], [], [tok()]), TypeError, "argument 'slots': …"),
    (lambda: TemplateElement.Node(TemplateElement.Text(Text(tok()))), TypeError,
     "argument '_0': 'TemplateElement_Text' object cannot be cast as 'Node'"),
    (lambda: TemplateElement.Expr(Text(tok())), TypeError, "argument '_0': 'Text' object cannot be cast as 'Expr'"),
    (lambda: TemplateElement.Text(), TypeError,
     "TemplateElement_Text.__new__() missing 1 required positional argument: '_0'"),
    (lambda: Node.WithBody(start_tag(), None, Template([], None, [], None), [], [], [], False), TypeError,
     "argument 'end_tag': …"),
    (lambda: Node.WithBody(start_tag(), end_tag(), None, [], [], [], False), TypeError,
     "argument 'body': 'NoneType' object cannot be cast as 'Template'"),
    (lambda: TagRules(allowed_attrs=["id", "z-id"]), TypeError, "argument 'allowed_attrs': Can't extract…"),
    (lambda: TagRules(required_attrs=None), TypeError, "argument 'required_attrs': …"),
    (lambda: TagRules(required_slots=None), TypeError, "argument 'required_slots': …"),
    (lambda: TagRules(allowed_slots=[1]), TypeError, "argument 'allowed_slots': 'int' object cannot be cast as 'str'"),
    (lambda: TagRules(slot_data_fields=None), TypeError, "argument 'slot_data_fields': …"),
    (lambda: TagRules(slot_data_fields=[("a", [])]), TypeError, "argument 'slot_data_fields': …"),
    (lambda: TagRules(slot_data_fields={"a": "x"}), TypeError, "argument 'slot_data_fields': Can't extract…"),
    (lambda: TagRules(slot_data_fields={1: []}), TypeError, "argument 'slot_data_fields': …"),
    (lambda: TagRules(required_slots=["\udc00"]), UnicodeEncodeError, None),
]


@pytest.mark.parametrize("call,exc,message", BAD_CALLS)
def test_binding_errors(call, exc, message):
    with pytest.raises(BaseException) as info:
        call()
    assert type(info.value) is exc
    text = str(info.value)
    if message is None:
        assert "argument '" not in text  # only a TypeError is reworded
    elif message.endswith("…"):  # a prefix
        assert text.startswith(message[:-1]), text
    else:
        assert text == message


def test_reworded_error_keeps_the_cause():
    class BadIndex:
        def __index__(self):
            try:
                raise KeyError("inner")
            except KeyError as e:
                raise TypeError("bad index") from e

    with pytest.raises(TypeError) as info:
        Token("a", BadIndex(), 1, (1, 1))
    assert str(info.value) == "argument 'start_index': bad index"
    assert isinstance(info.value.__cause__, KeyError)


def test_accepted_argument_forms():
    t = Token(content="a", start_index=True, end_index=False, line_col=(1, 1))
    assert (t.start_index, t.end_index) == (1, 0)
    assert Token("", 0, 0, (0, 0)).content == "" and Token("a", 5, 2, (1, 1)).start_index == 5
    class Idx:
        def __index__(self):
            return 7
    assert Token("a", Idx(), 2**64 - 1, (1, 1)).start_index == 7
    class S(str):
        pass
    assert Token(S("sub"), 0, 1, (1, 1)).content == "sub"
    e = Expr(tok(), tok(), (tok(),), range(0))
    assert e.used_variables == [tok()] and e.comments == []
    assert attr(quote_char="x").quote_char == "x" and attr().fill_data_pattern is None
    np = pytest.importorskip("numpy")
    assert Node.SelfClosing(start_tag(), [], [], [], np.bool_(True)).contains_fills is True


def test_dict_changed_while_read():
    d = {"a": []}

    class Grows:
        def __len__(self):
            return 0

        def __getitem__(self, i):
            d["z"] = []
            raise IndexError

    d["b"] = Grows()
    with pytest.raises(RuntimeError, match="dictionary changed size during iteration"):
        TagRules(slot_data_fields=d)


# ---- printing -------------------------------------------------------------------

def test_token_prints_raw_alone_and_escaped_when_nested():
    assert repr(tok()) == "Token(content='x', start_index=3, end_index=4, line_col=(1, 4))"
    assert repr(Text(tok())) == f"Text(token={TD})"
    t = Token("it's\n\"\\", 0, 6, (1, 1))
    assert repr(t) == "Token(content='it's\n\"\\', start_index=0, end_index=6, line_col=(1, 1))"
    assert repr(Comment(t, t)).startswith('Comment(token=Token { content: "it\'s\\n\\"\\\\"')
    assert str(tok()) == repr(tok())


@pytest.mark.parametrize("text,shown", [
    ("a\n\"b", '"a\\n\\"b"'),
    ("\0\t\r'", '"\\0\\t\\r\'"'),
    ("\x1b\u00a0\u0301 ", '"\\u{1b}\\u{a0}\\u{301} "'),
    ("\u200b\u2028\u2029\ue000\u0378", '"\\u{200b}\\u{2028}\\u{2029}\\u{e000}\\u{378}"'),
    ("é😀", '"é😀"'),
])
def test_debug_form_escaping(text, shown):
    assert repr(Text(Token(text, 0, 0, (1, 1)))) == (
        f"Text(token=Token {{ content: {shown}, start_index: 0, end_index: 0, line_col: (1, 1) }})")


def test_reprs_of_records():
    e = Expr(tok(), tok(), [], [])
    assert repr(e) == f"Expr(token={TD}, value={TD}, used_variables=[], comments=[])"
    assert repr(TemplateElement.Expr(e)).startswith("TemplateElement::Expr(Expr { token: ")
    assert repr(Template([], None, [], None)) == "Template(elements=[], used_variables=[], slots=[])"
    assert repr(StaticNamedSlot(tok(), None)) == f"StaticNamedSlot(token={TD}, required=None)"
    assert repr(StaticNamedSlot(tok(), True)).endswith("required=Some(true))")
    assert repr(StaticNamedSlot(tok(), False)).endswith("required=Some(false))")
    a = attr(quote_char='"', kind=HtmlAttrKind.Template)
    assert ", quote_char=Some('\"'), kind=Template, " in repr(a)
    assert repr(a).endswith("fill_data_pattern=None)")
    assert "quote_char=Some('\\'')" in repr(attr(quote_char="'"))
    assert "quote_char=None" in repr(attr())
    tag = start_tag(attrs=[a], self_closing=True)
    assert "attrs=[HtmlAttr { token: " in repr(tag) and "is_self_closing=true" in repr(tag)
    assert "attrs=[]" in repr(start_tag())
    assert repr(end_tag("p")).startswith('HtmlEndTag(token=Token { content: "p"')
    f = FillDataField(tok(), tok())
    assert repr(f) == f"FillDataField(source={TD}, target={TD})"
    p = FillDataPattern(tok(), tok(), [f], None)
    assert repr(p) == (f"FillDataPattern(token={TD}, whole=Some({TD}), fields=[FillDataField {{ source: {TD}, "
                       f"target: {TD} }}], rest=None)")
    assert f"fill_data_pattern=Some(FillDataPattern {{ token: {TD}" in repr(attr(fill_data_pattern=p))


def test_node_reprs_and_contains_fills():
    n = with_body(fills=True)
    r = repr(n)
    assert r.startswith("Node::WithBody(start_tag=HtmlStartTag { ")
    assert ", body=Template { elements: [], comments: [], used_variables: [], slots: [] }, " in r
    assert r.endswith("used_variables=[], introduced_variables=[], comments=[])") and "contains_fills" not in r
    assert repr(TemplateElement.Node(n)).startswith("TemplateElement::Node(WithBody { start_tag: HtmlStartTag {")
    assert repr(TemplateElement.Node(n)).endswith("contains_fills: true })")
    assert repr(self_closing()).startswith("Node::SelfClosing(start_tag=")
    assert repr(TemplateElement.Node(self_closing())).endswith("contains_fills: false })")
    # the body's own repr leaves its comments out; the node's shows them
    c = Comment(tok("{# c #}"), tok(" c "))
    body = Template([], [c], [], None)
    assert "comments" not in repr(body)
    assert 'body=Template { elements: [], comments: [Comment { token: Token { content: "{# c #}"' in repr(
        with_body(body))


def test_tag_rules_defaults_and_repr():
    r = TagRules()
    assert (r.allowed_attrs, r.required_attrs, r.allowed_slots, r.required_slots, r.slot_data_fields) == (
        None, [], None, [], {})
    assert repr(r) == ("TagRules(allowed_attrs=None, required_attrs=[], allowed_slots=None, required_slots=[], "
                       "slot_data_fields={})")
    r = TagRules([], (("id", "z-id"),), ["b", "a", "b"], ["default"], {"b": ["x"], "a": [], "B": []})
    assert r.allowed_attrs == [] and r.required_attrs == [["id", "z-id"]]
    assert r.allowed_slots == ["b", "a", "b"]
    assert list(r.slot_data_fields) == ["B", "a", "b"] and r.slot_data_fields["a"] == []
    assert repr(r) == ('TagRules(allowed_attrs=Some([]), required_attrs=[["id", "z-id"]], '
                       'allowed_slots=Some(["b", "a", "b"]), required_slots=["default"], '
                       'slot_data_fields={"B": [], "a": [], "b": ["x"]})')
    class OddKey(str):  # equal texts that the dict keeps apart: the later entry wins
        def __hash__(self):
            return id(self)

    assert TagRules(slot_data_fields={OddKey("k"): ["a"], OddKey("k"): ["b"]}).slot_data_fields == {"k": ["b"]}
    # compares and hashes by identity; getters copy
    a, b = TagRules(), TagRules()
    assert a != b and a == a and len({a, b}) == 2
    a.required_slots.append("x")
    assert a.required_slots == []


# ---- getters, equality, hashing ---------------------------------------------------

def test_getters_return_fresh_copies():
    e = Expr(tok(), tok(), [tok()], [])
    assert e.token is not e.token and e.token == e.token
    vs = e.used_variables
    vs.append(tok())
    assert len(e.used_variables) == 1
    src = [tok()]
    e2 = Expr(tok(), tok(), src, [])
    src.append(tok())
    assert len(e2.used_variables) == 1
    assert tok().line_col == (1, 4) and type(tok().line_col) is tuple
    k = attr(kind=HtmlAttrKind.Expression).kind
    assert k == HtmlAttrKind.Expression and k is not HtmlAttrKind.Expression
    n = with_body()
    assert n.body is not n.body and n.body == n.body
    assert n.name == "div" and self_closing().name == "img"


@pytest.mark.parametrize("a,b", [
    (tok(), tok("y")),
    (tok(), tok(line_col=(1, 5))),
    (tok(), tok(start=2)),
    (Comment(tok(), tok()), Comment(tok(), tok("y"))),
    (Expr(tok(), tok(), [tok()], []), Expr(tok(), tok(), [], [])),
    (attr(used_variables=[tok()]), attr()),
    (attr(token=tok(line_col=(2, 4))), attr()),
    (start_tag(attrs=[attr(used_variables=[tok()])]), start_tag(attrs=[attr()])),
    (FillDataPattern(tok(), tok(), [], None), FillDataPattern(tok(), None, [], None)),
    (FillDataPattern(tok(), None, [FillDataField(tok(), tok()), FillDataField(tok("a"), tok())], None),
     FillDataPattern(tok(), None, [FillDataField(tok("a"), tok()), FillDataField(tok(), tok())], None)),
    (StaticNamedSlot(tok(), None), StaticNamedSlot(tok(), False)),
    (StaticNamedSlot(tok(), True), StaticNamedSlot(tok(), False)),
    (Template([], [Comment(tok(), tok())], [], None), Template([], None, [], None)),
    (Template([TemplateElement.Node(with_body(fills=True))], None, [], None),
     Template([TemplateElement.Node(with_body(fills=False))], None, [], None)),
    (Template([TemplateElement.Node(self_closing())], None, [], None),
     Template([TemplateElement.Node(with_body())], None, [], None)),
])
def test_unequal_values(a, b):
    assert a != b and not (a == b)


def test_value_equality_and_hashing():
    same = [
        (tok(), tok()),
        (Template([], None, [], None), Template((), (), (), ())),
        (StaticNamedSlot(tok(), None), StaticNamedSlot(tok(), None)),
        (FillDataPattern(tok(), None, [], None), FillDataPattern(tok(), None, (), None)),
        (HtmlAttrKind.Meta, attr(kind=HtmlAttrKind.Meta).kind),
    ]
    for a, b in same:
        assert a == b and not (a != b)
        with pytest.raises(TypeError):
            a < b
        with pytest.raises(TypeError):
            hash(a)
    t = tok()
    assert not (t == 5) and t != 5 and t != Comment(t, t) and Comment(t, t) != t and t != "x"
    assert HtmlAttrKind.Meta != 3 and not (HtmlAttrKind.Meta == 3)
    el = TemplateElement.Expr(Expr(t, t, [], []))
    assert el[0] == el._0 and el != TemplateElement.Expr(Expr(t, t, [], []))  # elements: identity
    hash(el), hash(with_body())
    n = TemplateElement.Node(with_body())
    assert n[0] != n._0  # node objects compare by identity
    body = Template([n], None, [], None)
    assert body.elements != body.elements and body == body
    with pytest.raises(TypeError):
        with_body() < with_body()


def test_html_attr_kind_members():
    members = [HtmlAttrKind.Static, HtmlAttrKind.Expression, HtmlAttrKind.Template, HtmlAttrKind.Meta]
    assert [int(m) for m in members] == [0, 1, 2, 3]
    assert [repr(m) for m in members] == [f"HtmlAttrKind::{n}" for n in ("Static", "Expression", "Template", "Meta")]
    assert str(HtmlAttrKind.Template) == "HtmlAttrKind::Template"
    assert HtmlAttrKind.Static is HtmlAttrKind.Static and all(members)
    with pytest.raises(TypeError):
        [0][HtmlAttrKind.Static]  # no index conversion


def test_element_variant_protocol():
    text = Text(tok())
    el = TemplateElement.Text(text)
    assert len(el) == 1 and el[0] == text and el[False] == text and el._0 == text
    assert list(el) == [text]
    (only,) = el
    assert only == text
    for bad, exc in ((1, IndexError), (True, IndexError), (-1, OverflowError), ("0", TypeError)):
        with pytest.raises(exc) as info:
            el[bad]
        if exc is IndexError:
            assert str(info.value) == "tuple index out of range"
        if exc is TypeError:
            assert str(info.value).startswith("argument 'idx': ")
    with pytest.raises(OverflowError):
        el.__getitem__(-1)
    assert isinstance(el, TemplateElement) and isinstance(with_body(), Node)
    match el:
        case TemplateElement.Text(t):
            assert t == text
    node = with_body(fills=True)
    match node:
        case Node.WithBody(s, e, body, used, introduced, comments, fills):
            assert fills is True and body == Template([], None, [], None)
    match self_closing():
        case Node.WithBody():
            pytest.fail("a self-closing node matched WithBody")
        case Node.SelfClosing(s, u, i, c, f):
            assert f is False


def test_template_contents_read_back():
    n = with_body()
    slot = StaticNamedSlot(tok("s"), None)
    t = Template((TemplateElement.Node(n), TemplateElement.Text(Text(tok()))), None, [tok()], [slot])
    els = t.elements
    assert type(els) is list and [type(e) for e in els] == [TemplateElement.Node, TemplateElement.Text]
    assert type(els[0]._0) is Node.WithBody
    assert TemplateElement.Node(els[0]._0)._0.body == n.body
    els.clear()
    assert len(t.elements) == 2 and t.comments == [] and t.slots == [slot] and t.used_variables == [tok()]


# ---- deep trees ---------------------------------------------------------------------

def deep_template(depth):
    t = Template([], None, [], None)
    st, et = start_tag(), end_tag()
    for _ in range(depth):
        t = Template([TemplateElement.Node(Node.WithBody(st, et, t, [], [], [], False))], None, [], None)
    return t


def test_deep_tree_compares_walks_and_frees():
    depth = 100_000
    a, b = deep_template(depth), deep_template(depth)
    assert a == b and not (a != b)
    assert a != deep_template(depth - 1)
    levels, cur = 0, a
    while cur.elements:
        cur = cur.elements[0]._0.body
        levels += 1
    assert levels == depth
    with pytest.raises(RecursionError):
        repr(a)
    old = sys.getrecursionlimit()
    sys.setrecursionlimit(10**6)
    try:
        with pytest.raises(RecursionError):  # the native bound holds too
            repr(TemplateElement.Node(Node.WithBody(start_tag(), end_tag(), a, [], [], [], False)))
    finally:
        sys.setrecursionlimit(old)
    assert repr(deep_template(50)).count("WithBody") == 50
    del a, b


def test_parts_of_a_parsed_template_outlive_it():
    # Parsed tokens point into the template's source: every part read out must keep it alive.
    source = "".join(['<p title="t%d">{{ v%d }}{# c%d #}x%d</p>' % (i, i, i, i) for i in range(50)])
    t = tp.parse_template(source)
    p = t.elements[-1]._0
    attr, node_body, used, comments = p.start_tag.attrs[0], p.body, t.used_variables, t.comments
    expr = node_body.elements[0]
    del t, p
    import gc
    gc.collect()
    tp.parse_template("<b>" + "y" * len(source) + "</b>")  # reuse the freed memory
    assert (attr.key.content, attr.inner_value.content) == ("title", "t49")
    assert expr._0.value.content == "v49 " and [u.content for u in used][-1] == "v49"
    assert node_body.elements[-1]._0.token.content == "x49"
    assert comments[-1].value.content == " c49 " and comments[-1].token.content == "{# c49 #}"
    # A tree built by hand from parsed parts compiles after the parse is gone.
    rebuilt = tp.Template([expr], [], used, [])
    assert "v49" in tp.compile_template(rebuilt)


# An attribute keeps its comments and data binding apart from its other fields; whether
# they are set, given empty or left out, equality and the getters read the same values.
@pytest.mark.parametrize("source, key", [
    ("<p a='1'></p>", "a"),
    ("<p z-a='x # note'></p>", "z-a"),
    ("<z-c><z-fill name='row' data='item'></z-fill></z-c>", "data"),
])
def test_attribute_rebuilt_from_its_fields_is_equal(source, key):
    node = tp.parse_template(source).elements[0]._0
    if key == "data":
        node = node.body.elements[0]._0
    a = next(x for x in node.start_tag.attrs if x.key.content == key)
    fields = ("token", "key", "value", "inner_value", "quote_char", "kind", "comments", "used_variables")
    rebuilt = HtmlAttr(*(getattr(a, f) for f in fields), fill_data_pattern=a.fill_data_pattern)
    assert rebuilt == a and repr(rebuilt) == repr(a)
    assert (a.comments == []) == (key != "z-a") and (a.fill_data_pattern is None) == (key != "data")
    if key != "z-a":
        assert attr(comments=[]) == attr() and attr(comments=[Comment(tok(), tok())]) != attr()


# A parsed attribute's whole span and quoted value are read from where its key and
# inner value lie; each is the source's text at its offsets, and a copy rebuilt from
# the fields (which keeps them as given) is equal, whatever the spacing and quotes.
def test_parsed_attribute_spans_are_the_source_text():
    source = "<p a = \"1\" b=x c d=\"\" é='q'><z-c z-x=\"<><b c='1' d></b></>\"></z-c></p>"
    data = source.encode()
    outer = tp.parse_template(source).elements[0]._0
    attrs = list(outer.start_tag.attrs) + list(outer.body.elements[0]._0.start_tag.attrs)
    assert [a.key.content for a in attrs] == ["a", "b", "c", "d", "é", "z-x"]
    fields = ("token", "key", "value", "inner_value", "quote_char", "kind", "comments", "used_variables")
    for a in attrs:
        for t in (a.token, a.key, a.value, a.inner_value):
            if t is not None:
                assert data[t.start_index:t.end_index].decode() == t.content
        assert a.token.start_index == a.key.start_index
        assert a.token.end_index == (a.value or a.key).end_index
        if a.quote_char:
            assert a.value.content == a.quote_char + a.inner_value.content + a.quote_char
        rebuilt = HtmlAttr(*(getattr(a, f) for f in fields))
        assert rebuilt == a and repr(rebuilt) == repr(a)
    # Moved away from its key, a token no longer matches the parsed one.
    moved = HtmlAttr(tok(), *(getattr(attrs[0], f) for f in fields[1:]))
    assert moved.token == tok() and moved.value == attrs[0].value and moved != attrs[0]
