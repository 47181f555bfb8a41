"""Python expression parser: our C++ parse (and parse + print) against the
host's ast.parse(mode="eval") on the same expressions, in one run.

The corpus is the differential test's fixed-seed corpus, keeping the texts the
host accepts. The C++ side runs in bench_python_expr (build/bench), so the
figures are the parser's own, without a Python call per expression.
"""

import ast
import pathlib
import sys
import warnings

from run import best_of, run_on_texts

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "python"))

from python_expr_corpus import corpus  # noqa: E402


def host_valid(texts):
    out = []
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for t in texts:
            try:
                ast.parse(t, mode="eval")
            except (SyntaxError, RecursionError, MemoryError):
                continue
            out.append(t)
    return out


def run():
    exe = ROOT / "build" / "bench" / "bench_python_expr"
    texts = host_valid([t for t, _ in corpus(10000)])
    out, size = run_on_texts(exe, texts)
    parse_s, parse_print_s = float(out[1]), float(out[2])

    def host():
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            for t in texts:
                ast.parse(t, mode="eval")

    host_s = best_of(host, repeat=5, min_time=1.0)
    name = f"{len(texts)} expressions, {size / 1e3:.0f} kB"
    return [
        (f"python_expr parse ({name})", parse_s, "ast.parse", host_s, size),
        (f"python_expr parse+print ({name})", parse_print_s, "ast.parse", host_s, size),
    ]
