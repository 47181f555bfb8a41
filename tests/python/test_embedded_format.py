"""Embedded script and style bodies: the plan that prepare_embedded_format
returns, the replies that finish_embedded_format accepts or refuses, and the
Python face of both functions and of _EmbeddedFormatPlan."""

import re

import pytest

from zelto_core import _native

tf = _native.template_formatter

TWO = "<script>\n  a();\n</script>\n<style>\n  p {}\n</style>\n"


def prepare(source=TWO):
    return tf.prepare_embedded_format(source)


def unchanged(plan, region):
    return ("unchanged", plan.id, region, None, None, None)


def formatted(plan, region, text, provider=None):
    return ("formatted", plan.id, region, text, provider, None)


def refusal(plan, results):
    with pytest.raises(tf.TemplateFormatError) as info:
        tf.finish_embedded_format(plan, results)
    e = info.value
    assert e.code == "zelto.format.provider-invalid" and e.diagnostic is None and str(e) == e.message
    return e.message, e.range


def test_plan_class():
    cls = tf._EmbeddedFormatPlan
    assert cls.__doc__ == "Opaque source-bound handle used to finish an embedded-formatting pass."
    assert cls.__module__ == "builtins" and cls.__bases__ == (object,)
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    assert [n for n in ("id", "formatted_source", "requests", "notices") if n in cls.__dict__] == [
        "id", "formatted_source", "requests", "notices"]
    plan = prepare()
    for name in ("id", "formatted_source", "requests", "notices"):
        with pytest.raises(AttributeError):
            setattr(plan, name, None)
    assert plan != prepare() and plan == plan  # identity comparison only
    first, second = plan.requests, plan.requests
    assert first == second and first is not second
    first.clear()
    assert len(plan.requests) == 2


def test_registration_order_and_docstrings():
    names = tf.__all__
    order = ["prepare_embedded_format", "finish_embedded_format", "_EmbeddedFormatPlan", "TemplateFormatError"]
    assert [n for n in names if n in order] == order
    assert tf.prepare_embedded_format.__text_signature__ == "(source)"
    assert tf.finish_embedded_format.__text_signature__ == "(plan, results)"
    assert tf.prepare_embedded_format.__doc__.endswith("discover safe embedded provider regions.")
    assert tf.finish_embedded_format.__doc__.endswith("atomically compose the prepared plan.")


def test_plan_contents():
    plan = prepare()
    assert re.fullmatch(r"sha256:[0-9a-f]{64}", plan.id)
    assert plan.formatted_source == TWO and plan.notices == []
    js, css = plan.requests
    assert js == ("script-body-0", "javascript", "script-body", "\n  a();\n", "a();", js[5], 2, "\n")
    assert css[:5] == ("style-body-1", "css", "style-body", "\n  p {}\n", "p {}")
    for request in plan.requests:
        start, end = request[5]
        assert plan.formatted_source.encode()[start:end].decode() == request[3]
    assert prepare(TWO).id == plan.id
    assert prepare(TWO.replace("a()", "b()")).id != plan.id


def test_plan_newline_and_indentation():
    crlf = prepare("<div>\r\n  <script>\r\n    a();\r\n  </script>\r\n</div>\r\n")
    [request] = crlf.requests
    assert request[7] == "\r\n" and request[6] == 4
    [one_line] = prepare("<script>a();</script>").requests
    assert one_line[7] == "\n"
    # A script after text on its line is indented from that line, not from its column.
    [mid_line] = prepare("<div>\n  <p>x <script>\n    a();\n  </script></p>\n</div>\n").requests
    assert mid_line[6] == 4
    # Under a line indented by a tab, the reply's lines start with that tab.
    plan = prepare("<div>\n\tText\n\t<script>\n\t\ta();\n\t</script>\n</div>\n")
    [tabbed] = plan.requests
    assert tabbed[6] == 3
    assert tf.finish_embedded_format(plan, [formatted(plan, tabbed[0], "a();\nb();\n")])[0] == (
        "<div>\n\tText\n\t<script>\n\t  a();\n\t  b();\n\t</script>\n</div>\n")


NOTICE_CASES = [
    ("<script>\n  a({{ x }});\n</script>\n",
     ("zelto.format.embedded-interpolation-unsupported",
      "embedded body contains Zelto interpolation or comment syntax without a context-safe placeholder adapter",
      "script-body-0", "javascript")),
    ('<script type="text/x-tmpl">\n  {{ x }}\n</script>\n',
     ("zelto.format.embedded-language-unsupported", "embedded body has an alternate or dynamic language",
      "script-body-0", None)),
    ("<script>\n  a = `x\n  y`;\n</script>\n",
     ("zelto.format.embedded-language-unsupported",
      "embedded body contains a multiline whitespace-sensitive token that cannot be reindented safely",
      "script-body-0", "javascript")),
    ('<p>x</p>\n<style>\n  @CHARSET "utf-8";\n</style>\n',
     ("zelto.format.embedded-language-unsupported",
      "embedded body starts with a position-sensitive language sentinel that cannot be reframed safely",
      "style-body-0", "css")),
    ("{# fmt: off #}\n<style>\n</style>\n{# fmt: on #}\n",
     ("zelto.format.embedded-suppressed", "embedded body is protected by a formatter directive", "style-body-0",
      "css")),
]


@pytest.mark.parametrize("source,notice", NOTICE_CASES)
def test_plan_notices(source, notice):
    plan = prepare(source)
    assert plan.requests == [] and plan.notices == [notice]


def test_python_as_deep_as_the_parser_reads_it():
    # Both phases lay the template out as format_template does, Python nested
    # as deep as the parser takes it included (a loop's clauses one bracket
    # less: the page evaluates them inside a list comprehension).
    deep = "(" * 199 + "x" + ")" * 199
    page = '<li z-for="v in %s">{{ a, %s }}</li>\n<script>\n  a();\n</script>\n' % (deep[1:-1], deep)
    plan = prepare(page)
    assert plan.formatted_source == tf.format_template(page)
    composed = tf.finish_embedded_format(plan, [formatted(plan, "script-body-0", "b();")])[0]
    assert composed == plan.formatted_source.replace("a();", "b();")


def test_blank_body_uses_its_number():
    plan = prepare("<script>\n</script>\n<script>\n  a();\n</script>\n")
    assert [r[0] for r in plan.requests] == ["script-body-1"] and plan.notices == []


def test_prepare_arguments():
    with pytest.raises(TypeError, match="source"):
        tf.prepare_embedded_format(b"<p></p>")
    with pytest.raises(TypeError):
        tf.prepare_embedded_format()
    assert tf.prepare_embedded_format(source=TWO).formatted_source == TWO


def test_finish_arguments():
    plan = prepare()
    with pytest.raises(TypeError, match="argument 'plan'"):
        tf.finish_embedded_format(object(), [])
    with pytest.raises(TypeError, match="argument 'results'"):
        tf.finish_embedded_format(plan, "ab")
    bad_results = [[("unchanged",) * 5], [["unchanged", plan.id, "script-body-0", None, None, None]],
                   [("unchanged", plan.id, "script-body-0", None, None, 1)], [(1, plan.id, "x", None, None, None)], 5]
    for results in bad_results:
        with pytest.raises(TypeError, match="argument 'results'"):
            tf.finish_embedded_format(plan, results)
    assert tf.finish_embedded_format(results=[unchanged(plan, "script-body-0"), unchanged(plan, "style-body-1")],
                                     plan=plan)[0] == TWO


def test_finish_refusals():
    plan = prepare()
    js, css = plan.requests
    ok = [unchanged(plan, "script-body-0"), unchanged(plan, "style-body-1")]
    assert refusal(plan, [("done", plan.id, "x", None, None, None)]) == ('unknown embedded result status "done"', None)
    assert refusal(plan, ok[:1]) == ("embedded result count 1 does not match request count 2", None)
    assert refusal(plan, [ok[0], ("unchanged", "sha256:x", "nowhere", None, None, None)]) == (
        "embedded result belongs to a different plan", None)
    assert refusal(plan, [ok[0], ok[0]]) == ('duplicate embedded result for "script-body-0"', None)
    assert refusal(plan, [("error", plan.id, "script-body-0", None, None, "boom"), ok[1]]) == (
        'provider failed for "script-body-0": boom', js[5])
    assert refusal(plan, [ok[0], formatted(plan, "style-body-1", "</STYLE>")]) == (
        'provider output for "style-body-1" contains forbidden delimiter </style', css[5])
    assert refusal(plan, [formatted(plan, "script-body-0", "a = `x\ny`"), ok[1]]) == (
        'provider output for "script-body-0" contains language bytes that cannot be reframed safely', js[5])
    assert refusal(plan, [("unchanged", plan.id, "script-body-0", "", None, None), ok[1]]) == (
        "an unchanged embedded result cannot carry output fields", None)


def test_finish_composes():
    plan = prepare(TWO + "<script>\n  c();\n</script>\n")
    source, notices, providers = tf.finish_embedded_format(plan, [
        formatted(plan, "script-body-2", "x();", "b"),
        ("unavailable", plan.id, "style-body-1", None, None, "no css formatter"),
        formatted(plan, "script-body-0", "    a();\n    b();\n", "a"),
    ])
    assert source == "<script>\n  a();\n  b();\n</script>\n<style>\n  p {}\n</style>\n<script>\n  x();\n</script>\n"
    assert notices == [("zelto.format.provider-unavailable", "no css formatter", "style-body-1", "css")]
    assert providers == ["a", "b"]
    assert tf.finish_embedded_format(prepare("<p>x</p>\n"), []) == ("<p>x</p>\n", [], [])


# A script reply that opens an HTML script-data escape ("<!--" and a later
# "<script") makes an HTML parser read the page's own "</script>" as script
# text, so everything after it would vanish into the script.
ESCAPING_REPLIES = [
    "<!--<script>",
    "<!-- <script>",
    "<!--<SCRIPT>",
    "<!--<script >",
    'a = "<!--<script>";',
    "// <!--<script>",
    "/* <!-- */ x(); /* <Script> */",
    'a("<!--");\nb("<script");',
    "a = '<!--'; b = '<script>';",
    "<!--\n<sCrIpT\t>",
]
KEPT_REPLIES = ['a = "<script>";', 'a = "<!--";', 'a = "<script>"; b = "<!--";', "a = '<!-- -->';", "a();"]
PAGE = "<script>\n  a();\n</script>\n<p>x</p>\n"


def elements(source):
    import html5lib

    tree = html5lib.parse(source, namespaceHTMLElements=False)
    return [e.tag for e in tree.iter() if isinstance(e.tag, str)]


@pytest.mark.parametrize("reply", ESCAPING_REPLIES)
def test_script_reply_opening_an_escape_is_refused(reply):
    plan = prepare(PAGE)
    [request] = plan.requests
    assert refusal(plan, [formatted(plan, "script-body-0", reply)]) == (
        'provider output for "script-body-0" contains forbidden delimiter <script', request[5])
    # Style replies are not read as script data.
    style = prepare("<style>\n  p {}\n</style>\n<p>x</p>\n")
    assert tf.finish_embedded_format(style, [formatted(style, "style-body-0", reply.replace("\n", " "))])


@pytest.mark.parametrize("reply", KEPT_REPLIES)
def test_accepted_script_replies_keep_the_page(reply):
    plan = prepare(PAGE)
    composed = tf.finish_embedded_format(plan, [formatted(plan, "script-body-0", reply)])[0]
    assert elements(composed) == elements(PAGE) == ["html", "head", "script", "body", "p"]


def test_escape_already_in_the_body_may_stay():
    page = '<script>\n  a = "<!--<script>";\n</script>\n'
    plan = prepare(page)
    assert plan.requests
    assert tf.finish_embedded_format(plan, [formatted(plan, "script-body-0", 'a = "<!--<script>";')])[0] == page
