"""Expressions, z-for clauses, directive attributes, fill data bindings and variable scopes through
parse_template: the names a template reads and introduces with their tokens, the refusals with their
exact messages and ranges, and the host languages that refuse."""

import random
import unicodedata

import pytest

from zelto_core import _native

tp = _native.template_parser
parse = tp.parse_template
Kind = tp.HtmlAttrKind


def tk(t):
    """A token as (content, start, end, line, column)."""
    return (t.content, t.start_index, t.end_index, *t.line_col)


def at(source, anchor, nth=1, content=None, after=None):
    """The token tuple of the nth occurrence of anchor in source (after the first occurrence of
    `after`, when given), lines counted at "\\n" only."""
    i = -1 if after is None else source.index(after) + len(after) - 1
    for _ in range(nth):
        i = source.index(anchor, i + 1)
    start = len(source[:i].encode())
    line = source[:i].count("\n") + 1
    column = i - (source.rfind("\n", 0, i) + 1) + 1
    return (anchor if content is None else content, start, start + len(anchor.encode()), line, column)


def nodes(template):
    return [e._0 for e in template.elements if type(e).__name__ == "TemplateElement_Node"]


def first_node(source, **kw):
    return nodes(parse(source, **kw))[0]


def attr(node, key):
    (a,) = [a for a in node.start_tag.attrs if a.key.content == key]
    return a


def failure(source, **kw):
    with pytest.raises(SyntaxError) as info:
        parse(source, **kw)
    d = info.value.diagnostic
    return d.message.splitlines()[-1].lstrip()[2:], (d.start_index, d.end_index)


def fails(source, message, anchor, nth=1, **kw):
    got = failure(source, **kw)
    assert got == (message, at(source, anchor, nth)[1:3])


# ---- template expressions ------------------------------------------------------------------

@pytest.mark.parametrize("source, used", [
    ("{{ user }}", ["user"]),
    ("{{ a.b + c[d] }}", ["a", "c", "d"]),
    ("{{ f(x, key=y) }}", ["f", "x", "y"]),
    ("{{ [i for i in items if i] }}", ["items"]),
    ("{{ lambda q: q + r }}", ["r"]),
    ("{{ 'x' if ok else none }}", ["ok", "none"]),
    ("{{ x # note }}", ["x"]),
])
def test_expression_used_variables(source, used):
    (e,) = parse(source).elements
    assert [u.content for u in e._0.used_variables] == used


def test_names_and_comments_in_source_coordinates():
    # The value starts on line 3, column 7; names on its first line take its column, later lines their own.
    source = "a\nb\n<p>{{ user # hi\n  + other }}</p>"
    t = parse(source)
    (expr,) = nodes(t)[0].body.elements
    assert [tk(u) for u in expr._0.used_variables] == [at(source, "user"), at(source, "other")]
    (c,) = expr._0.comments
    assert tk(c.token) == at(source, "# hi") and tk(c.value) == at(source, " hi")
    assert [tk(u) for u in t.used_variables] == [at(source, "user"), at(source, "other")]


def test_names_after_a_lone_carriage_return_keep_the_template_line():
    # A lone "\r" ends no template line: the name after it stays on line 1, its column counting the "\r".
    for source in ("{{ a +\rb }}", "{{ a +\r\nb }}", "<p z-if='a or\rb'></p>"):
        t = parse(source)
        assert [tk(u) for u in t.used_variables] == [at(source, "a"), at(source, "b")]
    source = "{{ a + # one\rb # two\n}}"
    (e,) = parse(source).elements
    assert [tk(c.token) for c in e._0.comments] == [at(source, "# one"), at(source, "# two")]
    source = "<z-for each='x in a\rif b'></z-for>"
    assert [tk(u) for u in parse(source).used_variables] == [at(source, "a", after="="), at(source, "b")]
    source = "<z-c><z-fill name='r' data='{ a,\rb }'></z-fill></z-c>"
    assert [tk(t) for t in first_node(source).body.elements[0]._0.introduced_variables] == [
        at(source, "a", after="data='"), at(source, "b", after="data='")]


def test_names_in_nested_attribute_templates_are_in_root_coordinates():
    source = "<p>\n  <z-card z-title='<>x{{ deep }}\n{{ deeper }}</>'></z-card></p>"
    card = nodes(parse(source))[0].body.elements[1]._0
    title = attr(card, "z-title")
    assert title.kind == Kind.Template
    assert [tk(u) for u in title.used_variables] == [at(source, "deep"), at(source, "deeper")]


def test_expression_failures_wrap_the_provider_message():
    source = "<p>{{ a + }}</p>"
    message, span = failure(source)
    assert message.startswith("Failed to parse expression: Parse error: ") and span == (6, 10)
    source = "<p z-if='await x'></p>"
    message, span = failure(source)
    assert message.startswith("Failed to parse expression: ") and span == at(source, "await x")[1:3]
    # The template reads an expression as the sandbox does: no `:=` in a comprehension's iterable.
    for source, anchor in [("<p>{{ [k for k in (i := x)] }}</p>", "[k for k in (i := x)] "),
                           ("<p z-if='[k for k in (i := x)]'></p>", "[k for k in (i := x)]")]:
        assert failure(source) == (
            "Failed to parse expression: SyntaxError: assignment expression cannot be used in a comprehension "
            "iterable expression", at(source, anchor)[1:3])


# ---- host languages -----------------------------------------------------------------------

LANGS = [
    ("php", "PHP expression parsing is not yet implemented",
     "PHP foreach loop variable extraction is not yet implemented"),
    ("js", "JavaScript/TypeScript expression parsing is not yet implemented",
     "JavaScript for-loop variable extraction is not yet implemented"),
    ("javascript", "JavaScript/TypeScript expression parsing is not yet implemented",
     "JavaScript for-loop variable extraction is not yet implemented"),
    ("go", "Go expression parsing is not yet implemented.", "Go for-loop variable extraction is not yet implemented."),
    ("rust", "Rust expression parsing is not yet implemented.",
     "Rust for-loop variable extraction is not yet implemented."),
]


@pytest.mark.parametrize("lang, parse_message, loop_message", LANGS)
def test_other_languages_refuse_expressions_and_loops(lang, parse_message, loop_message):
    plain = '<div class="a" id=b hidden><p>text</p></div>'
    assert parse(plain, lang) == parse(plain)
    two_sentences = lang in ("go", "rust")

    def check(source, prefix, first, anchor):
        message, span = failure(source, lang=lang)
        if anchor is None:  # the span of the expression's value
            value = parse(source).elements[0]._0.body.elements[0]._0.value
            anchor_span = (value.start_index, value.end_index)
        else:
            anchor_span = at(source, anchor)[1:3]
        assert message.startswith(prefix + first) and span == anchor_span
        rest = message[len(prefix + first):]
        assert (rest.startswith(" ") and rest.endswith(".") and len(rest) > 2) if two_sentences else rest == ""

    check("<p>{{ x }}</p>", "Failed to parse expression: ", parse_message, None)
    check("<p z-title='x'></p>", "Failed to parse expression: ", parse_message, "x")
    check("<p #z-key='x'></p>", "Failed to parse expression: ", parse_message, "x")
    check("<z-if cond='x'></z-if>", "Failed to parse expression: ", parse_message, "x")
    check("<z-for each='x in y'></z-for>", "Failed to parse 'each' attribute: ", loop_message, "x in y")


def test_no_language_is_python():
    source = "<z-for each='x in y'>{{ x }}</z-for>"
    assert parse(source) == parse(source, None) == parse(source, "python")
    assert [u.content for u in parse(source).used_variables] == ["y"]


# ---- z-for clauses ------------------------------------------------------------------------

# Names as (name, which occurrence in the clause).
@pytest.mark.parametrize("each, loop, used", [
    ("item in items", [("item", 1)], [("items", 1)]),
    ("x in range(3) for y in range(2) if x > y", [("x", 1), ("y", 1)], [("range", 1), ("range", 2)]),
    ("(a, rest) in pairs", [("a", 1), ("rest", 1)], [("pairs", 1)]),
    # A name that a condition binds with `:=` is the loop's, after its targets, once; read after
    # the `:=` runs it is no read from outside.
    ("x in xs if (y := x * 10)", [("x", 1), ("y", 1)], [("xs", 1)]),
    ("i in items if (p := i.price) and p < cap", [("i", 1), ("p", 1)], [("items", 1), ("cap", 1)]),
    ("x in xs if (y := x) for z in y if (y := z) and (w := y)", [("x", 1), ("z", 1), ("y", 1), ("w", 1)],
     [("xs", 1)]),
    ("k, v in d.items() if v for w in v if w and k", [("k", 1), ("v", 1), ("w", 1)], [("d", 1)]),
    ("x in a for y in x if z", [("x", 1), ("y", 1)], [("a", 1), ("z", 1)]),
])
def test_for_clause_names(each, loop, used):
    source = f'<z-for each="{each}"></z-for>'
    offset = source.index(each)

    def token(name, nth):
        _, start, end, line, column = at(each, name, nth)
        return (name, start + offset, end + offset, line, column + offset)

    node = first_node(source)
    assert [tk(t) for t in node.introduced_variables] == [token(*n) for n in loop]
    each_attr = attr(node, "each")
    assert each_attr.kind == Kind.Expression
    assert [tk(t) for t in each_attr.used_variables] == [token(*n) for n in used]


def test_for_clause_positions_on_a_second_line():
    # Offsets 5 and 14 in the clause; flag on line 2, column 4 of it.
    source = '<z-for each="x in items\nif flag"></z-for>'
    used = attr(first_node(source), "each").used_variables
    assert [tk(t) for t in used] == [("items", 18, 23, 1, 19), ("flag", 27, 31, 2, 4)]


CLAUSE_SHAPE = ("Tag '<z-for>' 'each' attribute must be a comprehension expression (e.g., 'target in iterable' "
                "or 'x in range(3) for y in range(2) if x > y').")
TARGET = ("Invalid expression type in loop variable: expected variable name, tuple, or starred expression, "
          "but found: Discriminant({})")
NO_TARGET = "Tag '<z-for>' 'each' attribute: each 'for ... in ...' clause must have at least one loop variable."
TWICE = "Cannot define variable '{}' more than once in a '<z-for>' clause. Use a distinct name for each loop target."


@pytest.mark.parametrize("each, message", [
    ("[a, b] in pairs", TARGET.format(29)),
    ("obj.attr in items", TARGET.format(25)),
    ("a[0] in items", TARGET.format(26)),
    ("() in rows", NO_TARGET),
    ("x in a) or (b", CLAUSE_SHAPE),
    # A bad target in a later clause is found before a refused construct in an earlier iterable.
    ("x in (await y) for a.b in z", TARGET.format(25)),
])
def test_for_clause_refusals_cover_the_each_value(each, message):
    source = f'<z-for each="{each}"></z-for>'
    fails(source, "Failed to parse 'each' attribute: " + message, each)


def test_for_clause_syntax_error_counts_offsets_in_the_clause():
    source = '<z-for each="x in"></z-for>'
    message, span = failure(source)
    assert message.startswith("Failed to parse 'each' attribute: Parse error: ") and "byte range" in message
    assert span == at(source, "x in")[1:3]
    assert failure('<z-for each="x in a b"></z-for>')[0].endswith("byte range 7..8: 'b'")


# The message names the later target as Python reads it (NFKC), the range is where it is written.
@pytest.mark.parametrize("each, name, written, nth", [
    ("x, x in pairs", "x", "x", 2),
    ("(a, a) in pairs", "a", "a", 2),  # as the README shows it: Python itself takes it
    ("a in b for a in c", "a", "a", 2),
    ("\u00e9, e\u0301 in pairs", "\u00e9", "e\u0301", 1),  # precomposed and combining forms are one name
    ("fi, \ufb01 in pairs", "fi", "\ufb01", 1),  # a ligature and its letters are one name
])
def test_duplicate_loop_variables(each, name, written, nth):
    source = f'<z-for each="{each}"></z-for>'
    offset = len(source[:source.index(each)].encode())
    _, start, end, _, _ = at(each, written, nth)
    assert failure(source) == (TWICE.format(name), (start + offset, end + offset))


def test_unparsable_or_refused_z_for_attribute():
    fails("<li z-for='x, x in xs'></li>", TWICE.format("x"), "x", 2)
    source = "<li z-for='() in xs'></li>"
    fails(source, "Failed to parse 'each' attribute: " + NO_TARGET, "() in xs")


# The page evaluates a clause as the list comprehension [... for CLAUSE], through the sandbox: a
# clause is refused where the host refuses that comprehension (at any depth of its conditions),
# with the host's words, and where the sandbox refuses it (async clauses, names it reserves).
REBIND = "SyntaxError: assignment expression cannot rebind comprehension iteration variable '{}'"
ITERABLE_WALRUS = "SyntaxError: assignment expression cannot be used in a comprehension iterable expression"
ASYNC = "Validation Error: Async comprehensions are not allowed for security reasons"
RESERVED = "Validation Error: Name '{}' is reserved by the sandbox and cannot be bound"
HOST_ASYNC = "asynchronous comprehension outside of an asynchronous function"


def host_refusal(each):
    """CPython's refusal of the comprehension that the clause forms, or None."""
    try:
        compile(f"[0 for {each}]", "<clause>", "eval")
    except SyntaxError as e:
        return e.msg
    return None


def clause_forms(each):
    return [f'<z-for each="{each}"></z-for>', f'<li z-for="{each}"></li>']


@pytest.mark.parametrize("each, message", [
    ("w in d if (w := b)", REBIND.format("w")),
    ("w in d if f(g, [h(w := 1)])", REBIND.format("w")),
    ("w in d if [0 for v in e if (w := 1)]", REBIND.format("w")),
    ("w in d for u in e if (w := 1)", REBIND.format("w")),
    ("a, (b, w) in d if (w := 1)", REBIND.format("w")),
    ("x in (y := z)", ITERABLE_WALRUS),
    ("x in a for y in f([(q := 1)])", ITERABLE_WALRUS),
    ("x in [(y := 1) for q in r]", ITERABLE_WALRUS),
    ("__debug__ in x", "SyntaxError: cannot assign to __debug__"),
    ("x, __debug__ in y", "SyntaxError: cannot assign to __debug__"),
    ("z in c async for x in d", ASYNC),
    ("z in c if z async for x in d if x", ASYNC),
    # The sandbox's own names, however written, are not bound: the host compiles these.
    ("context in y", RESERVED.format("context")),
    ("source in y if source", RESERVED.format("source")),
    ("x in y for variable in z", RESERVED.format("variable")),
    ("a, (b, template) in y", RESERVED.format("template")),
    ("\uff43\uff4f\uff4e\uff54\uff45\uff58\uff54 in y", RESERVED.format("context")),
    ("\U0001d41c\U0001d41a\U0001d425\U0001d425 in y", RESERVED.format("call")),  # mathematical bold
])
def test_clauses_the_host_or_the_sandbox_refuses(each, message):
    host = host_refusal(each)
    if message.startswith("SyntaxError: "):
        assert host == message.removeprefix("SyntaxError: ")
    else:
        assert host == (HOST_ASYNC if message == ASYNC else None)
    for source in clause_forms(each):
        fails(source, "Failed to parse 'each' attribute: " + message, each)


STARRED = "Validation Error: Unsupported target type in comprehension: Starred(range: {}..{}, value: {})"


# The sandbox binds names and tuples of names only, so a page could not evaluate a loop with a
# starred target, which the host unpacks: both forms refuse every one with the sandbox's words,
# naming the first starred target met (positions in the clause's wrapper, 10 bytes before it).
@pytest.mark.parametrize("each, star, value", [
    ("x, *y in s", "*y", "Name(range: 14..15, id: 'y')"),
    ("*a, in s", "*a", "Name(range: 11..12, id: 'a')"),
    ("*i in g", "*i", "Name(range: 11..12, id: 'i')"),
    ("(a, *b), *c in s", "*b", "Name(range: 15..16, id: 'b')"),
    ("a in b for *c in d", "*c", "Name(range: 22..23, id: 'c')"),
    ("x, *y, *z in s", "*y", "Name(range: 14..15, id: 'y')"),
    ("*(a, b), c in s", "*(a, b)",
     "Tuple(range: 11..17, elts: [Name(range: 12..13, id: 'a'), Name(range: 15..16, id: 'b')], parenthesized: true)"),
])
def test_starred_targets_are_refused_as_the_sandbox_refuses_them(each, star, value):
    start = each.index(star) + 10
    message = STARRED.format(start, start + len(star), value)
    with pytest.raises(SyntaxError) as info:
        _native.safe_eval.safe_eval(f"[(x, ) for {each}\n]")
    assert str(info.value).startswith("Validation Error: Unsupported target type in comprehension: Starred(")
    for source in clause_forms(each):
        fails(source, "Failed to parse 'each' attribute: " + message, each)


# Neighbours of the refused clauses that both the host and the template accept.
@pytest.mark.parametrize("each", [
    "x, y in s", "(a, b), c in s", "a, (b, c) in s", ", ".join(f"v{i}" for i in range(300)) + " in s",
    "w in d if (v := b)", "w in d if (v := w)", "w in d if [v for v in w]", "w in d for u in w if (v := u)",
    "x in context", "contexts in y", "x in y if (lambda sources: sources)(x)",
])
def test_neighbours_of_refused_clauses_are_accepted(each):
    assert host_refusal(each) is None
    for source in clause_forms(each):
        parse(source)


# A clause whose iterable (or condition) reads a name that the clause binds before it is bound
# reads the caller's name (the first iterable) or an unbound one: both forms refuse the loop
# variable as taken, where it is bound. The host compiles every one of these.
@pytest.mark.parametrize("each, name, nth", [
    ("a in [a]", "a", 1),
    ("b in f(b)", "b", 1),
    ("x in x", "x", 1),
    ("a in b for b in c", "b", 2),
    ("a in xs for b in g(b)", "b", 1),
    ("a in xs if b for b in ys", "b", 2),
    ("(k, v) in d.get(v)", "v", 1),
    ("\uff58 in x", "\uff58", 1),  # the fullwidth target is x
])
def test_clauses_that_read_what_they_bind(each, name, nth):
    assert host_refusal(each) is None
    for source, tag in zip(clause_forms(each), ["z-for", "li"]):
        # The message names the variable as Python reads it.
        message = TAKEN.format(unicodedata.normalize("NFKC", name), f"tag '<{tag}>'")
        assert failure(source) == (message, at(source, name, nth, after='="')[1:3])


class FaultyClauses:
    """Loop clauses of one to three `for` parts, valid but for at most one planted fault (FAULTS),
    which may stand at any depth of a condition or an iterable."""

    LOOP_NAMES = ["a", "b", "c", "d"]
    FAULTS = ["none", "assigns", "starred", "rebind", "iterable walrus", "async", "reserved", "debug",
              "reads its own"]

    def __init__(self, seed):
        self.r = random.Random(seed)

    def value(self, free, depth=2):
        """An expression reading names of `free`; nested loops and lambdas bind e only."""
        n = self.r.choice(free)
        if depth == 0:
            return n
        inner = lambda: self.value(free, depth - 1)  # noqa: E731
        return self.r.choice([
            lambda: n, lambda: f"f({inner()})", lambda: f"[{inner()}, {inner()}]", lambda: f"{inner()}.attr",
            lambda: f"(lambda e: {inner()})", lambda: "None",
            lambda: f"[e for e in {inner()} if {self.value(free + ['e'], depth - 1)}]"])()

    def deep(self, text, free):
        """`text` inside calls, lists and conditions of nested loops."""
        for _ in range(self.r.randint(0, 2)):
            text = self.r.choice([f"f({text})", f"[{self.value(free, 0)}, {text}]",
                                  f"[e for e in {self.value(free, 0)} if {text}]"])
        return text

    def target(self, names):
        """The names as one target: a name, or a tuple, flat or not."""
        items = list(names)
        if len(items) > 2 and self.r.random() < 0.5:
            items[-2:] = [f"({items[-2]}, {items[-1]})"]
        return ", ".join(items)

    def clause(self):
        """(clause, fault, what is refused: the reserved name or the name read before it is bound)."""
        r = self.r
        fault = r.choice(self.FAULTS)
        count = r.randint(2 if fault == "async" else 1, 3)
        cuts = [0, *sorted(r.sample(range(1, 4), count - 1))]
        cuts.append(r.randint(cuts[-1] + 1, 4))
        groups = [self.LOOP_NAMES[cuts[i]:cuts[i + 1]] for i in range(count)]
        parts, free = [], ["xs", "ys"]
        for g in groups:
            parts.append({"head": "for ", "target": self.target(g), "iter": self.value(list(free)), "ifs": []})
            free += g
            parts[-1]["ifs"] = [self.value(list(free)) for _ in range(r.choice([0, 0, 1, 2]))]
            parts[-1]["bound"] = list(free)
        i, name = r.randrange(count), None
        part = parts[i]
        if fault == "assigns":
            # A fresh name bound by a condition, read by later conditions and clauses.
            name = r.choice(["m", "n"])
            part["ifs"].insert(0, self.deep(f"({name} := {self.value(part['bound'])})", part["bound"]))
            for later in parts[i:]:
                later["ifs"].append(self.value(later["bound"] + [name]))
            if i + 1 < count:
                parts[i + 1]["iter"] = self.value(part["bound"] + [name])
        elif fault == "starred":
            star = r.choice(["*{}", "*({})", "*({}, q)"]).format(groups[i][0])
            items = [*groups[i][1:], "z"]
            items.insert(r.randint(0, len(items)), star)
            part["target"] = ", ".join(items) if r.random() < 0.8 else star
        elif fault == "rebind":
            bound = [n for g in groups[:i + 1] for n in g]
            part["ifs"].insert(r.randint(0, len(part["ifs"])), self.deep(f"({r.choice(bound)} := 1)", free))
        elif fault == "iterable walrus":
            part["iter"] = self.deep(r.choice(["(p := 1)", "(lambda: (q := 1))"]), ["xs"])
        elif fault == "async":
            parts[r.randrange(1, count)]["head"] = "async for "
        elif fault == "reserved":
            name = r.choice(["context", "source", "format", "slice", "\uff43\uff41\uff4c\uff4c"])
            part["target"] = part["target"].replace(groups[i][0], name, 1)
        elif fault == "debug":
            part["target"] = part["target"].replace(groups[i][0], "__debug__", 1)
        elif fault == "reads its own":
            name = r.choice(r.choice(groups[i:]))
            part["iter"] = self.deep(name, ["xs"])
        text = " ".join(("" if k == 0 else p["head"]) + f"{p['target']} in {p['iter']}" +
                        "".join(f" if {c}" for c in p["ifs"]) for k, p in enumerate(parts))
        return text, fault, name


def test_generated_clauses_against_the_host():
    # The host judges the comprehension: it refuses each planted fault but the sandbox's own
    # (reserved names, starred targets) and the template's (reading a name before the clause
    # binds it), and the template refuses in its words; every clause without a fault passes,
    # and the page's sandbox evaluates it as the runtime wraps it.
    gen = FaultyClauses(20261214)
    failures = []
    for _ in range(2000):
        each, fault, name = gen.clause()
        host = host_refusal(each)
        if fault != "starred" and (host is None) != (fault in ("none", "assigns", "reserved", "reads its own")):
            failures.append(f"{fault}: the host {'accepts' if host is None else 'refuses'} {each!r}: {host}")
            continue
        for source, tag in zip(clause_forms(each), ["z-for", "li"]):
            try:
                (loop,) = nodes(parse(source))
                got = None
            except SyntaxError as e:
                got = e.diagnostic.message.splitlines()[-1].lstrip()[2:]
            else:
                names = [t.content for t in loop.introduced_variables]
                if fault == "assigns" and names[-1] != name:
                    failures.append(f"{fault}: {source!r}: introduces {names}")
                try:
                    _native.safe_eval.safe_eval(f"[({', '.join(names)}, ) for {each}\n]")
                except SyntaxError as e:
                    failures.append(f"{fault}: {source!r}: the sandbox refuses the page's loop: {e}")
            if fault in ("none", "assigns"):
                expected = None
            elif fault == "starred":
                expected = got if got and got.startswith(
                    "Failed to parse 'each' attribute: " + STARRED.partition("(")[0] + "(") else "starred refusal"
            elif fault == "reads its own":
                expected = TAKEN.format(name, f"tag '<{tag}>'")
            else:
                expected = "Failed to parse 'each' attribute: " + (
                    ASYNC if fault == "async" else
                    RESERVED.format(unicodedata.normalize("NFKC", name)) if fault == "reserved" else
                    "SyntaxError: " + host)
            if got != expected:
                failures.append(f"{fault}: {source!r}: {got}")
    assert not failures, f"{len(failures)} failures:\n" + "\n".join(failures[:15])


# Names already bound when read are the loop's own.
@pytest.mark.parametrize("each, used", [
    ("a in xs for b in f(a)", ["xs", "f"]),
    ("a in xs if a", ["xs"]),
    ("a, b in xs if b for c in a if c", ["xs"]),
])
def test_clauses_that_read_bound_names_pass(each, used):
    for source in clause_forms(each):
        assert [u.content for u in parse(source).used_variables] == used


# A `:=` target read before the `:=` runs is the caller's name, which the loop may not rebind.
@pytest.mark.parametrize("each, nth", [
    ("x in xs if y if (y := x)", 2),
    ("x in xs if y and (y := x)", 2),
    ("x in xs if (y := y + x)", 1),
])
def test_clauses_that_read_an_assigned_name_before_assigning_it(each, nth):
    for source, tag in zip(clause_forms(each), ["z-for", "li"]):
        assert failure(source) == (TAKEN.format("y", f"tag '<{tag}>'"), at(source, "y", nth, after='="')[1:3])


def sandbox_runtime(names):
    """The nine functions as a page's runtime gives them: `variable` and `assign` share one mapping."""
    scope = dict(names)

    def variable(ctx, src, pos, name):
        if name not in scope:
            raise NameError(name)
        return scope[name]

    def assign(ctx, src, pos, name, value):
        scope[name] = value
        return value

    return {"__builtins__": {}, "context": scope, "source": "", "variable": variable, "assign": assign,
            "call": lambda ctx, src, pos, fn, *a, **k: fn(*a, **k),
            "attribute": lambda ctx, src, pos, obj, name: getattr(obj, name),
            "subscript": lambda ctx, src, pos, obj, key: obj[key],
            "slice": lambda ctx, src, pos, *parts: slice(*parts)}


def evaluable_clause(r):
    """A loop clause over numbers whose conditions bind names with `:=` (in the loop's scope, in a nested
    comprehension, or in a lambda's own scope) and read them back, some only after a short circuit."""
    bound, assigned, parts = [], [], []
    for target in r.sample(["a", "b", "c"], r.randint(1, 2)):
        iterable = r.choice(["xs", *[f"range({v} % 4)" for v in bound], *[f"[{v}, {v} + 1]" for v in bound]])
        parts.append(("" if not parts else "for ") + f"{target} in {iterable}")
        bound.append(target)
        for _ in range(r.randint(0, 2)):
            name = r.choice(["m", "n", "k"])
            value = r.choice(bound + assigned)
            condition, binds = r.choice([
                (f"({name} := {value} * 2) > 2", True),
                (f"{value} % 2 or ({name} := {value} + 1)", True),
                (f"any(({name} := v) > {value} for v in xs)", True),
                (f"({name} if ({name} := {value} - 1) else 1)", True),
                (f"(lambda: (q := {value}))() < 4", False),
                (f"{value} != 3", False)])
            parts.append("if " + condition)
            if binds and name not in assigned:
                assigned.append(name)
    return " ".join(parts)


def test_loops_render_what_python_reads():
    # The page evaluates the clause through the sandbox as [(names, ) for CLAUSE] and binds the names
    # for the body: the rows, and the names a body sees, are those of Python's own comprehension.
    r = random.Random(67)
    outside = {"xs": [0, 1, 2, 3, 5], "range": range, "any": any}
    for _ in range(400):
        each = evaluable_clause(r)
        (loop,) = nodes(parse(f'<li z-for="{each}">x</li>'))
        names = [t.content for t in loop.introduced_variables]
        assert {u.content for u in loop.used_variables} <= set(outside), each
        expected = got = None
        try:
            expected = eval(f"[({', '.join(names)},) for {each}]", dict(outside))
        except NameError as e:
            expected = e.name
        try:
            got = eval(_native.safe_eval.safe_eval(f"[({', '.join(names)}, ) for {each}\n]"),
                       sandbox_runtime(outside))
        except NameError as e:
            got = e.args[0]
        assert got == expected, each


# ---- directive attributes -----------------------------------------------------------------

def test_cond_is_parsed_on_z_if_and_z_elif_only():
    source = "<z-if cond='user.ok # why'></z-if><z-elif cond='b'></z-elif>"
    first, second = nodes(parse(source))
    cond = attr(first, "cond")
    assert cond.kind == Kind.Expression and [tk(u) for u in cond.used_variables] == [at(source, "user")]
    assert [tk(c.token) for c in cond.comments] == [at(source, "# why")]
    assert [u.content for u in attr(second, "cond").used_variables] == ["b"]
    for source in ("<z-if cond=' '></z-if>", "<z-if cond></z-if>"):
        cond = attr(first_node(source), "cond")
        assert cond.kind == Kind.Static and cond.used_variables == []


def test_z_for_tag_and_attribute_introduce_their_loop_variables():
    node = first_node("<z-for each='x in items'></z-for>")
    assert [t.content for t in node.introduced_variables] == ["x"]
    assert [u.content for u in attr(node, "each").used_variables] == ["items"]
    li = first_node("<ul><li z-for='j in range(k)'></li></ul>").body.elements[0]._0
    assert [t.content for t in li.introduced_variables] == ["j"]
    assert [u.content for u in li.used_variables] == ["range", "k"]


BIND = ("'z-bind' is not supported directly on '<{}>'. Put the spread on an element or component inside it, or "
        "write control flow on the spread host (for example, '<div z-if=\"...\" z-bind=\"...\">').")


@pytest.mark.parametrize("source, message, anchor", [
    ("<z-if z-bind='attrs' cond='a'></z-if>", BIND.format("z-if"), "z-bind='attrs'"),
    ("<z-for each='x in y' z-bind='a'></z-for>", BIND.format("z-for"), "z-bind='a'"),
    ("<z-if cond='a'></z-if><z-else z-bind='b'></z-else>", BIND.format("z-else"), "z-bind='b'"),
    ("<z-raw z-bind='b'>x</z-raw>", BIND.format("z-raw"), "z-bind='b'"),
    ("<z-for></z-for>", "Tag '<z-for>' must have an 'each' attribute.", "<z-for>"),
    ("<z-for each></z-for>", "Tag '<z-for>' attribute 'each' must have a value.", "each"),
])
def test_directive_attribute_refusals(source, message, anchor):
    fails(source, message, anchor)


def test_z_bind_passes_on_elements():
    node = first_node("<div z-bind='attrs' z-if='x'></div>")
    assert [u.content for u in node.used_variables] == ["attrs", "x"]


# ---- z-fill data bindings -----------------------------------------------------------------

def fill(source):
    return first_node(source).body.elements[0]._0


def test_whole_record_binding():
    source = "<z-c><z-fill name='row' data='item'></z-fill></z-c>"
    node = fill(source)
    pattern = attr(node, "data").fill_data_pattern
    assert tk(pattern.token) == at(source, "item") and tk(pattern.whole) == at(source, "item")
    assert (pattern.fields, pattern.rest) == ([], None)
    assert [tk(t) for t in node.introduced_variables] == [at(source, "item")]


def test_destructuring_binding():
    source = "<z-c><z-fill name='row' data='{ a, b as c, **rest }'></z-fill></z-c>"
    node = fill(source)
    pattern = attr(node, "data").fill_data_pattern
    assert tk(pattern.token) == at(source, "{ a, b as c, **rest }") and pattern.whole is None
    assert [(tk(f.source), tk(f.target)) for f in pattern.fields] == [
        (at(source, "a", after="data"), at(source, "a", after="data")),
        (at(source, "b", after="data"), at(source, "c", after="data"))]
    assert tk(pattern.rest) == at(source, "rest")
    assert [t.content for t in node.introduced_variables] == ["a", "c", "rest"]


def test_binding_on_a_later_line_keeps_its_columns():
    source = "<z-c><z-fill name='r' data='{\n   a,\n b as c }'></z-fill></z-c>"
    pattern = attr(fill(source), "data").fill_data_pattern
    assert [tk(f.target) for f in pattern.fields] == [("a", 33, 34, 2, 4), ("c", 42, 43, 3, 7)]


@pytest.mark.parametrize("attrs, introduced", [
    ("fallback='fb' data='d'", ["fb", "d"]),
    ("data='d' fallback='fb'", ["d", "fb"]),
    ("data='d' z-bind='attrs'", []),
    ("z-bind='attrs' data='d'", ["d"]),
    ("data fallback", []),
])
def test_fill_introduced_variables(attrs, introduced):
    node = fill(f"<z-c><z-fill name='r' {attrs}></z-fill></z-c>")
    assert [t.content for t in node.introduced_variables] == introduced


INVALID = ("Invalid <z-fill> data binding. Use a variable name or one-level destructuring such as "
           "'{ root_attrs, table_attrs as inner_table_attrs, **rest }'.")
IDENT = "<z-fill> data bindings require valid Python identifiers, got {}."


@pytest.mark.parametrize("data, message, anchor, nth", [
    ("{ a, a as b }", "Cannot read slot-data field 'a' more than once in a <z-fill> data binding.", "a", 2),
    ("{ a as x, b as x }", "Cannot define variable 'x' more than once in a <z-fill> data binding.", "x", 2),
    ("{ a, **a }", "Cannot define variable 'a' more than once in a <z-fill> data binding.", "a", 2),
    ("{ x as \uff41, a }", "Cannot define variable 'a' more than once in a <z-fill> data binding.", "a", 2),
    ("{ **r, a }", "The '**rest' binding must be the last item in a <z-fill> data binding.", "r", 1),
    ("a.b", INVALID, "a.b", 1),
    ("{ a: b }", INVALID, "{ a: b }", 1),
    ("", INVALID, "", 1),
    ("class", IDENT.format('"class"'), "class", 1),
    ("None", IDENT.format('"None"'), "None", 1),
    ("{ a as True }", IDENT.format('"True"'), "True", 1),
    ("{ for }", IDENT.format('"for"'), "for", 1),
])
def test_fill_binding_refusals(data, message, anchor, nth):
    source = f"<z-c><z-fill name='r' data='{data}'></z-fill></z-c>"
    if anchor == "":  # the empty inner value sits right after the opening quote
        start = source.index("data='") + 6
        assert failure(source) == (message, (start, start))
        return
    assert failure(source) == (message, at(source, anchor, nth, after="data='")[1:3])


def test_fill_identifiers_are_python_whatever_the_language():
    source = "<z-c><z-fill name='r' data='class'></z-fill></z-c>"
    assert failure(source, lang="php") == (IDENT.format('"class"'), at(source, "class")[1:3])
    assert [t.content for t in nodes(parse("<z-c><z-fill name='r' data='row'>x</z-fill></z-c>", lang="go"))[0]
            .body.elements[0]._0.introduced_variables] == ["row"]


# ---- used variables and scopes ------------------------------------------------------------

@pytest.mark.parametrize("source, used", [
    ("<z-for each='x in xs'>{{ x }}{{ y }}</z-for>", ["y", "xs"]),
    ("<li z-for='x in xs' z-if='ok'>{{ x.a }}</li>", ["xs", "ok"]),
    ("<li z-for='x in xs' title='{{ x }}' z-x='x + z'></li>", ["xs", "z"]),
    ("<z-c><z-fill name='r' data='{ a, b as c }'>{{ a }}{{ b }}{{ c }}</z-fill></z-c>", ["b"]),
    ("<z-c><z-fill name='r' fallback='fb'>{{ fb }}</z-fill></z-c>", []),
    ("<z-for each='\uff58 in xs'>{{ x }}</z-for>", ["xs"]),  # the fullwidth name is x
    # A later clause reads the loop variable however it is written, not a name from the caller.
    ("<li z-for='\uff58 in a for b in \uff58'></li>", ["a"]),
    ("<li z-for='\ufb01 in a for b in \ufb01 if \ufb01'></li>", ["a"]),
    ("<p z-title='<><z-for each=\"i in items\">{{ i }}{{ j }}</z-for></>'></p>", ["j", "items"]),
])
def test_used_variables_leave_out_what_nodes_define(source, used):
    assert [u.content for u in parse(source).used_variables] == used


TAKEN = ("Cannot define variable '{}' in {} - variable name is already taken. Variable shadowing is not "
         "allowed, use a different name.")
DEFINED_TWICE = "Cannot define variable '{}' more than once in {}. Use a distinct name for each binding."


@pytest.mark.parametrize("source, message, anchor, nth", [
    # An inner loop binding the outer loop's variable, named by the inner tag.
    ("<li z-for='item in items'><z-for each='item in item.kids'></z-for></li>",
     TAKEN.format("item", "tag '<z-for>'"), "item", 3),
    # The template reads user from its caller elsewhere.
    ("{{ user }}<z-for each='user in users'></z-for>", TAKEN.format("user", "tag '<z-for>'"), "user", 2),
    # ... or after the loop, at the root or inside an element.
    ("<z-for each='u in us'></z-for>{{ u }}", TAKEN.format("u", "tag '<z-for>'"), "u", 1),
    ("<z-for each='u in us'></z-for><p><b>{{ u }}</b></p>", TAKEN.format("u", "tag '<z-for>'"), "u", 1),
    # A condition beside z-for is read outside the loop.
    ("<li z-for='x in xs' z-if='x'></li>", TAKEN.format("x", "tag '<li>'"), "x", 1),
    ("<z-for each='x in xs'><z-for each='\uff58 in ys'></z-for></z-for>",
     TAKEN.format("x", "tag '<z-for>'"), "\uff58", 1),  # named as Python reads it
    ("<z-for each='x in xs'><z-c><z-fill name='r' data='x'></z-fill></z-c></z-for>",
     TAKEN.format("x", "tag '<z-fill>'"), "x", 3),
    ("<z-c><z-fill name='r' data='d' fallback='d'></z-fill></z-c>",
     DEFINED_TWICE.format("d", "tag '<z-fill>'"), "d", 3),
    # A nested template defining the element's own loop variable.
    ("<li z-for='x in xs' z-title='<><z-for each=\"x in ys\"></z-for></>'></li>",
     TAKEN.format("x", "nested template attribute"), "x", 3),
    ("{{ v }}<p z-title='<><z-for each=\"v in ys\"></z-for></>'></p>",
     TAKEN.format("v", "nested template attribute"), "v", 2),
    # Through an element that defines nothing; the first refusal in the source wins.
    ("<z-for each='x in a'><div><br><z-for each='x in b'></z-for></div></z-for><z-for each='a in c'></z-for>",
     TAKEN.format("x", "tag '<z-for>'"), "x", 2),
    # Many enclosing names (looked up through counts past a handful), one of them met again inside,
    # and one of them met again by a nested template on the loop's own element.
    ("".join(f"<z-for each='v{i} in a'>" for i in range(20)) + "<z-for each='v3 in b'></z-for>" +
     "</z-for>" * 20, TAKEN.format("v3", "tag '<z-for>'"), "v3", 2),
    ("".join(f"<z-for each='v{i} in a'>" for i in range(20)) +
     "<li z-for='w in b' z-title='<><z-for each=\"w in c\"></z-for></>'></li>" + "</z-for>" * 20,
     TAKEN.format("w", "nested template attribute"), "w", 2),
])
def test_scope_refusals(source, message, anchor, nth):
    fails(source, message, anchor, nth)


@pytest.mark.parametrize("source", [
    "<z-for each='x in a'></z-for><z-for each='x in b'></z-for>",  # siblings
    "<ul z-for='x in a'></ul><ul z-for='x in b'></ul>",
    "<z-for each='x in xs'>{{ x }}</z-for>{{ y }}",
    # A loop's names end with its body, past void and nested elements.
    "<z-for each='x in a'><br><p><i z-for='y in x'></i></p></z-for><div><z-for each='x in b'><i z-for='y in x'/>"
    "</z-for></div><z-for each='y in c'></z-for>",
    # Names leave a scope of many names when their loops end.
    "".join(f"<z-for each='v{i} in a'>" for i in range(20)) + "</z-for>" * 20 + "<z-for each='v7 in b'></z-for>",
])
def test_scopes_that_pass(source):
    parse(source)


def test_node_comments_order():
    source = "<div z-if='a # attr'>{{ b # body }}</div {# end #}>"
    (node,) = nodes(parse(source))
    assert [c.value.content for c in node.comments] == [" body ", " end ", " attr"]


# Every node's and template's used variables, recomputed bottom-up from the attributes and
# expressions as the language defines them, agree with what the parse reports at every level.
def propagate(template):
    import unicodedata

    def remove(used, defined):
        names = {unicodedata.normalize("NFKC", d.content) for d in defined}
        return [u for u in used if unicodedata.normalize("NFKC", u.content) not in names]

    out = []
    for e in template.elements:
        item = e._0
        if isinstance(item, tp.Expr):
            out += item.used_variables
        elif isinstance(item, tp.Node):
            keys = [a.key.content for a in item.start_tag.attrs]
            name = item.start_tag.name.content
            exempt = name not in ("z-for", "z-fill") and item.introduced_variables and "z-for" in keys
            mine = remove(propagate(item.body), item.introduced_variables) if isinstance(item, tp.Node.WithBody) else []
            for a in item.start_tag.attrs:
                if exempt and a.key.content in ("z-if", "z-elif", "z-else", "z-for", "z-empty"):
                    mine += a.used_variables
                else:
                    mine += remove(a.used_variables, item.introduced_variables)
            assert item.used_variables == mine
            out += mine
    assert template.used_variables == out
    return out


@pytest.mark.parametrize("source", [
    "<div z-if='a'><z-for each='x in xs if x > lo'><p z-t='x + y'>{{ x.name }}{{ z }}</p></z-for></div>",
    "<ul><li z-for='(k, v) in d.items()' z-if='d' #z-key='k'>{{ v }}<input z-value='v + w'></li></ul>",
    "<title z-x='t'>{{ a }}</title><script z-for='s in ss'>{{ s }}{{ q }}</script>",
    "<z-card z-x='<><z-for each=\"i in items\">{{ i }}{{ j }}</z-for></>'><z-fill name='a' data='{ p, **r }'>"
    "{{ p }}{{ r }}{{ s }}</z-fill><z-fill name='b' fallback='f'>{{ f }}</z-fill></z-card>",
    "<z-for each='\uff41 in as_'>{{ a }}{{ b }}</z-for><p z-for='e\u0301 in es'>{{ \u00e9 }}</p>",
])
def test_used_variables_agree_at_every_level(source):
    propagate(parse(source))
