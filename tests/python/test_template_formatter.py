"""format_template and python_expression_provider from Python."""

import re

import pytest

from test_format_property import TABS, disorder, left_of_element, split_pairs
from zelto_core import _native

tf = _native.template_formatter

SAMPLE = (
    '<div   class="card"><p>{{ user.name|upper }}</p>\n'
    "<!--  kept   as written -->\n"
    "{# note #}\n"
    "<pre>  keep\n   me </pre>\n"
    "<span>{{ a+b }}</span></div>\n"
)


def test_registration_and_docstrings():
    assert tf.__all__[:2] == ["format_template", "python_expression_provider"]
    assert tf.format_template.__text_signature__ == "(source)"
    assert tf.python_expression_provider.__text_signature__ == "()"
    assert tf.format_template.__doc__.startswith("Format authored Zelto template text")
    assert tf.python_expression_provider.__doc__ == (
        "Return the pinned identity of the built-in Python expression formatter."
    )


def test_formats_and_is_idempotent():
    out = tf.format_template(SAMPLE)
    assert out != SAMPLE
    assert '<div class="card">' in out
    assert "{{ a + b }}" in out
    assert "<!--  kept   as written -->" in out
    assert "<pre>  keep\n   me </pre>" in out
    assert tf.format_template(out) == out
    assert tf.format_template(source=out) == out


def test_refusal_attributes():
    with pytest.raises(tf.TemplateFormatError) as info:
        tf.format_template("<p>é</div>")
    e = info.value
    message = (
        "Parse error:  --> 1:5\n  |\n1 | <p>é</div>\n  |     ^----^\n  |\n"
        "  = Mismatched tags: expected closing tag '</p>', found '</div>'"
    )
    assert isinstance(e, ValueError)
    assert e.args == (message,)
    assert (e.code, e.message, e.range) == ("zelto.format.syntax", message, (5, 11))
    d = e.diagnostic
    assert (d.code, d.start_index, d.end_index) == ("zelto.parse.syntax", 5, 11)
    assert (d.start_line, d.start_column, d.end_line, d.end_column) == (1, 5, 1, 11)


@pytest.mark.parametrize("bad", [b"<p></p>", None, 3])
def test_source_must_be_str(bad):
    with pytest.raises(TypeError, match="argument 'source'"):
        tf.format_template(bad)


def test_bad_calls():
    with pytest.raises(TypeError):
        tf.format_template()
    with pytest.raises(TypeError):
        tf.python_expression_provider(1)
    with pytest.raises(UnicodeEncodeError):
        tf.format_template("<p>\ud800</p>")


def test_provider_identity_is_pinned():
    identity = tf.python_expression_provider()
    assert len(identity) == 22
    name, rest = identity.split("@")
    assert name and "+" in rest
    assert tf.python_expression_provider() == identity


@pytest.mark.parametrize("source, kept", [
    # Lines inside a multi-line string are not re-indented (that would change the value).
    ("<p>\n{{ '''multi\nline''' }}</p>", "'''multi\nline'''"),
    ('<p z-x="f(\'\'\'a\nb\'\'\', c)"></p>', "'''a\nb'''"),
    # A line break inside an f-string's replacement field is inside the literal too.
    ('<p>\n{{ f"{z\n}" }}</p>', 'f"{z\n}"'),
    ("<p z-x='f\"{z\n}\"'></p>", 'f"{z\n}"'),
    # A void element's attribute template may hold template comments.
    ('<meta z-t="<>{# note #}</>">', "{# note #}"),
])
def test_formats_to_a_fixed_point_keeping(source, kept):
    out = tf.format_template(source)
    assert kept in out
    assert tf.format_template(out) == out


@pytest.mark.parametrize("source, expected", [
    # A "<!--" that no "-->" follows reads as a directive up to its ">": a tag
    # after it ending in "--" keeps the space before its ">", which joined
    # would close that opener as a comment.
    ("<!--><img -- >", "<!--><img -- >"),
    ("<p><!--><a-- >x</a-- ></p>", "<p><!--><a-- >x</a-- ></p>"),
    ("<!--><img a=b--   >\n", "<!--><img a=b-- >\n"),
    # Without such an opener before it, the space goes.
    ("<img -- ><!-- x -->", "<img --><!-- x -->"),
    ("<!-- x --><img -- >", "<!-- x --><img -->"),
])
def test_tags_ending_in_dashes_after_an_unclosed_comment_opener(source, expected):
    assert tf.format_template(source) == expected


@pytest.mark.parametrize("source", ["<z-raw {# c #}></z-raw>", "<z-raw></z-raw {# c #}>", "<pre {# c #}></pre>"])
def test_comments_in_raw_and_verbatim_tags_are_kept_in_place(source):
    assert tf.format_template(source) == source


# Every expression the parser accepts is read as the parser reads it (inside
# its own parentheses) and laid out, never refused.
@pytest.mark.parametrize("source, expected", [
    ("<p>{{ a +\n b }}</p>", "<p>{{\n  a + b\n}}</p>"),
    ('<div z-if="a and\n b"></div>', '<div z-if="a and b"></div>'),
    ('<p z-if="x :=\n 1"></p>', '<p z-if="x := 1"></p>'),
    ("<p>{{ a if b\n else c }}</p>", "<p>{{\n  a if b else c\n}}</p>"),
    ("<p>{{ 'a'\n 'b' # c\n }}</p>", "<p>{{\n  'a' 'b'  # c\n}}</p>"),
    ("<p>{{ # c\n }}</p>", "<p>{{\n  # c\n}}</p>"),
    ("<p>{{ }}</p>", "<p>{{ }}</p>"),
    ("<p>{{}}</p>", "<p>{{ }}</p>"),
    ("<p>{{ a := 1 }}</p>", "<p>{{ a := 1 }}</p>"),
    ("<p>{{ x for x in y }}</p>", "<p>{{ x for x in y }}</p>"),
    # An escaped quote in a triple-quoted string, then a second string: the
    # parser reads both as Python does, so they are written apart.
    ('{{"""\\"""""""}"""}}', '{{ """\\"""" """}""" }}'),
    ('{{"""\\"""""""H"""}}"', '{{ """\\"""" """H""" }}"'),
    ("<p>{{ '''\\'''{'''+o }}</p>", "<p>{{ '''\\'''{''' + o }}</p>"),
    # Python reads '"""' after a string's text as its closing quote and an
    # empty string; written apart they no longer make the three quotes that
    # the parser reads there, and the text after the expression joins it.
    ('{{-f"pfr<z-if cond={-f"pfrrf\\ps="""*f}rf\\ps="""*f}}-f"pfrrf\\ps="""*f}rf\\ps="""*f}}',
     '{{-f"pfr<z-if cond={-f"pfrrf\\ps="""*f}rf\\ps="""*f}}-f"pfrrf\\ps="""*f}rf\\ps="""*f}}'),
    # f-strings that reuse their quotes in a field (with a "#" inside such a
    # string): the parser reads them as Python does, so they are laid out.
    ('{{-f"pfr cond={-f"pfxrf\\ps="""*f}rf\\ps=rf\\ps= {{""#\\f"""""2"H"""""}}*f}}"',
     '{{ -f"pfr cond={-f"pfxrf\\ps="""*f}rf\\ps=rf\\ps= {{" "#\\f" """"2"H""" "" }}*f}}"'),
    ('{{-f"pfr<z-if\x0fv> con={d-f"#odrf\\ps="\'\'\'\'\'\'\'\'\'\'\'\'\'\'\'\'\'\'\'\'"!f\'\'\'\'\'\'\'\'" *f}rf\\rs=<?"*f}}-`"%frrf\\ps="""*f}rf\\psf}}',
     '{{\n  (\n    -f"pfr<z-if\x0fv> con={d-f"#odrf\\ps="\'\'\'\'\'\'\'\'\'\'\'\'\'\'\'\'\'\'\'\'"!f\'\'\'\'\'\'\'\'" *f}rf\\rs=<?"\n    * f\n  )\n}}-`"%frrf\\ps="""*f}rf\\psf}}'),
    # A line break other than the document's newline stays as written: the
    # layout would write the one inside the string in the document's newline.
    ('{{\r"""\n"""#}}', '{{\r"""\n"""#}}'),
    ("<p>\r\n{{ a+\nb }}</p>", "<p>\r\n{{ a+\nb }}</p>"),
    ('{{"""\r"""#}}', '{{\r  """\r"""  #\r}}'),
    # A lone line continuation is the empty tuple: "{{ }}" in an expression, as
    # written in an attribute value, where nothing would read otherwise.
    ("{{\\\n}}", "{{ }}"),
    ("<z z-x=\\ />", "<z z-x=\\ />"),
    # Attribute names compare exactly, as the parser compares them: a value
    # it keeps as text stays as written, Python or not.
    ("<p #Z-key='0<~-fok `ach'></p>", "<p #Z-key='0<~-fok `ach'></p>"),
    ("<p #Z-KEY='a  +b'></p>", "<p #Z-KEY='a  +b'></p>"),
    ("<li Z-for='hello world'></li>", "<li Z-for='hello world'></li>"),
    # The parser reads z-For as an expression, not a loop clause.
    ("<li z-For='x  +1'></li>", "<li z-For='x + 1'></li>"),
])
def test_expressions_as_the_parser_reads_them(source, expected):
    assert tf.format_template(source) == expected
    assert tf.format_template(expected) == expected


# A z-for attribute is laid out as the clause of <z-for each>; a "#" or "}}"
# in a string inside an f-string's field is string text, never a comment or
# the expression's end.
@pytest.mark.parametrize("source, expected", [
    ('<li z-for="x  in a  if x"></li>', '<li z-for="x in a if x"></li>'),
    ('<z-for each="x  in a  if x"></z-for>', '<z-for each="x in a if x"></z-for>'),
    ('<li z-for="x in  not a"></li>', '<li z-for="x in not a"></li>'),
    ('<li z-for="x in a  # c\n"></li>', '<li z-for="x in a  # c"></li>'),
    ('<p z-if="f\'{\'#\'}\'+o">x</p>', '<p z-if="f\'{\'#\'}\' + o">x</p>'),
    ('<p #z-key="f\'{\'#\'}\'+o">x</p>', '<p #z-key="f\'{\'#\'}\' + o">x</p>'),
    ('<li z-for="x in f\'{\'#\'}\'+o"></li>', '<li z-for="x in f\'{\'#\'}\' + o"></li>'),
    ("<p>{{ f'{'#'}'+o }}</p>", "<p>{{ f'{'#'}' + o }}</p>"),
    ('<p>{{ f"{"}}"}"+o }}</p>', '<p>{{ f"{"}}"}" + o }}</p>'),
])
def test_loop_clauses_and_f_string_fields(source, expected):
    assert tf.format_template(source) == expected
    assert tf.format_template(expected) == expected


def deepest(open_tag, inner, close_tag, around=("", "")):
    """The deepest nesting of open_tag ... close_tag around `inner` that parses."""
    for k in range(10000, 9900, -1):
        text = around[0] + open_tag * k + inner + close_tag * k + around[1]
        try:
            _native.template_parser.parse_template(text)
            return text
        except SyntaxError:
            continue
    raise AssertionError("no nesting parses")


DEEPEST = {
    "elements": lambda: deepest("<b>", "{{ x }}", "</b>"),
    "loops": lambda: "".join('<z-for each="v%d in a">' % i for i in range(10000)) + "{{ x }}" + "</z-for>" * 10000,
    "elements in attribute templates": lambda: deepest(
        "<b>", "{# c #}", "</b>", around=("<i z-a=\"<><i z-a='<>", "</>'></i></>\"></i>")
    ),
}


@pytest.mark.parametrize("case", DEEPEST)
def test_formats_as_deep_as_the_parser_accepts(case):
    text = DEEPEST[case]()
    out = tf.format_template(text)
    # Inline elements keep their bodies; only start tags holding templates break.
    assert out.replace("\n", "").replace(" ", "") == text.replace(" ", "")
    assert tf.format_template(out) == out


def test_blocks_nested_past_1024_levels_are_refused():
    # Each block level indents one step: 1,024 of them still format.
    out = tf.format_template("<div>" * 1024 + "x" + "</div>" * 1024)
    assert out.count("\n") == 2046 and "\n" + " " * 2046 + "<div>x</div>\n" in out
    for source in ("<div>" * 1025 + "x" + "</div>" * 1025,
                   '<p z-if="a">' * 9000 + "{{ x }}" + "</p><p z-else>y</p>" * 9000):
        with pytest.raises(tf.TemplateFormatError) as e:
            tf.format_template(source)
        assert (e.value.code, e.value.message) == ("zelto.format.unsupported", "template nesting is too deep to format")
        # The body that would go too deep.
        assert 0 < e.value.range[0] < e.value.range[1] < len(source)


def test_blocks_that_passes_nest_past_1024_levels_under_a_tab_are_refused_as_in_spaces():
    # Under the tab each level moves once the levels inside it have: the nesting the passes reach is refused in
    # the words its twin in spaces gets.
    source = "\t<p>\n" * 1023 + "\t<p z-t='<>\n\tx\n\t</>'>\n\t<p>x</p>\n" + "</p>\n" * 1024
    for text in (source, source.replace("\t", "  ")):
        with pytest.raises(tf.TemplateFormatError) as e:
            tf.format_template(text)
        assert (e.value.code, e.value.message) == ("zelto.format.unsupported", "template nesting is too deep to format")


# Refused, as every block nesting past 1,024 levels.
TOO_DEEP = {"blocks": lambda: deepest("<div>", "x", "</div>")}


@pytest.mark.parametrize("case", DEEPEST | TOO_DEEP)
def test_deepest_on_a_small_thread_stack(case):
    from test_thread_stacks import on_small_stack

    text = (DEEPEST | TOO_DEEP)[case]()
    error = on_small_stack(lambda: tf.format_template(text))
    assert error is None or (type(error) is tf.TemplateFormatError and "too deep" in str(error)), repr(error)


def deepest_python(make):
    """The largest n for which the template make(n) parses."""
    def parses(n):
        try:
            _native.template_parser.parse_template(make(n))
            return True
        except SyntaxError:
            return False

    low, high = 1, 2
    assert parses(low)
    while parses(high):
        low, high = high, high * 2
    while high - low > 1:
        middle = (low + high) // 2
        low, high = (middle, high) if parses(middle) else (low, middle)
    return low


STRING_OVER_LINES = "'''a\n    b'''"


def brackets(n):
    return "(" * n + "x" + ")" * n


def operators(n):
    return "not " * n + "x"


PYTHON_PLACES = {
    "expression": "<p>{{ %s }}</p>",
    "attribute": '<p z-if="%s"></p>',
    "key": '<p #z-key="%s"></p>',
    "condition": '<z-if cond="%s">x</z-if>',
    "loop attribute": '<li z-for="v in %s"></li>',
    "loop clause": '<z-for each="v in a if %s"></z-for>',
    "attribute template": "<i z-t='<>{{ %s }}</>'></i>",
}

# Each place where the formatter wraps Python, holding a text as deep as the
# parser reads it there: nested brackets, and a chain of operators.
PYTHON_AT_THE_LIMIT = {
    **{f"{place}, brackets": (lambda n, p=p: p % brackets(n)) for place, p in PYTHON_PLACES.items()},
    **{f"{place}, operators": (lambda n, p=p: p % operators(n)) for place, p in PYTHON_PLACES.items()},
    "loop target": lambda n: '<li z-for="%s in a"></li>' % brackets(n).replace("x", "v"),
    # Written across lines: read inside the parser's own pair.
    "expression over lines": lambda n: "<p>{{ a +\n %s }}</p>" % brackets(n),
    "loop clause over lines": lambda n: '<z-for each="v in a\n if %s"></z-for>' % brackets(n),
    # Laid out in lines, which a pair more would take past the limit: read,
    # and written, inside the parser's own pair.
    "expression, tuple": lambda n: "<p>{{ a, %s }}</p>" % brackets(n),
    "attribute, tuple": lambda n: '<p z-if="a, %s"></p>' % brackets(n),
    "expression, long sum": lambda n: "<p>{{ %s%s }}</p>" % ("x + " * 30, brackets(n)),
    "attribute, long sum": lambda n: "<p z-if='%s%s'></p>" % ("x + " * 30, brackets(n)),
    # A string's later lines keep their blanks.
    "expression, string over lines": lambda n: "<p>{{ %s + %s }}</p>" % (STRING_OVER_LINES, brackets(n)),
    "attribute, string over lines": lambda n: '<p z-if="a, %s, %s"></p>' % (STRING_OVER_LINES, brackets(n)),
}


def python_tokens(text):
    """The text without blanks and line breaks, and without the commas that
    end a list laid out one item a line."""
    return re.sub(r",(?=\)|}}|['\"])", "", "".join(text.split()))


@pytest.mark.parametrize("case", PYTHON_AT_THE_LIMIT)
def test_python_formats_as_deep_as_the_parser_accepts(case):
    make = PYTHON_AT_THE_LIMIT[case]
    n = deepest_python(make)
    source = make(n)
    out = tf.format_template(source)
    assert tf.format_template(out) == out
    assert python_tokens(out) == python_tokens(source)
    assert STRING_OVER_LINES not in source or STRING_OVER_LINES in out
    # One more, and the parser refuses the template.
    with pytest.raises(tf.TemplateFormatError) as e:
        tf.format_template(make(n + 1))
    assert e.value.code == "zelto.format.syntax"


@pytest.mark.parametrize("place", ["expression", "attribute", "loop attribute"])
def test_python_too_deep_for_a_small_stack_is_unsupported(place):
    from test_thread_stacks import on_small_stack

    # The formatter reads the text deeper in the stack than the parser did:
    # on stacks from one that barely holds the parse to one that holds the
    # whole layout, no refusal is a broken invariant.
    # Sizes only grow: a thread may be handed a larger stack that an earlier
    # one left.
    source = PYTHON_PLACES[place] % ("(not " * 150 + "x" + ")" * 150)
    size, largest = 128 * 1024, 64 * 1024 * 1024
    while size < largest and on_small_stack(lambda: _native.template_parser.parse_template(source), size):
        size += 1024
    codes, formatted = set(), 0
    while formatted < 8 and size < largest:
        error = on_small_stack(lambda: tf.format_template(source), size)
        assert error is None or type(error) is tf.TemplateFormatError, repr(error)
        codes.add(None if error is None else error.code)
        formatted = formatted + 1 if error is None else 0
        size += 512
    assert formatted == 8 and codes <= {None, "zelto.format.syntax", "zelto.format.unsupported"}, codes


PAGE_AT_COLUMN_0 = """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Docs</title>
</head>
<body>
<div class="page">
<h1>Title</h1>
<ul class="toc">
<li z-for="entry in entries"><a href="{{ entry.url }}">{{ entry.title }}</a></li>
</ul>
<div class="body">
<p>Some <em>text</em>.</p>
<pre>
code
</pre>
</div>
</div>
</body>
</html>
"""
# What the formatter wrote for it before bodies moved only as a whole.
PAGE_AT_COLUMN_0_FORMATTED = """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Docs</title>
</head>
  <body>
    <div class="page">
      <h1>Title</h1>
<ul class="toc">
<li z-for="entry in entries"><a href="{{ entry.url }}">{{ entry.title }}</a></li>
</ul>
      <div class="body">
        <p>Some <em>text</em>.</p>
<pre>
code
</pre>
      </div>
    </div>
  </body>
</html>
"""


# An element whose own body leaves its end tag where it is (inline content, a
# whitespace-sensitive or an empty body) keeps its start tag at its column
# when that end tag begins a line; from the middle of a line, the start tag
# takes its end tag's column. Its siblings then stay beside it (see below).
@pytest.mark.parametrize("source, expected", [
    ('<html>\n<head>\n<meta charset="utf-8">\n<title>x</title>\n</head>\n</html>\n', None),
    ("<section>\n<div>\n<span>x</span>\n</div>\n</section>\n", None),
    ('<div>\n<ul>\n<li z-for="x in xs">{{ x }}</li>\n</ul>\n</div>\n', None),
    ('<html>\n<body>\n<a href="/">home</a>\n</body>\n</html>\n', None),
    ("<div>\n    <pre>\nx\n    </pre>\n</div>\n", None),
    ("<section>\n<div>\n</div>\n</section>\n", None),
    # Where the other items go, blank lines and trailing blanks around it go.
    ("<div>\n\n\n  <pre>\nx\n  </pre>   \n</div>\n", "<div>\n  <pre>\nx\n  </pre>\n</div>\n"),
    ("<div>\n\t<p>\nx\n\t</p>\n</div>\n", None),
    # From the middle of a line, at its end tag's column: where the other
    # items go, else where it is.
    ("<section><div>\n<span>x</span>\n  </div></section>\n",
     "<section>\n  <div>\n<span>x</span>\n  </div>\n</section>\n"),
    ("<section><div>\n<span>x</span>\n    </div></section>\n", None),
    # An element whose end tag ends a line of text stays where it stands when
    # a line of its body would begin left of where it would go, and a body
    # holding it keeps its gaps as written.
    ("<tr><td><div>\nx\n</div></td></tr>\n", None),
    ("<tr><td><div>\n  x\n  </div></td></tr>\n", "<tr>\n  <td><div>\n  x\n  </div></td>\n</tr>\n"),
    ("<section>\n<p>\ntext</p>\n</section>\n", None),
    ("<section>\n<p>\n  text</p>\n</section>\n", "<section>\n  <p>\n  text</p>\n</section>\n"),
    # Placed as before: a body that is reflowed.
    ("<section>\n<div>\n<p>a</p>\n</div>\n</section>\n", "<section>\n  <div>\n    <p>a</p>\n  </div>\n</section>\n"),
    # What the formatter wrote before stays as it is.
    ('<html>\n  <head>\n<meta charset="utf-8">\n</head>\n</html>\n', None),
    (PAGE_AT_COLUMN_0_FORMATTED, None),
    # Its <ul> keeps its place (a loop without an empty branch holds it as
    # written), and so does every element around it.
    (PAGE_AT_COLUMN_0, None),
])
def test_start_tags_stay_at_their_end_tags_column(source, expected):
    expected = source if expected is None else expected
    assert tf.format_template(source) == expected
    assert tf.format_template(expected) == expected


AT_4_PER_LEVEL = """<div>
    <ul>
        <li>
            <a href="#">a</a>
        </li>
        <li>b</li>
    </ul>
</div>
"""


# A body is re-indented only when all of its items can move together: where an
# element is kept at a column other than the one the body gives its items, no
# gap of the body changes, and the element holding that body then keeps its
# place too, up to a body that holds it where its items go.
@pytest.mark.parametrize("source, expected", [
    # The <li> holding a link stays at column 4, 0 or 8: so do its siblings
    # and parents.
    (AT_4_PER_LEVEL, None),
    (AT_4_PER_LEVEL.replace("    ", ""), None),
    ("<div>\n  <ul>\n        <li>\n        <a>a</a>\n        </li>\n    <li>b</li>\n  </ul>\n</div>\n", None),
    # Kept where the other items go, it moves nothing else.
    ("<div>\n  <ul>\n<li>b</li>\n    <li>\n<a>a</a>\n    </li>\n  </ul>\n</div>\n",
     "<div>\n  <ul>\n    <li>b</li>\n    <li>\n<a>a</a>\n    </li>\n  </ul>\n</div>\n"),
    # A <head> holding a <title> stays beside its <body>; what the <body> holds
    # can move, and moves.
    ("<html>\n<head>\n<title>x</title>\n</head>\n<body>\n<div>\n<p>a</p>\n</div>\n</body>\n</html>\n",
     "<html>\n<head>\n<title>x</title>\n</head>\n<body>\n  <div>\n    <p>a</p>\n  </div>\n</body>\n</html>\n"),
    # Three levels up, and a sibling that holds nothing kept.
    ("<main>\n<section>\n<div>\n<p>\nx\n</p>\n</div>\n</section>\n<section>\n<div>\n<hr>\n</div>\n</section>\n</main>\n",
     "<main>\n<section>\n<div>\n<p>\nx\n</p>\n</div>\n</section>\n"
     "<section>\n  <div>\n    <hr>\n  </div>\n</section>\n</main>\n"),
    # The top level of the template, blank lines included.
    ("<div>\n<p>a</p>\n</div>\n\n\n  <p>\n  text\n  </p>\n<hr>\n",
     "<div>\n  <p>a</p>\n</div>\n\n\n  <p>\n  text\n  </p>\n<hr>\n"),
    # Indented by tabs: it keeps its tabs, its siblings their place.
    ("<div>\n\t<p>\n\tx\n\t</p>\n<p>y</p>\n</div>\n", None),
    ("<section><div>\n<span>x</span>\n\t</div></section>\n", None),
    # A nested template in an attribute: kept as a whole, its items where they
    # stand and their bodies from there; one whose items can move is laid out.
    ('<z-card z-t="<>\n      <p>\n      text\n      </p>\n<div>\n<hr>\n</div>\n</>"></z-card>\n',
     '<z-card\n  z-t="<>\n      <p>\n      text\n      </p>\n<div>\n  <hr>\n</div>\n</>"\n></z-card>\n'),
    ('<z-card z-t="<>\n<p>a</p>\n<hr>\n</>"></z-card>\n', '<z-card\n  z-t="<>\n    <p>a</p>\n    <hr>\n  </>"\n></z-card>\n'),
    # A nested template whose text keeps its lines: an element on a line of
    # its own is laid out from where it stands, its end tag under its start tag.
    ("<r z-t='<>\n<section><p></p>\n</section>a</>'/>\n",
     "<r\n  z-t='<>\n<section>\n  <p></p>\n</section>a</>'\n/>\n"),
    # In a body kept as written, an element's nested template is laid out
    # from where the element stands.
    ('<div>\n    <p>\n    x\n    </p>\n<p z-t="<>\n<section>\n<hr>\n</section>\n</>">b</p>\n</div>\n',
     '<div>\n    <p>\n    x\n    </p>\n<p\n  z-t="<>\n    <section>\n      <hr>\n    </section>\n  </>"\n>b</p>\n</div>\n'),
    # Under "fmt: off" or "fmt: skip" an element stays where it is without
    # holding its siblings; a body holding such a region still moves.
    ("<div>\n<p>a</p>\n{# fmt: off #}\n<section>\n    <p>\n    x\n    </p>\n</section>\n{# fmt: on #}\n<p>b</p>\n</div>\n",
     "<div>\n  <p>a</p>\n  {# fmt: off #}\n<section>\n    <p>\n    x\n    </p>\n</section>\n{# fmt: on #}\n"
     "  <p>b</p>\n</div>\n"),
    ("<div>\n{# fmt: skip #}\n    <p>\n    x\n    </p>\n<p>b</p>\n</div>\n",
     "<div>\n  {# fmt: skip #}\n    <p>\n    x\n    </p>\n  <p>b</p>\n</div>\n"),
    ("<section>\n<div>\n{# fmt: off #}\n<p>\n  x\n  </p>\n{# fmt: on #}\n</div>\n</section>\n",
     "<section>\n  <div>\n    {# fmt: off #}\n<p>\n  x\n  </p>\n{# fmt: on #}\n  </div>\n</section>\n"),
])
def test_bodies_move_only_when_all_their_items_can(source, expected):
    expected = source if expected is None else expected
    out = tf.format_template(source)
    assert out == expected
    assert tf.format_template(out) == out
    # A region the author protects stays where it is even as its siblings move.
    if "fmt: " not in source:
        assert all(a <= b for a, b in zip(disorder(out), disorder(source), strict=True))


# Which bodies keep their lines, as the README says: one holding text, an
# expression or an inline element (any tag not known as block, components
# among them), one holding a z-if chain without a z-else or a z-for without a
# z-empty (either may render nothing), and a verbatim body.
@pytest.mark.parametrize("body, kept", [
    ('<p z-if="a">x</p>', True),
    ('<p z-if="a">x</p>\n<p z-elif="b">y</p>', True),
    ('<p z-if="a">x</p>\n<p z-else>y</p>', False),
    ('<z-if cond="a">\n<p>x</p>\n</z-if>', True),
    ('<p z-for="i in xs">{{ i }}</p>', True),
    ('<p z-for="i in xs">{{ i }}</p>\n<p z-empty>none</p>', False),
    ('<z-for each="i in xs">\n<p>{{ i }}</p>\n</z-for>\n<z-empty>\n<p>none</p>\n</z-empty>', False),
    ("text\n<p>x</p>", True),
    ("{{ x }}\n<p>x</p>", True),
    ("<b>x</b>\n<p>x</p>", True),
    ("<z-card></z-card>\n<p>x</p>", True),
    ("<select>\n<option>a</option>\n</select>", True),
    ("<pre>\nx\n</pre>", True),
    ("<hr>\n<p>x</p>", False),
])
def test_bodies_that_keep_their_lines(body, kept):
    out = tf.format_template("<div>\n" + body + "\n</div>\n")
    # The div's first item stays at column 0 or moves to column 2.
    assert out.splitlines()[1].startswith("  ") != kept, out
    assert tf.format_template(out) == out


def test_kept_blocks_as_deep_as_the_parser_accepts_stay_as_written():
    from test_thread_stacks import on_small_stack

    # Each level on its own line at column 0, the deepest holding text: the
    # question whether a body can move reaches the bottom for every level.
    text = deepest("<div>\n", "x\n", "</div>\n")
    outcome = []
    assert on_small_stack(lambda: outcome.append(tf.format_template(text))) is None
    assert outcome == [text]


# The edges of the template: the first gap becomes a line break only where it
# holds one (its blanks written as every moved line's: spaces, after tabs as
# written), the last line break carries no indentation. The edges of an attribute's template are
# its own: laid out at its body and closing indentation.
@pytest.mark.parametrize("source, expected", [
    ("  <div>x</div>\n", None),
    ("  <div>x</div>", None),
    ("  <div>x</div>\n\n\n", "  <div>x</div>\n"),
    ("  <div>x</div>   ", "  <div>x</div>\n"),
    ("\n\n  <div>x</div>\n", "\n  <div>x</div>\n"),
    ("  <div><p>a</p></div>\r\n", "  <div>\r\n    <p>a</p>\r\n  </div>\r\n"),
    ("\t<div>\n\t\t<p>a</p>\n\t</div>\n", "\t<div>\n\t  <p>a</p>\n\t</div>\n"),
    ("\t<p>\ntext\n\t</p>\n", None),
    ("  {# c #}\n  <div>x</div>\n  <!-- d -->\n", None),
    ("  {# fmt: off #}\n<div><p>a</p></div>\n", None),
    ("  {# fmt: skip #}<div><p>a</p></div>\n  ", "  {# fmt: skip #}<div><p>a</p></div>\n"),
    ('  <div><p>a</p></div>\n{# fmt: off #}\n  <p  a="1">b</p>   \n',
     '  <div>\n    <p>a</p>\n  </div>\n  {# fmt: off #}\n  <p  a="1">b</p>   \n'),
    ('  <i z-x="<> <p>a</p> </>"></i>\n', '  <i\n    z-x="<>\n      <p>a</p>\n    </>"\n  ></i>\n'),
])
def test_edges_of_a_template_that_starts_indented(source, expected):
    expected = source if expected is None else expected
    assert tf.format_template(source) == expected
    assert tf.format_template(expected) == expected


LONG = "<b>" + "x" * 84 + "</b>"


# An expression whose line leaves it no room (column + the rest of the line +
# its delimiters' 6 reach 100) is not broken at every opening: written on one
# line, it stays on one. With any room left, or written on several lines, it
# is laid out for the room there is.
@pytest.mark.parametrize("source, expected", [
    ("<div>\n      {{ a|b }}" + LONG + "\n</div>\n", "<div>\n      {{ a | b }}" + LONG + "\n</div>\n"),
    ("<div>\r\n\t\t\t\t\t\t{{ f(a,b) }}" + LONG + "\r\n</div>\r\n",
     "<div>\r\n\t\t\t\t\t\t{{ f(a, b) }}" + LONG + "\r\n</div>\r\n"),
    ('<i z-t="<>\n      {{ a|b }}' + LONG + '\n</>"></i>\n',
     '<i\n  z-t="<>\n      {{ a | b }}' + LONG + '\n</>"\n></i>\n'),
    ("<div>\n{# fmt: off #}\n      {{ a|b }}" + LONG + "\n{# fmt: on #}\n</div>\n", None),
    # One column of room.
    ("{{ a|b }}" + LONG + "xx\n", "{{\n  (\n    a\n    | b\n  )\n}}" + LONG + "xx\n"),
    ("<div>\n      {{ a|\nb }}" + LONG + "\n</div>\n", "<div>\n      {{\n        a\n        | b\n      }}" + LONG + "\n</div>\n"),
    # A trailing comma keeps its one item per line at any width.
    ("<div>\n      {{ f(a,) }}" + LONG + "\n</div>\n",
     "<div>\n      {{\n        f(\n          a,\n        )\n      }}" + LONG + "\n</div>\n"),
])
def test_expression_on_a_line_that_cannot_fit(source, expected):
    expected = source if expected is None else expected
    assert tf.format_template(source) == expected
    assert tf.format_template(expected) == expected


def formats_to(source, expected):
    """`source` formats to `expected` (None: to itself), which formats to itself."""
    expected = source if expected is None else expected
    assert tf.format_template(source) == expected
    assert tf.format_template(expected) == expected


# A start tag after text or another tag that its author wrote across lines
# takes the multi-line form: each attribute on its own line two columns
# deeper than the line the tag stands on, the delimiter on its own line at
# that line's indentation (after its tabs, where tabs indent it); no line
# grows by joining it. A tag written on one line keeps its one-line form at
# any length. One that begins its line is joined only where the line it
# makes fits the width.
@pytest.mark.parametrize("source, expected", [
    # Written after another tag, at column 0.
    ('<p><span class="aaaaaaaaaaaaaaaaaaaa" title="bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"\n'
     '   data-x="cccccccccccccccccccccccccccccc" data-y="dddddddddddddddddddddddddddddddddd">x</span></p>\n',
     '<p><span\n  class="aaaaaaaaaaaaaaaaaaaa"\n  title="bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"\n'
     '  data-x="cccccccccccccccccccccccccccccc"\n  data-y="dddddddddddddddddddddddddddddddddd"\n>x</span></p>\n'),
    # After text, on an indented line; short tags too.
    ('<div>\n  <p>Read <a href="x"\n     title="y">the docs</a> now.</p>\n</div>\n',
     '<div>\n  <p>Read <a\n    href="x"\n    title="y"\n  >the docs</a> now.</p>\n</div>\n'),
    # After another tag, on a line that moves.
    ('<ul>\n<li><a href="x"><img src="a"\n    alt="b"></a></li>\n</ul>\n',
     '<ul>\n  <li><a href="x"><img\n    src="a"\n    alt="b"\n  ></a></li>\n</ul>\n'),
    # Without attributes, the delimiter alone; an unquoted value keeps its
    # "/>" apart.
    ("<p>Read <b\n>x</b> now</p>\n", None),
    ('<p>Read <input type="text"\n  name=q /> now</p>\n', '<p>Read <input\n  type="text"\n  name=q\n/> now</p>\n'),
    # In a nested template, from the line of the nested body.
    ("<div z-t=\"<>Hi <b class='a'\n  title='b'>x</b></>\"></div>\n",
     "<div\n  z-t=\"<>Hi <b\n      class='a'\n      title='b'\n    >x</b></>\"\n></div>\n"),
    # Written on one line: one line, whatever its length.
    ('<p>Read <a href="https://example.com/a/very/long/path/to/a/page" title="a title that makes this line long">docs'
     '</a> now.</p>\n', None),
    # On a line indented by tabs, each of its lines starts with those tabs;
    # on one the pass re-indents with spaces, with spaces.
    ('<div>\n  <p>\n\tRead <a href="x"\n\t   title="y">docs</a></p>\n</div>\n',
     '<div>\n  <p>\n\tRead <a\n\t  href="x"\n\t  title="y"\n\t>docs</a></p>\n</div>\n'),
    ('<div>\n\t<p>Read <a href="x"\n\t   title="y">docs</a></p>\n</div>\n',
     '<div>\n  <p>Read <a\n    href="x"\n    title="y"\n  >docs</a></p>\n</div>\n'),
    # A tag that begins its line is joined when the line that joining makes
    # fits, up to its first break: what follows the tag on its line counts.
    ('<div>\n<p class="a"\n   id="b">x</p>\n</div>\n', '<div>\n  <p class="a" id="b">x</p>\n</div>\n'),
    ('<form>\n  <button type="submit"\n          name="_continue_editing"\n'
     '          class="{{ cls(\'form.save_continue_button\') }}">{{ _("Save and continue editing") }}</button>\n'
     '</form>\n',
     '<form>\n  <button\n    type="submit"\n    name="_continue_editing"\n'
     '    class="{{ cls(\'form.save_continue_button\') }}"\n  >{{ _("Save and continue editing") }}</button>\n'
     '</form>\n'),
    # A line break the pass writes after it ends that line there.
    ('<section class="aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"\n  id="bbbbbbbbbbbbbbbbbbbb"><p>' + 'x' * 60 + '</p></section>\n',
     '<section class="aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" id="bbbbbbbbbbbbbbbbbbbb">\n  <p>' + 'x' * 60
     + '</p>\n</section>\n'),
    # Without attributes, its delimiter keeps a line of its own.
    ('<div>\n<p\n>' + 'y' * 100 + '</p>\n</div>\n', '<div>\n  <p\n  >' + 'y' * 100 + '</p>\n</div>\n'),
    # Written on one line, it is measured alone, as before.
    ('<p class="aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" id="bbbbbbbbbbbbbbbbbbbb">' + 'x' * 60 + '</p>\n', None),
])
def test_start_tags_written_across_lines(source, expected):
    formats_to(source, expected)


# An element whose body is kept as written (inline content) and whose end tag
# does not begin a line stays where it stands when a line of its body that
# stays would begin left of the column it would move to, as one whose end tag
# begins a line is kept; a body holding such an element keeps its gaps as
# written, and so one level up. Moved left, or to a column its lines do not
# pass, it moves as before.
@pytest.mark.parametrize("source, expected", [
    # A body of inline content at the element's column, and a list item whose end follows a comment.
    ("<section>\n<p>Hello\n<b>world</b>\nagain</p>\n</section>\n", None),
    ("      <ul>\n      <li>{{ a }}\n      <ul>\n        <li>b</li>\n      </ul>\n      {# end #}</li>\n      </ul>\n",
     None),
    # Lines right of, at and left of the new column.
    ("<section>\n<p>Hello\n    <b>world</b></p>\n</section>\n",
     "<section>\n  <p>Hello\n    <b>world</b></p>\n</section>\n"),
    ("<section>\n<p>Hello\n  <b>world</b></p>\n</section>\n", "<section>\n  <p>Hello\n  <b>world</b></p>\n</section>\n"),
    ("<section>\n<p>Hello\n <b>world</b></p>\n</section>\n", None),
    # One level up: the section keeps its place, so its parent keeps its body.
    ("<div>\n<section>\n<p>Hello\n<b>world</b></p>\n</section>\n</div>\n", None),
    # A list item holding its text on two lines, with its list in a moved body.
    ("<div>\n<ul>\n<li>one\ntwo</li>\n</ul>\n</div>\n", None),
    ("<div>\n<ul>\n  <li>one\n  two</li>\n</ul>\n</div>\n", None),
    ("<div>\n<ul>\n  <li>one\n    two</li>\n</ul>\n</div>\n",
     "<div>\n  <ul>\n    <li>one\n    two</li>\n  </ul>\n</div>\n"),
    # Moved left it goes, its lines no further left of it than they were.
    ("<div>\n        <p>Hello\n <b>x</b></p>\n</div>\n", "<div>\n  <p>Hello\n <b>x</b></p>\n</div>\n"),
    # In the middle of a line it stays there; so does a whitespace-sensitive body.
    ("<div><p>Hello\n<b>x</b></p></div>\n", None),
    ("<div>\n<pre>a\nb</pre>\n</div>\n", None),
    # A line break before an end tag would carry the element after it to
    # another column, left of that element's own lines.
    ("<div>\n  <span><ul>\n<li>a</li></ul><p>x\ny</p></span>\n</div>\n", None),
    ("<div>\n  <span><ul>\n<li>a</li></ul><p>x\n  y</p></span>\n</div>\n",
     "<div>\n  <span><ul>\n    <li>a</li>\n  </ul><p>x\n  y</p></span>\n</div>\n"),
    # In a nested template.
    ('<div z-t="<><section>\n<p>Hello\n<b>w</b></p>\n</section></>"></div>\n',
     '<div\n  z-t="<><section>\n<p>Hello\n<b>w</b></p>\n</section></>"\n></div>\n'),
    # The line inside a comment of a moved body stays too.
    ("<div>\n<ul>\n<!-- a\nb -->\n<li>x</li>\n</ul>\n</div>\n",
     "<div>\n<ul>\n  <!-- a\nb -->\n  <li>x</li>\n</ul>\n</div>\n"),
])
def test_elements_stay_beside_their_bodys_lines(source, expected):
    formats_to(source, expected)


# Under a line indented by tabs, an indentation that the formatter writes
# starts with that line's blanks as written and adds spaces after them, so
# that the nesting reads the same at every tab width; an element with a line
# that does not begin with those blanks keeps its place, and the body holding
# it its lines.
@pytest.mark.parametrize("source, expected", [
    # A body holding text keeps its lines; the list in it moves its own.
    ("<div>\n\tText\n\t<ul class='x'>\n\t\t<li>a</li>\n\t</ul>\n</div>\n",
     "<div>\n\tText\n\t<ul class='x'>\n\t  <li>a</li>\n\t</ul>\n</div>\n"),
    # Blocks, two deep; an element whose end tag begins a line moves with its body.
    ("<div>\n\tText\n\t<section>\n\t\t<div><p>a</p></div>\n\t</section>\n</div>\n",
     "<div>\n\tText\n\t<section>\n\t  <div>\n\t    <p>a</p>\n\t  </div>\n\t</section>\n</div>\n"),
    ("<div>\n\tText\n\t<ul>\n\t\t<li>\n\t\t\t<p>a</p>\n\t\t</li>\n\t</ul>\n</div>\n",
     "<div>\n\tText\n\t<ul>\n\t  <li>\n\t    <p>a</p>\n\t  </li>\n\t</ul>\n</div>\n"),
    # One kept in place (its body holds text) keeps the body around it as
    # written; its own body is laid out from its line.
    ("<div>\n\tText\n\t<ul>\n\t\t<li>a</li>\n\t\t<li>\n\t\t\tb\n\t\t</li>\n\t</ul>\n</div>\n", None),
    ("<div>\n\t<p>\n\t\ttext\n\t</p>\n\t<ul><li>a</li></ul>\n</div>\n",
     "<div>\n\t<p>\n\t\ttext\n\t</p>\n\t<ul>\n\t  <li>a</li>\n\t</ul>\n</div>\n"),
    # A line of the element that does not begin with those tabs: its place
    # cannot be compared at every width, so it stays.
    ("<div>\n\tText\n\t<ul>\n\t\t<li>one\n  two</li>\n\t</ul>\n</div>\n", None),
    ("<div>\n\tText\n\t<ul>\n\t\t<li>one\n\t\t\ttwo</li>\n\t</ul>\n</div>\n",
     "<div>\n\tText\n\t<ul>\n\t  <li>one\n\t\t\ttwo</li>\n\t</ul>\n</div>\n"),
    # Blocks under a tab whose end tags stand left of it: each block's lines
    # begin with the tab once its own body is laid out, so all move, in one
    # pass as in several. Text whose line does not begin with the blanks of
    # the block holding it keeps that block, and each around it, as written.
    ("\t<div>\n\t<div>\n\t<div>\n\t<p>x</p>\n</div>\n</div>\n</div>\n",
     "\t<div>\n\t  <div>\n\t    <div>\n\t      <p>x</p>\n\t    </div>\n\t  </div>\n\t</div>\n"),
    ("\t<ul>\n\t<li>\n\t\t<div>\n\t\t<p>x</p>\n\t\t</div>\n  </li>\n</ul>\n",
     "\t<ul>\n\t  <li>\n\t    <div>\n\t      <p>x</p>\n\t    </div>\n\t  </li>\n\t</ul>\n"),
    ("\t<div>\n\t<div>\n\t\t<div>\n\t\t<p>line1\n\t      continued</p>\n</div>\n</div>\n</div>\n", None),
    ("\t<div>\n\t<div>\n\t\t<div>\n\t\t<p>line1\n\t\t      continued</p>\n</div>\n</div>\n</div>\n",
     "\t<div>\n\t  <div>\n\t    <div>\n\t      <p>line1\n\t\t      continued</p>\n\t    </div>\n\t  </div>\n"
     "\t</div>\n"),
    # The same with a "fmt: skip" in a block's body and a start tag across
    # lines: they move too. While a block does not yet begin with the tab,
    # the body holding it stays as written, and an element there on one line
    # at column 0 is laid out where it stands: across lines, it keeps that
    # body as written for good.
    ("\t<div>\n<p>a</p>\n\t<section>\n{# fmt: skip #}\n<p>a</p>\n<p>b</p>\n</section>\n\t<div\n\tid=\"a\">\n"
     "<p>b</p>\n</div>\n</div>\n",
     "\t<div>\n\t  <p>a</p>\n\t  <section>\n\t    {# fmt: skip #}\n\t    <p>a</p>\n\t    <p>b</p>\n\t  </section>\n"
     "\t  <div id=\"a\">\n\t    <p>b</p>\n\t  </div>\n\t</div>\n"),
    # Lines from a "fmt: off" to its "on" stay: under the tab they move the
    # blocks around them; at column 0 they keep them as written.
    ("\t<div>\n{# fmt: off #}\n\t<p>a</p>\n\t{# fmt: on #}\n\t<div>\n{# fmt: off #}\n\t<p>a</p>\n\t{# fmt: on #}\n"
     "\t<p>x</p>\n</div>\n</div>\n",
     "\t<div>\n\t  {# fmt: off #}\n\t<p>a</p>\n\t{# fmt: on #}\n\t  <div>\n\t    {# fmt: off #}\n\t<p>a</p>\n"
     "\t{# fmt: on #}\n\t    <p>x</p>\n\t  </div>\n\t</div>\n"),
    ("\t<div>\n{# fmt: off #}\n<p>a</p>\n{# fmt: on #}\n\t<div>\n{# fmt: off #}\n<p>a</p>\n{# fmt: on #}\n"
     "\t<p>x</p>\n</div>\n</div>\n",
     "\t<div>\n{# fmt: off #}\n<p>a</p>\n{# fmt: on #}\n\t<div>\n\t  {# fmt: off #}\n<p>a</p>\n{# fmt: on #}\n"
     "\t  <p>x</p>\n\t</div>\n</div>\n"),
    ("\t<div>\n<div><p>a</p></div>\n\t<section>\n{# fmt: skip #}\n<p>a</p>\n<p>b</p>\n</section>\n</div>\n",
     "\t<div>\n<div>\n  <p>a</p>\n</div>\n\t<section>\n\t  {# fmt: skip #}\n\t  <p>a</p>\n\t  <p>b</p>\n\t</section>\n"
     "</div>\n"),
    # Tabs and spaces mixed, either way round, and form feeds.
    ("<div>\n\t  Text\n\t  <ul>\n\t\t<li>a</li>\n\t  </ul>\n</div>\n",
     "<div>\n\t  Text\n\t  <ul>\n\t    <li>a</li>\n\t  </ul>\n</div>\n"),
    ("<div>\n  \tText\n  \t<ul>\n    <li>a</li>\n  \t</ul>\n</div>\n",
     "<div>\n  \tText\n  \t<ul>\n  \t  <li>a</li>\n  \t</ul>\n</div>\n"),
    ("<div>\n\fText\n\f<ul><li>a</li></ul>\n</div>\n", "<div>\n\fText\n\f<ul>\n\f  <li>a</li>\n\f</ul>\n</div>\n"),
    # Inside a tag the parser reads a form feed that begins a line as an
    # attribute: a tag on such a line keeps its line breaks, or its one line.
    ("\f><z\r/>", None),
    ("<div>\n\fText <b\n>x</b>\n</div>\n", None),
    ("<div>\n\fText <a href='x'\n title='y'>d</a>\n</div>\n", None),
    ("<div>\n\fText\n\f<p a='" + "x" * 50 + "' b='" + "y" * 50 + "'>z</p>\n</div>\n", None),
    # CR LF, and a template that starts indented by a tab.
    ("<div>\r\n\tText\r\n\t<ul><li>a</li></ul>\r\n</div>\r\n",
     "<div>\r\n\tText\r\n\t<ul>\r\n\t  <li>a</li>\r\n\t</ul>\r\n</div>\r\n"),
    ("\t<div><p>a</p></div>\n", "\t<div>\n\t  <p>a</p>\n\t</div>\n"),
    # A wrapped start tag after text, a block expression, a Python value and
    # a nested template on such a line.
    ('<div>\n\tText\n\t<p>Read <a href="x"\n\t   title="y">docs</a></p>\n</div>\n',
     '<div>\n\tText\n\t<p>Read <a\n\t  href="x"\n\t  title="y"\n\t>docs</a></p>\n</div>\n'),
    ("<div>\n\tText\n\t<p>{{ f(a,\n b) }}</p>\n</div>\n", "<div>\n\tText\n\t<p>{{\n\t  f(a, b)\n\t}}</p>\n</div>\n"),
    ('<div>\n\tText\n\t<i z-x="f(' + "a" * 45 + ", " + "b" * 45 + ')"></i>\n</div>\n',
     '<div>\n\tText\n\t<i\n\t  z-x="f(\n\t    ' + "a" * 45 + ",\n\t    " + "b" * 45 + ',\n\t  )"\n\t></i>\n</div>\n'),
    ('<div>\n\tText\n\t<i z-t="<>\n<ul><li>a</li></ul>\n</>"></i>\n</div>\n',
     '<div>\n\tText\n\t<i\n\t  z-t="<>\n\t    <ul>\n\t      <li>a</li>\n\t    </ul>\n\t  </>"\n\t></i>\n</div>\n'),
    # Under "fmt: off" and "fmt: skip", as written.
    ("<div>\n\tText\n\t{# fmt: off #}\n\t<ul><li>a</li></ul>\n\t{# fmt: on #}\n</div>\n", None),
    ("<div>\n\tText\n\t{# fmt: skip #}\n\t<ul><li>a</li></ul>\n\t<ul><li>b</li></ul>\n</div>\n",
     "<div>\n\tText\n\t{# fmt: skip #}\n\t<ul><li>a</li></ul>\n\t<ul>\n\t  <li>b</li>\n\t</ul>\n</div>\n"),
])
def test_indentation_under_lines_indented_by_tabs(source, expected):
    formats_to(source, expected)
    # Read at any tab width, no start tag leaves its end tag's column and no
    # element moves right of its body's lines.
    out = tf.format_template(source)
    assert not any(split_pairs(source, out, tab) for tab in TABS)
    assert all(b <= a for a, b in zip(left_of_element(source, TABS), left_of_element(out, TABS), strict=True))
