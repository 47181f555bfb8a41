"""Catalog runtime: resolving a one-variable and a plural message
(bench/cpp/catalog_runtime.cpp, run with --emit) against fluent.runtime's
FluentBundle.format_pattern of the same messages, in one run; and the build of
a runtime from a compile result of 10,000 outputs (no peer)."""

import pathlib
import subprocess

from run import best_of

ROOT = pathlib.Path(__file__).resolve().parent.parent
PROGRAM = ROOT / "build" / "bench" / "bench_catalog_runtime"

FTL = """\
hello = Hello { $name }, welcome back!
items = { $count ->
    [one] one new message
   *[other] { NUMBER($count) } new messages
}
"""


def run():
    from fluent.runtime import FluentBundle, FluentResource

    if not PROGRAM.exists():
        print(f"skipped: {PROGRAM} is not built (make bench builds it)")
        return []
    out = subprocess.run([str(PROGRAM), "--emit"], check=True, capture_output=True, text=True).stdout
    build_s, var_s, plural_s = (float(x) for x in out.split())
    bundle = FluentBundle(["en"])
    bundle.add_resource(FluentResource(FTL))
    hello = bundle.get_message("hello").value
    items = bundle.get_message("items").value
    calls = 1000

    def peer(pattern, args):
        def go():
            for _ in range(calls):
                bundle.format_pattern(pattern, args)
        return go

    peer_var = best_of(peer(hello, {"name": "Ann"}), repeat=5, min_time=1.0) / calls
    peer_plural = best_of(peer(items, {"count": 42}), repeat=5, min_time=1.0) / calls
    return [
        ("resolve one-variable message (per call)", var_s, "fluent.runtime", peer_var, None),
        ("resolve plural message (per call)", plural_s, "fluent.runtime", peer_plural, None),
        ("catalog runtime from 10,000 outputs", build_s, None, None, None),
    ]
