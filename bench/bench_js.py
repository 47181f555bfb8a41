"""Browser JavaScript analyses against the `esprima` parser (PyPI), which
parses the same sources without scope analysis.

- analyze_browser_source on typical client expressions; esprima parses the same
  wrapped sources as modules.
- analyze_component_source on about 100 KB of component code.
Run: PYTHONPATH=build/dev/python python3 bench/run.py js
"""

import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from run import best_of  # noqa: E402

from zelto_core import _native  # noqa: E402

EXPRESSIONS = [
    "open = !open",
    "count += step",
    "selected === item.id",
    "items.filter(i => i.done).length",
    "$event.target.value.trim()",
    "await load(id)",
    "user && user.name ? `Hello ${user.name}` : 'Guest'",
    "tab = 'settings'; $nextTick(() => $refs.input.focus())",
    "form.errors.email ? 'border-red' : 'border-gray'",
    "Math.min(page + 1, pages)",
    "{ active: current === index, disabled: !enabled }",
    "fetch(`/api/items/${id}`).then(r => r.json()).then(d => { items = d })",
    "query.length > 2 && results.slice(0, 10)",
    "let total = 0; for (const row of rows) { total += row.price * row.qty } sum = total",
    "new Date(ts).toLocaleDateString(locale, { month: 'short' })",
    "visible = window.scrollY > threshold",
    "x.map(({ a, b }) => a + b).reduce((s, v) => s + v, 0)",
    "if (!valid) { return } submit($el.closest('form'))",
    "Object.keys(filters).filter(k => filters[k]).join(',')",
    "async function go() { const r = await api.get(path); state.data = r } go()",
]
MODES = ["expression", "statement"]
PREFIX = {
    "statement": "async function __zelto_browser_expression__() {\n",
    "expression": "async function __zelto_browser_expression__() { return (\n",
}
SUFFIX = {"statement": "\n}", "expression": "\n); }"}

COMPONENT = """
$component(({ scope, props, emit, items$N = [] }) => {
  scope.open$N = false;
  scope.query$N = '';
  scope.count$N = props.initial || 0;
  scope['label-$N'] = `Item ${props.name}`;
  const limit = props.limit || 10;
  function visible(list) {
    return list.filter(function (x) { return x.name.indexOf(scope.query$N) >= 0; }).slice(0, limit);
  }
  Object.assign(scope, {
    toggle$N() { scope.open$N = !scope.open$N; emit('toggle', scope.open$N); },
    reset$N: function () { scope.count$N = 0; },
    visible: visible,
  });
  setTimeout(() => { scope.ready$N = true; }, 0);
  class Store$N {
    constructor(data) { this.data = data; }
    get size() { return this.data.length; }
    add(item) { this.data.push(item); return this; }
  }
  const store = new Store$N(items$N);
  for (let i = 0; i < limit; i += 1) {
    if (i % 2 === 0) { store.add({ id: i, name: 'n' + i }); } else { continue; }
  }
  scope.total$N = store.size * 2 + (props.extra ? props.extra.length : 0);
});
"""


def component_source(target=100_000):
    parts = []
    size = 0
    n = 0
    while size < target:
        block = COMPONENT.replace("$N", str(n))
        parts.append(block)
        size += len(block.encode())
        n += 1
    return "".join(parts)


def run():
    import esprima

    analyze = _native.template_parser.analyze_browser_source
    component = _native.template_parser.analyze_component_source
    rows = []

    cases = [(e, m) for e in EXPRESSIONS for m in MODES]
    wrapped = [PREFIX[m] + e + SUFFIX[m] for e, m in cases]
    for (e, m), w in zip(cases, wrapped):
        ok, _ = analyze(e, m)
        if ok:
            esprima.parseModule(w)  # both must accept what is measured
    cases = [(e, m) for (e, m) in cases if analyze(e, m)[0]]
    wrapped = [PREFIX[m] + e + SUFFIX[m] for e, m in cases]
    size = sum(len(w.encode()) for w in wrapped)

    def ours_expr():
        for e, m in cases:
            analyze(e, m)

    def peer_expr():
        for w in wrapped:
            esprima.parseModule(w)

    rows.append((f"analyze_browser_source x{len(cases)} expressions", best_of(ours_expr), "esprima",
                 best_of(peer_expr, repeat=3), size))

    src = component_source()
    ok, _, facts, writes = component(src)
    assert ok and facts and writes
    esprima.parseModule(src)
    rows.append((f"analyze_component_source {len(src.encode()) // 1000} KB", best_of(lambda: component(src)),
                 "esprima", best_of(lambda: esprima.parseModule(src), repeat=3), len(src.encode())))
    return rows


if __name__ == "__main__":
    from run import report

    report(run())
