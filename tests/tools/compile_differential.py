"""Records what parse_template + compile_template give for a fixed set of
inputs, and compares a later build with such a record.

    python compile_differential.py record OUT.json.gz
    python compile_differential.py check OUT.json.gz

Inputs: the template fuzz seeds, every string constant of the Python tests
that looks like markup, the benchmark templates (small sizes and deep ones),
and fixed-seed splices of these. For each input and host language the record
holds the generated code or the error (type and text). Run with the
extension of the build under test on the path.
"""

import ast
import gzip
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

    for size in (1 << 10, 10 << 10, 100 << 10):
        found.append(bp.sized(bp.zelto, size))
    found.append(bp.deep_source(2))
    found.append(bp.deep_source(60))
    for depth in (10, 100, 150, 199, 200, 255):
        found.append("<z-if cond='a'>" * depth + "x" + "</z-if>" * depth)
        found.append("<z-c>" * depth + "</z-c>" * depth)
        found.append("<p z-for='x in y' z-if='x'>" * depth + "</p>" * depth)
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


def outcome(fn):
    try:
        return ["ok", fn()]
    except Exception as e:  # the record compares the error kind and text
        return [type(e).__name__, str(e)]


def run_all():
    from zelto_core._native import template_parser as tp

    out = {}
    for src in inputs():
        parsed = outcome(lambda: tp.parse_template(src))
        row = {}
        if parsed[0] == "ok":
            for lang in LANGS:
                row[str(lang)] = outcome(lambda: tp.compile_template(parsed[1], lang=lang))
        else:
            row["parse"] = parsed
        out[src] = row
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
