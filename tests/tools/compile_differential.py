"""Records what parse_template + compile_template give for a fixed set of
inputs, and compares a later build with such a record.

    python compile_differential.py record OUT.json.gz
    python compile_differential.py check OUT.json.gz

Inputs: the template fuzz seeds, every string constant of the Python tests
that looks like markup, the benchmark templates (small sizes and deep ones),
fixed-seed splices of these, and fixed-seed random trees built by hand. For
each input and host language the record holds the generated code or the error
(type, text and diagnostic), and digests of the parsed tree's repr and of its
comments list. Run with the extension of the build under test on the path.
Record and check from the same checkout: the inputs include the strings of its
tests.
"""

import ast
import gzip
import hashlib
import json
import pathlib
import random
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
LANGS = (None, "js", "php", "go", "rust")


def inputs():
    found = []
    for seed_dir in ("seed_parse_template", "seed_compile_request", "seed_compile_project"):
        for p in sorted((ROOT / "tests/fuzz/corpus" / seed_dir).glob("*")):
            data = p.read_bytes()
            for cut in (0, 1):
                text = data[cut:].decode("utf-8", "replace")
                if "<" in text or "{{" in text:
                    found.append(text)
    for p in sorted((ROOT / "tests/python").glob("test_*.py")):
        for n in ast.walk(ast.parse(p.read_text())):
            if isinstance(n, ast.Constant) and isinstance(n.value, str) and ("<" in n.value or "{{" in n.value):
                found.append(n.value)
    sys.path.insert(0, str(ROOT / "bench"))
    import bench_parse as bp

    import bench_parse_component as bc

    for size in (1 << 10, 10 << 10, 100 << 10):
        found.append(bp.sized(bp.zelto, size))
        found.append(bp.sized(bc.zelto, size, bc.BLOCK))
    found.append(bp.deep_source(2))
    found.append(bp.deep_source(60))
    for depth in (10, 100, 150, 199, 200, 255):
        found.append("<z-if cond='a'>" * depth + "x" + "</z-if>" * depth)
        found.append("<z-c>" * depth + "</z-c>" * depth)
        found.append("<p z-for='x in y' z-if='x'>" * depth + "</p>" * depth)
    # attribute-form control flow, alone and combined with component and element targets
    attr_forms = ['z-if="a"', 'z-elif="b"', "z-else", 'z-for="x in xs"', "z-empty", 'z-for="k, v in d.items() if k"']
    hosts = ["<li{} class='c' :z-x='y'>{{{{ x }}}}</li>", "<z-card{} title='t'>in</z-card>", "<br{}>",
             "<z-element is='div'{} z-bind='b'>e</z-element>", "<z-element is='img'{}>  </z-element>",
             "<z-component is='Card'{} #z-key='k'>c</z-component>", "<z-slot name='s'{}>d</z-slot>",
             "<z-fill name='s'{} data='{{ a }}'>f</z-fill>", "<p{} #z-ignore>p</p>"]
    for host in hosts:
        for a in attr_forms:
            for b in [""] + attr_forms:
                one = host.format(" " + a + (" " + b if b else ""))
                found.append(one)
                found.append("<z-if cond='q'>q</z-if>" + one + " " + host.format(" z-else"))
                found.append("<div z-if='a'>1</div>\n<div z-elif='b'>2</div> <div z-else>3</div>" + one)
    base = sorted(set(found))
    rng = random.Random(20261212)
    small = [b for b in base if len(b) < 4000]

    def cut(text):
        # mostly at markup boundaries, so many splices still parse
        points = [i for i, c in enumerate(text) if c == "<"] + [i + 1 for i, c in enumerate(text) if c == ">"]
        return rng.choice(points) if points and rng.random() < 0.8 else rng.randrange(len(text) + 1)

    for _ in range(6000):
        a, b = rng.choice(small), rng.choice(small)
        i, j, k = cut(a), cut(b), cut(b)
        j, k = min(j, k), max(j, k)
        found.append(a[:i] + b[j:k] + a[i:] if rng.random() < 0.6 else a[:i] + b[j:])
    return sorted(set(found))


def hand_built_trees(count=6000, seed=20261212):
    """Random trees built through the Python classes, breaking every invariant
    a parser keeps (directives in any number and order, metadata attributes of
    any kind, names anywhere)."""
    from zelto_core._native import template_parser as tp

    Token, Text, Expr, Template = tp.Token, tp.Text, tp.Expr, tp.Template
    HtmlAttr, HtmlAttrKind, HtmlStartTag, HtmlEndTag = tp.HtmlAttr, tp.HtmlAttrKind, tp.HtmlStartTag, tp.HtmlEndTag
    Node, TE = tp.Node, tp.TemplateElement
    FillDataPattern, FillDataField = tp.FillDataPattern, tp.FillDataField
    rng = random.Random(seed)
    KINDS = [HtmlAttrKind.Static, HtmlAttrKind.Expression, HtmlAttrKind.Template, HtmlAttrKind.Meta]
    NAMES = ["a", "b", "x", "ｘ", "k", "v"]
    KEYS = ["z-if", "z-elif", "z-else", "z-for", "z-empty", "class", "is", "IS", "z-is", "z-bind", "#z-key",
            "#z-ignore", "@z-click", "data-zev-x", "cond", "each", "name", "title"]
    TAGS = ["div", "br", "img", "li", "z-if", "z-elif", "z-else", "z-for", "z-empty", "z-card", "z-Card", "z-slot",
            "z-fill", "z-raw", "z-element", "z-Element", "z-component", "z-COMPONENT", "z-", "p"]

    def T(s, a=None, b=None):
        a = rng.randrange(100) if a is None else a
        return Token(s, a, a + len(s.encode()) if b is None else b, (1, a + 1))

    def toks(k):
        return [T(rng.choice(NAMES), rng.randrange(4), None) for _ in range(k)]

    def attr():
        key = rng.choice(KEYS)
        val = rng.choice([None, "", "a", "div", "img", "Card", " <>x</> ", "x in y"])
        if rng.random() < 0.3:
            kind = rng.choice(KINDS)
        else:
            kind = (HtmlAttrKind.Meta if key.startswith("#") else
                    HtmlAttrKind.Expression if key.startswith("z-") else HtmlAttrKind.Static)
        vt = None if val is None else (T('"%s"' % val) if rng.random() < 0.9 else None)
        inner = None if val is None else T(val)
        fill = None
        if rng.random() < 0.1:
            fill = FillDataPattern(T("{ a }"), T("w") if rng.random() < 0.5 else None,
                                   [FillDataField(T("a"), T("b"))], T("r") if rng.random() < 0.5 else None)
        return HtmlAttr(T(key + "=x"), T(key), vt, inner, '"' if vt else None, kind, [], toks(rng.randrange(3)), fill)

    def element(depth):
        r = rng.random()
        if r < 0.25 or depth > 5:
            return TE.Text(Text(T(rng.choice([" ", "\n ", "txt", "<b>"]))))
        if r < 0.4:
            v = rng.choice(["a", "b.c", "x"])
            return TE.Expr(Expr(T("{{" + v + "}}"), T(v), toks(rng.randrange(3)), []))
        name = rng.choice(TAGS)
        attrs = [attr() for _ in range(rng.randrange(5))]
        st = HtmlStartTag(T("<%s>" % name), T(name), attrs, False, [])
        if rng.random() < 0.3:
            return TE.Node(Node.SelfClosing(st, toks(rng.randrange(4)), toks(rng.randrange(3)), [],
                                            rng.random() < 0.2))
        body = [element(depth + 1) for _ in range(rng.randrange(4))]
        et = HtmlEndTag(T("</%s>" % name), T(name), [])
        return TE.Node(Node.WithBody(st, et, Template(body, None, [], None), toks(rng.randrange(4)),
                                     toks(rng.randrange(3)), [], rng.random() < 0.2))

    for _ in range(count):
        yield Template([element(0) for _ in range(rng.randrange(1, 5))], None, [], None)


def outcome(fn):
    try:
        return ["ok", fn()]
    except Exception as e:  # the record compares the error kind and text
        return [type(e).__name__, str(e)]


def digest(text):
    return hashlib.sha1(text.encode("utf-8", "surrogatepass")).hexdigest()


def diagnostic(src):
    from zelto_core._native import template_parser as tp

    try:
        tp.parse_template(src)
    except (SyntaxError, ValueError) as e:
        return repr(getattr(e, "diagnostic", None))
    return None


def run_all():
    from zelto_core._native import template_parser as tp

    out = {}
    for src in inputs():
        parsed = outcome(lambda: tp.parse_template(src))
        row = {}
        if parsed[0] == "ok":
            # The tree itself: its repr holds every token, list and position.
            row["tree"] = digest(repr(parsed[1]))
            # Left out of the repr: the template's own comments list.
            row["comments"] = digest(repr(parsed[1].comments))
            for lang in LANGS:
                row[str(lang)] = outcome(lambda: tp.compile_template(parsed[1], lang=lang))
        else:
            row["parse"] = parsed + [diagnostic(src)]
        out[src] = row
    for i, tree in enumerate(hand_built_trees()):
        out[f"hand-built tree {i}"] = {"None": outcome(lambda: tp.compile_template(tree)), "tree": digest(repr(tree))}
    return out


def main():
    mode, path = sys.argv[1], pathlib.Path(sys.argv[2])
    now = run_all()
    if mode == "record":
        with gzip.open(path, "wt") as f:
            json.dump(now, f)
        print(f"recorded {len(now)} inputs")
        return 0
    with gzip.open(path, "rt") as f:
        then = json.load(f)
    diffs = [s for s in then if then[s] != now.get(s)]
    missing = sum(1 for s in then if s not in now)
    for s in diffs[:5]:
        print("DIFFERS:", repr(s[:200]))
        for k in then[s]:
            if then[s][k] != (now.get(s) or {}).get(k):
                print("  ", k, "was", repr(str(then[s][k])[:300]))
                print("  ", k, "now", repr(str((now.get(s) or {}).get(k))[:300]))
    print(f"{len(then)} inputs, {len(diffs)} differ ({missing} not produced now)")
    return 1 if diffs else 0


if __name__ == "__main__":
    sys.exit(main())
