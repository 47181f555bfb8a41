"""parse_template: trees in source coordinates, nested attribute templates, parse failures with
their diagnostics and error layout, and the binding's argument checks."""

import io
import sys
import tokenize

import pytest

from zelto_core import _native

tp = _native.template_parser
parse = tp.parse_template
Kind = tp.HtmlAttrKind


def tk(t):
    """A token as (content, start, end, line, column)."""
    return (t.content, t.start_index, t.end_index, *t.line_col)


def el(e):
    return e._0


def nodes(template):
    return [el(e) for e in template.elements]


def only(template):
    (e,) = template.elements
    return el(e)


def attrs(source, index=0):
    return nodes(parse(source))[index].start_tag.attrs


def failure(source, **kw):
    with pytest.raises((SyntaxError, ValueError)) as info:
        parse(source, **kw)
    return info.value


# ---- leaves -------------------------------------------------------------------------

def test_empty_source_gives_empty_template_under_any_language():
    for lang in (None, "python", "php", "go", "js", "javascript", "rust"):
        t = parse("", lang)
        assert (t.elements, t.comments, t.used_variables, t.slots) == ([], [], [], [])


@pytest.mark.parametrize("source, content", [
    ("hello world", "hello world"),
    ("<!DOCTYPE html>", "<!DOCTYPE html>"),
    ("<?xml version='1.0'?>", "<?xml version='1.0'?>"),
])
def test_text_like_elements_stay_verbatim(source, content):
    e = only(parse(source))
    assert type(e) is tp.Text and tk(e.token) == (content, 0, len(source), 1, 1)


def test_html_comment_is_text_and_comment():
    t = parse("a<!-- note -->")
    assert tk(nodes(t)[1].token) == ("<!-- note -->", 1, 14, 1, 2)
    (c,) = t.comments
    assert tk(c.token) == ("<!-- note -->", 1, 14, 1, 2) and tk(c.value) == (" note ", 5, 11, 1, 6)


@pytest.mark.parametrize("source, value", [
    ("{# hi #}", (" hi ", 2, 6, 1, 3)),
    ("{##}", ("", 2, 2, 1, 3)),
])
def test_template_comments_belong_to_the_root(source, value):
    t = parse(source)
    assert t.elements == []
    (c,) = t.comments
    assert tk(c.token)[:3] == (source, 0, len(source)) and tk(c.value) == value


def test_template_comment_in_a_body_is_a_root_comment_but_script_keeps_its_own():
    t = parse("<div>{# a #}</div><script>{# b #}x</script>")
    div, script = nodes(t)
    assert [c.value.content for c in t.comments][:1] == [" a "]
    assert div.body.comments == [] and [c.value.content for c in script.body.comments] == [" b "]
    assert [tk(e._0.token) for e in script.body.elements] == [("x", 33, 34, 1, 34)]


def test_root_lists_template_comments_before_those_its_elements_bring():
    t = parse("<!-- h -->{# a #}<p {# b #}>{# c #}</p>")
    assert [c.value.content for c in t.comments] == [" a ", " c ", " h ", " b "]


def test_expression_tokens_and_used_variables_reach_the_root():
    t = parse("<p>\n  {{ user.name }}</p>")
    p = only(t)
    (e,) = [el(x) for x in p.body.elements if type(el(x)) is tp.Expr]
    assert tk(e.token) == ("{{ user.name }}", 6, 21, 2, 3)
    assert tk(e.value)[1:] == (9, 19, 2, 6) and e.value.content.strip() == "user.name"
    assert [tk(u) for u in e.used_variables] == [("user", 9, 13, 2, 6)]
    assert [tk(u) for u in p.used_variables] == [tk(u) for u in t.used_variables] == [("user", 9, 13, 2, 6)]


A40 = "".join("{{ a%d }}" % i for i in range(40))
A40_NAMES = ["a%d" % i for i in range(40)]
CHAIN = "".join('<z-for each="x%d in x%d">{{ c%d }}{{ x%d }}' % (i + 1, i, i, i + 1) for i in range(40))


# Long lists of names (past a few dozen) are looked up through an index rather than scanned.
@pytest.mark.parametrize("source, used", [
    (f'<z-for each="x in xs"><p>{A40}</p>{{{{ x }}}}{{{{ b }}}}</z-for>', A40_NAMES + ["b", "xs"]),
    (f'<z-for each="x in xs"><p>{A40}{{{{ x }}}}</p></z-for><z-for each="x in ys">{A40}{{{{ x }}}}</z-for>',
     A40_NAMES + ["xs"] + A40_NAMES + ["ys"]),
    (CHAIN + "</z-for>" * 40, [f"c{i}" for i in range(40)] + ["x0"]),
])
def test_loop_variables_leave_long_name_lists(source, used):
    assert [u.content for u in parse(source).used_variables] == used


@pytest.mark.parametrize("source, line_col", [
    ("é<b></b>", (1, 2)),          # columns count characters, not bytes
    ("a\r\n<b></b>", (2, 1)),      # CRLF ends a line
    ("a\rb<b></b>", (1, 4)),       # a lone CR does not
])
def test_columns_and_lines(source, line_col):
    b = nodes(parse(source))[-1]
    assert b.start_tag.token.line_col == line_col


def tokens_in(value):
    """Every token reachable from a tree value, through its getters."""
    if isinstance(value, tp.Token):
        yield value
    elif isinstance(value, (list, tuple)):
        for v in value:
            yield from tokens_in(v)
    elif value is not None and not isinstance(value, (str, int, Kind)):
        for name in dir(value):
            if not name.startswith("__") and not callable(field := getattr(value, name)):
                yield from tokens_in(field)


# Tokens are located as the builder meets them: mostly forward, back to a tag's
# name after its comments, into nested attribute templates; on ASCII and other lines.
@pytest.mark.parametrize("source", [
    'é <p a="1" {# c #} b="2">x</p>',
    'é\nàb <p {# ü #}\n class="x" {# ö #} title="<>\n é<b>{{ z }}</b></>">ÿ{{ q }}</p>\n',
    "<textarea>é\n{{ a }}</textarea><z-raw>é<b></z-raw>",
    "xxxxxxxxxxxxxxxxé xxxxxxxxxxxxxxxxxxxxxxxx <b>{{ a }}</b>\n\n\n<i>x</i>",
])
def test_every_token_is_located_at_its_offset(source):
    def line_col(start):
        before = source.encode()[:start].decode()
        return before.count("\n") + 1, len(before) - before.rfind("\n")

    tokens = list(tokens_in(parse(source)))
    assert len(tokens) > 10
    assert [(t.content, t.line_col) for t in tokens] == [(t.content, line_col(t.start_index)) for t in tokens]


# ---- strings inside expressions -------------------------------------------------------------

def cpython_expression_reading(after_open):
    """The text after "{{" up to the "}" at which CPython's tokenizer leaves the
    expression (the first closing brace that no bracket or replacement field
    opened: strings, f-strings and their fields are CPython's to delimit), and
    the comments it reads there."""
    lines = after_open.splitlines(keepends=True)
    depth = 0
    comments = []
    for tok in tokenize.generate_tokens(io.StringIO(after_open).readline):
        if tok.type == tokenize.COMMENT:
            comments.append(tok.string)
        elif tok.type == tokenize.OP and tok.string in ("(", "[", "{"):
            depth += 1
        elif tok.type == tokenize.OP and tok.string in (")", "]", "}"):
            if depth == 0:
                row, col = tok.start
                return after_open[:sum(map(len, lines[:row - 1])) + col], comments
            depth -= 1
    raise AssertionError("no closing brace")


# A string ends where Python ends it: a backslash escapes a quote in every
# string, and an f-string's replacement fields are expressions, whose strings
# may reuse the f-string's own quotes (as Python 3.12 reads them).
EXPRESSION_STRINGS = [
    r"'''\'''{'''",
    r'"""\"""}"""',
    r"r'''\'''}}'''",
    r'"a\"}}" + b',
    'f"{"}}"}"',
    "f'{'#'}'+o",
    'f"{x!r:>{w}}}}"',
    "f'{f'{f'{x}'}'}'",
    'F"{\'}}\'}" rf"{a}\\"}}"',
    "f'''{x # c }}\n}'''",
    'f"{ {"a": "}}"}["a"] }"',
    "f'{x:{'}}'}}'",
    'f"{"{"}" + f"{"}"}"',
]


@pytest.mark.parametrize("expr", EXPRESSION_STRINGS)
def test_strings_in_expressions_end_where_python_ends_them(expr):
    (e,) = [el(x) for x in only(parse("<p>{{ " + expr + " }}</p>")).body.elements]
    assert e.value.content == expr + " "
    comments = [c.token.content for c in e.comments]
    assert comments == (["# c }}"] if "# c" in expr else [])
    if sys.version_info >= (3, 12):
        compile("(\n" + expr + "\n)", "<expression>", "eval")
        assert cpython_expression_reading(expr + " }}</p>") == (expr + " ", comments)


# ---- z-for attributes --------------------------------------------------------------------

# A z-for attribute reads its value as the clause that <z-for each> reads.
@pytest.mark.parametrize("clause", [
    "x in a if x", "x in not a", "x in a for y in x if y", "(k, v) in d.items()", "x in a if (y := x) and y",
    "x in a # c\n", "x in a if (b # c\n)",
])
def test_z_for_attribute_reads_the_each_clause(clause):
    (li,) = nodes(parse(f'<li z-for="{clause}"></li>'))
    (each,) = nodes(parse(f'<z-for each="{clause}"></z-for>'))
    (a,) = li.start_tag.attrs
    (b,) = each.start_tag.attrs
    shift = b.inner_value.start_index - a.inner_value.start_index
    assert a.kind == b.kind == Kind.Expression
    assert [(t.content, t.start_index + shift) for t in a.used_variables] == \
        [(t.content, t.start_index) for t in b.used_variables]
    assert [(t.content, t.start_index + shift) for t in li.introduced_variables] == \
        [(t.content, t.start_index) for t in each.introduced_variables]
    # The attribute keeps the clause's comments, where they stand.
    src = f'<li z-for="{clause}"></li>'
    assert [tk(c.token) for c in a.comments] == [
        (src[i:src.index("\n", i)], i, src.index("\n", i), 1, i + 1) for i in [src.find("#")] if i >= 0]
    assert a.comments == parse(src).comments


@pytest.mark.parametrize("clause", ["x in", "[a, b] in c", "x, x in y", "x in a) or (b", "x in a if"])
def test_z_for_attribute_refuses_what_each_refuses(clause):
    messages = [failure(src).diagnostic.message.rsplit("= ", 1)[1]
                for src in (f'<li z-for="{clause}"></li>', f'<z-for each="{clause}"></z-for>')]
    assert messages[0] == messages[1] and not messages[0].startswith("Failed to parse expression")


# ---- tags -----------------------------------------------------------------------------

def test_element_tree_and_tokens():
    t = parse('<div id="a">x<span>y</span></div>')
    div = only(t)
    assert type(div) is tp.Node.WithBody
    assert tk(div.start_tag.token) == ('<div id="a">', 0, 12, 1, 1) and tk(div.start_tag.name) == ("div", 1, 4, 1, 2)
    assert tk(div.end_tag.token) == ("</div>", 27, 33, 1, 28) and tk(div.end_tag.name) == ("div", 29, 32, 1, 30)
    text, span = nodes(div.body)
    assert tk(text.token) == ("x", 12, 13, 1, 13)
    assert tk(span.start_tag.token) == ("<span>", 13, 19, 1, 14) and tk(only(span.body).token) == ("y", 19, 20, 1, 20)
    assert div.start_tag.is_self_closing is False and div.contains_fills is False


def test_upper_case_start_closed_by_lower_case_end():
    div = only(parse("<DIV></div>"))
    assert (div.start_tag.name.content, div.end_tag.name.content) == ("DIV", "div")


@pytest.mark.parametrize("source, self_closing", [("<br>", False), ("<BR>", False), ("<br/>", True), ("<img src=x>", False)])
def test_void_and_self_closing_tags_form_nodes_at_once(source, self_closing):
    n = only(parse(source))
    assert type(n) is tp.Node.SelfClosing and n.start_tag.is_self_closing is self_closing


def test_void_elements_by_name_in_any_case():
    void = "area base br col embed hr img input link meta param source track wbr".split()
    for name in void + [n.upper() for n in void] + [n.title() for n in void]:
        assert type(only(parse(f"<{name}>"))) is tp.Node.SelfClosing, name
    for name in ["b", "brr", "hrx", "sourc", "areas", "Section", "inputs", "z-br"]:
        assert type(only(parse(f"<{name}></{name}>"))) is tp.Node.WithBody, name


def test_comments_between_attributes_go_to_the_tag():
    div = only(parse('<div {# note #} class="a"></div>'))
    assert [c.value.content for c in div.start_tag.comments] == [" note "]
    assert [a.key.content for a in div.start_tag.attrs] == ["class"]
    assert [c.value.content for c in div.comments] == [" note "]


@pytest.mark.parametrize("source", ['<p z-t="<>{# n #}</>"></p>', '<br z-t="<>{# n #}</>">', '<br z-t="<>{# n #}</>"/>'])
def test_comments_of_attribute_templates_reach_node_and_root(source):
    t = parse(source)
    at = source.index("{#")
    assert [tk(c.token)[1:3] for c in t.comments] == [(at, at + 7)]
    assert [c.value.content for c in only(t).comments] == [" n "]


@pytest.mark.parametrize("source", ["<z-raw {# c #}></z-raw>", "<z-raw></z-raw {# c #}>",
                                    '<div><z-raw {# c #}>{# x #}</z-raw></div>'])
def test_comments_of_raw_tags_reach_the_root(source):
    t = parse(source)
    at = source.index("{# c")
    assert [tk(c.token)[1:3] for c in t.comments] == [(at, at + 7)]


def test_raw_element_keeps_its_content_as_one_text():
    t = parse("<z-raw>{{ x }}<b></z-raw>")
    raw = only(t)
    assert raw.start_tag.name.content == "z-raw" and raw.end_tag.name.content == "z-raw"
    assert tk(only(raw.body).token) == ("{{ x }}<b>", 7, 17, 1, 8)
    assert t.used_variables == []


@pytest.mark.parametrize("tag", ["script", "style", "textarea", "title"])
def test_text_containers(tag):
    src = f"<{tag}>a < b {{{{ v }}}}</{tag}>"
    n = only(parse(src))
    body = [type(el(e)).__name__ for e in n.body.elements]
    assert body == ["Text", "Expr"] and el(n.body.elements[0]).token.content == "a < b "
    assert [u.content for u in n.used_variables] == ["v"]


# ---- attributes -------------------------------------------------------------------------

def test_static_attribute_forms():
    a, b, c = attrs('<div class="a" id=b hidden></div>')
    assert (tk(a.value), tk(a.inner_value), a.quote_char, a.kind) == (
        ('"a"', 11, 14, 1, 12), ("a", 12, 13, 1, 13), '"', Kind.Static)
    assert tk(a.token) == ('class="a"', 5, 14, 1, 6) and tk(a.key) == ("class", 5, 10, 1, 6)
    assert (tk(b.value), tk(b.inner_value), b.quote_char) == (("b", 18, 19, 1, 19), ("b", 18, 19, 1, 19), None)
    assert (c.value, c.inner_value, c.quote_char, c.kind) == (None, None, None, Kind.Static)


def test_empty_and_single_quoted_values():
    a, b = attrs("<p a='' b='x y'></p>")
    assert tk(a.inner_value) == ("", 6, 6, 1, 7) and a.quote_char == "'"
    assert tk(b.inner_value) == ("x y", 11, 14, 1, 12)


@pytest.mark.parametrize("source, kind, used", [
    ('<p z-if="ok"></p>', Kind.Expression, ["ok"]),
    ('<p z-if="a"></p><p z-else></p>', Kind.Expression, []),
    ('<p z-for="x in y"></p><p z-empty></p>', Kind.Expression, []),
    ('<p z-if="a < b"></p>', Kind.Expression, ["a", "b"]),
    ('<p Z-if="x"></p>', Kind.Static, []),
    ('<z-card $z-props="x"></z-card>', Kind.Static, []),
    ('<p #z-key="item.id"></p>', Kind.Meta, ["item"]),
    ("<p #z-ignore></p>", Kind.Meta, []),
    ('<p z-title="<>Hi {{ name }}</>"></p>', Kind.Template, ["name"]),
    ('<p z-title="<b>{{ x }}</b>"></p>', Kind.Template, ["x"]),
    ('<p z-title="<br>"></p>', Kind.Template, []),
    ('<p z-title=" <i>{{ y }}</i>\t"></p>', Kind.Template, ["y"]),
])
def test_attribute_kinds(source, kind, used):
    (a,) = nodes(parse(source))[-1].start_tag.attrs
    assert a.kind == kind
    if used is not None:
        assert [u.content for u in a.used_variables] == used


# Values that only start like markup are read as (here invalid) Python expressions.
@pytest.mark.parametrize("source", ['<p z-if="<b"></p>', '<p z-title="<b>x</b> tail"></p>', '<p z-title="<b>"></p>'])
def test_values_that_are_not_markup_are_expressions(source):
    with pytest.raises(SyntaxError) as info:
        parse(source)
    assert "= Failed to parse expression: Parse error: " in info.value.diagnostic.message


@pytest.mark.parametrize("value, nested_start", [
    ('"<>Hi {{ name }}</>"', 2), ('"  <>Hi {{ name }}</>"', 4), ('"\u3000<>Hi {{ name }}</>\n "', 5),
])
def test_fragment_text_starts_after_its_marker(value, nested_start):
    (a,) = attrs(f"<p z-t={value}></p>")
    inner = a.inner_value.start_index
    (name,) = a.used_variables
    assert name.start_index == inner + nested_start + len("Hi {{ ")


def test_nested_template_tokens_in_root_coordinates():
    src = 'x\n\n  <p   z-t="<>a\n {{ v }}</>" z-u="<i>{{ w }}</i>"></p>'
    t, u = attrs(src, 1)
    assert t.kind == u.kind == Kind.Template
    (v,) = t.used_variables
    assert tk(v) == ("v", src.index("v }}"), src.index("v }}") + 1, 4, 5)
    (w,) = u.used_variables
    assert tk(w) == ("w", src.index("w }}"), src.index("w }}") + 1, 4, src.index("w }}") - src.index(" {{ v") + 1)
    p = nodes(parse(src))[1]
    assert [x.content for x in p.used_variables] == ["v", "w"]


def test_nested_template_error_is_located_in_the_root_source():
    src = 'ab\n\n<p         z-t="<>x</q></>"></p>'
    e = failure(src)
    d = e.diagnostic
    assert (d.start_index, d.end_index) == (src.index("</q>"), src.index("</q>") + 4)
    assert (d.start_line, d.start_column, d.end_line, d.end_column) == (3, 20, 3, 24)


# ---- failures ---------------------------------------------------------------------------

RESERVED = "Tag name 'z-raw' is reserved and cannot be used as a regular HTML tag. Use the special syntax instead."

# source, message, start, end, (start line, column, end line, column)
FAILURES = [
    ("<div>", "Unclosed tag <div>: expected </div> before end of template", 0, 5, (1, 1, 1, 6)),
    ("<div><span>", "Unclosed tag <span>: expected </span> before end of template", 5, 11, (1, 6, 1, 12)),
    ("</p>", "Unexpected closing tag '</p>': no matching opening tag", 0, 4, (1, 1, 1, 5)),
    ("<div></span>", "Mismatched tags: expected closing tag '</div>', found '</span>'", 5, 12, (1, 6, 1, 13)),
    ("<br></br>", "Unexpected closing tag '</br>': no matching opening tag", 4, 9, (1, 5, 1, 10)),
    ("<p><br></br>", "Mismatched tags: expected closing tag '</p>', found '</br>'", 7, 12, (1, 8, 1, 13)),
    ("<z-raw/>", RESERVED, 1, 6, (1, 2, 1, 7)),
    ("<z-raw>", RESERVED, 1, 6, (1, 2, 1, 7)),
    ('<script></script type="x">', "html_script_end_tag must not contain any attributes", 17, 25, (1, 18, 1, 26)),
    ('<p></p type="x">', "html_end_tag must not contain any attributes", 7, 15, (1, 8, 1, 16)),
    ('<p z-else="x"></p>', "'z-else' takes no value. Write it as a bare control-flow marker.", 3, 13, (1, 4, 1, 14)),
    ('<p z-empty=""></p>', "'z-empty' takes no value. Write it as a bare control-flow marker.", 3, 13, (1, 4, 1, 14)),
    ('<p #z-key=" "></p>',
     "'#z-key' must have an expression value whose result is the node's key, e.g. #z-key=\"item.id\".", 3, 13,
     (1, 4, 1, 14)),
    ("<p #z-key></p>",
     "'#z-key' must have an expression value whose result is the node's key, e.g. #z-key=\"item.id\".", 3, 9,
     (1, 4, 1, 10)),
    ('<p #z-ignore=""></p>', "'#z-ignore' takes no value. Write the bare marker ('#z-ignore') to opt the element "
     "subtree or component range out of morphing.", 3, 15, (1, 4, 1, 16)),
    ('<p #z-kee="a"></p>', "Unknown '#z-*' attribute '#z-kee'. The '#z-*' channel is reserved for framework "
     "metadata about the node, and has exactly two members: '#z-key' and '#z-ignore'.", 3, 9, (1, 4, 1, 10)),
    ('<p z-if="<>x</>"></p>', "'z-if' condition must be an expression; template values are not allowed.", 3, 16,
     (1, 4, 1, 17)),
    ('<p z-elif="<b>x</b>"></p>', "'z-elif' condition must be an expression; template values are not allowed.", 3,
     20, (1, 4, 1, 21)),
    ('<p z-for="<br>"></p>',
     "'z-for' must contain a for-loop clause expression; template values are not allowed.", 3, 15, (1, 4, 1, 16)),
    ("a {{ x }}", "Failed to parse expression: PHP expression parsing is not yet implemented", 5, 7, (1, 6, 1, 8)),
]


@pytest.mark.parametrize("source, message, start, end, lines", FAILURES)
def test_failures_with_message_and_range(source, message, start, end, lines):
    e = failure(source, lang="php" if "PHP" in message else None)
    d = e.diagnostic
    assert type(e) is SyntaxError and d.code == "zelto.parse.syntax"
    assert d.message == str(e) == e.args[0] and d.message.startswith("Parse error: ")
    assert d.message.endswith("\n" + " " * (len(str(lines[2])) + 1) + "= " + message)
    assert (d.start_index, d.end_index) == (start, end)
    assert (d.start_line, d.start_column, d.end_line, d.end_column) == lines
    assert (e.lineno, e.offset, e.filename, e.text) == (None, None, None, None)


# The builder takes a long template's elements while the grammar is still
# matching the rest: an element error far from either end is the one reported,
# and a grammar failure further on still takes precedence over it.
@pytest.mark.parametrize("tail, message", [
    ("", "Mismatched tags: expected closing tag '</i>', found '</b>'"),
    ("<p>{# open", "Failed to parse template: expected"),
    ("</q>", "Mismatched tags: expected closing tag '</i>', found '</b>'"),
])
def test_errors_of_long_templates_in_order(tail, message):
    unit = '<div class="c" z-title="t[:3]">{{ a.b }} x <br></div>\n'
    head = unit * 3000
    src = head + "<i></b>" + unit * 3000 + tail
    d = failure(src).diagnostic
    assert message in d.message
    if "Mismatched" in message:
        assert (d.start_index, d.end_index) == (len(head) + 3, len(head) + 7)
        assert (d.start_line, d.start_column) == (3001, 4)


def test_grammar_failure_layout_is_exact():
    e = failure("abc {#")
    assert str(e) == ("Parse error:  --> 1:5\n  |\n1 | abc {#\n  |     ^---\n  |\n"
                      "  = Failed to parse template: expected EOI or template_element")
    d = e.diagnostic
    assert (d.start_index, d.end_index, d.start_line, d.start_column, d.end_line, d.end_column) == (4, 4, 1, 5, 1, 5)


def test_diagnostic_repr_and_getters():
    e = failure("abcd{#")
    d = e.diagnostic
    assert repr(d) == str(d) == ("ParseDiagnostic(code=zelto.parse.syntax, start_index=Some(4), end_index=Some(4), "
                                 "start_line=Some(1), start_column=Some(5), end_line=Some(1), end_column=Some(5))")
    assert d.message == str(e) and d.message not in repr(d)
    assert all(type(getattr(d, n)) is int for n in ("start_index", "end_index", "start_line", "start_column"))
    with pytest.raises(AttributeError):
        d.code = "x"
    with pytest.raises(AttributeError):
        d.start_index = 1
    assert not hasattr(d, "__dict__")
    other = failure("abcd{#").diagnostic
    assert other != d and hash(other) != hash(d)
    names = ("code", "message", "start_index", "end_index", "start_line", "start_column", "end_line", "end_column")
    assert [getattr(other, n) for n in names] == [getattr(d, n) for n in names]


@pytest.mark.parametrize("source, layout", [
    # a span from column 3 to 8 on line 12, the line starting with two blanks
    ("\n" * 11 + "  </ab>",
     "  --> 12:3\n   |\n12 |   </ab>\n   |   ^---^\n   |\n   = Unexpected closing tag '</ab>': no matching opening tag"),
    # one caret for a one-character span, two for two
    ("\t</a>", " --> 1:2\n  |\n1 | \t</a>\n  | \t^--^\n  |\n  = Unexpected closing tag '</a>': no matching opening tag"),
    # a span over lines 9 and 10
    ("\n" * 8 + "<div\n>",
     "  --> 9:1\n   |\n 9 | <div\n10 | >\n   | ^\n   |\n   = Unclosed tag <div>: expected </div> before end of template"),
    # a span ending right after a line break: its end is reported on that line, one past the break,
    # the break is shown, and the next line follows as the continued line
    ("<z-c>hi\n<z-fill name='a'></z-fill></z-c>",
     " --> 1:6\n  |\n1 | <z-c>hi\u240a\n1 | <z-fill name='a'></z-fill></z-c>\n  |      ^-^\n  |\n  = Text cannot "
     "appear next to '<z-fill>' tags. When a component body contains '<z-fill>' tags, all other content must be "
     "inside the fills (whitespace-only text is allowed for formatting)."),
])
def test_error_layouts(source, layout):
    assert str(failure(source)) == "Parse error: " + layout


def test_depth_limit_ends_in_a_positioned_error():
    deep = "<div>" * 10050 + "</div>" * 10050
    e = failure(deep)
    d = e.diagnostic
    assert d.message.endswith("Template nesting too deep: more than 10000 nested elements and attribute templates")
    assert (d.start_index, d.end_index) == (5 * 10000, 5 * 10001)
    ok = "<div>" * 10000 + "</div>" * 10000
    assert len(parse(ok).elements) == 1


# ---- languages and rules -------------------------------------------------------------------

def test_languages_without_expressions():
    src = '<div class="a"><p>text</p></div>'
    base = parse(src)
    for lang in ("python", "php", "js", "javascript", "go", "rust", None):
        assert parse(src, lang) == base


@pytest.mark.parametrize("lang, start", [
    ("js", "JavaScript/TypeScript expression parsing is not yet implemented"),
    ("go", "Go expression parsing is not yet implemented. "),
    ("rust", "Rust expression parsing is not yet implemented. "),
])
def test_refused_expressions_by_language(lang, start):
    for src in ("{{ x }}", '<p z-if="x"></p>'):
        e = failure(src, lang=lang)
        assert type(e) is SyntaxError and ("= Failed to parse expression: " + start) in str(e)


def test_user_rules_are_accepted_and_unchanged():
    rules = tp.TagRules(allowed_attrs=[["a"]])
    d = {"z-x": rules}
    assert parse("<p></p>", user_rules=d) == parse("<p></p>") == parse("<p></p>", user_rules={})
    assert d == {"z-x": rules} and rules.allowed_attrs == [["a"]]


# ---- binding ---------------------------------------------------------------------------------

@pytest.mark.parametrize("call, exc, text", [
    (lambda: parse(), TypeError, "input"),
    (lambda: parse(5, "cobol"), TypeError, "argument 'input'"),
    (lambda: parse("x", 3), TypeError, "argument 'lang'"),
    (lambda: parse("x", "cobol", {"a": 1}), TypeError, "argument 'user_rules'"),
    (lambda: parse("x", None, [("a", tp.TagRules())]), TypeError, "argument 'user_rules'"),
    (lambda: parse("x", None, {1: tp.TagRules()}), TypeError, "argument 'user_rules'"),
    (lambda: parse("x", "Python"), ValueError, "Unknown language: 'Python'. Supported: python, js, php, go, rust"),
    (lambda: parse("x", ""), ValueError, "Unknown language: ''. Supported: python, js, php, go, rust"),
    (lambda: parse("x", "python", None, 1), TypeError, "parse_template()"),
    (lambda: parse("x", lang=None, bogus=1), TypeError, "bogus"),
    (lambda: parse("\ud800"), UnicodeEncodeError, "surrogate"),
])
def test_argument_checks_in_order(call, exc, text):
    with pytest.raises(exc) as info:
        call()
    assert type(info.value) is exc and text in str(info.value)
    assert not hasattr(info.value, "diagnostic")


def test_keywords_and_signature():
    assert parse(input="<p></p>", lang="js", user_rules=None) == parse("<p></p>")
    assert parse.__text_signature__ == "(input, lang=None, user_rules=None)"
    assert parse.__doc__.startswith("Parse a Zelto template string into a Template AST.")
    assert tp.__all__.index("parse_template") < tp.__all__.index("Template")


# The tree views its source str rather than a copy: it holds the str while it lives, reads
# right once the caller has let the str go, and holds it no longer once freed.
@pytest.mark.parametrize("text", ["<p a='1'>{{ x }}</p>", "<p a='é'>{{ x }}</p>\n"])
def test_tree_holds_its_source_str_while_it_lives(text):
    source = text * 2 + str(len(text))  # a str of this test alone
    held = sys.getrefcount(source)
    t = parse(source)
    assert sys.getrefcount(source) == held + 1
    expected = [tk(tok) for tok in tokens_in(t)]
    del t
    assert sys.getrefcount(source) == held
    assert [tk(tok) for tok in tokens_in(parse(text * 2 + str(len(text))))] == expected


# A tree goes in one step with the last of its parts: parts kept alone read as they did in
# the tree, and the source str goes with the last of them.
def test_parts_kept_alone_outlive_their_tree():
    text = ('<z-card><z-fill name="s" data="{ a, b as c }">{{ c }}</z-fill></z-card>'
            '<p {# n #} class="x" z-if="q">{{ y }}</p>' + "<b>" * 300 + "</b>" * 300)
    source = text + "!"  # a str of this test alone
    held = sys.getrefcount(source)
    t = parse(source)
    card, p, deep, bang = nodes(t)
    fill = el(card.body.elements[0])
    pattern = fill.start_tag.attrs[1].fill_data_pattern
    expr = p.body.elements[0]
    comment = p.start_tag.comments[0]
    before = (repr(card), repr(p), repr(deep), repr(pattern), repr(expr), repr(comment))
    del t, card, fill
    assert (repr(p), repr(deep), repr(pattern), repr(expr), repr(comment)) == before[1:]
    del p, deep, pattern, expr, bang
    assert sys.getrefcount(source) == held + 1  # the comment's tokens hold the str
    assert tk(comment.value) == (" n ", text.index(" n "), text.index(" n ") + 3, 1, text.index(" n ") + 1)
    del comment
    assert sys.getrefcount(source) == held
    assert repr(parse(text + "!")) != repr(parse(text))


def test_offsets_count_utf8_bytes():
    e = failure("éé</p>")
    assert (e.diagnostic.start_index, e.diagnostic.start_column) == (4, 3)


def test_template_inside_a_template_inside_an_attribute():
    src = "<p\n z-a=\"<>x\n <b z-c='<>y {{ v }}</>'></b></>\"></p>"
    (a,) = attrs(src)
    (v,) = a.used_variables
    at = src.index("v }}")
    assert tk(v) == ("v", at, at + 1, 3, at - src.rindex("\n", 0, at))
    e = failure(src.replace("{{ v }}", "</q>"))
    d = e.diagnostic
    at = src.index("{{ v }}")
    assert (d.start_index, d.end_index, d.start_line) == (at, at + 4, 3)
    assert d.message.endswith("= Unexpected closing tag '</q>': no matching opening tag")
