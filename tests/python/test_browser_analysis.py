"""Browser JavaScript analyses: free identifiers of client expressions and
the facts and scope writes of `$component` initialisers."""

import inspect

import pytest

from zelto_core import _native

tp = _native.template_parser
analyze = tp.analyze_browser_source
component = tp.analyze_component_source
writes = tp.analyze_component_scope_writes


def free(src, mode="statement"):
    ok, spans = analyze(src, mode)
    assert ok, src
    return [name for name, _, _ in spans]


# ---------------------------------------------------------------- registration


def test_registered_in_order_with_docstrings():
    names = tp.__all__
    i = names.index("analyze_browser_source")
    assert names[i : i + 3] == ["analyze_browser_source", "analyze_component_scope_writes", "analyze_component_source"]
    assert analyze.__doc__ == "Parse one Alpine expression/statement and return exact free identifier ranges."
    assert writes.__doc__ == "Return direct synchronous `$component` scope writes and their source ranges."
    assert component.__doc__ == "Return detached source facts for runtime `$component` initializers."
    assert str(inspect.signature(analyze)) == "(input, mode)"
    assert str(inspect.signature(component)) == "(input)"
    assert str(inspect.signature(writes)) == "(input)"


@pytest.mark.parametrize(
    "call",
    [
        lambda: analyze("a"),
        lambda: analyze("a", "statement", "x"),
        lambda: analyze(1, "statement"),
        lambda: analyze("a", mode=None),
        lambda: analyze(input="a", mode="statement", other=1),
        lambda: component(),
        lambda: component(b"x"),
        lambda: writes(None),
    ],
)
def test_argument_errors(call):
    with pytest.raises(TypeError):
        call()


def test_type_error_names_argument():
    cases = [
        (lambda: analyze("a", 3), "argument 'mode': 'int' object cannot be cast as 'str'"),
        # the argument types are checked before the mode
        (lambda: analyze(3, "bad"), "argument 'input': 'int' object cannot be cast as 'str'"),
        (lambda: component(b"x"), "argument 'input': 'bytes' object cannot be cast as 'str'"),
        (lambda: writes(None), "argument 'input': 'NoneType' object cannot be cast as 'str'"),
    ]
    for call, message in cases:
        with pytest.raises(TypeError) as e:
            call()
        assert str(e.value) == message


def test_keyword_arguments():
    assert analyze(input="a", mode="expression") == (True, [("a", 0, 1)])
    assert component(input="x") == (True, [], [], [])
    assert writes(input="x") == []


@pytest.mark.parametrize("mode", ["Statement", "expr", "", "statement ", "EXPRESSION", "statement\0", "\ud800"])
def test_unknown_mode(mode):
    with pytest.raises(ValueError) as e:
        analyze("a +", mode)
    assert type(e.value) is ValueError
    assert str(e.value) == f"unknown browser analysis mode: {mode}"
    # the mode is examined before the input is read
    with pytest.raises(ValueError, match="^unknown browser analysis mode"):
        analyze("\udc00", mode)


# ---------------------------------------------------------------- browser expressions


@pytest.mark.parametrize(
    "src, mode, expected",
    [
        ("count += step", "statement", (True, [("count", 0, 5), ("step", 9, 13)])),
        ("let x = 1; x + y", "statement", (True, [("y", 15, 16)])),
        ("a; b", "expression", (False, [])),
        ("", "expression", (False, [])),
        ("", "statement", (True, [])),
        ("await load(id)", "expression", (True, [("load", 6, 10), ("id", 11, 13)])),
        ("await load(id)", "statement", (True, [("load", 6, 10), ("id", 11, 13)])),
        ("open // toggles", "expression", (True, [("open", 0, 4)])),
        ("open // toggles", "statement", (True, [("open", 0, 4)])),
        ("__zelto_browser_expression__", "expression", (True, [])),
        ("__zelto_browser_expression__()", "statement", (True, [])),
        ("a + a", "expression", (True, [("a", 0, 1), ("a", 4, 5)])),
        ("é + b", "statement", (True, [("é", 0, 2), ("b", 5, 6)])),
        ("obj.prop", "expression", (True, [("obj", 0, 3)])),
        ("({ key: value, short })", "expression", (True, [("value", 8, 13), ("short", 15, 20)])),
        ("𝒳 + ж", "expression", (True, [("𝒳", 0, 4), ("ж", 7, 9)])),
        ("a +", "expression", (False, [])),
        ("}", "statement", (False, [])),
        # the wrapper is plain text: balanced input may close its parenthesis
        ("x) + (y", "expression", (True, [("x", 0, 1), ("y", 6, 7)])),
        ("x) }; (y", "expression", (False, [])),
        ("let a = 1; let a = 2", "statement", (False, [])),
        ("a\n", "expression", (True, [("a", 0, 1)])),
        ("$event.target.value", "expression", (True, [("$event", 0, 6)])),
        ("open = !open", "statement", (True, [("open", 0, 4), ("open", 8, 12)])),
        ("items.filter(i => i.done).length", "expression", (True, [("items", 0, 5)])),
        ("`${a}-${b}`", "expression", (True, [("a", 3, 4), ("b", 8, 9)])),
        ("x = /re/g.test(y) / 2", "statement", (True, [("x", 0, 1), ("y", 15, 16)])),
        ("return x", "statement", (True, [("x", 7, 8)])),
        ("arguments[0]", "expression", (True, [])),
        ("this.open", "expression", (True, [])),
        ("typeof undefinedThing", "expression", (True, [("undefinedThing", 7, 21)])),
    ],
)
def test_browser_source(src, mode, expected):
    assert analyze(src, mode) == expected


def test_records_sorted_by_start_end_name():
    ok, spans = analyze("b(a, c) + a", "expression")
    assert ok and spans == sorted(spans, key=lambda s: (s[1], s[2], s[0].encode()))


def test_deep_nesting_is_orderly():
    deep = "(" * 100_000 + "a" + ")" * 100_000
    assert analyze(deep, "expression") == (False, [])
    assert component(deep) == (False, [], [], [])
    assert writes("[" * 100_000) == []
    chain = "a" + "+a" * 100_000
    assert analyze(chain, "expression") == (False, [])
    # long operator chains below the limit are analysed in full
    long = "$component(({ scope }) => { scope.s = " + " + ".join(["v"] * 3000) + " })"
    ok, free_ids, _, ws = component(long)
    assert ok and len(free_ids) == 3000 and [w[0] for w in ws] == ["s"]


# Scoping: which names stay free (statement mode).
@pytest.mark.parametrize(
    "src, expected",
    [
        # shadowing and blocks
        ("let x; { let x; x } x; y", ["y"]),
        ("{ let x } x", ["x"]),
        ("{ const x = 1 } { x }", ["x"]),
        # var hoisting out of blocks, function declarations in blocks stay local
        ("{ var v = 1 } v", []),
        ("if (a) { var v } v", ["a"]),
        ("{ function f() {} } f()", ["f"]),
        ("f(); function f() {}", []),
        ("x; var x", []),
        ("for (var i = 0; i < n; i++) {} i", ["n"]),
        ("for (let i = 0; i < n; i++) {} i", ["n", "i"]),
        ("for (const k in o) k; k", ["o", "k"]),
        # closures and parameters
        ("const f = (a, b = a) => a + b + c", ["c"]),
        ("function g(p) { return () => p + q }", ["q"]),
        ("(function h() { h; })(); h", ["h"]),
        ("function f(a = foo) { const foo = 1; var bar } f(bar)", ["foo", "bar"]),
        ("function f(p) { var p; return p }", []),
        ("const k = function named() { named }; named", ["named"]),
        # destructuring with defaults and computed keys
        ("const { a, b: [c], d = e, [f]: g, ...h } = src; a + c + d + g + h", ["e", "f", "src"]),
        ("[x, y = x] = pair", ["x", "y", "x", "pair"]),
        ("({ a: t1, b: t2 = dflt } = o)", ["t1", "t2", "dflt", "o"]),
        # classes
        ("class C extends Base { m() { return C } static s = C; #p = q }", ["Base", "q"]),
        ("new (class K {})(); K", ["K"]),
        ("const D = class Named { m() { Named } }; Named", ["Named"]),
        # catch
        ("try { } catch (err) { err } err", ["err"]),
        ("try { } catch ({ message }) { message }", []),
        # labels, members and keys are not references
        ("outer: for (;;) { break outer }", []),
        ("o.p.q; o?.r; o[s]", ["o", "o", "o", "s"]),
        ("({ key: 1, method() {}, get g() { return 1 }, [comp]: 2 })", ["comp"]),
        ("class Z { field = 1; m() {} }", []),
        # arguments and this
        ("function f() { return arguments }", []),
        ("const f = () => arguments", []),
        ("this.x", []),
        # imports cannot appear inside a function body
        ("import x from 'y'", None),
    ],
)
def test_scoping(src, expected):
    ok, spans = analyze(src, "statement")
    if expected is None:
        assert (ok, spans) == (False, [])
        return
    assert ok, src
    assert sorted(n for n, _, _ in spans) == sorted(expected)


def test_scoping_positions():
    src = "for (let i = 0; i < n; i++) {} i"
    assert analyze(src, "statement") == (True, [("n", 20, 21), ("i", 31, 32)])


# ---------------------------------------------------------------- component initialisers


def test_arrow_initialiser():
    src = "$component(({ scope }) => { scope.count = 0; })"
    assert component(src) == (True, [], [("scope", "scope", 14, 19, [(28, 33)])], [("count", 34, 39, 42, 43)])
    assert writes(src) == [("count", 34, 39, 42, 43)]


def test_definition_object_with_init_method():
    src = "$component({ init({ scope }) { scope.open = false } })"
    ok, free_ids, facts, ws = component(src)
    assert ok and ws == [("open", 37, 41, 44, 49)]
    assert src[44:49] == "false"


def test_every_init_property_is_analysed():
    src = "$component({ init: ({ scope }) => { scope.a = 1 }, 'init': function ({ scope }) { scope.b = 2 } })"
    assert [w[0] for w in writes(src)] == ["a", "b"]


@pytest.mark.parametrize(
    "src",
    [
        "function $component(f) {} $component(({ scope }) => { scope.a = 1 })",
        "function make($component) { $component(({ scope }) => { scope.a = 1 }) }",
        "$component()",
        "$component(...args)",
        "window.$component(({ scope }) => { scope.a = 1 })",
        "new $component(({ scope }) => { scope.a = 1 })",
        "$component(({ state }) => { state.a = 1 })",
        "$component((scope) => { scope.a = 1 })",
        "$component(([scope]) => { scope.a = 1 })",
        "$component(({ scope: { inner } }) => { inner.a = 1 })",
        "$component(42)",
    ],
)
def test_not_component_writes(src):
    ok, _, _, ws = component(src)
    assert ok and ws == []


def test_renamed_scope_and_defaults():
    src = "$component(({ scope: s, data: d = {} }) => { s.x = 1; scope.y = 2 })"
    ok, free_ids, facts, ws = component(src)
    assert ok
    assert [(f[0], f[1], f[2], f[3]) for f in facts] == [("scope", "s", 21, 22), ("data", "d", 30, 31)]
    assert ws == [("x", 47, 48, 51, 52)]
    assert ("scope", 54, 59) in free_ids


def test_writes_in_callbacks_skipped_but_after_await_kept():
    src = (
        "$component(async ({ scope }) => { setTimeout(() => { scope.a = 1 });"
        " items.forEach(function () { scope.b = 2 }); await ready; scope.c = 3 })"
    )
    assert [w[0] for w in writes(src)] == ["c"]


def test_reassignment_cuts_off_later_writes():
    assert [w[0] for w in writes("$component(({ scope }) => { scope.a = 1; scope = other; scope.b = 2 })")] == ["a"]
    # only plain '=' to the binding counts
    assert [w[0] for w in writes("$component(({ scope }) => { scope.a = 1; scope ||= o; scope.b = 2 })")] == ["a", "b"]


@pytest.mark.parametrize(
    "body",
    ["scope.x += 1", "scope.x++", "delete scope.x", "[scope.a] = list", "({ x: scope.b } = v)",
     "for (scope.k of ks) ;", "for (scope.k in ks) ;", "scope[key] = 1", "scope[0] = 1", "scope[`a${b}`] = 1",
     "{ const scope = {}; scope.x = 1 }", "const s = scope; s.x = 1"],
)
def test_forms_that_record_nothing(body):
    assert writes("$component(({ scope }) => { " + body + " })") == []


def test_bracketed_keys_and_chains():
    src = '$component(({ scope }) => { scope["my-key"] = 1; scope[`t`] = 2; (scope).p = (3); scope.a = scope.b = 0 })'
    got = writes(src)
    assert [w[0] for w in got] == ["my-key", "t", "p", "a", "b"]
    name, ps, pe, vs, ve = got[0]
    assert src[ps:pe] == '"my-key"' and src[vs:ve] == "1"
    assert src[got[1][1] : got[1][2]] == "`t`"
    assert src[got[2][3] : got[2][4]] == "(3)"
    assert src[got[3][3] : got[3][4]] == "scope.b = 0"


def test_object_assign():
    src = '$component(({ scope }) => { Object.assign(scope, { a: 1, ...rest, [k]: 2, "b": 3, c, d() {} }) })'
    got = writes(src)
    assert [w[0] for w in got] == ["a", "b", "c", "d"]
    b = got[1]
    assert src[b[1] : b[2]] == '"b"' and src[b[3] : b[4]] == "3"
    c = got[2]
    assert src[c[1] : c[2]] == "c" and src[c[3] : c[4]] == "c"
    d = got[3]
    assert src[d[3] : d[4]] == "() {}"
    for other in ["Object.assign(scope, ({ a: 1 }))", "Object.assign(scope)", "Object.assign(other, { a: 1 })",
                  "Object.assign(...[scope], { a: 1 })", "Object.keys(scope, { a: 1 })"]:
        assert writes("$component(({ scope }) => { " + other + " })") == [], other
    assert [w[0] for w in writes("$component(({ scope }) => { Object['assign'](scope, { e: 1 }) })")] == ["e"]
    assert [w[0] for w in writes("$component(({ scope }) => { Object.assign?.(scope, { f: 1 }) })")] == ["f"]


def test_computed_static_keys():
    src = ('$component(({ scope }) => { Object.assign(scope, { ["x"]: 1, [`y`]: 2, 1e3: 3, 0x10: 4, [null]: 5,'
           " 1e21: 6, 1e-7: 7, 0.000001: 8, 1_0.5: 9, [a]: 10, [`${b}`]: 11, [true]: 12 }) })")
    # numeric keys read as the language writes numbers
    assert [w[0] for w in writes(src)] == ["x", "y", "1000", "16", "null", "1e+21", "1e-7", "0.000001", "10.5"]


def test_free_identifiers_only_inside_initialisers():
    src = "$component(({ scope }, opt = fallback) => { scope.v = helper(opt) }); outside"
    ok, free_ids, _, _ = component(src)
    assert ok and [n for n, _, _ in free_ids] == ["fallback", "helper"]


def test_nested_component_calls():
    src = "$component(({ scope }) => { $component(({ scope: s }) => { s.inner = 1 }); scope.outer = 2 })"
    ok, free_ids, facts, ws = component(src)
    assert ok
    assert [w[0] for w in ws] == ["inner", "outer"]
    assert [f[1] for f in facts] == ["scope", "s"]
    # the inner call's callee is free inside the outer initialiser
    assert [n for n, _, _ in free_ids] == ["$component"]


def test_fact_references_everywhere():
    src = "$component(({ scope, count = 0 }) => { scope.total = count + count; const f = () => count })"
    ok, _, facts, _ = component(src)
    count = [f for f in facts if f[1] == "count"][0]
    assert [src[s:e] for s, e in count[4]] == ["count"] * 3


@pytest.mark.parametrize("src", ["$component(({ scope }) => { scope.a = ", "let a; let a;", "$component(", "@"])
def test_invalid_source(src):
    assert component(src) == (False, [], [], [])
    assert writes(src) == []


def test_component_without_calls():
    assert component("const x = 1; export default x") == (True, [], [], [])


@pytest.mark.parametrize(
    "src, names",
    [
        # class bodies: static blocks, field initialisers and computed keys run now; methods later
        ("$component(({ scope }) => { class X { static { scope.a = 1 } x = scope.b = 2; m() { scope.c = 3 } [scope.d = 4]() {} } })",
         ["a", "b", "d"]),
        ("$component(({ scope }) => { const o = { m() { scope.x = 1 }, [scope.k = 1]: 2 } })", ["k"]),
        ("$component(({ scope }) => { scope.a = 1; if (x) { scope = y } scope.b = 2 })", ["a"]),
        ("$component(({ scope }) => { scope.a = (scope = o); scope.b = 1 })", ["a"]),
        # whole-parameter default, expression body, optional and parenthesised calls
        ("$component(({ scope } = {}) => scope.v = 1)", ["v"]),
        ("$component?.(({ scope }) => { scope.opt = 1 })", ["opt"]),
        ("($component)((({ scope }) => { scope.par = 1 }))", ["par"]),
        ('$component({ get init() { return 1 }, ["init"]: function ({ scope }) { scope.z = 1 } })', ["z"]),
        ("$component(function* ({ scope }) { scope.g = 1; yield; scope.h = 2 })", ["g", "h"]),
    ],
)
def test_write_table(src, names):
    assert [w[0] for w in writes(src)] == names
