"""html_transform: mark_html (one forward scan) and transform_html (reader and writer)."""

import pytest

from zelto_core import _native

ht = _native.html_transform
mark_html = ht.mark_html
transform_html = ht.transform_html


def test_registration():
    assert ht.__all__ == ["transform_html", "mark_html"]
    for fn in (mark_html, transform_html):
        assert fn.__module__ == "html_transform" and fn.__self__ is ht
    assert mark_html.__text_signature__ == "(html, root_attributes, placeholder_attr)"
    assert transform_html.__text_signature__ == (
        "(html, root_attributes, all_attributes, *, check_end_names=False, "
        "track_added_attributes_for_tags_with_this_attribute=None)"
    )
    assert mark_html.__doc__.startswith(
        "Splice attributes onto root-level tags and split the HTML around child\n"
        "placeholder elements, in a single scan."
    )
    assert transform_html.__doc__.startswith("Transform given HTML string.")


def test_docstring_examples_hold():
    import doctest

    for fn in (mark_html, transform_html):
        test = doctest.DocTestParser().get_doctest(fn.__doc__, {fn.__name__: fn}, fn.__name__, None, 0)
        runner = doctest.DocTestRunner()
        runner.run(test)
        assert runner.summarize(verbose=False) == (0, 1)


# ---------------------------------------------------------------- mark_html

X = ' data-x=""'

# (html, segments, placeholders) with root attribute data-x and placeholder attribute data-c.
MARK_CASES = [
    # only depth-0 start tags get the splice text
    ("<div><p>hello</p></div>", [f"<div{X}><p>hello</p></div>"], []),
    ("<a>1</a> text <b>2</b>", [f"<a{X}>1</a> text <b{X}>2</b>"], []),
    # self-closing and void elements keep the depth
    ('<img src="a.png"><p/><span>x</span>', [f'<img src="a.png"{X}><p{X}/><span{X}>x</span>'], []),
    # the splice goes right after the last attribute
    ('<div class="a" >x</div>', [f'<div class="a"{X} >x</div>'], []),
    ("<br class=a />", [f"<br class=a{X} />"], []),
    ("<br/ class='a b'>", [f"<br/ class='a b'{X}>"], []),
    ("<a href=/x/>", [f"<a href=/x/{X}>"], []),
    # tags are read as HTML reads them: "/" ends no unquoted value, a quote inside
    # one opens nothing, "</" before a non-letter is no end tag, and an end tag's
    # quoted attribute value may hold ">"
    ("<a href=/docs/>Docs</a><i></i>", [f"<a href=/docs/{X}>Docs</a><i{X}></i>"], []),
    ("<p title=it's>a</p><p>b's</p>", [f"<p title=it's{X}>a</p><p{X}>b's</p>"], []),
    ("</ x><i></i>", [f"</ x><i{X}></i>"], []),
    ("</><i></i>", [f"</><i{X}></i>"], []),
    ("</é><i></i>", [f"</é><i{X}></i>"], []),
    # an end tag's name ends at "/" as a start tag's does: </br/> closes a void br
    ("<br></br/><i></i>", [f"<br{X}></br/><i{X}></i>"], []),
    ("<b></b title=\"><p>\"><i></i>", [f"<b{X}></b title=\"><p>\"><i{X}></i>"], []),
    ("<a =\"x>y\"><i></i>", [f"<a =\"x{X}>y\"><i></i>"], []),
    # an empty value before the splice text is written as "", or the text would be read as the value
    ("<div class= >x</div>", [f'<div class= ""{X}>x</div>'], []),
    ("<div class=>x</div>", [f'<div class=""{X}>x</div>'], []),
    # placeholders
    (
        '<div><template data-c="c2"></template></div>',
        [f"<div{X}>", "</div>"],
        [("c2", '<template data-c="c2"></template>', [])],
    ),
    (
        '<template data-c="c2"> \n</template >',
        ["", ""],
        [("c2", f'<template data-c="c2"{X}> \n</template >', ["data-x"])],
    ),
    (
        "<div><TEMPLATE DATA-C></Template></div><template data-c='a' data-c=b></template>",
        [f"<div{X}>", "</div>", ""],
        [("", "<TEMPLATE DATA-C></Template>", []), ("b", f"<template data-c='a' data-c=b{X}></template>", ["data-x"])],
    ),
    # not placeholders: a body, self-closing, no attribute
    ('<template data-c="c2">x</template><i>y</i>', [f'<template data-c="c2"{X}>x</template><i{X}>y</i>'], []),
    ('<template data-c="c2"/><i>y</i>', [f'<template data-c="c2"{X}/><i{X}>y</i>'], []),
    ("<template></template><i></i>", [f"<template{X}></template><i{X}></i>"], []),
    # a stray end tag makes the depth negative
    ("</p><a><b>x</b>", [f"</p><a><b{X}>x</b>"], []),
    ("<div><br></br></div><i></i>", [f"<div{X}><br></br></div><i{X}></i>"], []),
    ("<BR><Img src=x></IMG><i></i>", [f"<BR{X}><Img src=x{X}></IMG><i{X}></i>"], []),
    # raw-text bodies are not looked at
    (
        "<script>if (a<b && c>d) { x() }</script><p>y</p>",
        [f"<script{X}>if (a<b && c>d) {{ x() }}</script><p{X}>y</p>"],
        [],
    ),
    ("<SCRIPT>a</b><i>c</i></script ><i>d</i>", [f"<SCRIPT{X}>a</b><i>c</i></script ><i{X}>d</i>"], []),
    ("<textarea><template data-c=q></template>", [f"<textarea{X}><template data-c=q></template>"], []),
    # comments, CDATA, declarations, processing instructions and stray "<" are text
    ("<!-- <p> --><![CDATA[<p>]]><!DOCTYPE html><?x?><p>", [f"<!-- <p> --><![CDATA[<p>]]><!DOCTYPE html><?x?><p{X}>"], []),
    ("<!-- <p>", ["<!-- <p>"], []),
    ("<!--><p>-->", ["<!--><p>-->"], []),
    ("a < b <3 <", ["a < b <3 <"], []),
    ("just text &amp; more", ["just text &amp; more"], []),
    ("", [""], []),
    # unterminated start tags
    ('<div class="a"', [f'<div class="a"{X}'], []),
    ("<div", [f"<div{X}"], []),
    ('<p title="x', [f'<p title="x{X}'], []),
]


@pytest.mark.parametrize("html, segments, placeholders", MARK_CASES)
def test_mark_html(html, segments, placeholders):
    assert mark_html(html, ["data-x"], "data-c") == (segments, placeholders)


def test_mark_html_attribute_lists():
    assert mark_html("<p>", ("a", "b"), "id") == (['<p a="" b="">'], [])
    assert mark_html("<p><template id=1></template>", [], "id") == (["<p>", ""], [("1", "<template id=1></template>", [])])
    # added_attributes is a fresh list each time
    (_, ph) = mark_html("<template id=1></template><template id=2></template>", ["a"], "id")
    assert ph[0][2] == ph[1][2] == ["a"] and ph[0][2] is not ph[1][2]


def test_mark_html_keeps_non_ascii_and_surrogates():
    assert mark_html("é<p>ü\udc80</p>", ["x"], "id") == (['é<p x="">ü\udc80</p>'], [])
    assert mark_html('é<template id="ü">  </template>東<b>ß</b>', ["ä"], "id") == (
        ["é", '東<b ä="">ß</b>'],
        [("ü", '<template id="ü" ä="">  </template>', ["ä"])],
    )


def test_mark_html_output_is_input_plus_splices():
    # Random mixes of markup and multi-byte text: joining the pieces and removing
    # the splice text gives the input back, and the root attribute list only adds.
    import random

    rng = random.Random(7)
    tokens = ["<div>", "</div>", "<p class='é'>", "<br>", "<template id=c>", "</template>", " ", "東京", "ü",
              "\U0001f600", "<script>", "</script>", "<!--", "-->", "<i/>", "<", "x"]
    for _ in range(300):
        html = "".join(rng.choice(tokens) for _ in range(rng.randrange(0, 40)))
        plain = mark_html(html, [], "id")
        segments, placeholders = mark_html(html, ["q"], "id")
        assert len(segments) == len(placeholders) + 1 == len(plain[0])
        joined = segments[0] + "".join(p[1] + s for p, s in zip(placeholders, segments[1:]))
        assert joined.replace(' q=""', "") == html
        assert plain[0][0] + "".join(p[1] + s for p, s in zip(plain[1], plain[0][1:])) == html


@pytest.mark.parametrize(
    "args, message",
    [
        ((1, [], "x"), "argument 'html': 'int' object cannot be cast as 'str'"),
        (("x", "ab", "x"), "argument 'root_attributes': Can't extract `str` to `Vec`"),
        (("x", [1], "x"), "argument 'root_attributes': 'int' object cannot be cast as 'str'"),
        (("x", None, "x"), "argument 'root_attributes': 'NoneType' object cannot be cast as 'Sequence'"),
        (("x", {"a": 1}, "x"), "argument 'root_attributes': 'dict' object cannot be cast as 'Sequence'"),
        (("x", [], None), "argument 'placeholder_attr': 'NoneType' object cannot be cast as 'str'"),
        (("x", []), "mark_html() missing 1 required positional argument: 'placeholder_attr'"),
    ],
)
def test_mark_html_argument_errors(args, message):
    with pytest.raises(TypeError) as info:
        mark_html(*args)
    assert type(info.value) is TypeError and str(info.value) == message


# ---------------------------------------------------------------- transform_html

# (html, output) with root attribute r and all-attribute v.
TRANSFORM_CASES = [
    ("<a><i>x</i></a><b></b>", '<a r="" v=""><i v="">x</i></a><b r="" v=""></b>'),
    # void elements become empty-element tags and lose their end tags
    ("<div><br></br></div>", '<div r="" v=""><br v=""/></div>'),
    ("<br><i></i>", '<br r="" v=""/><i r="" v=""></i>'),
    ("<p/><i></i>", '<p r="" v=""/><i r="" v=""></i>'),
    ("<BR><Img src=x></IMG><i></i>", '<BR r="" v=""/><Img src=x r="" v=""/><i r="" v=""></i>'),
    ("<img src=x />", '<img src=x  r="" v=""/>'),
    # added attributes come after everything the tag holds, white space included
    ('<div class="a" >x</div >', '<div class="a"  r="" v="">x</div>'),
    ('<a title="x>y" id=\'q"\'></a>', '<a title="x>y" id=\'q"\' r="" v=""></a>'),
    # written forms
    ("<!doctype html>", "<!DOCTYPE html>"),
    ("<!DOCTYPE \n html>", "<!DOCTYPE html>"),
    ('<?xml version="1.0"?><!-- x -- y --><![CDATA[<a>]]>', '<?xml version="1.0"?><!-- x -- y --><![CDATA[<a>]]>'),
    ("a &amp; b & c &#60; d", "a &amp; b & c &#60; d"),
    (" \n text \t", " \n text \t"),
    ("1 < 2 <3", "1 < 2 <3"),
    ("\ufeff<a></a>", '<a r="" v=""></a>'),
    # elements left open are not an error
    ("<div><p>", '<div r="" v=""><p v="">'),
    ("", ""),
    # raw-text bodies are text up to their own end tag, in any case
    ("<script>if (a<b && c>d) x()</script>", '<script r="" v="">if (a<b && c>d) x()</script>'),
    ("<style>a>b{}</style><p>", '<style r="" v="">a>b{}</style><p r="" v="">'),
    ("<textarea><b>x</b></textarea>", '<textarea r="" v=""><b>x</b></textarea>'),
    ("<title>a<b</TITLE >", '<title r="" v="">a<b</TITLE>'),
    ("<script>x</scripts></script>", '<script r="" v="">x</scripts></script>'),
    ("<script>no end", '<script r="" v="">no end'),
    ("<script/><i></i>", '<script r="" v=""/><i r="" v=""></i>'),
    # tags are read as HTML reads them
    ("<a href=/docs/>Docs</a>", '<a href=/docs/ r="" v="">Docs</a>'),
    ("<img src=/x/>", '<img src=/x/ r="" v=""/>'),
    ("<p title=it's>a</p><p>b's</p>", '<p title=it\'s r="" v="">a</p><p r="" v="">b\'s</p>'),
    ("</ x><i></i>", '</ x><i r="" v=""></i>'),
    ("</><i></i>", '</><i r="" v=""></i>'),
    ("</é><i></i>a</", '</é><i r="" v=""></i>a</'),
    ("<br/ ><i></i>", '<br/  r="" v=""/><i r="" v=""></i>'),
    ('<b></b title="><p>"><i></i>', '<b r="" v=""></b title="><p>"><i r="" v=""></i>'),
    # an empty value before the added attributes is written as "", or they would be read as the value
    ("<div class= >x</div>", '<div class= "" r="" v="">x</div>'),
]


@pytest.mark.parametrize("html, expected", TRANSFORM_CASES)
def test_transform_html(html, expected):
    assert transform_html(html, ["r"], ["v"]) == (expected, {})


@pytest.mark.parametrize(
    "html, root, expected",
    [
        ("<a>é</a>", ["東"], '<a 東="">é</a>'),
        ("<a>x</a>", ["\U0001f600"], '<a \U0001f600="">x</a>'),
        ("<a>東</a><br>", ["é"], '<a é="">東</a><br é=""/>'),
        ("<a>\U0001f600</a>", ["q"], '<a q="">\U0001f600</a>'),
        ("\ufeff<a>x</a>", ["q"], '<a q="">x</a>'),
        ("\ufeff<a>é</a>", ["q"], '<a q="">é</a>'),
        ("<!doctype html><br><p>é</p ></br>", [], "<!DOCTYPE html><br/><p>é</p>"),
    ],
)
def test_transform_html_mixed_widths(html, root, expected):
    # the result must equal (and so be as narrow as) the plain str of the same text
    assert transform_html(html, root, []) == (expected, {})


@pytest.mark.parametrize(
    "html, expected",
    [
        # a void element written with "/>" and nothing added: the "/" must not join an unquoted value
        ("<p><img src=/x/><br class=a><hr id=></p>", '<p r=""><img src=/x/ /><br class=a /><hr id=""/></p>'),
        ("<p><img src=x ><br class=a/ ><br id='a'></p>", '<p r=""><img src=x /><br class=a/ /><br id=\'a\'/></p>'),
    ],
)
def test_transform_html_void_elements_keep_unquoted_values(html, expected):
    assert transform_html(html, ["r"], []) == (expected, {})


def test_transform_html_str_paths_agree():
    # A leading byte-order mark sends the call through the byte path; without it
    # the output is copied piece by piece from the input str. Both must agree,
    # on random mixes of markup and text of every width.
    import random

    rng = random.Random(11)
    tokens = ["<div>", "</div>", "<p class='é'>", "</p >", "<br>", "</br>", "<img/>", " ", "東京", "ü", "\U0001f600",
              "<script>", "</script>", "<!-- é -->", "<!doctype  x>", "&amp;", "<", "x", "<a id='東'>", "</a>"]
    for _ in range(300):
        html = "".join(rng.choice(tokens) for _ in range(rng.randrange(0, 40)))
        root = rng.choice([[], ["r"], ["é"], ["東"]])
        outcomes = []
        for text in (html, "\ufeff" + html):
            try:
                outcomes.append(transform_html(text, root, ["v"], track_added_attributes_for_tags_with_this_attribute="id"))
            except ValueError as e:
                outcomes.append(str(e).split(" at byte")[0])
        assert outcomes[0] == outcomes[1], html


@pytest.mark.parametrize(
    "args, kwargs",
    [
        (("é<a>\udc80</a>", [], []), {}),
        (("<a>", ["\ud800"], []), {}),
        (("<a>", [], ["v"]), {"track_added_attributes_for_tags_with_this_attribute": "\udfff"}),
    ],
)
def test_transform_html_refuses_lone_surrogates(args, kwargs):
    # a str without a UTF-8 form fails in argument conversion, unchanged
    with pytest.raises(UnicodeEncodeError):
        transform_html(*args, **kwargs)


def test_transform_html_docstring_example():
    assert transform_html(
        '<div data-id="123"><p>Hi</p></div>',
        ["data-root-id"],
        ["data-v-123"],
        track_added_attributes_for_tags_with_this_attribute="data-id",
    ) == (
        '<div data-id="123" data-root-id="" data-v-123=""><p data-v-123="">Hi</p></div>',
        {"123": ["data-root-id", "data-v-123"]},
    )


# (html, tracked name, captured) with root attribute r and all-attribute v.
TRACK_CASES = [
    ('<a id="1"></a><b><i id="1"></i></b>', "id", {"1": ["v"]}),
    ("<a><b></b></a>", "v", {"": ["v"]}),
    ("<a></a>", "r", {"": ["r", "v"]}),
    ('<a v="x"></a>', "v", {"x": ["r", "v"]}),
    ('<a ID="1"></a>', "id", {}),
    ('<a id="&amp;x"></a>', "id", {"&amp;x": ["r", "v"]}),
    ("<a disabled x=1 id='q'></a>", "id", {"q": ["r", "v"]}),
    ('<img id="i"><p><img id="j"/></p>', "id", {"i": ["r", "v"], "j": ["v"]}),
    ("<a id=1></a>", "id", {}),
    # a value left empty before the added attributes is written as "", and read so
    ("<a x=></a>", "r", {"": ["r", "v"]}),
    ("<a x= ></a>", "x", {"": ["r", "v"]}),
    ("<a x=><b x=></b></a>", "v", {"": ["v"]}),
    ('<a id="1"></a>', None, {}),
]


@pytest.mark.parametrize("html, tracked, captured", TRACK_CASES)
def test_transform_html_tracking(html, tracked, captured):
    _, got = transform_html(html, ["r"], ["v"], track_added_attributes_for_tags_with_this_attribute=tracked)
    assert got == captured


@pytest.mark.parametrize(
    "html, root, tracked, captured",
    [
        # added names are read as the tag's text reads, by the same rules
        ("<a></a>", ["r s"], "s", {"": ["r s"]}),
        ("<a></a>", ["r s"], "r s", {}),
        ("<a id=></a>", ['"x'], "id", {"": ['"x']}),
        ("<a b></a>", ['="q"'], "b", {"q": ['="q"']}),
        ("<a b></a>", ["c"], "b", {}),
    ],
)
def test_transform_html_tracking_reads_added_text(html, root, tracked, captured):
    _, got = transform_html(html, root, [], track_added_attributes_for_tags_with_this_attribute=tracked)
    assert got == captured


def test_str_subclasses_come_back_as_str():
    class S(str):
        pass

    (segments, [(pid, element, added)]) = mark_html(S("<template c></template>"), [S("x")], S("c"))
    _, captured = transform_html(S('<a id="1">'), [S("x")], [S("v")], track_added_attributes_for_tags_with_this_attribute=S("id"))
    for text in [*segments, pid, element, *added, *captured, *captured["1"]]:
        assert type(text) is str
    assert added == ["x"] and captured == {"1": ["x", "v"]}


def test_transform_html_captured_lists_are_fresh():
    _, got = transform_html('<a id="1"></a><a id="2"></a>', ["r"], ["v"], track_added_attributes_for_tags_with_this_attribute="id")
    assert got["1"] == got["2"] and got["1"] is not got["2"]


def test_transform_html_end_names():
    for html, loose in [
        ("<p></div>", '<p r="" v=""></div>'),
        ("<div><br></div>", '<div r="" v=""><br v=""/></div>'),
        ("<DIV></div>", '<DIV r="" v=""></div>'),
        ("<title>x</TITLE>", '<title r="" v="">x</TITLE>'),
    ]:
        assert transform_html(html, ["r"], ["v"], check_end_names=False) == (loose, {})
        assert transform_html(html, ["r"], ["v"], check_end_names=None) == (loose, {})
        with pytest.raises(ValueError, match="^ill-formed document: "):
            transform_html(html, ["r"], ["v"], check_end_names=True)
    assert transform_html("<a><b></b></a>", [], [], check_end_names=True) == ("<a><b></b></a>", {})


# Markup the reader cannot read: ValueError with the reader's prefix, whatever check_end_names is.
ERROR_CASES = [
    ("</div>", "ill-formed document: "),
    ("<a></a></a>", "ill-formed document: "),
    ("<br></br></br>", "ill-formed document: "),
    ("<!DOCTYPE>", "ill-formed document: "),
    ("<!doctype  >", "ill-formed document: "),
    ('<div class="a', "syntax error: "),
    ("<div", "syntax error: "),
    ("<a></a", "syntax error: "),
    ("<!-- x", "syntax error: "),
    ("<!-->", "syntax error: "),
    ("<![CDATA[x]>", "syntax error: "),
    ("<?pi", "syntax error: "),
    ("<!DOCTYPE html", "syntax error: "),
    ("<!foo>", "syntax error: "),
    ("<!-x->", "syntax error: "),
    ("<script>x</script", "syntax error: "),
]


@pytest.mark.parametrize("html, prefix", ERROR_CASES)
@pytest.mark.parametrize("check", [False, True])
def test_transform_html_errors(html, prefix, check):
    with pytest.raises(ValueError) as info:
        transform_html(html, ["r"], ["v"], check_end_names=check)
    assert type(info.value) is ValueError and str(info.value).startswith(prefix)


def test_transform_html_error_message_names_the_tags():
    with pytest.raises(ValueError, match=r"^ill-formed document: expected '</p>', but '</div>' was found at byte 7$"):
        transform_html("<a><p>x</div>", [], [], check_end_names=True)
    with pytest.raises(ValueError, match=r"^syntax error: unclosed comment at byte 2$"):
        transform_html("ab<!-- x", [], [])


@pytest.mark.parametrize(
    "args, kwargs, message",
    [
        ((1, [], []), {}, "argument 'html': 'int' object cannot be cast as 'str'"),
        (("x", "r", []), {}, "argument 'root_attributes': Can't extract `str` to `Vec`"),
        (("x", [], ["a", 2]), {}, "argument 'all_attributes': 'int' object cannot be cast as 'str'"),
        (("x", [], iter([])), {}, "argument 'all_attributes': 'list_iterator' object cannot be cast as 'Sequence'"),
        (("x", [], [], True), {}, "transform_html() takes 3 positional arguments but 4 were given"),
        (("x", [], []), {"check_end_names": 1}, "argument 'check_end_names': 'int' object cannot be cast as 'bool'"),
        (("x", [], []), {"track_added_attributes_for_tags_with_this_attribute": 5}, "argument 'track_added_attributes_for_tags_with_this_attribute': 'int' object cannot be cast as 'str'"),
        (("x", []), {}, "transform_html() missing 1 required positional argument: 'all_attributes'"),
        (("x", [], []), {"bogus": 1}, "transform_html() got an unexpected keyword argument 'bogus'"),
    ],
)
def test_transform_html_argument_errors(args, kwargs, message):
    with pytest.raises(TypeError) as info:
        transform_html(*args, **kwargs)
    assert type(info.value) is TypeError and str(info.value) == message
