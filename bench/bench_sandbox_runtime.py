"""The sandbox runtime of README.md ("Sandboxed expressions"), read from the README as a reader copies it, on
the README's own filter and record. Each row is measured in a process of its own, after a warm-up:
- attempt, in process, against compile() of the filter's sandboxed code alone, which attempt does on each call
  (the ratio is the share of attempt that compile() takes, also printed);
- attempt against bounded from a small interpreter (the ratio: what a process a call costs, in attempts);
- bounded from a small interpreter against bounded from one that holds 1 GB (a fork copies the parent's page
  tables).

Run alone (`python bench/bench_sandbox_runtime.py`) or through bench/run.py.
"""

import json
import pathlib
import runpy
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
# The filter that the README's example shows first, over its record.
FILTER = 'price < 20 and "red" in tags and maker.country == "NO"'
HELD = 2**30


def readme_runtime():
    """The names that the README's sandbox runtime defines, as examples/demo_sandbox.py reads them."""
    return runpy.run_path(str(HERE.parent / "examples" / "demo_sandbox.py"))["readme_runtime"]()


def measure(held):
    """Seconds per call of attempt, of compile() alone and of bounded, in a process that holds `held` bytes."""
    from run import best_of

    runtime = readme_runtime()
    record, source = runtime["record"], FILTER
    assert runtime["attempt"](source, record) is True and runtime["bounded"](source, record) is True
    # Written to, so that each page is mapped and a fork copies its entry.
    ballast = b"x" * held  # noqa: F841 - held for the measure
    code = runtime["safe_eval"](source)
    module = runtime["MODULE"]
    calls = {
        "attempt": (lambda: runtime["attempt"](source, record), 0.4),
        "compile": (lambda: compile(code, module, "eval"), 0.4),
        "bounded": (lambda: runtime["bounded"](source, record), 0.8),
    }
    best = dict.fromkeys(calls, float("inf"))
    for _ in range(3):  # in turns, so that a change of the machine's load falls on each
        for name, (call, seconds) in calls.items():
            best[name] = min(best[name], best_of(call, repeat=5, min_time=seconds))
    return best


def child(held):
    out = subprocess.run([sys.executable, __file__, str(held)], check=True, capture_output=True, text=True)
    return json.loads(out.stdout.strip().splitlines()[-1])


def run():
    small, big = child(0), child(HELD)
    print(f"compile() takes {small['compile'] / small['attempt']:.0%} of attempt", flush=True)
    return [
        (f"attempt {FILTER!r}", small["attempt"], "compile() alone", small["compile"], None),
        ("attempt", small["attempt"], "bounded, from a small process", small["bounded"], None),
        ("bounded, from a small process", small["bounded"], f"from one holding {HELD >> 30} GB", big["bounded"],
         None),
    ]


if __name__ == "__main__":
    sys.path.insert(0, str(HERE))
    if sys.argv[1:]:
        print(json.dumps(measure(int(sys.argv[1]))))
    else:
        from run import report

        report(run())
