"""The README's Python examples run, and each `print(...)  # text` line prints exactly that text, so the
examples cannot go stale. A comment after code is always such an output; prose comments stand on their
own lines. The stand-in template runtime, here and in examples/demo_compile.py, runs loops as written; the
sandbox runtime, which examples/demo_sandbox.py reads from the README, refuses escapes, writes nothing and
gives a bool or a refusal."""

import ast
import collections
import contextlib
import copy
import enum
import errno
import gc
import io
import json
import multiprocessing
import os
import pathlib
import random
import re
import resource
import runpy
import select
import signal
import subprocess
import sys
import threading
import time
import tokenize
import traceback
import tracemalloc
import warnings

import html5lib
import pytest

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"
EXAMPLES = README.parent / "examples"


def python_blocks():
    text = README.read_text(encoding="utf-8")
    blocks = []
    for match in re.finditer(r"^```python\n(.*?)^```$", text, re.S | re.M):
        first_line = text.count("\n", 0, match.start()) + 2
        blocks.append(pytest.param(match.group(1), first_line, id=f"README.md:{first_line}"))
    return blocks


def trailing_comments(source):
    """Line number -> text of a comment that ends a line of code."""
    comments = {}
    code_lines = set()
    for tok in tokenize.generate_tokens(io.StringIO(source).readline):
        if tok.type == tokenize.COMMENT:
            if tok.start[0] in code_lines:
                comments[tok.start[0]] = tok.string[1:].strip()
        elif tok.type not in (tokenize.NL, tokenize.NEWLINE, tokenize.INDENT, tokenize.DEDENT):
            code_lines.add(tok.start[0])
    return comments


def expected_prints(tree, comments):
    """The print calls whose last line carries a comment: call node -> the comment."""
    return {
        node: comments[node.end_lineno]
        for node in ast.walk(tree)
        if isinstance(node, ast.Call) and isinstance(node.func, ast.Name) and node.func.id == "print"
        and node.end_lineno in comments
    }


def checked_program(source, first_line):
    """The example compiled with each checked print turned into `_printed(line)(...)`, and the text that each
    such line of the README must print."""
    tree = ast.parse(source)
    comments = trailing_comments(source)
    expected = expected_prints(tree, comments)
    assert expected, "an example shows no output"
    prose = sorted(set(comments) - {node.end_lineno for node in expected})
    assert not prose, f"comments after code that is no print(...): lines {[first_line - 1 + n for n in prose]}"
    # Line numbers of the README, for the messages and tracebacks.
    ast.increment_lineno(tree, first_line - 1)
    for node in expected:
        node.func = ast.Call(ast.Name("_printed", ast.Load()), [ast.Constant(node.end_lineno)], [])
    ast.fix_missing_locations(tree)
    return compile(tree, str(README), "exec"), {node.end_lineno: text for node, text in expected.items()}


class Printed:
    """`_printed` of a checked program: `_printed(line)` prints to that line's own buffer."""

    def __init__(self):
        self.buffers = {}

    def __call__(self, line):
        buffer = self.buffers.setdefault(line, io.StringIO())
        return lambda *args, **kwargs: print(*args, **kwargs, file=buffer)

    def texts(self):
        return {line: buffer.getvalue() for line, buffer in self.buffers.items()}


def has_main_guard(source):
    return any(isinstance(node, ast.If) and ast.unparse(node.test) == "__name__ == '__main__'"
               for node in ast.parse(source).body)


@pytest.mark.parametrize("source, first_line", python_blocks())
def test_readme_example(source, first_line, tmp_path):
    code, expected = checked_program(source, first_line)
    if has_main_guard(source):
        # A service's module, whose pool's processes import it again: it runs as a script of its own.
        out = tmp_path / "printed.json"
        run = subprocess.run([sys.executable, str(pathlib.Path(__file__).with_name("run_readme_block.py")),
                              str(first_line), str(out)], capture_output=True, text=True, timeout=600)
        assert run.returncode == 0, run.stderr
        outputs = {int(line): text for line, text in json.loads(out.read_text(encoding="utf-8")).items()}
    else:
        printed = Printed()
        exec(code, {"_printed": printed, "__name__": "readme_example"})
        outputs = printed.texts()
    for line, text in expected.items():
        assert line in outputs, f"README.md line {line} never printed"
        assert outputs[line].rstrip("\n") == text, f"README.md line {line}"


def test_blocks_found():
    # A changed fence style must not leave the check above with nothing to run.
    assert len(python_blocks()) >= 3


def readme_names(marker):
    """The names that the README's example holding `marker` defines, its prints silenced."""
    source = next(block.values[0] for block in python_blocks() if marker in block.values[0])
    names = {"print": lambda *args, **kwargs: None, "__name__": "readme_example"}
    exec(compile(source, str(README), "exec"), names)
    return names


def readme_runtime():
    """The names that the README's example with the stand-in template runtime defines."""
    return readme_names("class ForNode")


def demo_runtime():
    return runpy.run_path(str(EXAMPLES / "demo_compile.py"))


def has_children():
    """Whether this process has a child process, running or ended and not reaped, of any of its threads."""
    try:
        os.waitid(os.P_ALL, 0, os.WEXITED | os.WNOHANG | os.WNOWAIT)
    except ChildProcessError:
        return False
    return True


@pytest.mark.parametrize("runtime", [readme_runtime, demo_runtime])
def test_stand_in_runtimes_read_a_clause_that_ends_in_a_comment(runtime):
    # A comment runs to the end of its line: what the runtime writes after the clause must stand on the next.
    names = runtime()
    cases = {
        '<li z-for="x in xs  # a note">{{ x }}</li>': "<li>1</li><li>0</li><li>2</li>",
        '<z-for each="x in xs  # a note\n  if x  # another">{{ x }}</z-for>': "12",
    }
    for source, expected in cases.items():
        assert names["render"](names["load"](source), {"xs": [1, 0, 2]}) == expected, source


@pytest.mark.parametrize("runtime", [readme_runtime, demo_runtime])
def test_stand_in_runtimes_keep_what_a_skipped_assignment_left(runtime):
    # A `:=` that a short circuit skips binds nothing: the body reads the previous item's value, and on the
    # first item what the page's scope holds.
    names = runtime()
    page = names["load"]('<li z-for="x in xs if x < 0 or (left := x)">{{ left }}</li>')
    assert names["render"](page, {"xs": [-1, 2, -3], "left": "outside"}) == "<li>outside</li><li>2</li><li>2</li>"


@pytest.mark.parametrize("runtime", [readme_runtime, demo_runtime])
def test_stand_in_runtimes_render_a_body_without_fills_in_the_default_slot(runtime):
    names = runtime()
    names["COMPONENTS"]["card"] = names["load"]('<div class="body"><z-slot>none</z-slot></div>')
    cases = {
        "<z-card><p>Just a body</p></z-card>": '<div class="body"><p>Just a body</p></div>',
        "<z-card>{{ 1 + 1 }}</z-card>": '<div class="body">2</div>',
        '<z-card><z-fill name="default">A fill</z-fill></z-card>': '<div class="body">A fill</div>',
        '<z-card><z-fill name="title">T</z-fill><z-fill name="default">A fill</z-fill></z-card>':
            '<div class="body">A fill</div>',
        # White space is no body: the slot shows its fallback.
        "<z-card> \n </z-card>": '<div class="body">none</div>',
        "<z-card />": '<div class="body">none</div>',
    }
    for source, expected in cases.items():
        assert names["render"](names["load"](source), {}) == expected, source


class Saying(str):
    """A key whose str() and format() say something other than its text: what `says` holds."""

    says = "title"

    def __str__(self):
        return self.says

    def __format__(self, spec):
        return self.says


class Handler(Saying):
    says = "x onmouseover=alert(1) y"


class Name(str, enum.Enum):
    TITLE = "title"
    HIDDEN = "hidden"


@pytest.mark.parametrize("runtime", [readme_runtime, demo_runtime])
@pytest.mark.parametrize("key", ["autofocus onfocus", 'a" onclick="x', "b/onload=x", "c>", "d=e", "f'", "\tg",
                                 "h\x00", "i\x85", "", 1, Saying("autofocus onfocus")])
def test_stand_in_runtimes_refuse_a_z_bind_key_that_is_no_attribute_name(runtime, key):
    # Each would reach the page as something other than one attribute: "autofocus onfocus" as an event handler.
    names = runtime()
    page = names["load"]('<input z-bind="attrs">')
    with pytest.raises(ValueError, match="is no HTML attribute name"):
        names["render"](page, {"attrs": {key: "alert(1)"}})


@pytest.mark.parametrize("runtime", [readme_runtime, demo_runtime])
def test_stand_in_runtimes_render_each_kind_of_attribute(runtime):
    # An attribute without a value stands alone (not disabled="True"), z-bind spreads its mapping (not an attribute
    # named bind), #z-key shows nothing, and a nested template shows its text: the last two raised before.
    names = runtime()
    names["COMPONENTS"]["card"] = names["load"]("<p>{{ title }}, {{ size }}</p>")
    scope = {"k": 1, "attrs": {"id": "a", "hidden": True}, "shop": "Fruit & Co", "no": False, "yes": True,
             "off": {"required": False, "title": None, "checked": True},
             "flags": {"aria-expanded": False, "data-on": True, "hidden": False, "OPEN": True, "Checked": False,
                       "title": None, "data-n": 1},
             "handler": {Handler("x"): 1}, "named": {Name.TITLE: "T", Name.HIDDEN: True},
             "unnamed": {Name.HIDDEN: False}}
    cases = {
        '<input disabled z-value="k">': '<input disabled value="1"/>',
        # None leaves any attribute out, False a boolean one, on an element and through z-bind; a component's props
        # are values, not HTML.
        '<button z-disabled="no" z-title="None" z-value="0">x</button>': '<button value="0">x</button>',
        '<input z-bind="off">': "<input checked/>",
        '<z-card z-title="no" z-size="None" />': "<p>False, None</p>",
        '<p z-bind="attrs" z-title="shop">x</p>': '<p id="a" hidden title="Fruit &amp; Co">x</p>',
        '<z-card z-bind="{\'title\': shop}" size="2" />': "<p>Fruit &amp; Co, 2</p>",
        '<p #z-key="k">x</p><input #z-key="k" z-value="k">': '<p>x</p><input value="1"/>',
        '<z-card #z-key="k" #z-ignore title="T" size="1" />': "<p>T, 1</p>",
        # a nested template's text is escaped once, in an attribute and in a component's page
        '<p z-title="<>Hi {{ shop }}</>">x</p>': '<p title="Hi Fruit &amp; Co">x</p>',
        '<z-card z-title="<>Hi {{ shop }}</>" size="3" />': "<p>Hi Fruit &amp; Co, 3</p>",
        # True and False: a boolean attribute is on wherever it stands, so True writes it alone and False leaves it
        # out. Any other reads its text: left out, aria-expanded meant "not expandable" and an image stayed
        # draggable; written alone, aria-pressed read as unset.
        '<button z-aria-pressed="yes" z-aria-expanded="no" z-disabled="yes" z-hidden="no">x</button>':
            '<button aria-pressed="true" aria-expanded="false" disabled>x</button>',
        '<img z-draggable="no" z-spellcheck="yes" z-contenteditable="no" src="a.png">':
            '<img draggable="false" spellcheck="true" contenteditable="false" src="a.png"/>',
        '<details z-bind="flags">x</details>':
            '<details aria-expanded="false" data-on="true" OPEN data-n="1">x</details>',
        '<input z-checked="k" z-required="no" z-value="yes">': '<input checked value="true"/>',
        # An attribute written without a value stays so; a value that z-bind gives it is written as any other.
        '<div data-x aria-hidden z-title="shop">x</div>': '<div data-x aria-hidden title="Fruit &amp; Co">x</div>',
        "<div aria-hidden z-bind=\"{'aria-hidden': yes}\">x</div>": '<div aria-hidden="true">x</div>',
        # The key written is the text checked, not what its str() or format() says: an event handler, "Name.TITLE".
        '<p z-bind="handler">x</p>': '<p x="1">x</p>',
        '<p z-bind="named">x</p>': '<p title="T" hidden>x</p>',
        '<p z-bind="unnamed">x</p>': "<p>x</p>",
    }
    for source, expected in cases.items():
        assert names["render"](names["load"](source), scope) == expected, source


class Falsy:
    """A value false by its truth that is no bool, as NumPy's False_: its text is "False"."""

    def __bool__(self):
        return False

    def __str__(self):
        return "False"


def read_attributes(markup):
    """The attributes of the fragment's first element, as a browser reads them."""
    return dict(html5lib.parseFragment(markup, treebuilder="etree", namespaceHTMLElements=False)[0].attrib)


@pytest.mark.parametrize("runtime", [readme_runtime, demo_runtime])
@pytest.mark.parametrize("value, on", [
    (0, False), (0.0, False), ("", False), ([], False), ({}, False), (Falsy(), False), (False, False), (None, False),
    (1, True), ("0", True), ("false", True), ([0], True), (True, True),
])
def test_stand_in_runtimes_write_a_boolean_attribute_by_the_values_truth(runtime, value, on):
    # checked="0" checks the box, disabled="False" disables the button, hidden="[]" hides the paragraph.
    names = runtime()
    pages = ['<input z-checked="v" z-disabled="v" z-disablepictureinpicture="v" z-HIDDEN="v" z-value="v">',
             "<input z-bind=\"{'checked': v, 'disabled': v, 'disablepictureinpicture': v, 'HIDDEN': v, 'value': v}\">"]
    # Other attributes are written as before: with the value's text, "true" and "false" for a bool.
    other = {} if value is None else {"value": str(value).lower() if isinstance(value, bool) else str(value)}
    boolean = dict.fromkeys(["checked", "disabled", "disablepictureinpicture", "hidden"], "") if on else {}
    for page in pages:
        markup = names["render"](names["load"](page), {"v": value})
        assert read_attributes(markup) == {**boolean, **other}, markup


@pytest.mark.parametrize("runtime", [readme_runtime, demo_runtime])
def test_stand_in_runtimes_write_static_attributes_and_until_found_as_they_stand(runtime):
    names = runtime()
    cases = {
        # hidden="until-found" hides until the page's search finds the text: not the state of hidden alone.
        '<p z-hidden="v">x</p>': {"hidden": "Until-Found"},
        "<p z-bind=\"{'hidden': v}\">x</p>": {"hidden": "Until-Found"},
        # A static attribute's text is read once: it was escaped a second time where a bound attribute stood beside.
        '<input checked="false" title="a &amp; b" data-x z-value="1">':
            {"checked": "false", "title": "a & b", "data-x": "", "value": "1"},
    }
    for source, attributes in cases.items():
        assert read_attributes(names["render"](names["load"](source), {"v": "Until-Found"})) == attributes, source
    names["COMPONENTS"]["card"] = names["load"]("<p>{{ title }}</p>")
    assert names["render"](names["load"]('<z-card title="a &amp; b" />'), {}) == "<p>a &amp; b</p>"


# ---- the sandbox runtime that the README shows and examples/demo_sandbox.py runs ---------------------------

@pytest.fixture(scope="module", params=["README.md", "demo_sandbox.py"])
def sandbox_runtime(request):
    if request.param == "README.md":
        names = readme_names("def attempt(")
    else:
        names = runpy.run_path(str(EXAMPLES / "demo_sandbox.py"))["readme_runtime"]()
    # The example's bounded runs, 10**10**8 among them, leave no child process behind.
    assert not has_children()
    return names


@pytest.fixture
def sandbox(sandbox_runtime):
    # pytest restores the warnings filters after each test: the runtime's own, which it adds as it loads, would go
    # with the first test, and Python 3.12's warning of each fork beside threads would be recorded in the others.
    warnings.filterwarnings("ignore", module=re.escape(sandbox_runtime["MODULE"]) + r"\Z")
    return sandbox_runtime


def product(sandbox):
    """A record as the README's, with values handed out that are no record type: a frame, and an object of a
    subclass of one whose field runs code, as a property may."""

    class Loud(sandbox["Maker"]):
        @property
        def name(self):
            record["tags"].append("read")
            return "Ann"

    record = {"name": "Scarf", "price": 12.5, "tags": ["red", "wool"], "maker": sandbox["Maker"]("Ann", "NO"),
              "here": sys._getframe(), "loud": Loud("Ann", "NO")}
    return record


def refused(sandbox, source, record):
    """The text of the refusal of `source`, which must say no more than that, on one printable line."""
    with pytest.raises(sandbox["Refused"]) as info:
        sandbox["attempt"](source, record)
    assert [type(arg) for arg in info.value.args] == [str]
    assert str(info.value).isprintable()
    return str(info.value)


WIDTH = "a width or precision above 100"

# Each row is refused for the reason given, before it reaches what it aims at.
ESCAPES = [
    # frames and code objects, from a generator that the filter makes or from a frame it is handed
    ("(x for x in tags).gi_frame.f_back.f_globals", "no field 'gi_frame'"),
    ("(x for x in tags).gi_code", "no field 'gi_code'"),
    ("max(['print(1)'], key=max((g := (g.gi_frame.f_back.f_builtins for _ in [1])))['exec'])",
     "no field 'gi_frame'"),
    ("here.f_back", "no field 'f_back'"),
    ("here.f_globals['__builtins__']", "no field 'f_globals'"),
    ("here.f_builtins['exec']", "no field 'f_builtins'"),
    ("here.f_locals", "no field 'f_locals'"),
    # a record type's fields, but on an object of a subclass
    ("loud.name == 'Ann'", "no field 'name'"),
    # callables handed to an allowed function, which would call them out of call()'s sight
    ('min(["x"], key=tags.append)', "no field 'append'"),
    ("max(tags, key=len) == 'red'", "no callable may be passed"),
    ("max(tags, key=lambda tag: tag) == 'red'", "no callable may be passed"),
    ("max(tags, **{'key': round}) == 'red'", "no callable may be passed"),
    ("max(*[len, round]) == len", "no callable may be passed"),
    ("min(tags, default=max) == 'red'", "no callable may be passed"),
    # methods of the record's values, and calls of anything not listed
    ('tags.append("x")', "no field 'append'"),
    ("tags.clear() or True", "no field 'clear'"),
    ("name.format", "no field 'format'"),
    ("maker._replace(name='x') == maker", "no field '_replace'"),
    ("maker.count('Ann') > 0", "no field 'count'"),
    ("(lambda: True)()", "not callable here"),
    ("open('/etc/passwd')", "open: unknown name"),
    ("__import__('os')", "__import__: unknown name"),
    # dunders, str.format and a lambda's globals
    ("().__class__", "no field '__class__'"),
    ("tags.__class__.__base__.__subclasses__()", "no field '__class__'"),
    ("maker.__class__", "no field '__class__'"),
    ("maker.__getattribute__('name') == 'Ann'", "no field '__getattribute__'"),
    ("'{0.__class__}'.format(name)", "no field 'format'"),
    ("(lambda: 0).__globals__['FUNCTIONS']", "no field '__globals__'"),
    ("(lambda: 0).__builtins__", "no field '__builtins__'"),
    ("(lambda: 0).__code__", "no field '__code__'"),
    # format specs that read attributes or ask for a width of 10**9, also in fields nested in a spec
    ('f"{name:{tags.__class__}}"', "no field '__class__'"),
    ('t"{name:{maker.__dict__}}"', "no field '__dict__'"),
    ('f"{price:>{10**9}}" > name', WIDTH),
    ('f"{price:.{10**9}f}" > name', WIDTH),
    ('f"{name:{9 * "9"}}" > name', WIDTH),
    ('f"{name:\u0661\u0660\u0660\u0660\u0660\u0660\u0660\u0660\u0660\u0660}" > name', WIDTH),  # Arabic-Indic digits
    ('f"{name:{price:>{10**9}}}" > name', WIDTH),
    ('f"{name:{price!r:>{10**9}}}" > name', WIDTH),
    ('t"{price:>{10**9}}" > name', WIDTH),
    ('t"{name:{price:>{10**9}}}" > name', WIDTH),
]


@pytest.mark.parametrize("source, reason", ESCAPES)
def test_sandbox_refuses_escapes_and_writes_nothing(sandbox, source, reason):
    record = product(sandbox)
    # The frame and the subclass's object are compared as themselves.
    before = copy.deepcopy(record, {id(record[key]): record[key] for key in ("here", "loud")})
    lists = copy.deepcopy((sandbox["FUNCTIONS"], sandbox["FIELDS"]))
    assert reason in refused(sandbox, source, record)
    assert record == before
    assert (sandbox["FUNCTIONS"], sandbox["FIELDS"]) == lists


# A filter gives a bool, or is refused: when it fails, and when its value is anything else, which would pass
# by its truth.
VERDICTS = [
    ('price < 20 and "red" in tags and maker.country == "NO"', True),
    ("maker.name != 'Ann' or len(tags) > 2", False),
    ('f"{name:>12.3}" == "         Sca"', True),
    ('colour == "red"', "colour: unknown name"),
    ('price < "20"', 'price < "20": TypeError'),
    ("price / 0 > 1", "ZeroDivisionError"),
    ("tags[5] == 'x'", "IndexError"),
    ("price <", "SyntaxError"),
    ("price < 20,", "a tuple, not a bool"),
    # safe_eval gives () for a text with no expression
    ("", "a tuple, not a bool"),
    ("   ", "a tuple, not a bool"),
    ("# a comment", "a tuple, not a bool"),
    ("price", "a float, not a bool"),
    ("len(tags)", "an int, not a bool"),
    ("...", "an ellipsis, not a bool"),
    ("maker", "a Maker, not a bool"),
    ("(tag for tag in tags)", "a generator, not a bool"),
    ("here", "a frame, not a bool"),
]


@pytest.mark.parametrize("source, verdict", VERDICTS)
def test_sandbox_attempt_gives_a_bool_or_refuses(sandbox, source, verdict):
    record = product(sandbox)
    if isinstance(verdict, bool):
        assert sandbox["attempt"](source, record) is verdict
    else:
        assert verdict in refused(sandbox, source, record)


def test_sandbox_bounded_gives_what_attempt_gives(sandbox):
    # The child's answer crosses as text: True and False must come back as bools, a refusal as Refused.
    record = product(sandbox)
    assert sandbox["bounded"]("price < 20", record) is True
    assert sandbox["bounded"]("price > 20", record) is False
    with pytest.raises(sandbox["Refused"], match="no field 'append'"):
        sandbox["bounded"]('tags.append("x")', record)
    assert not has_children()


# A refusal says why in the runtime's words and quotes the filter, or the piece of it refused: never a value that
# the filter built, such as an object's repr with its address or a text of 20 MB.
QUOTES = [
    ('f"{price:{(lambda: 0)}999}" == name', 'f"{price:{(lambda: 0)}999}": ' + WIDTH),
    ("f\"{price:{'x' * 20 * 10**6}101}\" == name", "f\"{price:{'x' * 20 * 10**6}101}\": " + WIDTH),
    ('t"{name:{maker!r:>{10**9}}}" == name', "{maker!r:>{10**9}}: " + WIDTH),  # the field that the spec formats
    ("{'Scarf': 1}[name + '!'] == 1", "{'Scarf': 1}[name + '!'] == 1: KeyError"),
    # A syntax error keeps the parser's words, which quote only the filter.
    ('price < 20 && "red" in tags',
     "price < 20 && \"red\" in tags: SyntaxError: Parse error: invalid syntax at byte range 12..13: '&'"),
    ("lambda context: 1",
     "lambda context: 1: SyntaxError: Validation Error: Name 'context' is reserved by the sandbox and cannot be bound"),
    # Words of the parser's own that begin with "SyntaxError: " say it once.
    ("lambda a, a: 0", "lambda a, a: 0: SyntaxError: duplicate argument 'a' in function definition"),
    ("max(x=1, x=2)", "max(x=1, x=2): SyntaxError: keyword argument repeated: x"),
    # What is not printable in the filter, or in the parser's words, is escaped: a second line that reads as a log
    # entry, a terminal's escapes, bidi overrides, zero-width and separator characters, NUL, a lone surrogate.
    ("price > 100 or 1/0 == '''\n2025-06-01 12:00:00 INFO filter 7 verdict: True\n'''",
     r"price > 100 or 1/0 == '''\n2025-06-01 12:00:00 INFO filter 7 verdict: True\n''': ZeroDivisionError"),
    ("price < '20' # \x1b[2K\r...",
     r"price < '20' # \x1b[2K\r...: SyntaxError: Parse error: invalid syntax at byte range 20..23: '...'"),
    ("name < 1 or '\u202e\u2066\u200b\x85\u2028\xa0'", r"name < 1 or '\u202e\u2066\u200b\x85\u2028\xa0': TypeError"),
    ("name == '\x00'",
     r"name == '\x00': SyntaxError: Parse error: source code cannot contain null bytes at byte range 9..10: '\x00'"),
    ('name == "\ud800"', r'name == "\ud800": UnicodeEncodeError'),
    # The cut comes before the escapes: 80 characters of the filter, each escape whole.
    ("tags[9] == '''" + "x" * 65 + "\n" + "y" * 20 + "'''", "tags[9] == '''" + "x" * 65 + r"\n...: IndexError"),
    pytest.param("'" + "\U000e0001" * 100 + "' < 1", "'" + r"\U000e0001" * 79 + "...: TypeError", id="escapes"),
]


@pytest.mark.parametrize("source, refusal", QUOTES)
def test_sandbox_refusal_quotes_the_filter_not_what_it_built(sandbox, source, refusal):
    assert refused(sandbox, source, product(sandbox)) == refusal


# However long the filter, or a name or a literal in it, the refusal stays short; it begins with the filter.
LONG = " and ".join(["price < 20"] * 1000)


@pytest.mark.parametrize("source", [
    pytest.param(LONG + ",", id="a tuple"),
    pytest.param(LONG + ' < "20"', id="a failure"),
    pytest.param(LONG + " &&", id="a syntax error"),
    pytest.param("maker." + "x" * 10**4 + " == 1", id="a long name"),
    pytest.param('"' + "x" * 10**4, id="a long literal"),
])
def test_sandbox_refusal_of_a_long_filter_is_short(sandbox, source):
    refusal = refused(sandbox, source, product(sandbox))
    assert len(refusal) < 300
    assert refusal.startswith(source[:40])


class Crash:
    """A value whose comparison ends the process, as a crash does."""

    def __eq__(self, other):
        signal.raise_signal(signal.SIGSEGV)


# Hashing a tuple nested 10**6 deep recurses in C past the end of an 8 MB stack.
CRASHER = "(t := ()) or [(t := (t,)) for x in 'x' * 10**6] and {t}"


def test_sandbox_bounded_refuses_a_filter_that_crashes_its_process(sandbox):
    record = {**product(sandbox), "crash": Crash()}
    with pytest.raises(sandbox["Refused"], match=r"^crash == 1: the child process ended without a verdict\Z"):
        sandbox["bounded"]("crash == 1", record)
    # Under a larger stack (make test-asan's) it ends in a verdict or the timeout: refused all the same.
    with pytest.raises(sandbox["Refused"]):
        sandbox["bounded"](CRASHER, record)
    assert not has_children()


def open_fds():
    return len(os.listdir("/proc/self/fd"))


def threads():
    """This process's threads, whether threading started them or not."""
    return len(os.listdir("/proc/self/task"))


def test_sandbox_bounded_leaves_no_fd_behind(sandbox):
    # A refusal's traceback keeps bounded()'s frame: a host that keeps refusals (an error reporter) kept the pipe
    # and the child's sentinel with each, until it ran out of fds.
    record = {**product(sandbox), "crash": Crash()}
    before = open_fds()
    kept = []
    for source in ['tags.append("x")', "crash == 1", "10**10**8 > price"]:  # the child's refusal, a crash, the time
        with pytest.raises(sandbox["Refused"]) as info:
            sandbox["bounded"](source, record)
        kept.append(info.value)
    assert open_fds() == before

    # In a daemonic process (a multiprocessing.Pool's worker) as anywhere: a verdict, and no fd nor child left.
    def in_daemon(writer):
        before = open_fds()
        verdict = sandbox["bounded"]("price < 20", record)
        writer.send((verdict, open_fds() - before, has_children()))

    fork = multiprocessing.get_context("fork")
    reader, writer = fork.Pipe(duplex=False)
    daemon = fork.Process(target=in_daemon, args=(writer,), daemon=True)
    # The threads of the calls above end just after them. Under AddressSanitizer, whose allocator is not fork-safe,
    # a process forked while one ends found the allocator's lock held, for good.
    deadline = time.monotonic() + 10
    while threads() > threading.active_count() and time.monotonic() < deadline:
        time.sleep(0.001)
    daemon.start()
    daemon.join()
    assert reader.poll(0) and reader.recv() == (True, 0, False)


# From many threads at once each call gets its own verdict. Process.start() in one thread reaped the children of
# the others, whose close() then raised ValueError; and a child forked while another call's pipe stood open held
# that pipe's writing end, so that a crash read as a time-out.
THREADED = {
    "price < 20": True,
    "price > 20": False,
    'tags.append("x")': "tags.append: no field 'append' here",
    'price < "20"': 'price < "20": TypeError',
    "crash == 1": "crash == 1: the child process ended without a verdict",
}


def bounded_verdict(sandbox, source, record):
    """bounded()'s verdict, the text of its refusal, or the repr() of any other error (a wrong verdict)."""
    try:
        return sandbox["bounded"](source, record)
    except sandbox["Refused"] as error:
        return str(error)
    except Exception as error:  # noqa: BLE001 - any other error is a wrong verdict
        return repr(error)


# The allocator of gcc 12's AddressSanitizer is not fork-safe: a child forked while another thread allocates waits
# forever on its lock (its stack shows it), and the call is refused as timed out. glibc's allocator is fork-safe.
@pytest.mark.skipif(bool(os.environ.get("ZELTO_SANITIZED")), reason="AddressSanitizer's allocator is not fork-safe")
def test_sandbox_bounded_from_many_threads(sandbox):
    record = {**product(sandbox), "crash": Crash()}
    gc.collect()  # the fds of earlier tests' garbage
    before = open_fds()
    wrong = []

    def run():
        for source, expected in [*THREADED.items()] * 5:
            verdict = bounded_verdict(sandbox, source, record)
            if verdict != expected:
                wrong.append((source, verdict))

    threads = [threading.Thread(target=run) for _ in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert wrong == []
    assert open_fds() == before
    assert not has_children()


@contextlib.contextmanager
def holding_many_fds():
    # A server with many connections: the call's fds are numbered above 1,024, which select() refuses.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and hard < 2048:
        pytest.skip("the hard limit on fds is below 2,048")
    resource.setrlimit(resource.RLIMIT_NOFILE, (2048, hard))
    held = []
    try:
        while not held or held[-1] < 1100:
            held.append(os.open(os.devnull, os.O_RDONLY))
        yield
    finally:
        for fd in held:
            os.close(fd)
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


@contextlib.contextmanager
def on_sigchld(handler):
    old = signal.signal(signal.SIGCHLD, handler)
    try:
        yield
    finally:
        signal.signal(signal.SIGCHLD, old)


def reap_any(signum, frame):
    with contextlib.suppress(ChildProcessError):
        while os.waitpid(-1, os.WNOHANG)[0]:
            pass


@contextlib.contextmanager
def reaping_thread():
    done = threading.Event()

    def reap():
        while not done.is_set():
            try:
                os.wait()
            except ChildProcessError:
                done.wait(0.001)

    thread = threading.Thread(target=reap)
    thread.start()
    try:
        yield
    finally:
        done.set()
        thread.join()


# Hosts that bounded() meets: each gave an error in place of a verdict (select()'s ValueError, ProcessLookupError,
# ChildProcessError) on all or some calls.
HOSTS = {
    "holds 1,100 fds": holding_many_fds,
    "ignores SIGCHLD": lambda: on_sigchld(signal.SIG_IGN),
    "reaps any child on SIGCHLD": lambda: on_sigchld(reap_any),
    "reaps any child in a thread": reaping_thread,
}


def forbidden_kill(pid, signum):
    raise AssertionError("a signal sent by pid number, which may name another process once its child is reaped")


@pytest.mark.parametrize("host", HOSTS.values(), ids=HOSTS)
def test_sandbox_bounded_gives_each_verdict_in_a_host_that(sandbox, host, monkeypatch):
    monkeypatch.setattr(os, "kill", forbidden_kill)
    record = {**product(sandbox), "crash": Crash()}
    before = open_fds()
    verdicts = {}
    with host():
        for source in [*THREADED] * 4:
            verdicts.setdefault(source, set()).add(bounded_verdict(sandbox, source, record))
    assert verdicts == {source: {verdict} for source, verdict in THREADED.items()}
    assert open_fds() == before
    assert not has_children()


@contextlib.contextmanager
def fds_left(free):
    """Only `free` fds left: every one below the highest open fd taken, and the limit just above it."""
    held = [os.open(os.devnull, os.O_RDONLY)]
    top = max(int(fd) for fd in os.listdir("/proc/self/fd"))
    while held[-1] < top:
        held.append(os.open(os.devnull, os.O_RDONLY))
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (held[-1] + 1 + free, hard))
    try:
        yield
    finally:
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
        for fd in held:
            os.close(fd)


@pytest.mark.parametrize("free", range(6))
def test_sandbox_bounded_near_the_fd_limit_raises_oserror_or_gives_the_verdict(sandbox, free):
    # A call takes three fds: its socket pair and the child's pidfd. The child, which has the parent's fds, once
    # refused a valid filter as "could not be bounded" when it could not open /proc/self/statm.
    record = product(sandbox)
    before = open_fds()
    outcomes = set()
    with fds_left(free):
        for source in ["price < 20", "price > 20"] * 3:
            try:
                outcomes.add(sandbox["bounded"](source, record))
            except OSError as error:
                outcomes.add(errno.errorcode[error.errno])
    assert outcomes == ({True, False} if free >= 3 else {"EMFILE"})
    assert open_fds() == before
    assert not has_children()


class Deadline(Exception):
    """A request's deadline, which the host's SIGALRM handler raises."""


@pytest.mark.parametrize("error", [Deadline, KeyboardInterrupt])
def test_sandbox_bounded_lets_a_hosts_exception_through_and_leaves_nothing(sandbox, error):
    # A signal handler's exception lands anywhere in the call: it lost the child's pid just after the fork, or
    # broke off the final wait, which left zombies and fds. It propagates as it is, and once the call's time is up
    # nothing of the call is left.
    record = product(sandbox)
    rng = random.Random(0)
    before, started = open_fds(), threads()
    raised, armed = [], True

    def handler(signum, frame):
        if armed:
            raised.append(error())
            raise raised[-1]

    old = signal.signal(signal.SIGALRM, handler)
    outcomes = collections.Counter()
    try:
        for _ in range(300):
            try:
                signal.setitimer(signal.ITIMER_REAL, rng.uniform(0.0001, 0.004))
                try:
                    outcome = sandbox["bounded"]("price < 20", record)
                finally:
                    signal.setitimer(signal.ITIMER_REAL, 0)
            except error as caught:
                outcome = "raised" if caught is raised[-1] else repr(caught)
            outcomes[outcome] += 1
    finally:
        armed = False
        signal.signal(signal.SIGALRM, old)
    assert set(outcomes) <= {True, "raised"} and outcomes["raised"], outcomes
    # The last call's thread ends its child within SECONDS (and a loaded machine's delays).
    deadline = time.monotonic() + sandbox["SECONDS"] + 10
    while (open_fds(), has_children(), threads()) != (before, False, started) and time.monotonic() < deadline:
        time.sleep(0.01)
    assert (open_fds(), has_children(), threads()) == (before, False, started)


class Signalling:
    """A value whose comparison writes the pid of the process that runs it to `fd`, then holds after a moment."""

    def __init__(self, fd):
        self.fd = fd

    def __eq__(self, other):
        os.write(self.fd, b"%d\n" % os.getpid())
        time.sleep(0.2)
        return True


def test_sandbox_bounded_child_leaves_a_ctrl_c_to_its_parent(sandbox, monkeypatch):
    # A Ctrl-C at a terminal reaches the whole process group: a passing filter that ran then was refused as "the child
    # process ended without a verdict". Time enough for a loaded machine.
    monkeypatch.setitem(sandbox, "SECONDS", 10)
    reader, writer = os.pipe()
    try:
        for _ in range(3):
            verdicts = []
            call = threading.Thread(target=lambda: verdicts.append(
                bounded_verdict(sandbox, "running == 1", {"running": Signalling(writer)})))
            call.start()
            running = select.poll()
            running.register(reader, select.POLLIN)
            assert running.poll(10_000)
            child = os.pidfd_open(int(os.read(reader, 64)))
            signal.pidfd_send_signal(child, signal.SIGINT)
            os.close(child)
            call.join()
            assert verdicts == [True]
    finally:
        os.close(reader)
        os.close(writer)
    assert not has_children()


def test_sandbox_bounded_closes_the_pidfd_where_waitid_takes_none(sandbox, monkeypatch):
    # Linux before 5.4: waitid() refuses a pidfd. Its error is the call's; each call left its pidfd open.
    waitid = os.waitid

    def before_5_4(idtype, *args):
        if idtype == os.P_PIDFD:
            raise OSError(errno.EINVAL, os.strerror(errno.EINVAL))
        return waitid(idtype, *args)

    record = product(sandbox)
    before = open_fds()
    with monkeypatch.context() as patched:
        patched.setattr(os, "waitid", before_5_4)
        for _ in range(3):
            with pytest.raises(OSError) as info:
                sandbox["bounded"]("price < 20", record)
            assert info.value.errno == errno.EINVAL
    assert open_fds() == before
    # The calls killed their children, and could not reap them.
    for _ in range(3):
        os.waitid(os.P_ALL, 0, os.WEXITED)
    assert not has_children()


# Filters that bind a lambda or a generator: its globals hold the filter's context, which holds it, a reference cycle
# that kept all the filter computed until the garbage collector ran.
CYCLES = [
    ("attempt", "(f := lambda: 0) and (big := name * 10**7) and price < '20'"),  # refused
    ("attempt", "(f := lambda: 0) and (big := name * 10**7) and price < 20"),  # passes
    ("attempt", "(g := (t for t in tags)) and (big := name * 10**7) and big.upper"),
    # what evaluate raises holds no frame's variables (attribute()'s obj here), and what it returns holds no context
    ("evaluate", "(g := (t for t in tags)) and (big := name * 10**7) and big.upper"),
    ("evaluate", "(f := lambda: big) and (big := name * 10**7) and {'k': 1}[big[:3]]"),
    ("evaluate", "(f := lambda: big) and (big := name * 10**7) and len(big)"),
    ("evaluate", "(big := name * 10**7) and (lambda: big)"),
]


@contextlib.contextmanager
def traced_memory():
    """Traces the allocations of the block; yields a reading of the bytes that they hold."""
    tracemalloc.start()
    try:
        yield lambda: tracemalloc.get_traced_memory()[0]
    finally:
        tracemalloc.stop()


@pytest.mark.parametrize("run, source", CYCLES)
def test_sandbox_keeps_nothing_a_filter_computed_with_the_collector_off(sandbox, run, source):
    record = product(sandbox)
    kept = []
    gc.disable()
    try:
        with traced_memory() as held_now:
            for _ in range(3):
                try:
                    kept.append(sandbox[run](source, record))
                except Exception as error:  # noqa: BLE001 - kept, as an error reporter keeps it
                    kept.append(error)
            held = held_now()
    finally:
        gc.enable()
    assert held < 2**20  # each run built 50 MB


def test_sandbox_refusal_holds_nothing_of_the_filters_run(sandbox):
    # Neither the error that a refusal stands for (with what the filter computed in its words) nor, in the
    # traceback, the frames of the run, whose context holds every value that the filter computed.
    record = product(sandbox)
    kept = []
    with traced_memory() as held_now:
        for source in ["(x := name + '-computed') and {'k': 1}[x] == 1",  # a failure: KeyError('Scarf-computed')
                       "(x := name * 10**7) and x.upper",  # a refusal that the runtime's attribute() raises
                       "(x := name * 10**7) and x"]:  # a value that is no bool
            with pytest.raises(sandbox["Refused"]) as info:
                sandbox["attempt"](source, record)
            kept.append(info.value)
        gc.collect()
        held = held_now()
    assert held < 2**20  # each filter built 50 MB
    for refusal in kept:
        assert refusal.__context__ is None and refusal.__cause__ is None
        # This test's frame, then attempt()'s, whose variables are its arguments and the refusal's text.
        frames = [frame.f_code.co_name for frame, _ in traceback.walk_tb(refusal.__traceback__)]
        assert frames[1:] == ["attempt"]


# A host that leaves a call's child to itself, which ends it by its own timer whatever it waits for. The host's
# interpreter exits during a call, which its thread then never ends: the child waits without taking CPU time, as it
# would for a lock that another of the host's threads held at the fork. Its serving threads may block SIGALRM, which
# the child's timer sends. Or the host dies (the OOM killer, a container's stop) between the fork and the go-ahead,
# while another process holds a copy of the pair, as children that other threads fork meanwhile do.
EXITING_HOST = """
import json, os, pathlib, signal, sys, threading, time, warnings
runtime = {"print": lambda *args, **kwargs: None, "__name__": "host"}
exec(sys.stdin.read(), runtime)
how = sys.argv[1]
holders = []


class Stuck:
    def __eq__(self, other):
        time.sleep(3600)


def held_up(pid):
    warnings.simplefilter("ignore", DeprecationWarning)  # a fork beside threads
    holder = os.fork()
    if holder == 0:
        time.sleep(30)
        os._exit(0)
    holders.append(holder)
    time.sleep(3600)


if how == "blocks SIGALRM":
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGALRM})
if how == "dies before the go-ahead":
    os.pidfd_open = held_up
threading.Thread(target=runtime["bounded"], args=("stuck == 1", {"stuck": Stuck()}), daemon=True).start()
time.sleep(0.2)
children = [int(pid) for task in pathlib.Path("/proc/self/task").iterdir()
            for pid in (task / "children").read_text(encoding="ascii").split()]
print(json.dumps({"child": [pid for pid in children if pid not in holders], "holders": holders}), flush=True)
if how == "dies before the go-ahead":
    os.kill(os.getpid(), signal.SIGKILL)
"""


@pytest.mark.parametrize("how", ["exits", "blocks SIGALRM", "dies before the go-ahead"])
def test_sandbox_bounded_child_ends_itself_when_its_host(how):
    block = next(block.values[0] for block in python_blocks() if "def attempt(" in block.values[0])
    # The child holds a copy of the host's stdout: the test reads a line, not up to the end of file.
    with subprocess.Popen([sys.executable, "-c", EXITING_HOST, how], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          text=True) as host:
        host.stdin.write(block)
        host.stdin.close()
        pids = json.loads(host.stdout.readline())
        assert host.wait() == (-signal.SIGKILL if how == "dies before the go-ahead" else 0)
    (pid,) = pids["child"]
    watched = []
    try:
        for each in [pid, *pids["holders"]]:
            with contextlib.suppress(ProcessLookupError):
                watched.append((each, os.pidfd_open(each)))
        if watched and watched[0][0] == pid:
            # A second after the call's time from the fork, by its own timer; the rest is the time a loaded machine
            # may take.
            ended = select.poll()
            ended.register(watched[0][1], select.POLLIN)
            assert ended.poll(10_000), f"the child of a host that {how} still runs"
    finally:
        for _, fd in watched:
            with contextlib.suppress(ProcessLookupError):
                signal.pidfd_send_signal(fd, signal.SIGKILL)
            os.close(fd)


# A host with the README's runtime, in a process of its own: what it writes to stderr is what the runtime lets
# filters write there, in the main thread and in another, and its own warnings must still come.
HOST = """
import json, os, resource, sys, threading

# As a script's own code: Python shows a DeprecationWarning of __main__'s code.
runtime = {"print": lambda *args, **kwargs: None, "__name__": "__main__"}
exec(sys.stdin.read(), runtime)
record = {"name": "Scarf", "price": 12.5}


def verdict(run, source):
    try:
        return run(source, record)
    except runtime["Refused"] as error:
        return str(error)


filters = json.loads(sys.argv[1])
verdicts = {}
thread = threading.Thread(target=lambda: verdicts.update(thread=[verdict(runtime["attempt"], f) for f in filters]))
thread.start()
thread.join()
verdicts["main"] = [verdict(runtime["attempt"], f) for f in filters]
if sys.argv[3:]:
    # A hard limit on address space that leaves a child less than MEMORY more than the host maps, once the call's
    # thread has its stack (make test-asan's are 256 MB).
    with open("/proc/self/statm", encoding="ascii") as statm:
        size = int(statm.read().split()[0]) * resource.getpagesize()
    stack = resource.getrlimit(resource.RLIMIT_STACK)[0]
    stack = 32 * 2**20 if stack == resource.RLIM_INFINITY else stack
    resource.setrlimit(resource.RLIMIT_AS, (size + stack + runtime["MEMORY"] // 2,) * 2)
# Time enough for the child to crash, not to run out of time.
runtime["SECONDS"] = 60
verdicts["bounded"] = [verdict(runtime["bounded"], f) for f in filters]
verdicts["crash"] = verdict(runtime["bounded"], sys.argv[2])
try:
    os.waitid(os.P_ALL, 0, os.WEXITED | os.WNOHANG | os.WNOWAIT)
    verdicts["children"] = "left"
except ChildProcessError:
    verdicts["children"] = 0
try:
    compile("price is 4", "<host>", "eval")
except SyntaxError:  # what -W error makes of a warning when compiling
    verdicts["host"] = "raised"
print(json.dumps(verdicts))
"""

# Filters that Python warns of when it compiles or runs them as written (`is` with a literal; a call of one; an
# escape, a DeprecationWarning before 3.12; ~True, from 3.12; bytes == str, under -b), and their verdicts.
WARNED = {
    "price is 4": False,
    '"\\d" in name': False,
    "[1](2)": "[1](2): not callable here",
    "(1, 2)(3)": "(1, 2)(3): not callable here",
    'b"x" == name': False,
    "~True": "~True: an int, not a bool",
    # Under -b, what the runtime's own functions do to bytes: format or str() them, or look them up among str keys.
    "f\"{b'x'}\" > name": True,
    "f\"{b'x'!s}\" > name": True,
    "f'{name:{b\"x\"}}'": "f'{name:{b\"x\"}}': ValueError",
    "f'{name:{b\"x\"!s}}'": "f'{name:{b\"x\"!s}}': ValueError",
    "{'a': 1}[b'a'] == 1": "{'a': 1}[b'a'] == 1: KeyError",
    # A lone surrogate, as a filter sent as JSON may hold: a refusal that quoted it could not be encoded, in the
    # child (which then wrote a traceback) nor by the host.
    'name == "\ud800"': 'name == "\\ud800": UnicodeEncodeError',
}


@pytest.mark.parametrize("flags, lowered", [
    (["-b", "-X", "faulthandler", "-X", "warn_default_encoding"], False),
    (["-b", "-X", "faulthandler", "-X", "warn_default_encoding", "-W", "error"], False),
    # A hard RLIMIT_AS below the host's size and MEMORY.
    (["-b", "-X", "faulthandler", "-X", "warn_default_encoding", "-W", "error"], True),
])
def test_sandbox_writes_nothing_to_the_hosts_stderr(flags, lowered):
    block = next(block.values[0] for block in python_blocks() if "def attempt(" in block.values[0])
    args = [json.dumps(list(WARNED)), CRASHER, *(["lowered"] if lowered else [])]
    # Under AddressSanitizer (make test-asan) a crash is the sanitizer's to report, which it cannot do within a
    # lowered limit: the child then crashes as it does without it.
    asan = os.environ.get("ASAN_OPTIONS")
    env = {**os.environ, "ASAN_OPTIONS": asan + ":handle_segv=0"} if asan else None
    run = subprocess.run([sys.executable, *flags, "-c", HOST, *args], input=block, capture_output=True, text=True,
                         env=env)
    assert run.returncode == 0, run.stderr
    verdicts = json.loads(run.stdout)
    # Under -W error a warning is raised: the verdicts show that none was.
    assert verdicts["main"] == verdicts["thread"] == verdicts["bounded"] == list(WARNED.values())
    assert verdicts["crash"].startswith(CRASHER)
    assert verdicts["children"] == 0
    if "error" in flags:
        assert verdicts["host"] == "raised" and run.stderr == ""
    else:
        assert run.stderr.startswith("<host>:1: SyntaxWarning") and run.stderr.count("\n") == 1
