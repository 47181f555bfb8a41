"""Deep inputs on threads with small stacks end in a result or an orderly error, never a crash."""

import threading

import pytest

from zelto_core import _native
from test_compile_template import NESTERS, TemplateElement, tpl

tp = _native.template_parser
safe_eval = _native.safe_eval.safe_eval


def hand_built(kind, depth):
    t = tpl("x")
    for _ in range(depth):
        t = tpl(TemplateElement.Node(NESTERS[kind](t)))
    return t


CASES = {
    "lambda defaults": lambda: safe_eval("lambda a=" * 2998 + "x" + ": a" * 2998),
    "unary minus": lambda: safe_eval("-" * 2998 + "x"),
    "not": lambda: safe_eval("not " * 2998 + "x"),
    "parentheses": lambda: safe_eval("(" * 199 + "x" + ")" * 199),
    "attribute chain": lambda: safe_eval("a" + ".b" * 2990),
    "f-string field": lambda: safe_eval('f"{' + "(" * 150 + "x" + ")" * 150 + '}"'),
    "nested elements": lambda: tp.parse_template("<b>" * 255 + "</b>" * 255),
    "expression in a template": lambda: tp.parse_template("{{ " + "-" * 2990 + "x }}"),
    "nested z-if": lambda: tp.compile_template(tp.parse_template('<z-if cond="x">' * 255 + "</z-if>" * 255)),
    "nested z-if attributes": lambda: tp.compile_template(tp.parse_template('<p z-if="x">' * 255 + "</p>" * 255)),
    "hand-built elements": lambda: tp.compile_template(hand_built("element", 1000)),
    "hand-built components": lambda: tp.compile_template(hand_built("component", 1000)),
    "10,000 nested elements": lambda: deepest("<b>", "</b>"),
    "10,000 nested z-if attributes": lambda: deepest('<p z-if="a">', "</p>", "{{ x }}"),
    "10,000 nested loops": lambda: deepest(['<z-for each="v%d in a">' % i for i in range(10000)], "</z-for>", "{{ x }}"),
    "a fill under 10,000 conditions": lambda: deepest('<z-if cond="a">', "</z-if>", '<z-fill name="n">x</z-fill>',
                                                      depth=9990, around=("<z-c>", "</z-c>")),
}


def deepest(open_tag, close_tag, inner="x", depth=10000, around=("", "")):
    """Parses `depth` nested tags (the deepest nesting accepted), then reads, compares and compiles the tree."""
    opening = "".join(open_tag) if isinstance(open_tag, list) else open_tag * depth
    t = tp.parse_template(around[0] + opening + inner + close_tag * depth + around[1])
    try:
        repr(t)
    except RecursionError:
        pass
    assert t == t and t.used_variables is not None
    tp.compile_template(t)


def on_small_stack(fn, size=256 * 1024):
    outcome = []

    def run():
        try:
            fn()
            outcome.append(None)
        except BaseException as e:  # noqa: B036 - reported to the test's thread
            outcome.append(e)

    old = threading.stack_size(size)
    try:
        t = threading.Thread(target=run)
        t.start()
    finally:
        threading.stack_size(old)
    t.join()
    return outcome[0]


@pytest.mark.parametrize("case", CASES)
def test_deep_input_on_a_small_thread_stack(case):
    error = on_small_stack(CASES[case])
    assert error is None or type(error) in (SyntaxError, ValueError), repr(error)
    if error is not None:
        assert any(w in str(error) for w in ("too deep", "deeper than", "brackets")), str(error)
