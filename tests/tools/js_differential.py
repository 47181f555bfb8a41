"""Records what the JavaScript parser and the browser analyses give for a
corpus of real JavaScript on this machine, and compares a later build with
such a record.

    python js_differential.py record OUT.json.gz [ROOT...]
    python js_differential.py check OUT.json.gz
    python js_differential.py show FILE [CUT]

The corpus: every .js and .mjs file under 600 KB below the roots (default:
/usr and this interpreter's site-packages), each whole and cut at two
fixed-seed points, so that error paths are read too, the snippets of the V8
verdict table of the C++ tests, and generated lexer forms (runs of
punctuators, numbers, comments, keywords). For each input the record
holds digests of analyze_browser_source in both modes, of
analyze_component_source and analyze_component_scope_writes, and of the
module parse that the build's js_probe prints: the errors, or every node with
its byte range and the scope analysis; the incomplete tree left after an
error is recorded apart ("error_tree"). Run with the extension of the build under test on
the path; js_probe is looked for in build/py (or $JS_PROBE).
"""

import gzip
import hashlib
import json
import os
import pathlib
import random
import site
import subprocess
import sys

from zelto_core import _native

ROOT = pathlib.Path(__file__).resolve().parents[2]
MAX_SIZE = 600 << 10
HAND = pathlib.Path("(verdict table)")
LEXER = pathlib.Path("(lexer forms)")
tp = _native.template_parser


def corpus(roots):
    files = []
    for root in roots:
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith((".js", ".mjs")):
                    p = pathlib.Path(dirpath, name)
                    try:
                        if p.is_file() and not p.is_symlink() and p.stat().st_size <= MAX_SIZE:
                            files.append(p)
                    except OSError:
                        pass
    return sorted(set(files))


def unescape(s):
    out, i = [], 0
    while i < len(s):
        if s[i] == "\\" and i + 1 < len(s):
            out.append({"n": "\n", "r": "\r", "t": "\t"}.get(s[i + 1], s[i + 1]))
            i += 2
        else:
            out.append(s[i])
            i += 1
    return "".join(out)


def hand_cases():
    # The V8 verdict table's snippets and their mutations, valid and invalid.
    lines = (ROOT / "tests/cpp/platform/js/oracle/verdicts.txt").read_text().splitlines()
    return [unescape(line[2:]) for line in lines if line[:1] in "01"]


def lexer_cases():
    # Runs of punctuator characters (maximal munch), with names and digits
    # around them; number, comment and hashbang forms; keywords and near misses.
    chars = "{}()[];,:~.?<>=!+-*/%&|^"
    runs = [a + b + c for a in chars for b in chars + " " for c in chars + "0 "]
    cases = [f"a{r}b" for r in runs] + [f"x {r}1" for r in runs]
    numbers = ["0x1F", "0X", "0xg", "0o17", "0O8", "0o", "0b101", "0B2", "0b", "0x_1", "0x1_", "0b1_0", "0B1n",
               "0O7n", "0x1fn", "08", "08n", "0_1", "1_000", "1__0", ".5e3", "5.e", "5.e+", "1e-7", "3in", "1n2",
               "0.5n", "1e3n", "00", "0n", ".1_2", "1._2", "7\\u0061"]
    cases += [f"x = {v};" for v in numbers]
    cases += ["#!x\u2028a", "#!x\na", "#!", "#!\r\n1", "#!/usr/bin/env node\nlet a = 1", " #!x", "#\u2029",
              "// x\u2029 y", "// x\u2028", "/* \u2028 */ a\nb", "a /* \n */ ++b", "a\n/* */ ++b", "/* open",
              "a <!-- b", "a < !-- b", "a <!- b", "a?.5:b", "a?.b", "a?.[1]", "a?.(1)", "a ?? = b", "a ??= b",
              "a >>>= b >>> c >>= d", "x = a => b === c !== d", "a\u2028++b", "a\xe2\x80b"]
    words = [w for w in keyword_names()] + ["awai", "awaits", "Await", "nul", "nulls", "instanceofx", "a", "aa"]
    cases += [f"{w}; x.{w}; ({{ {w}: 1 }}); let {w} = 1" for w in words]
    return cases


def keyword_names():
    import re

    header = (ROOT / "src/platform/js/lexer.hpp").read_text()
    return re.findall(r"\n    k_(\w+),", header)


def inputs(path):
    if path == HAND:
        for i, text in enumerate(hand_cases()):
            yield str(i), text
        return
    if path == LEXER:
        for i, text in enumerate(lexer_cases()):
            yield str(i), text
        return
    text = path.read_bytes().decode("utf-8", "replace")
    rng = random.Random(str(path))
    yield "", text
    for _ in range(2):
        cut = rng.randrange(len(text) + 1)
        yield str(cut), text[:cut]


class Probe:
    def __init__(self):
        exe = os.environ.get("JS_PROBE") or str(ROOT / "build/py/js_probe")
        self.proc = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def __call__(self, text):
        data = text.encode("utf-8", "surrogatepass")
        self.proc.stdin.write(b"%d\n" % len(data) + data)
        self.proc.stdin.flush()
        n = int(self.proc.stdout.readline())
        return self.proc.stdout.read(n).decode("utf-8", "replace")


def digest(value):
    return hashlib.sha256(repr(value).encode("utf-8", "surrogatepass")).hexdigest()[:24]


def results(probe, text):
    out = probe(text)
    errors = [line for line in out.splitlines() if line.startswith("E ")]
    # The tree left after an error is incomplete by contract: it is recorded
    # apart, so that a change there is told from one in what callers see.
    return {
        "statement": digest(tp.analyze_browser_source(text, "statement")),
        "expression": digest(tp.analyze_browser_source(text, "expression")),
        "component": digest(tp.analyze_component_source(text)),
        "writes": digest(tp.analyze_component_scope_writes(text)),
        "module": digest(errors if errors else out),
        "error_tree": digest(out) if errors else "",
        "error": errors[0] if errors else "",
    }


def run(files):
    probe = Probe()
    out = {}
    for path in files:
        for cut, text in inputs(path):
            out[f"{path}|{cut}"] = results(probe, text)
    return out


def main(argv):
    if len(argv) >= 2 and argv[0] == "record":
        roots = argv[2:] or ["/usr", *site.getsitepackages()]
        files = [HAND, LEXER, *corpus(roots)]
        record = {"files": [str(p) for p in files], "results": run(files)}
        with gzip.open(argv[1], "wt") as f:
            json.dump(record, f)
        parsed = sum(1 for r in record["results"].values() if not r["error"])
        print(f"recorded {len(record['results'])} inputs from {len(files)} files ({parsed} parse as modules)")
        return 0
    if len(argv) == 2 and argv[0] == "check":
        with gzip.open(argv[1], "rt") as f:
            record = json.load(f)
        files = [pathlib.Path(p) for p in record["files"]]
        now = run(files)
        bad = 0
        for key, was in record["results"].items():
            got = now.get(key)
            if got != was:
                bad += 1
                if bad <= 20:
                    diff = [k for k in was if not got or got.get(k) != was[k]]
                    print(f"differs: {key}: {', '.join(diff)}")
        print(f"{len(record['results']) - bad} same, {bad} differ")
        return 1 if bad else 0
    if len(argv) in (2, 3) and argv[0] == "show":
        text = pathlib.Path(argv[1]).read_bytes().decode("utf-8", "replace")
        if len(argv) == 3:
            text = text[: int(argv[2])]
        sys.stdout.write(Probe()(text))
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
