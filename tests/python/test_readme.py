"""The README's Python examples run, and each `print(...)  # text` line prints exactly that text, so the
examples cannot go stale. A comment after code is always such an output; prose comments stand on their
own lines. The stand-in template runtime, here and in examples/demo_compile.py, runs loops as written; the
sandbox runtime, which examples/demo_sandbox.py reads from the README, refuses escapes, writes nothing and
gives a bool or a refusal."""

import ast
import copy
import io
import multiprocessing
import pathlib
import re
import runpy
import sys
import tokenize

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


@pytest.mark.parametrize("source, first_line", python_blocks())
def test_readme_example(source, first_line):
    tree = ast.parse(source)
    comments = trailing_comments(source)
    expected = expected_prints(tree, comments)
    assert expected, "an example shows no output"
    prose = sorted(set(comments) - {node.end_lineno for node in expected})
    assert not prose, f"comments after code that is no print(...): lines {[first_line - 1 + n for n in prose]}"
    # Line numbers of the README, for the messages and tracebacks.
    ast.increment_lineno(tree, first_line - 1)
    # Each checked print becomes `_printed(line)(...)`, which writes to that line's own buffer.
    outputs = {}
    for node in expected:
        node.func = ast.Call(ast.Name("_printed", ast.Load()), [ast.Constant(node.end_lineno)], [])
    ast.fix_missing_locations(tree)

    def printed(line):
        buffer = outputs.setdefault(line, io.StringIO())
        return lambda *args, **kwargs: print(*args, **kwargs, file=buffer)

    exec(compile(tree, str(README), "exec"), {"_printed": printed, "__name__": "readme_example"})
    for node, text in expected.items():
        assert node.end_lineno in outputs, f"README.md line {node.end_lineno} never printed"
        assert outputs[node.end_lineno].getvalue().rstrip("\n") == text, f"README.md line {node.end_lineno}"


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


# ---- the sandbox runtime that the README shows and examples/demo_sandbox.py runs ---------------------------

@pytest.fixture(scope="module", params=["README.md", "demo_sandbox.py"])
def sandbox(request):
    if request.param == "README.md":
        names = readme_names("def attempt(")
    else:
        names = runpy.run_path(str(EXAMPLES / "demo_sandbox.py"))["readme_runtime"]()
    # The example's bounded runs, 10**10**8 among them, leave no child process behind.
    assert not multiprocessing.active_children()
    return names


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
    """The text of the refusal of `source`, which must say no more than that."""
    with pytest.raises(sandbox["Refused"]) as info:
        sandbox["attempt"](source, record)
    assert [type(arg) for arg in info.value.args] == [str]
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
    ("price", "a float, not a bool"),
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
    assert not multiprocessing.active_children()
