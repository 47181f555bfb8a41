"""Fixed-seed generator of Python expression texts for the differential test
against the host parser (and for the benchmark).

Valid expressions are built from the grammar; invalid ones are token-level
mutations of valid ones plus a table of known-bad texts. f-strings are kept to
what every host since 3.8 reads the same way: a replacement field never reuses
an enclosing quote character and holds no backslash, comment or line break, and
mutations never reach inside an f-string. Forms whose acceptance depends on
the host's version (newer f-string forms, starred subscripts, t-strings) stand
in VERSION_FORMS with the result our language gives them.
"""

import random

NAMES = ["a", "b", "x", "y", "foo", "bar_2", "_private", "match", "case", "type", "print",
         "é", "naïve", "données", "π", "Ωmega", "変数", "ℌx", "ﬁle", "_ü", "x·y", "ǅ",
         # identifiers that normalise to keywords
         "𝐢𝐟", "𝐍𝐨𝐧𝐞"]
BAD_NAMES = ["x²", "€uro", "a\u00a0b", "b\u200bz"]
ATTRS = ["real", "attr", "items", "ß", "ﬁ"]
KEYWORD_ARGS = ["k", "key", "reverse", "é", "𝐢𝐟"]
# \N{} names the host knows, in spellings it refuses too, stable across
# Unicode versions.
NAMED_ESCAPES = ["\\N{BULLET}", "\\N{latin small letter a}", "\\N{LF}", "\\N{CJK UNIFIED IDEOGRAPH-4E00}",
                 "\\N{CJK UNIFIED IDEOGRAPH-04E00}", "\\N{HANGUL SYLLABLE GAG}", "\\N{CJK UNIFIED IDEOGRAPH-4e00}",
                 "\\N{HANGUL SYLLABLE ga}", "\\N{TANGUT IDEOGRAPH-17000}", "\\N{LATIN SMALL  LETTER A}"]


class Gen:
    def __init__(self, seed):
        self.r = random.Random(seed)
        # Choices added after the corpus was first fixed draw from a stream of
        # their own, so that the texts around them stay as they were.
        self.side = random.Random(seed + 1)

    def pick(self, xs):
        return self.r.choice(xs)

    def chance(self, p):
        return self.r.random() < p

    # ---- literals ----
    def number(self):
        r = self.r
        forms = [
            lambda: str(r.randint(0, 10**r.randint(1, 25))),
            lambda: "0",
            lambda: "0_0",
            lambda: "00",
            lambda: "1_000_000",
            lambda: "0x" + format(r.randint(0, 2**70), "x"),
            lambda: "0X_FF",
            lambda: "0o" + format(r.randint(0, 4096), "o"),
            lambda: "0b" + format(r.randint(0, 255), "b"),
            lambda: "0b_1_0",
            lambda: f"{r.randint(0, 999)}.{r.randint(0, 999)}",
            lambda: f"{r.randint(0, 99)}.",
            lambda: f".{r.randint(0, 99)}",
            lambda: f"{r.randint(1, 9)}e{r.randint(-30, 30)}",
            lambda: f"{r.randint(1, 9)}.5E+{r.randint(0, 400)}",
            lambda: "1_0.0_1e1_0",
            lambda: f"{r.randint(0, 99)}j",
            lambda: f"{r.randint(0, 9)}.{r.randint(0, 9)}J",
            lambda: "01.5",
            lambda: "00e3",
            lambda: "0.0",
        ]
        return self.pick(forms)()

    def text_body(self, quote, raw, allow_escapes, braces, in_field=False):
        r = self.r
        parts = []
        for _ in range(r.randint(0, 4)):
            k = r.randint(0, 9)
            if k <= 3:
                parts.append(self.pick(["hello", "a b", "x", "123", " ", "é", "日本", "😀", "tab\there"[:3]]))
            elif k == 4 and not in_field:
                parts.append("'" if quote == '"' else '"')
            elif k == 5 and allow_escapes:
                parts.append(self.pick(["\\n", "\\t", "\\\\", "\\x41", "\\u00e9", "\\U0001F600",
                                        "\\101", "\\0", "\\d", "\\'", '\\"'] + NAMED_ESCAPES))
            elif k == 6 and braces:
                parts.append(self.pick(["{{", "}}", "{{}}"]))
            else:
                parts.append(self.pick(["%s", "$", "~"] if in_field else ["#", "%s", "$", "~"]))
        body = "".join(parts)
        if quote in ("'", '"'):
            body = body.replace(quote, "")
        if not allow_escapes:
            body = body.replace("\\", "")
        if raw:
            body = body.rstrip("\\")
        return body

    def string(self, ctx):
        quotes = ctx["quotes"]
        if not quotes:
            return self.number()
        quote = self.pick(quotes)
        triple = self.chance(0.15)
        q = quote * 3 if triple else quote
        kind = self.r.randint(0, 9)
        escapes = not ctx["in_field"]
        if kind <= 5:
            prefix = self.pick(["", "", "", "r", "R", "u", "U"])
            body = self.text_body(quote, prefix.lower() == "r", escapes and not prefix.lower().startswith("r"), False,
                                  ctx["in_field"])
            return prefix + q + body + q
        if kind <= 7:
            prefix = self.pick(["b", "B", "br", "Rb"])
            body = self.text_body(quote, "r" in prefix.lower(), escapes and "r" not in prefix.lower(), False,
                                  ctx["in_field"])
            body = "".join(ch for ch in body if ord(ch) < 128)
            return prefix + q + body + q
        return self.fstring(ctx)

    def fstring(self, ctx):
        quotes = ctx["quotes"]
        if not quotes:
            return self.name()
        quote = self.pick(quotes)
        inner = [x for x in ("'", '"') if x != quote and x in quotes]
        prefix = self.pick(["f", "F", "rf", "fr", "Rf"])
        raw = "r" in prefix.lower()
        out = []
        for _ in range(self.r.randint(0, 3)):
            if self.chance(0.5):
                out.append(self.text_body(quote, raw, not ctx["in_field"] and not raw, True, ctx["in_field"]))
            out.append(self.field(dict(ctx, quotes=inner, in_field=True), spec_depth=0))
        body = "".join(out)
        if raw:
            body = body.rstrip("\\")
        return prefix + quote + body + quote

    def field(self, ctx, spec_depth):
        e = self.expr(ctx, 2)
        if self.side.random() < 0.3:
            e = self.side.choice(NAMES[:6])  # a value the differentials can compute
        if e.startswith("{"):
            e = " " + e
        s = "{" + e
        if self.chance(0.15):
            s += self.pick(["=", " = ", "="])
        if self.chance(0.25):
            s += "!" + self.pick("sra")
        if self.chance(0.3):
            s += ":" + self.spec(ctx, spec_depth)
        return s + "}"

    def spec(self, ctx, spec_depth):
        parts = []
        for _ in range(self.r.randint(0, 3)):
            if spec_depth == 0 and self.chance(0.4):
                name = self.pick(NAMES[:6])
                own_spec = ":" + self.pick([">3", "d"]) if self.chance(0.2) else ""
                debug = "=" if self.side.random() < 0.15 else ""
                conversion = "!" + self.side.choice("sra") if self.side.random() < 0.3 else ""
                parts.append("{" + name + debug + conversion + own_spec + "}")
            else:
                parts.append(self.pick([">10", ".2f", "x", "^", "_", ",", "08.3e", " "]))
        return "".join(parts)

    # ---- expressions ----
    def name(self):
        return self.pick(NAMES)

    def atom(self, ctx):
        k = self.r.randint(0, 12)
        if k <= 4:
            return self.name()
        if k <= 6:
            return self.number()
        if k <= 8:
            s = self.string(ctx)
            while self.chance(0.2):
                s += self.pick([" ", ""]) + self.string(ctx)
            return s
        return self.pick(["True", "False", "None", "...", "()", "[]", "{}"])

    def target(self, ctx, d):
        k = self.r.randint(0, 9)
        if k <= 5:
            return self.name()
        if k == 6:
            return ", ".join(self.name() for _ in range(self.r.randint(2, 3)))
        if k == 7:
            return "(" + self.name() + ", *" + self.name() + ")"
        if k == 8:
            return self.primary(ctx, d) + "." + self.pick(ATTRS)
        return "[" + self.name() + ", " + self.name() + "]"

    def comp_clauses(self, ctx, d):
        out = []
        for i in range(self.r.randint(1, 2)):
            a = "async " if self.chance(0.1) else ""
            out.append(f" {a}for {self.target(ctx, d)} in {self.expr(ctx, d, level='or')}")
            while self.chance(0.3):
                out.append(" if " + self.expr(ctx, d, level="or"))
        return "".join(out)

    def args(self, ctx, d):
        items = []
        kw = False
        for _ in range(self.r.randint(0, 3)):
            k = self.r.randint(0, 9)
            if k <= 4 and not kw:
                items.append(self.expr(ctx, d))
            elif k == 5:
                items.append("*" + self.expr(ctx, d))
            elif k <= 7:
                items.append(self.pick(KEYWORD_ARGS) + "=" + self.expr(ctx, d))
                kw = True
            else:
                items.append("**" + self.expr(ctx, d))
                kw = True
        if not items and self.chance(0.2):
            return self.expr(ctx, d) + self.comp_clauses(ctx, d)
        s = ", ".join(items)
        if items and self.chance(0.1):
            s += ","
        return s

    def slices(self, ctx, d):
        def one():
            k = self.r.randint(0, 5)
            if k <= 2:
                return self.expr(ctx, d)
            lo = self.expr(ctx, d) if self.chance(0.5) else ""
            hi = self.expr(ctx, d) if self.chance(0.5) else ""
            st = (":" + (self.expr(ctx, d) if self.chance(0.5) else "")) if self.chance(0.4) else ""
            return lo + ":" + hi + st
        n = self.r.randint(1, 3)
        s = ", ".join(one() for _ in range(n))
        if n == 1 and self.chance(0.1):
            s += ","
        return s

    def primary(self, ctx, d):
        s = self.atom(ctx) if d <= 0 or self.chance(0.5) else self.display(ctx, d - 1)
        for _ in range(self.r.randint(0, 2)):
            k = self.r.randint(0, 2)
            if k == 0:
                if s[-1:].isdigit() and self.chance(0.5):
                    s = "(" + s + ")"
                elif s[-1:].isdigit():
                    s += " "
                s += "." + self.pick(ATTRS)
            elif k == 1:
                s += "(" + self.args(ctx, d - 1) + ")"
            else:
                s += "[" + self.slices(ctx, d - 1) + "]"
        return s

    def elements(self, ctx, d, n):
        out = []
        for _ in range(n):
            if self.chance(0.15):
                out.append("*" + self.expr(ctx, d, level="bor"))
            elif self.chance(0.05):
                out.append("(" + self.name() + " := " + self.expr(ctx, d) + ")")
            else:
                out.append(self.expr(ctx, d))
        return out

    def display(self, ctx, d):
        k = self.r.randint(0, 9)
        n = self.r.randint(0, 3)
        if k <= 1:
            els = self.elements(ctx, d, n)
            return "[" + ", ".join(els) + ("," if els and self.chance(0.2) else "") + "]"
        if k == 2:
            els = self.elements(ctx, d, max(n, 1))
            tail = "," if len(els) == 1 or self.chance(0.2) else ""
            return "(" + ", ".join(els) + tail + ")"
        if k == 3:
            els = self.elements(ctx, d, max(n, 1))
            return "{" + ", ".join(els) + "}"
        if k == 4:
            items = []
            for _ in range(n):
                if self.chance(0.2):
                    items.append("**" + self.expr(ctx, d, level="bor"))
                else:
                    items.append(self.expr(ctx, d) + ": " + self.expr(ctx, d))
            return "{" + ", ".join(items) + "}"
        if k == 5:
            return "[" + self.expr(ctx, d) + self.comp_clauses(ctx, d) + "]"
        if k == 6:
            return "{" + self.expr(ctx, d) + self.comp_clauses(ctx, d) + "}"
        if k == 7:
            return "{" + self.expr(ctx, d) + ": " + self.expr(ctx, d) + self.comp_clauses(ctx, d) + "}"
        if k == 8:
            return "(" + self.expr(ctx, d) + self.comp_clauses(ctx, d) + ")"
        inner = self.pick(["yield", "yield " + self.expr(ctx, d), "yield from " + self.expr(ctx, d),
                           self.name() + " := " + self.expr(ctx, d), self.expr(ctx, d)])
        return "(" + inner + ")"

    def lambda_(self, ctx, d):
        params = []
        pool = ["p", "q", "s", "t", "u", "v", "é", "𝐍𝐨𝐧𝐞"]
        names = iter(self.r.sample(pool, len(pool)))
        for _ in range(self.r.randint(0, 2)):
            params.append(next(names))
        if params and self.chance(0.2):
            params.append("/")
        for _ in range(self.r.randint(0, 1)):
            params.append(next(names) + "=" + self.expr(ctx, d - 1))
        if self.chance(0.3):
            params.append("*" + next(names))
            if self.chance(0.5):
                params.append(next(names))
        elif self.chance(0.2):
            params.append("*")
            params.append(next(names) + ("=1" if self.chance(0.5) else ""))
        if self.chance(0.2):
            params.append("**" + next(names))
        p = ", ".join(params)
        return "lambda" + (" " + p if p else "") + ": " + self.expr(ctx, d - 1)

    BINOPS = ["+", "-", "*", "/", "//", "%", "@", "**", "<<", ">>", "&", "|", "^"]
    CMPOPS = ["==", "!=", "<", "<=", ">", ">=", "in", "not in", "is", "is not"]

    def expr(self, ctx, d, level="test"):
        if d <= 0:
            return self.atom(ctx)
        k = self.r.randint(0, 14)
        paren = level != "test"
        if k <= 2:
            return self.primary(ctx, d)
        if k <= 4:
            s = self.expr(ctx, d - 1, "bor") + " " + self.pick(self.BINOPS) + " " + self.expr(ctx, d - 1, "bor")
            return "(" + s + ")" if level == "bor" and self.chance(0.7) else s
        if k == 5:
            op = self.pick(["-", "+", "~", "not "])
            s = op + self.expr(ctx, d - 1, "bor")
            return "(" + s + ")" if paren else s
        if k == 6:
            s = self.expr(ctx, d - 1, "bor")
            for _ in range(self.r.randint(1, 2)):
                s += " " + self.pick(self.CMPOPS) + " " + self.expr(ctx, d - 1, "bor")
            return "(" + s + ")" if paren else s
        if k == 7:
            s = (" " + self.pick(["and", "or"]) + " ").join(self.expr(ctx, d - 1, "bor") for _ in range(self.r.randint(2, 3)))
            return "(" + s + ")" if paren else s
        if k == 8:
            s = f"{self.expr(ctx, d - 1, 'bor')} if {self.expr(ctx, d - 1, 'bor')} else {self.expr(ctx, d - 1)}"
            return "(" + s + ")" if paren or ctx["in_field"] else s
        if k == 9:
            s = self.lambda_(ctx, d)
            return "(" + s + ")" if paren or ctx["in_field"] else s
        if k == 10:
            s = "await " + self.primary(ctx, d - 1)
            return s
        if k == 11 and not ctx["in_field"]:
            return self.fstring(ctx)
        return self.display(ctx, d - 1)

    def top(self):
        ctx = {"quotes": ["'", '"'], "in_field": False}
        k = self.r.randint(0, 19)
        if k == 0:
            return ", ".join(self.expr(ctx, 3) for _ in range(self.r.randint(1, 3))) + self.pick(["", ","])
        if k == 1:
            # Deep nesting around the bracket limit and inside the depth limit.
            n = self.pick([20, 100, 199, 200, 201, 300])
            o, c = self.pick([("(", ")"), ("[", "]"), ("{", "}"), ("f(", ")"), ("(", ",)")])
            # f-string fields count as brackets only on newer hosts: keep them out.
            inner = self.pick(["x", "1", "a.b", "[1]", "g(y)"])
            return o * n + inner + c * n
        if k == 2:
            n = self.pick([10, 300, 900])
            return self.pick(["-", "~", "not ", "+"]) * n + self.name()
        if k == 3:
            return self.pick(["\n", "# c\n", "", "  "]) if self.chance(0.1) else "(\n" + self.expr(ctx, 3) + "  # note\n)"
        if k == 4:
            return self.pick(BAD_NAMES) + " + 1"
        return self.expr(ctx, self.r.randint(1, 5))


# Token-level mutations; f-string and string literals stay whole.
MUTATION_TOKENS = ["(", ")", "[", "]", "{", "}", ",", ":", ":=", "=", "*", "**", ".", "for", "in", "if",
                   "else", "lambda", "not", "async", "await", "yield", "x", "1", "'s'", "!", ";", "01",
                   "1__0", "0x", "1e", "0b2", "1.x", "is", "...", "@", "->", "\\", "$", "?"]


def tokens(text):
    out = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if c.isspace():
            i += 1
            continue
        j = i
        if c.isalnum() or c == "_" or ord(c) > 127:
            while j < n and (text[j].isalnum() or text[j] in "_." or ord(text[j]) > 127):
                if text[j] in "'\"":
                    break
                j += 1
            if j < n and text[j] in "'\"" and len(text[i:j]) <= 2:
                j = string_end(text, j)
        elif c in "'\"":
            j = string_end(text, i)
        else:
            j = i + 1
            for op in ("**", "//", "<<", ">>", "<=", ">=", "==", "!=", ":=", "->", "..."):
                if text.startswith(op, i):
                    j = i + len(op)
                    break
        out.append(text[i:j])
        i = j
    return out


def string_end(text, q):
    """End of the string literal whose quote is at q, nested fields included."""
    quote = text[q]
    triple = text.startswith(quote * 3, q)
    close = quote * 3 if triple else quote
    i = q + len(close)
    depth = 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            i += 2
            continue
        if depth == 0 and text.startswith(close, i):
            return i + len(close)
        if c == "{":
            depth += 1
        elif c == "}" and depth:
            depth -= 1
        elif c in "'\"" and depth:
            i = string_end(text, i)
            continue
        i += 1
    return len(text)


def mutate(g, text):
    toks = tokens(text)
    if not toks:
        return text
    for _ in range(g.r.randint(1, 2)):
        k = g.r.randint(0, 4)
        i = g.r.randrange(len(toks))
        if k == 0 and len(toks) > 1:
            del toks[i]
        elif k == 1:
            toks.insert(i, g.pick(MUTATION_TOKENS))
        elif k == 2 and len(toks) > 1:
            j = min(i + 1, len(toks) - 1)
            toks[i], toks[j] = toks[j], toks[i]
        elif k == 3:
            toks = toks[: max(1, i)]
        else:
            toks[i] = g.pick(MUTATION_TOKENS)
    return " ".join(toks)


KNOWN_BAD = [
    "", "f'{}'", "f'{x!}'", "f'{x!z}'", "f'}'", "f'{'", "f'{x}}'", "f'{x:{y:{z:{w}}}}'", "f'{x!r=}'",
    "f'{x! r}'", "f'{=}'", "f'{:}'", "f'{!r}'", "'a' b'b'", "b'é'", "'\\x4'", "'\\N{BOGUS}'",
    "'\\U00110000'", "'\\u12'", "'abc", "'''abc", "x := 1", "(a.b := 1)", "f(a=1, b)", "f(**a, *b)",
    "f(x for x in y, 1)", "f(x for x in y,)", "lambda *: 0", "lambda a=1, b: 0", "lambda /: 0",
    "[x for 1 in y]", "[x for f() in y]", "(*a)", "*a, b", "yield", "1 if 2", "a <> b", "ur'x'",
    " 1", "1\n2", "1;", "(", ")", "([)]", "{**a for a in b}", "[*a for a in b]", "x.1", "1.real",
    "01", "0b2", "0o8", "0x", "1_", "1__0", "1e", "1e+", "a\\", "f(True=1)", "def", "a b",
    "f'{a[\"b\"]}'", "[x for x in 1, 2]", "not", "...." ,"`a`", "a $ b", "lambda: yield", "7" * 4301,
    "'\\N{CJK UNIFIED IDEOGRAPH-4e00}'", "'\\N{cjk unified ideograph-4E00}'", "'\\N{HANGUL SYLLABLE ga}'",
    "'\\N{TANGUT IDEOGRAPH-17000}'", "'\\N{CJK UNIFIED IDEOGRAPH-004E00}'", "1\n ", "1\r\t", "\\\n a", " \\\n1",
]

KNOWN_GOOD = [
    "1if x else 2", "0x1for x in y", "[x for *a in b]", "lambda a, a: 0", "f(a=1, a=2)", "a[(*b,)]",
    "a[b:=1]", "f'{x=}'", "f'{ x = !r:>{w}}'", "f'{x:{w}.{p}f}'", "f'{x:=5}'", "f'{(x:=5)}'",
    "f'{a, b}'", "f'{*a,}'", "f'{{}}'", "f'\\{x}'", "rf'\\{x}'", "f'{x!r:}'", "f'{ {1: 2} }'",
    "f'{f\"{x}\"}'", "'a' f'{b}' 'c'", "b'a' B'b'", "'\\ud800'", "'\\777'", "'\\d'", "(yield)",
    "(yield from x)", "await x", "[x async for x in y]", "a.b.c()()[1:2:3, ::]", "not not x",
    "-1 ** 2", "(-1) ** 2", "1 .real", "1j.imag", "1..real", "lambda *a, b, c=1, **d: 0",
    "lambda a, /, b=2, *, c: 0", "{**a, 'b': 1}", "{*a, *b}", "a if b else c if d else e",
    "x[()]", "x[(1, 2)]", "(\n1\n)", "1 \\\n+ 2", "# c\n1", "1\n\n", "\n1", "'\\N{LATIN SMALL LETTER A}'",
    "\"it's\"", "'say \"hi\"'", "'''a\nb'''", "ℌ + ﬁ", "(x := 1, 2)", "f((yield))", "f(*a, *b, c=1, **d)",
    "7" * 4300, "0x" + "f" * 5000, "'\\N{BEL}\\N{nbsp}'", "\f1", "'\\N{CJK UNIFIED IDEOGRAPH-04E00}'",
    "'\\N{HANGUL SYLLABLE GAG}'", "lambda 𝐍𝐨𝐧𝐞: 𝐍𝐨𝐧𝐞", "f(𝐢𝐟=1).𝐢𝐟", "[𝐢𝐟 for 𝐢𝐟 in 𝐍𝐨𝐧𝐞]", "1\n \n", "\\\n1",
]

# Forms that hosts read differently by version, with the result of our
# language: Python 3.10 expressions with the f-string grammar of 3.12 taken
# whole, starred subscripts and t-strings.
VERSION_FORMS = [
    ("a[*b]", True), ("a[*b, c]", True), ("a[b, *c]", True), ("a[*b, ::c]", True),
    ("f'{x:{y:{z}}}'", True), ("f'{*a}'", True), ("f'{x!r }'", True), ("f'{ *a = !r :>3}'", True),
    ("f'{x!r\n:>3}'", True), ("f'{1\n+2}'", True), ("f'{x # c\n}'", True), ("f'{\"\\n\"}'", True),
    ("f'{'a'}'", True), ("f'{f'{f'{x}'}'}'", True), ("f'{x:{*a}}'", True), ("f'{x:{y}{z:{w}}}'", True),
    # A line break inside the format spec of a single-quoted f-string: the
    # newer hosts accept some such forms, with trees that differ between them.
    ("f'{x:a\n}'", False), ("f'{x:\n{y}}'", False),
    ("t'{x}'", True), ("t'{*a}'", True), ("t'a' T'{b!r:>{w}}'", True), ("t'a' 'b'", False), ("t'{x!r }'", True),
]


def corpus(count=10000, seed=20261212):
    """(text, origin) pairs: origin is 'good', 'bad' or 'gen'/'mut'."""
    g = Gen(seed)
    out = [(t, "good") for t in KNOWN_GOOD] + [(t, "bad") for t in KNOWN_BAD]
    while len(out) < count:
        e = g.top()
        out.append((e, "gen"))
        if g.chance(0.35):
            out.append((mutate(g, e), "mut"))
    return out[:count] if len(out) > count else out
