"""Guarded formatting of template expressions (wrapper, cut-back, re-parse,
comparison of trees and comments) against the bare formatter on the same
wrapper statements and against black's format_str of them (string
normalisation off, target 3.10), over the formatter's corpus. Times are
processor seconds.
"""

import ast
import pathlib
import sys
import time
import warnings

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "python"))

from python_expr_corpus import corpus  # noqa: E402
from run import run_on_texts  # noqa: E402


def expressions():
    out = []
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for text, _ in corpus(10000):
            if "\r" in text or len(text) > 2000:
                continue
            try:
                ast.parse(text, mode="eval", feature_version=(3, 10))
            except (SyntaxError, RecursionError, MemoryError, ValueError):
                continue
            out.append(text)
    return out


def run():
    import black

    exe = ROOT / "build" / "bench" / "bench_python_guard"
    mode = black.Mode(line_length=90, string_normalization=False, target_versions={black.TargetVersion.PY310})
    texts = []
    for t in expressions():
        try:
            black.format_str("x((\n" + t + "\n))\n", mode=mode)
        except Exception:
            continue
        texts.append(t)
    out, size = run_on_texts(exe, texts)
    guarded_s, bare_s = float(out[1]), float(out[2])
    t0 = time.process_time()
    for t in texts:
        black.format_str("x((\n" + t + "\n))\n", mode=mode)
    black_s = time.process_time() - t0
    name = f"{len(texts)} expressions, {size / 1e3:.0f} kB"
    return [
        (f"python_guard ({name})", guarded_s, "bare formatter", bare_s, size),
        (f"python_guard ({name})", guarded_s, "black.format_str", black_s, size),
    ]
