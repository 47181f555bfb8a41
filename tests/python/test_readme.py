"""The README's Python examples run, and each `print(...)  # text` line prints exactly that text, so the
examples cannot go stale. A comment after code is always such an output; prose comments stand on their
own lines. The stand-in template runtime, here and in examples/demo_compile.py, runs loops as written."""

import ast
import io
import pathlib
import re
import runpy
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


def readme_runtime():
    """The names that the README's example with the stand-in template runtime defines."""
    source = next(block.values[0] for block in python_blocks() if "class ForNode" in block.values[0])
    names = {"print": lambda *args, **kwargs: None, "__name__": "readme_example"}
    exec(compile(source, str(README), "exec"), names)
    return names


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
