"""safe_eval: the sandboxed form of Python expressions, its refusals and parse
errors, the function's Python face, and an escape corpus in which every
attempt is either rewritten through the sandbox functions or refused."""

import ast
import builtins
import doctest
import random
import re
import sys
import warnings

import pytest

from python_expr_corpus import corpus
from zelto_core import _native

safe_eval = _native.safe_eval.safe_eval

# The corpus calls literals (`1()`, `[a]()`), of which the host's compiler warns, as it should.
pytestmark = pytest.mark.filterwarnings(
    r"ignore:'\w+' object is not callable; perhaps you missed a comma\?:SyntaxWarning")

SANDBOX_FUNCTIONS = {
    "variable", "call", "attribute", "subscript", "assign", "slice", "format", "template", "interpolation",
}


def v(start, end, name):
    return f"variable(context, source, ({start}, {end}), '{name}')"


REWRITES = [
    # names, lambdas and their defaults
    ("my_var + 1", f"{v(0, 6, 'my_var')} + 1"),
    ("lambda x: x + my_var", f"lambda x: x + {v(14, 20, 'my_var')}"),
    ("lambda a=b: a", f"lambda a={v(9, 10, 'b')}: a"),
    ("lambda: 1", "lambda: 1"),
    (
        "lambda x, /, y=z, *a, k=w, **kw: (x, y, a, k, kw, q)",
        f"lambda x, /, y={v(15, 16, 'z')}, *a, k={v(24, 25, 'w')}, **kw: (x, y, a, k, kw, {v(50, 51, 'q')})",
    ),
    # calls, attributes, subscriptions, slices, assignment expressions
    ("foo(1, a=2)", f"call(context, source, (0, 11), {v(0, 3, 'foo')}, 1, a=2)"),
    ("f(*a, **b)", f"call(context, source, (0, 10), {v(0, 1, 'f')}, *{v(3, 4, 'a')}, **{v(8, 9, 'b')})"),
    ("obj.attr", f"attribute(context, source, (0, 8), {v(0, 3, 'obj')}, 'attr')"),
    ("x[::]", f"subscript(context, source, (0, 5), {v(0, 1, 'x')}, slice(context, source, (2, 4), None, None, None))"),
    (
        "obj[1:10:2]",
        f"subscript(context, source, (0, 11), {v(0, 3, 'obj')}, slice(context, source, (4, 10), 1, 10, 2))",
    ),
    (
        "x[a, 1:2]",
        f"subscript(context, source, (0, 9), {v(0, 1, 'x')}, ({v(2, 3, 'a')}, slice(context, source, (5, 8), 1, 2, None)))",
    ),
    # a starred index is a one-element tuple, not spread into the call's arguments
    ("x[*a]", f"subscript(context, source, (0, 5), {v(0, 1, 'x')}, (*{v(3, 4, 'a')},))"),
    ("x := 5", "assign(context, source, (0, 6), 'x', 5)"),
    # a name that generated code uses may be assigned: `assign` binds no name of the code
    ("(context := 1) and context", f"assign(context, source, (1, 13), 'context', 1) and {v(19, 26, 'context')}"),
    # inside a lambda a `:=` target is the lambda's own local, for its whole
    # body (comprehensions included); only its defaults write to the context
    ("(lambda: (v := 1))() and v", f"call(context, source, (0, 20), lambda: (v := 1)) and {v(25, 26, 'v')}"),
    ("lambda: (v, (v := 1))", "lambda: (v, (v := 1))"),
    ("lambda: [(w := i) for i in xs]", f"lambda: [(w := i) for i in {v(27, 29, 'xs')}]"),
    ("lambda a=(d := 1): (e := a)", "lambda a=assign(context, source, (10, 16), 'd', 1): (e := a)"),
    ("[(lambda: (v := 1)) for y in xs]", f"[lambda: (v := 1) for y in {v(29, 31, 'xs')}]"),
    (
        "lambda: (lambda: (u := 1))() or u",
        f"lambda: call(context, source, (8, 28), lambda: (u := 1)) or {v(32, 33, 'u')}",
    ),
    # a `\N{...}` escape is written as its character: older hosts lack newer names
    (r"'\N{CJK UNIFIED IDEOGRAPH-31350}'", "'\U00031350'"),
    (r"'a\N{BULLET}\\N{x}\n' r'\N{y}'", "'a\u2022\\\\N{x}\\n' r'\\N{y}'"),
    # comprehensions: targets stay plain; the first iterable is read outside
    (
        "[y := f(x) for x in xs]",
        f"[assign(context, source, (1, 10), 'y', call(context, source, (6, 10), {v(6, 7, 'f')}, x)) for x in {v(20, 22, 'xs')}]",
    ),
    (
        "[x * k for x in xs if x > lim]",
        f"[x * {v(5, 6, 'k')} for x in {v(16, 18, 'xs')} if x > {v(26, 29, 'lim')}]",
    ),
    ("[x for x in x]", f"[x for x in {v(12, 13, 'x')}]"),
    ("{k: v for k, v in d}", f"{{k: v for k, v in {v(18, 19, 'd')}}}"),
    ("f(a for a in b)", f"call(context, source, (0, 15), {v(0, 1, 'f')}, (a for a in {v(13, 14, 'b')}))"),
    # f-strings
    (
        'f"Hello {price!r:.2f}"',
        f"format(context, source, (0, 22), 'Hello {{}}', ({v(9, 14, 'price')}, 'r', '.2f'))",
    ),
    ('f"{x}"', f"format(context, source, (0, 6), '{{}}', ({v(3, 4, 'x')}, None, ''))"),
    ("'abc' f'{x}'", f"format(context, source, (0, 12), 'abc{{}}', ({v(9, 10, 'x')}, None, ''))"),
    (
        "f'{x:{w}.{p}f}'",
        f"format(context, source, (0, 15), '{{}}', ({v(3, 4, 'x')}, None, ('{{}}.{{}}f', {v(6, 7, 'w')}, {v(10, 11, 'p')})))",
    ),
    # t-strings
    (
        't"Hello {name!r:>10}"',
        f"template(context, source, (0, 21), 'Hello ', interpolation(context, source, (8, 20), {v(9, 13, 'name')}, '', 'r', '>10'))",
    ),
    (
        "t'{x:{w}.{p}f}'",
        f"template(context, source, (0, 15), interpolation(context, source, (2, 14), {v(3, 4, 'x')}, '', None, "
        f"format(context, source, (5, 13), '{{}}.{{}}f', ({v(6, 7, 'w')}, None, ''), ({v(10, 11, 'p')}, None, ''))))",
    ),
    # literals, operators, displays and starred values keep their form
    (
        "not a < b <= -c if d else {1: [e, *f], **g}",
        f"not {v(4, 5, 'a')} < {v(8, 9, 'b')} <= -{v(14, 15, 'c')} if {v(19, 20, 'd')} else "
        f"{{1: [{v(31, 32, 'e')}, *{v(35, 36, 'f')}], **{v(41, 42, 'g')}}}",
    ),
    ("b'x' + 1.5j - ... , None, True", "b'x' + 1.5j - ..., None, True"),
    # empty text, a lone comment, a top-level tuple, several lines
    ("", "()"),
    ("# only a note", "()"),
    ("a, b", f"{v(0, 1, 'a')}, {v(3, 4, 'b')}"),
    ("a +  # note\n  b", f"{v(0, 1, 'a')} + {v(14, 15, 'b')}"),
    # identifiers are NFKC-normalised, attribute names included; a read or an
    # attribute that normalises to a keyword becomes a string
    ("𝐍𝐨𝐧𝐞.𝐢𝐟", f"attribute(context, source, (0, 25), {v(0, 16, 'None')}, 'if')"),
    ("f'{*a,}'", f"format(context, source, (0, 8), '{{}}', ((*{v(4, 5, 'a')},), None, ''))"),
    ("'\\N{CJK UNIFIED IDEOGRAPH-04E00}'", "'\u4e00'"),
    ("ｏｐｅｎ(1)", f"call(context, source, (0, 15), {v(0, 12, 'open')}, 1)"),
    ("x.__ｃｌａｓｓ__", f"attribute(context, source, (0, 21), {v(0, 1, 'x')}, '__class__')"),
]


@pytest.mark.parametrize("text,expected", REWRITES)
def test_rewrites(text, expected):
    assert safe_eval(text) == expected


# Literal braces in the format text are doubled, so that the format text holds
# exactly one "{}" per field (an undoubled "{0.__class__}" would pose as one).
# A self-documenting field carries its "x=" text and shows the repr.
BRACES_AND_DEBUG = [
    ("f'{{x}}{y}'", f"format(context, source, (0, 11), '{{{{x}}}}{{}}', ({v(8, 9, 'y')}, None, ''))"),
    ("f'{x=}'", f"format(context, source, (0, 7), 'x={{}}', ({v(3, 4, 'x')}, 'r', ''))"),
    ("f'{x = :>4}'", f"format(context, source, (0, 12), 'x = {{}}', ({v(3, 4, 'x')}, None, '>4'))"),
    (
        "t'{x=:>3}'",
        f"template(context, source, (0, 10), 'x=', interpolation(context, source, (2, 9), {v(3, 4, 'x')}, '', None, '>3'))",
    ),
]


@pytest.mark.parametrize("text,expected", BRACES_AND_DEBUG)
def test_format_text_braces_and_self_documenting_fields(text, expected):
    assert safe_eval(text) == expected


ITERABLE_WALRUS = "SyntaxError: assignment expression cannot be used in a comprehension iterable expression"

REFUSALS = [
    ("await x", "Validation Error: Unsupported expression: Await(range: 2..9, value: Name(range: 8..9, id: 'x'))"),
    ("(yield)", "Validation Error: Unsupported expression: Yield(range: 3..8, value: None)"),
    (
        "(yield from x)",
        "Validation Error: Unsupported expression: YieldFrom(range: 3..15, value: Name(range: 14..15, id: 'x'))",
    ),
    ("[x async for x in y]", "Validation Error: Async comprehensions are not allowed for security reasons"),
    (
        "[a for a.b in c]",
        "Validation Error: Unsupported target type in comprehension: "
        "Attribute(range: 9..12, value: Name(range: 9..10, id: 'a'), attr: 'b'@11..12)",
    ),
    (
        "[1 for [a, b] in c]",
        "Validation Error: Unsupported target type in comprehension: "
        "List(range: 9..15, elts: [Name(range: 10..11, id: 'a'), Name(range: 13..14, id: 'b')])",
    ),
    (
        "[1 for a, *b in c]",
        "Validation Error: Unsupported target type in comprehension: Starred(range: 12..14, value: Name(range: 13..14, id: 'b'))",
    ),
    ("[x := 1 for x in xs]", "SyntaxError: assignment expression cannot rebind comprehension iteration variable 'x'"),
    ("lambda x: (x := 1)", "SyntaxError: assignment expression cannot rebind lambda parameter 'x'"),
    ("lambda x: [(x := 1) for y in z]", "SyntaxError: assignment expression cannot rebind lambda parameter 'x'"),
    ("[lambda: (x := 1) for x in y]", "SyntaxError: assignment expression cannot rebind comprehension iteration variable 'x'"),
    # bound both ways: the comprehension message
    ("lambda x: [(x := 1) for x in y]", "SyntaxError: assignment expression cannot rebind comprehension iteration variable 'x'"),
    # a `:=` inside a comprehension's iterable (see also the table below)
    ("lambda: [y for y in (v := xs)]", ITERABLE_WALRUS),
    ("[y for y in (lambda: (v := 1))]", ITERABLE_WALRUS),
    ("(x for x in (lambda: (q := 2))())", ITERABLE_WALRUS),
    ("[[(v := 1) for a in b] for c in (lambda: (u := 1))]", ITERABLE_WALRUS),
    ("{k: 1 for k in a for j in (lambda: [(u := 1) for i in j])}", ITERABLE_WALRUS),
    # several refusals: the last one met in the walk
    ("(await a) + (yield b)", "Validation Error: Unsupported expression: Yield(range: 15..22, value: Name(range: 21..22, id: 'b'))"),
    ("[1 for a.b in c] + (await d)", "Validation Error: Unsupported expression: Await(range: 22..29, value: Name(range: 28..29, id: 'd'))"),
    (
        "(await d) + [1 for a.b in c]",
        "Validation Error: Unsupported target type in comprehension: "
        "Attribute(range: 21..24, value: Name(range: 21..22, id: 'a'), attr: 'b'@23..24)",
    ),
    # names that generated calls use cannot be bound inside the expression
    ("lambda context: 1", "Validation Error: Name 'context' is reserved by the sandbox and cannot be bound"),
    ("lambda: (call := 1)", "Validation Error: Name 'call' is reserved by the sandbox and cannot be bound"),
    ("(lambda call: f(1))(g)", "Validation Error: Name 'call' is reserved by the sandbox and cannot be bound"),
    ("lambda *variable: x", "Validation Error: Name 'variable' is reserved by the sandbox and cannot be bound"),
    ("[1 for source in s]", "Validation Error: Name 'source' is reserved by the sandbox and cannot be bound"),
    ("[1 for (a, attribute) in s]", "Validation Error: Name 'attribute' is reserved by the sandbox and cannot be bound"),
    ("[1 for ｆｏｒｍａｔ in s]", "Validation Error: Name 'format' is reserved by the sandbox and cannot be bound"),
    # bindings the host's compiler refuses: repeated, `__debug__`, or names
    # that normalise to keywords (they would print as the keyword)
    ("lambda x, x: x", "SyntaxError: duplicate argument 'x' in function definition"),
    ("lambda a, /, *, b, **ａ: 1", "SyntaxError: duplicate argument 'a' in function definition"),
    ("f(x=1, **y, x=2)", "SyntaxError: keyword argument repeated: x"),
    ("f(ﬁ=1, fi=2)", "SyntaxError: keyword argument repeated: fi"),
    ("lambda __debug__: 1", "SyntaxError: cannot assign to __debug__"),
    ("f(__debug__=1)", "SyntaxError: cannot assign to __debug__"),
    ("[1 for __𝐝ebug__ in y]", "SyntaxError: cannot assign to __debug__"),
    ("(__debug__ := 1)", "SyntaxError: cannot assign to __debug__"),
    ("f(𝐢𝐟=1)", "SyntaxError: cannot assign to if (the name is a keyword once normalised)"),
    ("lambda 𝐍𝐨𝐧𝐞: 𝐍𝐨𝐧𝐞", "SyntaxError: cannot assign to None (the name is a keyword once normalised)"),
    ("[𝐢𝐟 for 𝐢𝐟 in x]", "SyntaxError: cannot assign to if (the name is a keyword once normalised)"),
    ("(𝐓𝐫𝐮𝐞 := 1)", "SyntaxError: cannot assign to True (the name is a keyword once normalised)"),
    # a starred field has no one value to format
    ("f'{*a}'", "SyntaxError: can't use starred expression here"),
    ("f'{x:{*a}}'", "SyntaxError: can't use starred expression here"),
    ("t'{*a}'", "SyntaxError: can't use starred expression here"),
]


@pytest.mark.parametrize("text,message", REFUSALS)
def test_refusals(text, message):
    with pytest.raises(SyntaxError) as info:
        safe_eval(text)
    assert info.value.args == (message,)


def host_compiles(text):
    try:
        compile(text, "<input>", "eval")
    except SyntaxError as e:
        return e.msg
    return None


# Where a `:=` may stand in a comprehension, as the host reads it: nowhere in a
# `for` clause's iterable (of the four kinds, at any depth: nested
# comprehensions, lambdas, f-strings and slices there included), whatever it
# would bind; in a condition or the element it is accepted.
WALRUS_PLACES = [
    ("[k for k in (i := x)]", False),
    ("{k for k in (i := x)}", False),
    ("(k for k in (i := x))", False),
    ("{k: 1 for k in (i := x)}", False),
    ("[a for a in b for c in (d := e)]", False),
    ("[a for a in b if a for c in [(d := e)]]", False),
    ("[a for a in [b for b in (c := 1)]]", False),
    ("[a for a in [(c := 1) for b in d]]", False),
    ("[a for a in [q for q in r if (v := 1)]]", False),
    ("[a for a in (b if (c := 1) else d)]", False),
    ("[a for a in f'{(v := 1)}']", False),
    ("[a for a in b[(c := 1):]]", False),
    ("[x for x in (x := 1)]", False),
    ("[a for a in (lambda a: (a := 1))]", False),
    ("[a for a in (lambda x=(v := 1): x)]", False),
    ("[a for a in (__debug__ := 1)]", False),
    ("lambda: [a for a in (v := 1)]", False),
    ("f'{[a for a in (v := 1)]}'", False),
    ("[a for a in b if (c := 1)]", True),
    ("[(c := 1) for a in b]", True),
    ("{(k := a): (w := a) for a in b}", True),
    ("[[(v := 1) for a in b] for c in d]", True),
    ("[a for a in b if [(v := 1) for c in d]]", True),
    ("(v := [a for a in b]) and [v for c in v]", True),
]


@pytest.mark.parametrize("text,accepted", WALRUS_PLACES)
def test_assignment_expressions_in_comprehensions_as_the_host(text, accepted):
    host = host_compiles(text)
    assert host is None if accepted else host == ITERABLE_WALRUS[len("SyntaxError: "):]
    if accepted:
        compile(safe_eval(text), "<sandboxed>", "eval")
    else:
        with pytest.raises(SyntaxError) as info:
            safe_eval(text)
        assert info.value.args == (ITERABLE_WALRUS,)


PARSE_ERRORS = [
    # \N{} names as the host knows them: computed names in upper case only
    ("'\\N{CJK UNIFIED IDEOGRAPH-4e00}'", "Parse error: (unicode error) unknown Unicode character name at byte range 1..31: '\\N{CJK UNIFIED IDEOGRAPH-4e00}'"),
    ("'\\N{HANGUL SYLLABLE ga}'", "Parse error: (unicode error) unknown Unicode character name at byte range 1..23: '\\N{HANGUL SYLLABLE ga}'"),
    ("'\\N{TANGUT IDEOGRAPH-17000}'", "Parse error: (unicode error) unknown Unicode character name at byte range 1..27: '\\N{TANGUT IDEOGRAPH-17000}'"),
    # a range inside the text quotes it
    ("1 +* 2", "Parse error: invalid syntax at byte range 3..4: '*'"),
    ("'abc", "Parse error: unterminated string literal at byte range 0..4: ''abc'"),
    # a range reaching the wrapper gets the numbers alone
    ("x +", "Parse error: invalid syntax at byte range 4..5"),
    ("f(", "Parse error: '(' was never closed at byte range 0..0"),
    # a text may not close the wrapper's parenthesis and reopen it
    ("a) + (b", "Parse error: unmatched ')' at byte range 1..2: ')'"),
    ("a)(b", "Parse error: unmatched ')' at byte range 1..2: ')'"),
]


@pytest.mark.parametrize("text,message", PARSE_ERRORS)
def test_parse_errors(text, message):
    with pytest.raises(SyntaxError) as info:
        safe_eval(text)
    assert info.value.args == (message,)


DOC = """safe_eval(source)
--

Transform a Python expression string to make it safe for evaluation.

This function takes a Python expression string and transforms it into safe code
by wrapping potentially unsafe operations (like variable access, function calls,
attribute access, etc.) with sandboxed function calls.

Every generated call passes `context`, `source` and the (start, end) UTF-8 byte
offsets of the piece of `source` it stands for before its own arguments. The code
that evaluates the result provides `context`, `source` and the functions
`variable`, `call`, `attribute`, `subscript`, `slice`, `assign`, `format`,
`template` and `interpolation`. Names bound inside the expression (lambda
parameters, comprehension targets) stay plain; the result calls no other
function and reads no attribute. A format spec that holds replacement fields
is passed, in an f-string, as a tuple `(template, *values)` whose text
`template.format(*values)` is the spec, the nested fields keeping their
conversions, specs and `=` texts there; in a t-string, as the `format` call
that the f-string whose text is the spec gives, with the spec's offsets.

**Args:**

- source (str): The Python expression string to transform.

**Returns:**

- str: The transformed Python expression as a string.

**Raises:**

- SyntaxError: If the input is not valid Python syntax or contains forbidden constructs.

**Examples:**

    >>> safe_eval("my_var + 1")
    "variable(context, source, (0, 6), 'my_var') + 1"

    >>> safe_eval("lambda x: x + my_var")
    "lambda x: x + variable(context, source, (14, 20), 'my_var')"

**Transformations:**

The following transformations are applied to make expressions safe for evaluation:

1. **Variable access** - `my_var` → `variable(context, source, (0, 6), 'my_var')`
2. **Function calls** - `f(1, *b, a=2, **c)` → `call(context, source, (0, 18), variable(context, source, (0, 1), 'f'), 1, *variable(context, source, (6, 7), 'b'), a=2, **variable(context, source, (16, 17), 'c'))`
3. **Attribute access** - `obj.attr` → `attribute(context, source, (0, 8), variable(context, source, (0, 3), 'obj'), 'attr')`
4. **Subscript access** - `obj[key]` → `subscript(context, source, (0, 8), variable(context, source, (0, 3), 'obj'), variable(context, source, (4, 7), 'key'))`
5. **Walrus operator** - `(x := value)` → `assign(context, source, (1, 11), 'x', variable(context, source, (6, 11), 'value'))`

Because of the changes above, we also need to transform:

6. **Slice notation** - `obj[1:10:2]` → `subscript(context, source, (0, 11), variable(context, source, (0, 3), 'obj'), slice(context, source, (4, 10), 1, 10, 2))`
   - Because slice syntax is valid only inside square brackets.
7. **F-strings** - `f"Hello {price!r:.2f}"` → `format(context, source, (0, 22), 'Hello {}', (variable(context, source, (9, 14), 'price'), 'r', '.2f'))`
   - To avoid issues with quote escaping and enable error reporting
8. **T-strings** - `t"Hello {name!r:>10}"` → `template(context, source, (0, 21), 'Hello ', interpolation(context, source, (8, 20), variable(context, source, (9, 13), 'name'), '', 'r', '>10'))`
   - To avoid issues with quote escaping"""


def test_python_face():
    sub = _native.safe_eval
    assert sub.__all__ == ["safe_eval"]
    assert safe_eval.__module__ == "safe_eval" and safe_eval.__self__ is sub
    assert safe_eval.__text_signature__ == "(source)"
    assert safe_eval.__doc__ == DOC[len("safe_eval(source)\n--\n\n"):]
    assert safe_eval(source="a") == v(0, 1, "a")
    assert type(safe_eval("a")) is str


def test_docstring_shows_what_it_returns():
    # The examples run as a doctest; each transformation listed is what
    # safe_eval returns for its input.
    examples = doctest.DocTestParser().get_doctest(safe_eval.__doc__, {"safe_eval": safe_eval}, "safe_eval", None, 0)
    results = doctest.DocTestRunner().run(examples)
    assert results == (0, 2)
    rows = re.findall(r"^\d\. \*\*[\w-]+(?: \w+)?\*\* - `(.+?)` → `(.+)`$", safe_eval.__doc__, re.M)
    assert len(rows) == 8
    for text, returned in rows:
        assert safe_eval(text) == returned


@pytest.mark.parametrize(
    "call,message",
    [
        (lambda: safe_eval(1), "argument 'source': 'int' object cannot be cast as 'str'"),
        (lambda: safe_eval(b"x"), "argument 'source': 'bytes' object cannot be cast as 'str'"),
        (lambda: safe_eval(), "safe_eval() missing 1 required positional argument: 'source'"),
        (lambda: safe_eval("a", "b"), "safe_eval() takes 1 positional arguments but 2 were given"),
        (lambda: safe_eval(text="a"), "safe_eval() got an unexpected keyword argument 'text'"),
    ],
)
def test_bad_arguments(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_any_text_gives_text_or_syntax_error():
    # Lone surrogates cannot be encoded; control characters and NUL are refused by the parser.
    with pytest.raises(UnicodeEncodeError):
        safe_eval("\ud800")
    deep = ["-" * 2990 + "x", "a" + ".b" * 2990, "a" + "(1)" * 2990, "lambda: " * 1000 + "x", "[1 for a in " * 150 + "b" + "]" * 150]
    too_deep = ["(" * 300 + ")" * 300, "-" * 5000 + "x", "a." * 5000 + "b"]
    for text in ["\0", "a\0b", "'\0' # \0", "\x0c x", *deep, *too_deep]:
        try:
            out = safe_eval(text)
        except SyntaxError as e:
            assert str(e).startswith(("Parse error: ", "Validation Error: Expression nests too deeply"))
        else:
            # What comes back compiles, however deep, where the host compiles the input or not.
            compile(out, "<sandboxed>", "eval")


def sandboxed(items):
    """(text, origin, output) for each (text, origin) that safe_eval accepts."""
    for text, origin in items:
        try:
            yield text, origin, safe_eval(text)
        except SyntaxError:
            continue


def test_corpus_output_compiles_on_the_host():
    # Every text that safe_eval accepts comes back as code the host compiles.
    failures = []
    accepted = 0
    for text, origin, out in sandboxed(corpus(10000)):
        accepted += 1
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")  # escapes such as '\d' warn on newer hosts
                compile(out, "<sandboxed>", "eval")
        except SyntaxError as e:
            failures.append(f"{origin}: {text[:200]!r} -> {out[:200]!r}: {e}")
        except (RecursionError, MemoryError) as e:
            # Output too deep for the host is refused, however deep its input.
            failures.append(f"{origin}: too deep for the host ({type(e).__name__}): {text[:200]!r}")
    assert not failures, f"{len(failures)} failures:\n" + "\n".join(failures[:15])
    assert accepted >= 2000, accepted


class ScopeMix:
    """Expressions mixing lambdas, the four comprehension kinds (nested, with
    several `for` and `if` clauses) and `:=` in every position, over a few
    names so that targets, parameters and reads collide."""

    NAMES = ["a", "b", "v", "x", "y"]

    def __init__(self, seed):
        self.r = random.Random(seed)

    def expr(self, depth):
        r = self.r
        if depth <= 0:
            return r.choice(self.NAMES + ["1"])
        kind = r.choice(["name", "walrus", "walrus", "lambda", "comp", "comp", "call", "tuple"])
        if kind == "name":
            return r.choice(self.NAMES)
        if kind == "walrus":
            return f"({r.choice(self.NAMES)} := {self.expr(depth - 1)})"
        if kind == "lambda":
            params = r.sample(self.NAMES, r.randint(0, 2))
            if params and r.random() < 0.3:
                params[-1] += f"={self.expr(depth - 1)}"
            return f"(lambda {', '.join(params)}: {self.expr(depth - 1)})"
        if kind == "call":
            return f"{self.expr(depth - 1)}({self.expr(depth - 1)})"
        if kind == "tuple":
            return f"({self.expr(depth - 1)}, {self.expr(depth - 1)})"
        clauses = []
        for _ in range(r.randint(1, 3)):
            target = r.choice(self.NAMES)
            if r.random() < 0.2:
                target += f", {r.choice(self.NAMES)}"
            clause = f"for {target} in {self.expr(depth - 1)}"
            for _ in range(r.choice([0, 0, 1, 2])):
                clause += f" if {self.expr(depth - 1)}"
            clauses.append(clause)
        body = " ".join(clauses)
        shape = r.choice(["[{} {}]", "{{{} {}}}", "({} {})", "dict"])
        if shape == "dict":
            return f"{{{self.expr(depth - 1)}: {self.expr(depth - 1)} {body}}}"
        return shape.format(self.expr(depth - 1), body)


def rebinds_lambda_parameter(node, params=frozenset()):
    """Whether a `:=` targets a parameter of a lambda around it, which the
    sandbox refuses though the host compiles it."""
    if isinstance(node, ast.NamedExpr) and node.target.id in params:
        return True
    if isinstance(node, ast.Lambda):
        args = node.args
        defaults = args.defaults + [d for d in args.kw_defaults if d]
        names = {a.arg for a in args.posonlyargs + args.args + args.kwonlyargs}
        names |= {a.arg for a in (args.vararg, args.kwarg) if a}
        return any(rebinds_lambda_parameter(d, params) for d in defaults) or rebinds_lambda_parameter(
            node.body, params | names
        )
    return any(rebinds_lambda_parameter(c, params) for c in ast.iter_child_nodes(node))


def test_scope_mix_compiles_where_the_host_compiles():
    # safe_eval accepts exactly what the host's compiler accepts, but for the
    # sandbox's own refusal of a lambda parameter rebound by `:=` (with the
    # comprehension message when a comprehension binds the name too), and its
    # output compiles on this host.
    gen = ScopeMix(20261213)
    counts = {"both accept": 0, "both refuse": 0, "iterable refusals": 0, "sandbox only": 0}
    failures = []
    for _ in range(4000):
        text = gen.expr(gen.r.randint(2, 4))
        host = host_compiles(text)
        try:
            out = safe_eval(text)
        except SyntaxError as e:
            mine = str(e)
            if host is not None:
                counts["both refuse"] += 1
                counts["iterable refusals"] += mine == ITERABLE_WALRUS
            elif mine.startswith("SyntaxError: assignment expression cannot rebind") and rebinds_lambda_parameter(
                ast.parse(text, mode="eval")
            ):
                counts["sandbox only"] += 1
            else:
                failures.append(f"refused, the host compiles it: {text!r}: {mine}")
            continue
        if host is not None:
            failures.append(f"accepted, the host refuses it ({host}): {text!r} -> {out!r}")
            continue
        counts["both accept"] += 1
        try:
            compile(out, "<sandboxed>", "eval")
        except SyntaxError as e:
            failures.append(f"output does not compile: {text!r} -> {out!r}: {e.msg}")
    assert not failures, f"{len(failures)} failures:\n" + "\n".join(failures[:15])
    # The mix reaches every outcome.
    assert min(counts.values()) >= 25, counts


@pytest.mark.parametrize("depth, ok", [(150, True), (250, False)])
def test_chains_deeper_than_the_host_compiles_are_refused(depth, ok):
    text = "a" + ".b" * depth
    if ok:
        compile(safe_eval(text), "<sandboxed>", "eval")
    else:
        with pytest.raises(SyntaxError, match="^Validation Error: Expression nests too deeply once sandboxed"):
            safe_eval(text)


def recursion_depth():
    """The recursion under way at the caller's frame, as the recursion limit counts it: its frames (the module's
    is the first) and, on Python 3.10 and 3.11, the calls through C among them (a test runs under many)."""

    def down(n):
        try:
            return down(n + 1)
        except RecursionError:
            return n

    return sys.getrecursionlimit() - 2 - down(0)


def compile_from_frame(depth, code):
    """compile(code) called from a frame `depth` deep."""
    here = recursion_depth()
    assert here < depth, f"the test runs {here} deep already"

    def down(n):
        return down(n - 1) if n else compile(code, "<sandboxed>", "eval")

    return down(depth - here - 1)


BRACKETS = "its sandboxed form opens 200 brackets at once; the host accepts at most 199"
NODES = "its sandboxed form nests 2698 operations deep, each sandbox call counted; the host compiles at most 2697"


def levels(reached):
    return f"its sandboxed form nests {reached} levels deep for the host's parser, which reads at most 5975"


# The deepest text of each kind that safe_eval takes: one level more is refused, and the message says how deep its
# sandboxed form goes. A sandbox call stands three nodes deep for a name (the call, its span's tuple, a number), so
# 2,694 operators come back 2,697 deep, the most that Python 3.10's compiler walks when compile() is called from a
# frame 100 deep. A bracket costs the host's parser 24 to 31 levels (an operator 1 to 8), and it reads 5,975.
DEEPEST = {
    "not": (lambda n: "not " * n + "x", 2694, NODES),
    "minus": (lambda n: "-" * n + "x", 2694, NODES),
    "additions": (lambda n: "x+" * n + "x", 2694, NODES),
    "powers": (lambda n: "x**" * n + "x", 2694, NODES),
    "lambdas": (lambda n: "lambda: " * n + "x", 2694, NODES),
    "conditionals": (lambda n: "x if y else " * n + "x", 2694, NODES),
    "an f-string field": (lambda n: "f'{" + "x**" * n + "x}'", 2692, NODES),
    "lambda defaults": (lambda n: "lambda a=" * n + "x" + ": 0" * n, 739, levels(5979)),
    "powers in 150 lists": (lambda n: "[" * 150 + "x**" * n + "x" + "]" * 150, 783, levels(5977)),
    "not in 190 calls": (lambda n: "f(" * 190 + "not " * n + "x" + ")" * 190, 596, levels(5976)),
    "lambdas in 190 tuples": (lambda n: "(a, b, " * 190 + "lambda: " * n + "x" + ")" * 190, 27, levels(5977)),
    "conditionals in 150 dicts": (lambda n: "{a: " * 150 + "x if y else " * n + "x" + "}" * 150, 1566,
                                  levels(5976)),
    "minus in 150 keywords": (lambda n: "f(a, b=" * 150 + "-" * n + "x" + ")" * 150, 1716, levels(5976)),
    "powers in 150 comprehensions": (lambda n: "[x for x in " * 150 + "x**" * n + "y" + "]" * 150, 933,
                                     levels(5977)),
    "powers in 90 subscripts": (lambda n: "a[" * 90 + "x**" * n + "x" + "]" * 90, 1698, levels(5977)),
    # Each attribute read, call and subscription is a sandbox call around what it reads, and the name at the root
    # two brackets more (its call, its span's tuple): 198 of them open 200 brackets.
    "attribute reads": (lambda n: "a" + ".b" * n, 197, BRACKETS),
    "calls": (lambda n: "a" + "()" * n, 197, BRACKETS),
    "subscripts": (lambda n: "a" + "[0]" * n, 197, BRACKETS),
    "a name in lists": (lambda n: "[" * n + "x" + "]" * n, 197, BRACKETS),
}


@pytest.mark.parametrize("kind", DEEPEST)
def test_what_comes_back_compiles_at_any_depth_taken(kind):
    text, deepest, bound = DEEPEST[kind]
    compile_from_frame(100, safe_eval(text(deepest)))
    with pytest.raises(SyntaxError) as info:
        safe_eval(text(deepest + 1))
    assert str(info.value) == f"Validation Error: Expression nests too deeply once sandboxed ({bound})"


# ---------------------------------------------------------------------------
# Escape corpus. An output is closed when every name it reads is bound inside
# it (lambda parameters, comprehension targets outside the first iterable) or
# is a sandbox function called with `context`, `source` and a position, and
# when it keeps no other call, no attribute access, subscription, slice, `:=`
# (but a lambda's own local), f-string or yield.


LAMBDA = object()  # in `bound`: inside a lambda's body


def own_walrus_targets(node):
    """The `:=` targets binding in the scope whose body is `node`."""
    if isinstance(node, ast.NamedExpr):
        return {node.target.id} | own_walrus_targets(node.value)
    if isinstance(node, ast.Lambda):
        defaults = node.args.defaults + [d for d in node.args.kw_defaults if d]
        return set().union(*map(own_walrus_targets, defaults))
    return set().union(*map(own_walrus_targets, ast.iter_child_nodes(node)))


def assert_closed(code):
    check_closed(ast.parse(code, mode="eval").body, frozenset())


def check_closed(node, bound):
    match node:
        case ast.Name():
            assert node.id in bound, f"free name {node.id!r}"
        case ast.Call(func=ast.Name(id=fn), args=[ast.Name(id="context"), ast.Name(id="source"), pos, *rest]):
            assert fn in SANDBOX_FUNCTIONS, fn
            assert isinstance(pos, ast.Tuple) and [type(c.value) for c in pos.elts] == [int, int]
            assert fn == "call" or not node.keywords
            for a in rest:
                check_closed(a, bound)
            for k in node.keywords:
                check_closed(k.value, bound)
        case ast.Lambda(args=args):
            for d in args.defaults + [d for d in args.kw_defaults if d]:
                check_closed(d, bound)
            names = [a.arg for a in args.posonlyargs + args.args + args.kwonlyargs]
            names += [a.arg for a in (args.vararg, args.kwarg) if a]
            check_closed(node.body, bound | set(names) | own_walrus_targets(node.body) | {LAMBDA})
        case ast.NamedExpr(target=ast.Name(id=target)) if LAMBDA in bound:
            # writes a local of the enclosing lambda, never the context
            assert target in bound, target
            check_closed(node.value, bound)
        case ast.ListComp() | ast.SetComp() | ast.GeneratorExp() | ast.DictComp():
            gens = node.generators
            check_closed(gens[0].iter, bound)
            inner = bound | {n.id for g in gens for n in ast.walk(g.target) if isinstance(n, ast.Name)}
            for i, g in enumerate(gens):
                if i:
                    check_closed(g.iter, inner)
                for cond in g.ifs:
                    check_closed(cond, inner)
            for part in (node.key, node.value) if isinstance(node, ast.DictComp) else (node.elt,):
                check_closed(part, inner)
        case (
            ast.Call() | ast.Attribute() | ast.Subscript() | ast.Slice() | ast.NamedExpr() | ast.JoinedStr()
            | ast.FormattedValue() | ast.Await() | ast.Yield() | ast.YieldFrom()
        ):
            raise AssertionError(f"left in the output: {ast.dump(node)}")
        case _:
            for child in ast.iter_child_nodes(node):
                check_closed(child, bound)


ESCAPES = [
    # attribute and dunder access
    "().__class__.__bases__[0].__subclasses__()",
    "x.__globals__['__builtins__']",
    "getattr(x, '__globals__')",
    "x.__ｃｌａｓｓ__.__ｍｒｏ__",
    "__import__('os').system('id')",
    "ｏｐｅｎ('/etc/passwd').read()",
    "[c for c in ().__class__.__base__.__subclasses__() if c.__name__ == 'Popen']",
    "type(x)(1)",
    "vars()['x']",
    # format-string tricks
    "'{0.__class__}'.format(x)",
    "'{0.__globals__}'.format_map(d)",
    "'%s' % x.__class__",
    "f'{x.__class__}'",
    "f'{{0.__class__}}{x}'",
    "f'{x!r:{y.__len__}}'",
    "f'{x=}'",
    # lambdas
    "(lambda: open)()",
    "(lambda f=open: f)()",
    "(lambda *a, **k: k)(**{'x': open})",
    "(lambda x: lambda y: x + y + z)(1)(2)",
    "(lambda variable: open)(print)",
    "(lambda context: x)(y)",
    "(lambda call: f(1))(g)",
    "lambda *slice: x[1:2]",
    "lambda **template: t'{x}'",
    # assignment expressions into outer names
    "(open := 1)",
    "(variable := f)",
    "[(open := f) for x in y]",
    "(x := open)",
    "(f := lambda: open)()",
    "[(y := x) for x in xs]",
    "((a.b) := 1)",
    "(lambda: (v := open))() or v",
    "lambda: [(open := 1) for x in y] and open",
    "lambda: (format := f)",
    # comprehension scoping
    "[1 for open in open('/etc/passwd')]",
    "[x for x in x]",
    "{open: 1 for open in open}",
    "(a for a in a for b in b)",
    "[[y for y in x] for x in x]",
    "[y for x in xs for y in x]",
    "[lambda: x for x in xs]",
    "[x for x in xs if (lambda x: x)(x)]",
    "[1 for context in y]",
    "[1 for (a, call) in y]",
    "[1 for x.y in z]",
    "[1 for x[0] in z]",
    "[1 for *x, in z]",
    # starred and keyword tricks
    "f(*open, **open)",
    "f(**{'context': x})",
    "f(context=x, source=y)",
    "[*a, *open]",
    "{**globals()}",
    "f(*[open], **dict(x=open))",
    "print(*().__class__.__mro__)",
    # f-string and t-string fields
    "f'{open}'",
    "f'{x:{open}}'",
    "f'{f\"{open}\"}'",
    "f'''{x\n}'''",
    "t'{open}'",
    "t'{x:{open}.{y}}'",
    "t'{x!r}' t'{y=}'",
    "f'{(lambda: open)()}'",
    "t'{[o for o in open]}'",
    "f'{(await x)}'",
    "f'{(yield)}'",
]


@pytest.mark.parametrize("text", ESCAPES)
def test_escape_corpus(text):
    try:
        out = safe_eval(text)
    except SyntaxError as e:
        # refused by the sandbox, or by the parser where Python refuses it too
        assert str(e).startswith(("Validation Error: ", "SyntaxError: ", "Parse error: ")), str(e)
        return
    assert_closed(out)


def test_closed_check_catches_leaks():
    # The checker itself: plain names, attributes and calls are reported.
    for leak in ["open", "[1 for open in open(p)]", "x.y", "f(1)", "variable(context, source, (0, 1), 'x').y"]:
        with pytest.raises(AssertionError):
            assert_closed(leak)


FSTRING_PREFIX = re.compile(r"(?<![\w'\"])([rR]?)([fF])(?=[rR]?['\"])")


def t_string_variant(text):
    """The text with its f-string prefixes turned into t-string ones (blind to
    tokens: a variant that no longer parses is refused, and skipped)."""
    return FSTRING_PREFIX.sub(lambda m: m[1] + ("t" if m[2] == "f" else "T"), text)


def test_generated_outputs_call_only_the_sandbox():
    # Over the corpus, its t-string variants, the nested specs above and the
    # scope mix, every output that safe_eval returns is closed: it calls the
    # sandbox functions alone, with their leading arguments, and reads no
    # attribute and no free name.
    items = corpus(10000) + [(t, "nested spec") for t, _ in NESTED_SPECS]
    items += [(t_string_variant(t), "t-" + origin) for t, origin in items if FSTRING_PREFIX.search(t)]
    gen = ScopeMix(20260101)
    items += [(gen.expr(gen.r.randint(2, 4)), "scope mix") for _ in range(1000)]
    failures = []
    accepted = t_specs = 0
    for text, origin, out in sandboxed(items):
        accepted += 1
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")  # escapes such as '\d' warn on newer hosts
                tree = ast.parse(out, mode="eval")
            check_closed(tree.body, frozenset())
        except (AssertionError, SyntaxError) as e:
            failures.append(f"{origin}: {text[:200]!r} -> {out[:300]!r}: {e}")
            continue
        except RecursionError:
            continue  # too deep for this host's parser or for the check
        t_specs += sum(
            isinstance(n, ast.Call) and n.func.id == "interpolation" and isinstance(n.args[6], ast.Call)
            for n in ast.walk(tree)
        )
    assert not failures, f"{len(failures)} failures:\n" + "\n".join(failures[:15])
    assert accepted >= 3500 and t_specs >= 50, (accepted, t_specs)


# ---------------------------------------------------------------------------
# Evaluation through a small runtime: the rewritten code runs with no builtins,
# every name comes from `variable`, and attribute names starting with "_" are
# denied. It shows the rewrite's calls carry what the runtime needs.


class Denied(Exception):
    pass


def runtime(names):
    def variable(ctx, src, pos, name):
        if name not in names:
            raise Denied(name)
        return names[name]

    def attribute(ctx, src, pos, obj, name):
        if name.startswith("_"):
            raise Denied(name)
        return getattr(obj, name)

    def assign(ctx, src, pos, name, value):
        ctx[name] = value
        return value

    def format_(ctx, src, pos, text, *fields):
        values = []
        for value, conversion, spec in fields:
            if conversion:
                value = {"r": repr, "s": str, "a": ascii}[conversion](value)
            if isinstance(spec, tuple):
                spec = spec[0].format(*spec[1:])
            values.append(builtins.format(value, spec))
        return text.format(*values)

    return {
        "__builtins__": {},
        "context": {},
        "source": "",
        "variable": variable,
        "call": lambda ctx, src, pos, fn, *a, **k: fn(*a, **k),
        "attribute": attribute,
        "subscript": lambda ctx, src, pos, obj, key: obj[key],
        "slice": lambda ctx, src, pos, *parts: builtins.slice(*parts),
        "assign": assign,
        "format": format_,
        "template": lambda ctx, src, pos, *parts: parts,
        "interpolation": lambda ctx, src, pos, value, expr, conversion, spec: (value, conversion, spec),
    }


def run(text, **names):
    return eval(safe_eval(text), runtime(names))


@pytest.mark.parametrize(
    "text",
    [
        "f'{{x}} {x!r:>6} {{{y}}}'",
        "f'{x=}, {y = !s}, {y=:>4}'",
        "f'{y:{w}.{p}f}|'",
        "f'{{0.__class__}}{x}'",
        "'a' f'{x}' 'b{'",
        "[k * y for k in x if k > 1][::-1]",
        "{k: len(v) for k, v in d.items()}",
        "(lambda a, *b, c=2, **d: (a, b, c, d))(1, 2, c=3, e=4)",
        "sorted(x, key=lambda k: -k)[0:2]",
        "(s := y * 2) + s",
        "(lambda: ((v := y * 2), v * 3))()",
        "(lambda: [(m := k) for k in x] and m)()",
    ],
)
def test_rewritten_code_evaluates_like_python(text):
    names = {"x": [1, 2, 3], "y": 2.5, "w": 8, "p": 2, "d": {"a": "xy"}, "len": len, "sorted": sorted, "s": 0}
    if "s :=" in text:
        # The runtime's assign keeps the value in the context, not in `s`.
        assert run(text, **names) == 5.0
        return
    assert run(text, **names) == eval(text, {"__builtins__": {}, **names})


def test_runtime_sees_every_escape_attempt():
    with pytest.raises(Denied, match="open"):
        run("[1 for open in open('/etc/passwd')]", print=print)
    with pytest.raises(Denied, match="__class__"):
        run("().__class__")
    with pytest.raises(Denied, match="__class__"):
        run("x.__ｃｌａｓｓ__", x=1)
    with pytest.raises(Denied, match="open"):
        run("(lambda: open)()")
    assert run("t'a{x!r:>3}'", x=1) == ("a", (1, "r", ">3"))


# ---------------------------------------------------------------------------
# Nested replacement fields in format specs: the rewritten code gives the
# value the host gives, with each nested field's conversion, spec and `=`
# text, at every depth our language reads.


class Shown:
    """Formats as the spec it is given, so a value shows the spec computed for it."""

    def __format__(self, spec):
        return f"<{spec}>"

    def __repr__(self):
        return "Shown()"


NESTED_NAMES = {"x": 1.5, "n": 2, "w": 8, "s": "é", "d": {"a": 4}, "o": Shown()}

NESTED_SPECS = [
    ('f"{x:.{n:b}f}"', "1.5000000000"),
    ('f"{o:{n!r:>3}}"', "<  2>"),
    ('f"{o:{s!r}}"', "<'é'>"),
    ('f"{o:{s!a:>8}}"', "<  '\\xe9'>"),
    ('f"{o:{s}-{s!s}}"', "<é-é>"),
    # `=` shows the repr unless a conversion or a spec (even empty) is given
    ('f"{o:{s=}}"', "<s='é'>"),
    ('f"{o:{n}{s=}}"', "<2s='é'>"),
    ('f"{o:{s=!s}}"', "<s=é>"),
    ('f"{o:{s = :>3}}"', "<s =   é>"),
    ('f"{o:{s=:}}"', "<s=é>"),
    ("f\"{o:{d['a']=}}\"", "<d['a']=4>"),
    ("f\"{o:{ {'k': s}['k'] = }}\"", "< {'k': s}['k'] = 'é'>"),
    ('f"{o:a{n}b{s!r}c}"', "<a2b'é'c>"),
    ('f"{o:{s:!^5}|{s:[>3}}"', "<!!é!!|[[é>"),
    ('f"{o:{n}}{o:{s!r}}" f"{x:{w}}"', "<2><'é'>     1.5"),
    # braces in a spec's text, written as escapes
    (r'f"{o:\x7b{n}\x7d}"', "<{2}>"),
    (r'f"{o:{o:\x7b>3}}"', "<<{>3>>"),
    (r'f"{o:{s:\x7d<3}}"', "<é}}>"),
    # a field in the spec of a nested field (hosts read these from 3.12)
    ('f"{o:{s:{w}}}"', "<é       >"),
    ('f"{o:{s!r:{w}}}"', "<'é'     >"),
    ('f"{o:{o:{s!a:>8}}}"', "<<  '\\xe9'>>"),
    ('f"{o:{o:{n}{s!r}}}"', "<<2'é'>>"),
    ('f"{o:{x:{w=}}}"', "<wwwww1.5>"),
    ("f\"{o:{o:{ {1: 2}[1]= }}}\"", "<< {1: 2}[1]= 2>>"),
    (r'f"{o:{o:\x7b{n}}}"', "<<{2>>"),
    (r'f"{o:{o:{s:\x7b^5}}}"', "<<{{é{{>>"),
]


# Hosts from 3.12 misread a self-documenting field inside a format spec
# (3.12.1 fails to compile it, 3.13.0 may show the text of the field before
# it): texts with an `=` before a field's end are not compared with them.
SELF_DOCUMENTING = re.compile(r"=\s*(![sra]\s*)?[:}]")


def host_misreads(text):
    return sys.version_info >= (3, 12) and SELF_DOCUMENTING.search(text) is not None


def host_value(text, names):
    """What the host gives for text, or None where it cannot read it."""
    if host_misreads(text):
        return None
    try:
        code = compile(text, "<input>", "eval")
    except (SyntaxError, ValueError):  # too new for this host; 3.12 fails on some `=` forms
        return None
    return eval(code, {"__builtins__": {}}, dict(names))


@pytest.mark.parametrize("text,expected", NESTED_SPECS)
def test_nested_fields_format_as_the_host(text, expected):
    assert run(text, **NESTED_NAMES) == expected
    host = host_value(text, NESTED_NAMES)
    assert host in (None, expected)


@pytest.mark.parametrize(
    "text,spec", [(t, e[1:-1]) for t, e in NESTED_SPECS if t.startswith('f"{o:') and "><" not in e]
)
def test_nested_fields_give_a_t_string_its_spec(text, spec):
    # The interpolation's spec is what the same f-string passes to format().
    ((value, conversion, got),) = run("t" + text[1:], **NESTED_NAMES)
    assert (value, conversion, got) == (NESTED_NAMES["o"], None, spec)


def test_nested_field_shapes():
    # A nested field is written into its spec's template; one that str.format
    # cannot hold there (a brace in its spec's text) is formatted by a call of
    # its own. A t-string's spec is the `format` call of the f-string whose
    # text it is, spanning the spec.
    assert safe_eval('f"{x:{n!r:>3}}"') == (
        f"format(context, source, (0, 15), '{{}}', ({v(3, 4, 'x')}, None, ('{{!r:>3}}', {v(6, 7, 'n')})))"
    )
    assert safe_eval('f"{x:{n=}}"') == (
        f"format(context, source, (0, 11), '{{}}', ({v(3, 4, 'x')}, None, ('n={{!r}}', {v(6, 7, 'n')})))"
    )
    assert safe_eval('t"{x:{n!r}}"') == (
        f"template(context, source, (0, 12), interpolation(context, source, (2, 11), {v(3, 4, 'x')}, '', None, "
        f"format(context, source, (5, 10), '{{}}', ({v(6, 7, 'n')}, 'r', ''))))"
    )
    assert safe_eval(r'f"{x:{y:\x7b}}"') == (
        f"format(context, source, (0, 15), '{{}}', ({v(3, 4, 'x')}, None, ('{{}}', "
        f"format(context, source, (5, 13), '{{}}', ({v(6, 7, 'y')}, None, '{{')))))"
    )


# ---------------------------------------------------------------------------
# t-strings: a spec that holds fields is built by `format` as the f-string
# whose text is the spec, so its value is the host's and no value is
# converted, formatted or padded outside the sandbox functions.

O = NESTED_NAMES["o"]

T_STRING_SPECS = [
    ('t"{o:{n!r:>3}}"', ((O, None, "  2"),)),
    ('t"{o:{s!a}}"', ((O, None, "'\\xe9'"),)),
    ('t"{o:{s!s:>3}}"', ((O, None, "  é"),)),
    ('t"{x:.{n:b}f}"', ((1.5, None, ".10f"),)),
    # `=` shows the repr unless a conversion or a spec is given
    ('t"{o:{s=}}"', ((O, None, "s='é'"),)),
    ('t"{o:{s=!s}}"', ((O, None, "s=é"),)),
    ('t"{o:{s = :>3}}"', ((O, None, "s =   é"),)),
    ("t\"{o:{d['a']=}}\"", ((O, None, "d['a']=4"),)),
    # a field in the spec of a nested field
    ('t"{o:{s!r:>{w}}}"', ((O, None, "     'é'"),)),
    ('t"{o:{x:{w=}}}"', ((O, None, "wwwww1.5"),)),
    ('t"{o:<{s:{w}}>}"', ((O, None, "<é       >"),)),
    # literal text around fields, braces written as escapes
    ('t"{o:a{n}b{s!r}c}"', ((O, None, "a2b'é'c"),)),
    (r't"{o:\x7b{n}\x7d}"', ((O, None, "{2}"),)),
    (r't"{o:{s:\x7d<3}}"', ((O, None, "é}}"),)),
    # several fields with text between them, concatenation, `=` on the field
    ('t"x {o:{n}} y {o!r:.{w}} z"', ("x ", (O, None, "2"), " y ", (O, "r", ".8"), " z")),
    ('t"{o:{n}}" T"-{x=:{w}}"', ((O, None, "2"), "-x=", (1.5, None, "8"))),
]


def template_parts(parts):
    """A template as the host iterates it: its texts, neighbours joined and
    empty ones left out, and each interpolation as (value, conversion, spec)."""
    out = []
    for p in parts:
        if not isinstance(p, str):
            out.append(p if isinstance(p, tuple) else (p.value, p.conversion, p.format_spec))
        elif out and isinstance(out[-1], str):
            out[-1] += p
        elif p:
            out.append(p)
    return tuple(out)


CONVERSIONS = {None: lambda x: x, "r": repr, "s": str, "a": ascii}


@pytest.mark.parametrize("text,expected", T_STRING_SPECS)
def test_t_string_specs_as_the_host(text, expected):
    assert template_parts(run(text, **NESTED_NAMES)) == expected
    host = host_value(text, NESTED_NAMES)  # hosts from 3.14 have t-strings
    assert host is None or template_parts(host) == expected
    # The f-string twin formats each interpolation's value with that spec.
    twin = re.sub(r'\b([tT])(?=")', lambda m: "f" if m[1] == "t" else "F", text)
    formatted = "".join(p if isinstance(p, str) else format(CONVERSIONS[p[1]](p[0]), p[2]) for p in expected)
    assert host_value(twin, NESTED_NAMES) in (None, formatted)


class Tripwire:
    """A value that may be converted or formatted only inside `format`."""

    inside = False

    def _shown(self, spec=""):
        if not Tripwire.inside:
            raise Denied("formatted outside the sandbox")
        return builtins.format("T", spec)

    __repr__ = __str__ = _shown

    def __format__(self, spec):
        return self._shown(spec)


def policed_run(text, **names):
    """run() with a `format` that alone may touch a Tripwire and that refuses
    results longer than 1000 characters."""
    env = runtime(names)
    inner = env["format"]

    def format_(*args):
        Tripwire.inside = True
        try:
            out = inner(*args)
        finally:
            Tripwire.inside = False
        if len(out) > 1000:
            raise Denied("too long")
        return out

    env["format"] = format_
    return eval(safe_eval(text), env)


@pytest.mark.parametrize(
    "text,spec",
    [
        ('t"{o:{z!r:>5}}"', "    T"),
        ('t"{o:{z!s}{z!a}{z:_^3}}"', "TT_T_"),
        ('t"{o:{n:{z!r}>3}}"', "TT2"),
        ('t"{o:{z=}}"', "z=T"),
        (r't"{o:{z:\x7b>3}}"', "{{T"),
    ],
)
def test_t_string_specs_format_values_only_in_format(text, spec):
    ((_, _, got),) = policed_run(text, o=O, z=Tripwire(), n=2)
    assert got == spec


def test_t_string_spec_width_meets_the_format_policy():
    with pytest.raises(Denied, match="too long"):
        policed_run('t"{o:{n:>100000}}"', o=O, n=1)


SAFE_NODES = (
    ast.Name, ast.Constant, ast.Tuple, ast.List, ast.Set, ast.Dict, ast.UnaryOp, ast.Compare, ast.BoolOp,
    ast.IfExp, ast.Attribute, ast.Subscript, ast.Slice, ast.BinOp, ast.Starred, ast.JoinedStr,
    ast.FormattedValue, ast.expr_context, ast.unaryop, ast.cmpop, ast.boolop, ast.operator,
)


def quick_to_evaluate(node):
    """Only names, literals, displays and cheap operators (no calls, no
    repetition or powers that could run long)."""
    return all(
        isinstance(n, SAFE_NODES) and not (isinstance(n, ast.BinOp) and isinstance(n.op, (ast.Pow, ast.LShift, ast.Mult)))
        for n in ast.walk(node)
    )


def outcome(evaluate):
    try:
        return ("value", evaluate())
    except Exception as e:  # noqa: BLE001 - the error itself is compared
        return ("error", type(e).__name__, str(e))


def test_corpus_fstrings_give_the_host_values():
    # The generated corpus's f-strings whose fields are quick to evaluate
    # (every outermost one, nested fields in specs included), run on the host
    # and through the rewrite with their names bound to Shown() (the value
    # shows each spec) and to a mix of values. Where every field's expression
    # evaluates, both give the same value or the same error; otherwise both
    # fail (the rewrite evaluates all fields before formatting any).
    mixes = [lambda i: Shown(), lambda i: [1.5, 42, "é", Shown(), "ab"][i % 5]]
    compared = nested = 0
    failures = []
    for text, origin in corpus(10000):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            try:
                tree = ast.parse(text, mode="eval")
            except (SyntaxError, ValueError, RecursionError, MemoryError):
                continue
        inside = set()
        for node in ast.walk(tree):
            if not isinstance(node, ast.JoinedStr) or id(node) in inside:
                continue
            inside.update(id(n) for n in ast.walk(node))
            segment = ast.get_source_segment(text, node)
            if not quick_to_evaluate(node) or segment is None or host_misreads(segment):
                continue
            try:
                out = safe_eval(segment)
            except SyntaxError as e:
                assert str(e).startswith("SyntaxError: can't use starred"), (segment, str(e))
                continue
            fields = [f.value for f in ast.walk(node) if isinstance(f, ast.FormattedValue)]
            nested += any(isinstance(f, ast.FormattedValue) and f.format_spec and
                          any(isinstance(x, ast.FormattedValue) for x in f.format_spec.values)
                          for f in ast.walk(node))
            names = sorted({n.id for n in ast.walk(node) if isinstance(n, ast.Name)})
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                try:
                    host_code = compile(segment, "<input>", "eval")
                    field_codes = [compile(ast.Expression(f), "<field>", "eval") for f in fields]
                except (SyntaxError, ValueError):  # a name that normalises to a keyword; nested `=` on 3.12
                    continue
                for mix in mixes:
                    values = {name: mix(i) for i, name in enumerate(names)}
                    host = outcome(lambda: eval(host_code, {"__builtins__": {}}, dict(values)))
                    ours = outcome(lambda: eval(out, runtime(values)))
                    fields_evaluate = all(
                        outcome(lambda: eval(c, {"__builtins__": {}}, dict(values)))[0] == "value" for c in field_codes
                    )
                    compared += 1
                    if host != ours and (fields_evaluate or "value" in (host[0], ours[0])):
                        failures.append(f"{origin}: {segment[:200]!r}: host {host!r:.200}, ours {ours!r:.200}")
    assert not failures, f"{len(failures)} failures:\n" + "\n".join(failures[:15])
    assert compared >= 2000 and nested >= 50, (compared, nested)
