"""Catalog analysis: parse_authored_catalog of a generated 5 MB catalog.

The catalog comes from bench_fluent --emit (the same file the Fluent parser
benchmark uses); bench_catalog_analysis --measure times our authored parsing
(bidi scans, Fluent parse, literal and duplicate checks, digest) on it, and
fluent.syntax's FluentParser.parse is timed here in the same run.
"""

import pathlib
import subprocess
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
EMIT = ROOT / "build" / "bench" / "bench_fluent"
EXE = ROOT / "build" / "bench" / "bench_catalog_analysis"


def run():
    from fluent.syntax import FluentParser

    for exe in (EMIT, EXE):
        if not exe.exists():
            raise SystemExit(f"{exe} is missing: build it with `make bench`")
    with tempfile.TemporaryDirectory() as tmp:
        path = pathlib.Path(tmp) / "catalog.ftl"
        subprocess.run([str(EMIT), "--emit", str(path)], check=True, capture_output=True)
        out = subprocess.run([str(EXE), "--measure", str(path)], check=True,
                             capture_output=True, text=True).stdout.split()
        ours, size = float(out[0]), int(out[1])
        text = path.read_text(encoding="utf-8")

    parser = FluentParser(with_spans=True)
    parser.parse(text)  # warm-up
    t0 = time.perf_counter()
    parser.parse(text)
    peer = time.perf_counter() - t0
    return [(f"parse_authored_catalog {size / 1e6:.1f} MB", ours, "fluent.syntax", peer, size)]
