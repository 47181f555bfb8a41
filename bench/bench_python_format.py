"""Python formatter: our C++ formatter against black's format_str (string
normalisation off, target 3.10; it indents by 4) and `ruff format` on stdin
(indent width 2, quotes preserved), all at width 88, on one module of about
2 MB of template expressions, each written as the statement x(expression).
Also prints the time for ten times the input and how often our layout of a
statement equals ruff's (a quality figure); the tenfold figure is also given
with big blocks reused from the heap, leaving out the kernel's zeroing of fresh
pages. Times are processor seconds (the
machine may be shared), for ruff those of its process.
"""

import ast
import pathlib
import re
import resource
import subprocess
import sys
import tempfile
import time
import warnings

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "python"))

from python_expr_corpus import corpus  # noqa: E402

WIDTH = 88
STATEMENT_START = re.compile(r"^x\(", re.M)


def module_text(size=2_000_000):
    stmts = []
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for text, _ in corpus(20000):
            if "\\" in text or "\r" in text or len(text) > 2000:
                continue
            s = "x(" + text + ")\n"
            try:
                ast.parse(s, feature_version=(3, 10))
            except (SyntaxError, RecursionError, MemoryError, ValueError):
                continue
            stmts.append(s)
    out, n, i = [], 0, 0
    while n < size:
        s = stmts[i % len(stmts)]
        out.append(s)
        n += len(s.encode("utf-8"))
        i += 1
    return "".join(out)


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def statements(text):
    return STATEMENT_START.split(text)[1:]


def run():
    import black

    exe = ROOT / "build" / "bench" / "bench_python_format"
    src = module_text()
    # Statements black or ruff refuse (their grammars differ at the edges) are left out.
    mode = black.Mode(line_length=WIDTH, string_normalization=False, target_versions={black.TargetVersion.PY310})
    ruff = [sys.executable, "-m", "ruff", "format", "--line-length", str(WIDTH), "--config", "indent-width=2",
            "--config", "format.quote-style='preserve'", "--config", "target-version='py310'", "-"]
    kept = []
    for s in statements(src):
        s = "x(" + s
        try:
            black.format_str(s, mode=mode)
        except Exception:
            continue
        kept.append(s)
    src = "".join(kept)
    if subprocess.run(ruff, input=src.encode(), capture_output=True).returncode != 0:
        kept = [s for s in kept if subprocess.run(ruff, input=s.encode(), capture_output=True).returncode == 0]
        src = "".join(kept)
    size = len(src.encode("utf-8"))
    with tempfile.TemporaryDirectory() as d:
        path, out_path = pathlib.Path(d) / "module.py", pathlib.Path(d) / "out.py"
        path.write_bytes(src.encode("utf-8"))
        out = subprocess.run([str(exe), str(path), str(WIDTH), str(out_path)], check=True, capture_output=True,
                             text=True).stdout.split()
        ours = out_path.read_text(encoding="utf-8")
        heap = subprocess.run([str(exe), "--heap", str(path), str(WIDTH), str(out_path)], check=True,
                              capture_output=True, text=True).stdout.split()
    one_s, ten_s = float(out[1]), float(out[2])
    heap_ratio = float(heap[2]) / float(heap[1])

    t0 = time.process_time()
    black.format_str(src, mode=mode)
    black_s = time.process_time() - t0
    ruff_s = float("inf")
    for _ in range(3):
        t0 = children_cpu()
        theirs = subprocess.run(ruff, input=src.encode(), capture_output=True, check=True).stdout.decode()
        ruff_s = min(ruff_s, children_cpu() - t0)
    a, b = statements(ours), statements(theirs)
    same = sum(1 for x, y in zip(a, b) if x == y)
    print(f"python_format: layout equals ruff's for {same} of {len(a)} statements ({100 * same / max(len(a), 1):.1f}%); "
          f"10x input takes {ten_s / one_s:.2f}x the time ({heap_ratio:.2f}x when big blocks are reused)", flush=True)
    name = f"{len(kept)} statements, {size / 1e6:.1f} MB, width {WIDTH}"
    return [
        (f"python_format ({name})", one_s, "black.format_str", black_s, size),
        (f"python_format ({name})", one_s, "ruff format", ruff_s, size),
    ]
