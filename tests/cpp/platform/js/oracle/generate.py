"""Regenerates verdicts.txt: the syntax oracle's cases with V8's verdicts.

Usage: python3 tests/cpp/platform/js/oracle/generate.py  (needs `node` on PATH)

Cases are the hand-written snippets of snippets.js, fragments placed in many
function and class contexts, and deterministic token-level mutations of the
snippets. Each case is written to a temporary .mjs file and checked with
`node --check`; exit status 0 means V8 accepts the module. The C++ test
test_oracle.cpp compares our parser with the recorded verdicts, so the test
itself never needs node.
"""

import concurrent.futures
import os
import pathlib
import random
import re
import subprocess
import tempfile

HERE = pathlib.Path(__file__).resolve().parent

FRAGMENTS = [
    "await x;", "await;", "yield;", "yield x;", "yield* x;", "arguments;", "arguments = 1;", "eval = 1;",
    "super.x;", "super();", "new.target;", "return;", "return 1;", "break;", "continue;", "this.x = 1;",
    "var v = 1;", "let l = 1;", "const c = 1;", "function fd() {}", "class Cd {}", "x = async () => await y;",
    "x = () => await y;", "x = () => arguments;", "x = () => super.y;", "x = () => new.target;",
    "x = function () { return arguments; };", "for await (const q of y) ;", "x = { await: 1 };",
    "x = { yield: 1 };", "var await;", "var yield;", "let arguments;", "x = (a = await y) => a;",
    "x = (a = yield) => a;", "x = async (a = await y) => a;", "label: for (;;) continue label;",
    "label: break label;", "x = class { [await] = 1 };", "x = class { [yield] = 1 };", "x = #p in y;",
    "x = this.#p;", "delete x;", "with (x) ;", "x = 010;", "x = y ?? z || w;", "x = -y ** 2;",
    "x = import.meta;", "x = import(y);", "x = { m() { return super.m(); } };", "x = y?.z;",
    "x = `t${y}`;", "x = /re/u;", "var fd;", "let v;", "function v() {}", "x = { __proto__: 1, __proto__: 2 };",
    "({ a = 1 } = y);", "({ a = 1 });", "x = await y ** 2;", "x = async function () { await y; };",
]

CONTEXTS = [
    "{}",
    "function f() { {} }",
    "async function f() { {} }",
    "function* f() { {} }",
    "async function* f() { {} }",
    "x = () => { {} };",
    "x = async () => { {} };",
    "class C { m() { {} } }",
    "class C extends B { constructor() { {} } }",
    "class C { static { {} } }",
    "class C { #p; m() { {} } }",
    "x = { m() { {} } };",
    "for (;;) { {} }",
    "switch (y) { case 1: {} }",
    "{ {} }",
    "l: { {} }",
]


def read_snippets():
    text = (HERE / "snippets.js").read_text(encoding="utf-8")
    blocks = text.split("\n//---\n")
    out = []
    for b in blocks:
        lines = [ln for ln in b.split("\n") if not ln.startswith("// One snippet") and not ln.startswith("// Each is")]
        s = "\n".join(lines).strip("\n")
        if s and s != "//---":
            out.append(s)
    return out


TOKEN = re.compile(r"\s+|[A-Za-z_$][\w$]*|\d[\w.]*|\"[^\"\n]*\"|'[^'\n]*'|`[^`]*`|\.\.\.|[=!]==|[<>=!+\-*/%&|^?]=?|\?\.|.", re.S)


def mutations(snippets, count, seed=20261212):
    rng = random.Random(seed)
    out = []
    fillers = ["(", ")", "{", "}", "[", "]", ";", ",", "=>", "=", "async", "await", "yield", "let", "new",
               "...", "?.", "`", "/", "\n", "#x", "get", "static", "in", "of", "super", "import", "export"]
    while len(out) < count:
        s = rng.choice(snippets)
        toks = [t for t in TOKEN.findall(s)]
        if len(toks) < 2:
            continue
        i = rng.randrange(len(toks))
        op = rng.randrange(3)
        if op == 0:
            del toks[i]
        elif op == 1:
            toks.insert(i, rng.choice(fillers) + " ")
        else:
            j = rng.randrange(len(toks))
            toks[i], toks[j] = toks[j], toks[i]
        out.append("".join(toks))
    return out


class Grammar:
    """Random programs from a small grammar of modern JavaScript; most parse,
    some hit early errors (redeclarations, bad targets, misplaced await)."""

    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.names = ["a", "b", "c", "x", "y", "scope", "item", "$el", "_p"] * 4 + [
            "async", "of", "get", "let", "await", "yield", "eval", "arguments", "\\u0061", "caf\u00e9"]

    def pick(self, *xs):
        return self.rng.choice(xs)

    def name(self):
        return self.rng.choice(self.names)

    def expr(self, d=0):
        r = self.rng
        if d > 2:
            return self.pick(self.name(), "1", "'s'", "`t`", "null", "this", "/r/g", "0x1F", "1n", ".5")
        k = r.randrange(22)
        e = lambda: self.expr(d + 1)
        if k == 0:
            return f"{e()} {self.pick('+', '-', '*', '/', '**', '??', '||', '&&', '===', 'in', 'instanceof', '<<', '%')} {e()}"
        if k == 1:
            return f"{e()} ? {e()} : {e()}"
        if k == 2:
            return f"{self.pick('!', '-', 'typeof ', 'void ', 'delete ', 'await ', '++', '')}{e()}"
        if k == 3:
            return f"{e()}{self.pick('.p', '?.p', '[0]', '?.[k]', '(x)', '?.()', '`q${y}`', '.#p', '++')}"
        if k == 4:
            return f"({', '.join(self.expr(d + 1) for _ in range(r.randrange(3)))}) => {self.pick(e(), '{ ' + self.stmt(d + 1) + ' }')}"
        if k == 5:
            return f"{self.pick('async ', '')}{self.name()} => {e()}"
        if k == 6:
            return f"[{', '.join(self.pick(e(), '...' + e(), '') for _ in range(r.randrange(4)))}]"
        if k == 7:
            props = [self.pick(f"{self.name()}: {e()}", self.name(), f"[{e()}]: {e()}", f"...{e()}",
                               f"m() {{ {self.stmt(d + 1)} }}", f"get g() {{ return {e()} }}", f"{self.name()} = {e()}")
                     for _ in range(r.randrange(4))]
            return "({ " + ", ".join(props) + " })"
        if k == 8:
            return f"{self.pattern(d + 1)} = {e()}"
        if k == 9:
            return f"{self.name()} {self.pick('=', '+=', '||=', '??=', '**=')} {e()}"
        if k == 10:
            return f"`a${{{e()}}}b${{{e()}}}`"
        if k == 11:
            return f"{self.pick('async ', '')}function{self.pick('*', '')} {self.pick(self.name(), '')}({self.params(d + 1)}) {{ {self.stmt(d + 1)} }}"
        if k == 12:
            return self.klass(d + 1)
        if k == 13:
            return f"new {e()}({e()})"
        if k == 14:
            return f"yield{self.pick('', '*')} {e()}"
        if k == 15:
            return f"({e()}, {e()})"
        if k == 16:
            return f"super{self.pick('.x', '()', '[y]')}"
        if k == 17:
            return self.pick("new.target", "import.meta", f"import({e()})", "#p in obj")
        return self.pick(self.name(), "1", "'s'", "`t`", "null", "this", "/r/g", "0x1F", "1n")

    def pattern(self, d):
        k = self.rng.randrange(4)
        if k == 0 or d > 3:
            return self.name()
        if k == 1:
            return "[" + ", ".join(self.pick(self.name(), f"{self.name()} = 1", "", f"...{self.name()}") for _ in range(self.rng.randrange(4))) + "]"
        if k == 2:
            return "({ " + ", ".join(self.pick(self.name(), f"k: {self.pattern(d + 1)}", f"{self.name()} = 1", f"...{self.name()}") for _ in range(self.rng.randrange(4))) + " })"
        return "{ " + ", ".join(self.pick(self.name(), f"k: {self.pattern(d + 1)}", f"{self.name()} = 2") for _ in range(self.rng.randrange(3))) + " }"

    def params(self, d):
        return ", ".join(self.pick(self.name(), f"{self.pattern(d)} = {self.expr(d)}", f"...{self.name()}", self.pattern(d)) for _ in range(self.rng.randrange(3)))

    def klass(self, d):
        members = [self.pick("#p = 1;", "static s = 2;", f"m({self.params(d)}) {{ {self.stmt(d + 1)} }}", "static { this.x = 1 }",
                             "constructor() { super() }", "get #g() { return 1 }", f"[{self.expr(d)}] = 3;", "async *gen() { yield await 1 }",
                             f"x = {self.expr(d)};")
                   for _ in range(self.rng.randrange(4))]
        return f"class {self.pick(self.name(), '')} {self.pick('extends B ', '')}{{ {' '.join(members)} }}"

    def stmt(self, d=0):
        r = self.rng
        if d > 2:
            return f"{self.expr(d)};"
        k = r.randrange(16)
        s = lambda: self.stmt(d + 1)
        if k == 0:
            return f"{self.pick('var', 'let', 'const')} {self.pattern(d + 1)} = {self.expr(d + 1)};"
        if k == 1:
            return f"if ({self.expr(d + 1)}) {s()} else {s()}"
        if k == 2:
            return f"for ({self.pick('let', 'const', 'var', '')} {self.pattern(d + 1)} {self.pick('of', 'in')} {self.expr(d + 1)}) {s()}"
        if k == 3:
            return f"for (let i = 0; i < {self.expr(d + 1)}; i++) {{ {self.pick('break;', 'continue;', s())} }}"
        if k == 4:
            return f"{{ {s()} {s()} }}"
        if k == 5:
            return f"try {{ {s()} }} catch ({self.pick('e', '[e]', '{ message }', '')}) {{ {s()} }}"
        if k == 6:
            return f"switch ({self.expr(d + 1)}) {{ case 1: {s()} default: {s()} }}"
        if k == 7:
            return f"L: {self.pick('while (x) { break L; }', 'for (;;) { continue L; }', '{ break L; }', s())}"
        if k == 8:
            return f"{self.pick('async ', '')}function{self.pick('*', '')} f({self.params(d + 1)}) {{ {s()} {self.pick('return ' + self.expr(d + 1) + ';', '')} }}"
        if k == 9:
            return self.klass(d + 1)
        if k == 10:
            return f"$component(({{ {self.pick('scope', 'scope: s', 'scope = {}')} }}) => {{ {s()} scope.v = {self.expr(d + 1)}; }});"
        if k == 11:
            return f"do {s()} while ({self.expr(d + 1)})"
        if k == 12:
            return f"throw {self.expr(d + 1)};"
        return f"{self.expr(d + 1)}{self.pick(';', '', chr(10))}"

    def program(self):
        parts = [self.stmt() for _ in range(self.rng.randrange(1, 4))]
        if self.rng.randrange(6) == 0:
            parts.insert(0, self.pick("import x from 'm';", "import { a as b } from 'm';", "export const e = 1;",
                                      "export default 1;", "export { x };"))
        return " ".join(parts)


REGEX_ATOMS = [
    "a", ".", "\\d", "\\w", "\\b", "^", "$", "[a-z]", "[^\\]]", "[z-a]", "[\\d-z]", "(a)", "(?:b)", "(?=c)", "(?!d)",
    "(?<=e)", "(?<!f)", "(?<n>g)", "\\k<n>", "\\1", "\\2", "\\0", "\\01", "\\8", "\\c", "\\cA", "\\x4", "\\x41",
    "\\u00", "\\u0041", "\\u{41}", "\\p{L}", "\\P{Lu}", "\\p{Script=Greek}", "\\p{Foo}", "\\q{ab}", "{", "}", "]",
    "{1}", "{1,2}", "{2,1}", "*", "+", "?", "*?", "|", "(", ")", "[", "\\-", "\\/", "[\\b]", "\\B", "\\k",
    "(?<a>)(?<a>)", "[[a]]", "[a--b]", "[a&&b]", "[\\q{x}]", "[a-z&&b]", "[&&]", "[a&&&b]", "(?i:x)", "\\s", "\\S",
    "\U0001f4a9", "[\U0001f4a9-\U0001f4ab]", "\\u{110000}", "\\uD83D\\uDCA9", "\\p{RGI_Emoji}", "\\p{gc=Lu}",
    "\\p{Emoji}", "\\p{letter}",
]
REGEX_FLAGS = ["", "", "g", "u", "v", "i", "uy", "gimsuyd", "gg", "x", "uv"]


def regexes(count, seed=5):
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        body = "".join(rng.choice(REGEX_ATOMS) for _ in range(rng.randrange(1, 5)))
        out.append(f"x = /{body}/{rng.choice(REGEX_FLAGS)};")
    return out


def escape(s):
    return s.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r").replace("\t", "\\t")


def check(src, tmpdir, index):
    path = os.path.join(tmpdir, f"c{index}.mjs")
    with open(path, "w", encoding="utf-8") as f:
        f.write(src)
    r = subprocess.run(["node", "--check", path], capture_output=True)
    return r.returncode == 0


def main():
    snippets = read_snippets()
    cases = list(snippets)
    for ctx in CONTEXTS:
        for frag in FRAGMENTS:
            cases.append(ctx.replace("{}", "{ " + frag + " }", 1) if ctx != "{}" else frag)
    cases += mutations(snippets, 900)
    grammar = Grammar(7)
    cases += [grammar.program() for _ in range(1200)]
    cases += regexes(500)
    seen = set()
    unique = []
    for c in cases:
        if c not in seen and "\0" not in c:
            seen.add(c)
            unique.append(c)
    with tempfile.TemporaryDirectory() as tmp:
        with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
            verdicts = list(pool.map(lambda p: check(p[1], tmp, p[0]), enumerate(unique)))
    node_version = subprocess.run(["node", "--version"], capture_output=True, text=True).stdout.strip()
    with open(HERE / "verdicts.txt", "w", encoding="utf-8") as f:
        f.write(f"# generated by generate.py with node {node_version}: verdict (1 accepted by node --check) TAB escaped source\n")
        for src, ok in zip(unique, verdicts):
            f.write(f"{1 if ok else 0}\t{escape(src)}\n")
    print(f"{len(unique)} cases, {sum(verdicts)} accepted")


if __name__ == "__main__":
    main()
