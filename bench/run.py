"""Runs every bench/bench_*.py and prints its figures.

Each benchmark module defines `run()` returning a list of rows
(name, ours_seconds, peer_name, peer_seconds, bytes_or_None). Ours and the peer
are measured in the same run, after a warm-up; the figure that matters is the
ratio. Pass module names (e.g. `grammar`) to run only those.
"""

import importlib
import os
import pathlib
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
# The small catalog projects of the tests serve the catalog benchmarks too.
sys.path.insert(1, str(HERE.parent / "tests" / "python"))


def best_of(fn, repeat=5, min_time=0.2):
    """Best wall time of one call of fn, after a warm-up."""
    fn()
    best = float("inf")
    for _ in range(repeat):
        n = 0
        t0 = time.perf_counter()
        while True:
            fn()
            n += 1
            el = time.perf_counter() - t0
            if el >= min_time / repeat:
                break
        best = min(best, el / n)
    return best


def run_on_texts(exe, texts):
    """Runs a C++ benchmark on texts written to a file as "<n>\\n" + n bytes
    each; returns the words it prints and the texts' size in bytes."""
    import tempfile

    data = [t.encode("utf-8") for t in texts]
    with tempfile.NamedTemporaryFile("wb", suffix=".corpus") as f:
        for d in data:
            f.write(b"%d\n" % len(d) + d)
        f.flush()
        out = subprocess.run([str(exe), f.name], check=True, capture_output=True, text=True).stdout.split()
    return out, sum(len(d) for d in data)


def report(rows):
    for name, ours, peer, theirs, size in rows:
        line = f"{name:48s} ours {ours * 1e3:10.3f} ms"
        if size:
            line += f"  {size / ours / 1e6:9.1f} MB/s"
        if peer:
            line += f"  {peer} {theirs * 1e3:10.3f} ms  ratio {theirs / ours:7.1f}x"
        print(line, flush=True)


def main(argv):
    names = argv or sorted(p.stem[len("bench_"):] for p in HERE.glob("bench_*.py"))
    for n in names:
        mod = importlib.import_module(f"bench_{n}")
        print(f"# {n}")
        report(mod.run())
    # C++ benchmark programs (bench/cpp) print their own figures.
    if not argv:
        for exe in sorted((HERE.parent / "build" / "bench").glob("bench_*")):
            if exe.is_file() and os.access(exe, os.X_OK):
                print(f"# {exe.name}", flush=True)
                subprocess.run([str(exe)], check=True)


if __name__ == "__main__":
    main(sys.argv[1:])
