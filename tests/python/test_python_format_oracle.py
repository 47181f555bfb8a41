"""Differential test of the Python formatter against the host's ast and tokenize,
through the probe program built with the C++ tests.

Every expression of the fixed-seed corpus that the host accepts is formatted
inside a statement "f((", expression, "))" (as the template formatter wraps
it), many to one module, at several widths. The output must parse to the same
trees, keep every comment's text, neighbouring tokens and trailing place, come
back unchanged from a second run, and keep every line within the width unless
the line holds nothing that could split.
"""

import ast
import io
import pathlib
import random
import re
import tokenize
import warnings

import pytest

from probe_process import ProbeProcess, probe_path, require
from python_expr_corpus import corpus

WIDTHS = (0, 20, 40, 96)
CHUNK = 250
# Statements of the test modules: a callee no corpus text names, so that no
# line inside a statement starts like one.
STATEMENT = "_stmt_("
HEAD = STATEMENT + "(\n"
STATEMENT_START = re.compile(r"^_stmt_\(", re.M)


PROBE_ENV = "ZELTO_PYTHON_FORMAT_PROBE"


class Probe(ProbeProcess):
    def format(self, text, width):
        status, parts = self.request(b"%d " % width, text)
        return status, parts[0]


@pytest.fixture(scope="module")
def probe():
    path = probe_path(PROBE_ENV, "python_format_probe")
    require(path, PROBE_ENV)
    p = Probe(path)
    yield p
    p.close()


def host_module(text):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            return ast.parse(text)
        except (SyntaxError, RecursionError, MemoryError, ValueError):
            return None


def dumps_of(text):
    tree = host_module(text)
    try:
        return None if tree is None else [ast.dump(s) for s in tree.body]
    except (RecursionError, ValueError):  # deep trees; ints too long for repr
        return None


def with_comments(rng, text):
    """Comments after some opening brackets and commas: trailing or on their own line."""
    toks = host_tokens(text)
    if toks is None:
        return None
    lines = text.split("\n")
    offsets = [0]
    for line in lines:
        offsets.append(offsets[-1] + len(line) + 1)
    spots = [t for t in toks if t.type == tokenize.OP and t.string in "([{,"]
    if not spots:
        return None
    out, last = [], 0
    for n, t in enumerate(rng.sample(spots, min(len(spots), 2))):
        pos = offsets[t.end[0] - 1] + t.end[1]
        out.append((pos, f"  # c{n}\n" if rng.random() < 0.6 else f"\n# own {n}\n"))
    pieces = []
    for pos, comment in sorted(out):
        pieces += [text[last:pos], comment]
        last = pos
    pieces.append(text[last:])
    return "".join(pieces)


def host_tokens(text):
    """The host's tokens of `text`, or None where its tokenizer fails (3.13.0's
    C tokenizer fails with SystemError on some texts that its parser reads)."""
    # The corpus holds escapes such as '\{', of which the C tokenizer warns.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", SyntaxWarning)
        try:
            return list(tokenize.generate_tokens(io.StringIO(text).readline))
        except (tokenize.TokenError, SyntaxError, SystemError, UnicodeDecodeError):
            return None


def comment_records(text):
    """(text, previous token, next token, trailing) of every comment, or None."""
    toks = host_tokens(text)
    if toks is None:
        return None
    trivia = {tokenize.COMMENT, tokenize.NL, tokenize.NEWLINE, tokenize.INDENT, tokenize.DEDENT,
              tokenize.ENDMARKER}
    out = []
    for i, t in enumerate(toks):
        if t.type != tokenize.COMMENT:
            continue
        prev = next((u for u in reversed(toks[:i]) if u.type not in trivia), None)
        nxt = next((u for u in toks[i + 1:] if u.type not in trivia), None)
        trailing = prev is not None and prev.end[0] == t.start[0]
        out.append((t.string.strip(), prev and prev.string, nxt and nxt.string, trailing))
    return out


def splittable_overlong_lines(text, width):
    """Lines longer than `width` (trailing comments aside) that hold a bracket
    pair with more than brackets inside: a split existed there."""
    toks = host_tokens(text) or []
    split_rows, multi_rows, code_end = set(), set(), {}
    stack = []  # [opening token, holds something other than brackets]
    # Newer hosts split f-strings into tokens; their insides are never laid out.
    starts = {getattr(tokenize, n, -1) for n in ("FSTRING_START", "TSTRING_START")} - {-1}
    ends = {getattr(tokenize, n, -1) for n in ("FSTRING_END", "TSTRING_END")} - {-1}
    inside = 0
    for t in toks:
        if t.start[0] != t.end[0]:
            multi_rows.update(range(t.start[0], t.end[0] + 1))
        if t.type in starts or t.type in ends:
            inside += 1 if t.type in starts else -1
            if stack:
                stack[-1][1] = True
            continue
        if inside:
            continue
        if t.type == tokenize.COMMENT:
            code_end[t.start[0]] = t.start[1]
        is_bracket = t.type == tokenize.OP and t.string in "()[]{}"
        if stack and not is_bracket and t.type not in (tokenize.NL, tokenize.COMMENT):
            stack[-1][1] = True
        if t.type == tokenize.OP and t.string in "([{":
            stack.append([t, False])
        elif t.type == tokenize.OP and t.string in ")]}" and stack:
            o, filled = stack.pop()
            if filled and o.start[0] == t.start[0]:
                split_rows.add(t.start[0])
            if filled and stack:
                stack[-1][1] = True
    bad = []
    for row, line in enumerate(text.split("\n"), 1):
        code = line[: code_end[row]].rstrip() if row in code_end else line
        if len(code) > width and row in split_rows and row not in multi_rows:
            bad.append(line)
    return bad


def test_formatter_against_host(probe):
    rng = random.Random(7)
    plain, commented = [], []
    taken = 0
    for text, _origin in corpus(20000):
        if taken >= 10000:
            break
        wrapped = HEAD + text + "\n))\n"
        if host_module(wrapped) is None:
            continue
        (commented if "#" in text else plain).append(wrapped)
        taken += 1
        if rng.random() < 0.15:
            c = with_comments(rng, text)
            if c is not None and host_module(HEAD + c + "\n))\n") is not None:
                commented.append(HEAD + c + "\n))\n")
    assert taken >= 10000 and len(commented) >= 1000
    failures = []
    chunks = [(plain[at:at + CHUNK], False) for at in range(0, len(plain), CHUNK)]
    chunks += [(commented[at:at + CHUNK], True) for at in range(0, len(commented), CHUNK)]
    for n, (exprs, has_comments) in enumerate(chunks):
        module = "".join(exprs)
        dumps = dumps_of(module)
        if dumps is None:
            continue
        comments = [comment_records(e) for e in exprs] if has_comments else None
        distinct = [dict() for _ in exprs]  # per statement: distinct outputs over the widths
        for width in WIDTHS:
            status, out = probe.format(module, width)
            if status != "O":
                failures.append(f"width {width}: refused: {out[:300]}")
                continue
            if probe.format(out, width)[1] != out:
                failures.append(f"width {width}: second run changed chunk {n}")
            statements = STATEMENT_START.split(out)[1:]
            if len(statements) != len(exprs):
                failures.append(f"width {width}: {len(statements)} statements for {len(exprs)} in chunk {n}")
                continue
            for i, text in enumerate(statements):
                distinct[i].setdefault(STATEMENT + text, width)
            if comments is not None:
                for i, text in enumerate(statements):
                    after = comment_records(STATEMENT + text) if comments[i] is not None else None
                    if after is not None and after != comments[i]:
                        failures.append(f"width {width}: comments changed: {exprs[i][:200]!r} -> {text[:200]!r}")
            # The layout check reads tokens, the slowest step: every third chunk.
            if n % 3 == 0 and splittable_overlong_lines(out, width):
                failures.append(f"width {width}: splittable overlong lines: {splittable_overlong_lines(out, width)[:3]}")
        checked = [(i, text, width) for i, d in enumerate(distinct) for text, width in d.items()]
        again = dumps_of("".join(text for _, text, _ in checked))
        if again is None or any(again[k] != dumps[i] for k, (i, _, _) in enumerate(checked)):
            failures += [f"width {w}: trees differ: {exprs[i]!r} -> {t!r}" for i, t, w in checked
                         if dumps_of(t) != [dumps[i]]][:3]
    assert not failures, f"{len(failures)} failures:\n" + "\n".join(failures[:10])


def test_guard_over_corpus():
    """The guard of template expressions over the same corpus: every refusal is
    caused by the input (not one expression, or too deep once wrapped), and a
    sample of the results parses on the host to the input's tree."""
    path = probe_path(PROBE_ENV, "python_format_probe")
    require(path, PROBE_ENV)
    guard = Probe(path, "--guard")
    input_caused = ("Zelto accepted a Python expression that the formatter provider rejected: ",
                    "Python expression wrapper failed to parse: ")
    failures = []
    checked = 0
    for n, (text, _origin) in enumerate(corpus(4000)):
        expected = dumps_of("x((\n" + text + "\n))\n")
        if expected is None:
            continue
        for width in WIDTHS:
            status, out = guard.format(text, width)
            if status != "O":
                if not out.startswith(input_caused):
                    failures.append(f"width {width}: {text[:200]!r}: {out[:200]}")
                break
            if n % 4 == 0 and dumps_of("x((\n" + out + "\n))\n") != expected:
                failures.append(f"width {width}: tree changed: {text[:200]!r} -> {out[:200]!r}")
            checked += 1
    guard.close()
    assert checked > 8000
    assert not failures, f"{len(failures)} failures:\n" + "\n".join(failures[:10])
