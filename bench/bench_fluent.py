"""Fluent: parse a generated 5 MB catalog and format 100,000 messages; parse a
catalog of as many entries that are all Junk.

The catalogs come from bench_fluent (bench/cpp/fluent.cpp), which also times
our parser and resolver on the same files; the peers are fluent.syntax (parse)
and fluent.runtime (format), timed here in the same run. Run alone, bench_fluent
also prints the time per Junk entry against the time per valid entry.
"""

import pathlib
import subprocess
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
EXE = ROOT / "build" / "bench" / "bench_fluent"
FORMATS = 100_000


def _best(fn, repeat):
    fn()  # warm-up
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def run():
    from fluent.runtime import FluentBundle, FluentResource
    from fluent.syntax import FluentParser

    if not EXE.exists():
        raise SystemExit(f"{EXE} is missing: build it with `make bench`")
    with tempfile.TemporaryDirectory() as tmp:
        path = pathlib.Path(tmp) / "catalog.ftl"
        messages = int(subprocess.run([str(EXE), "--emit", str(path)], check=True,
                                      capture_output=True, text=True).stdout)
        out = subprocess.run([str(EXE), "--measure", str(path)], check=True,
                             capture_output=True, text=True).stdout.split()
        ours_parse, ours_format, size = float(out[0]), float(out[1]), int(out[2])
        text = path.read_text(encoding="utf-8")
        junk_path = pathlib.Path(tmp) / "junk.ftl"
        subprocess.run([str(EXE), "--emit-junk", str(junk_path), str(messages)], check=True)
        out = subprocess.run([str(EXE), "--measure-junk", str(junk_path)], check=True,
                             capture_output=True, text=True).stdout.split()
        ours_junk, junk_size, junk_entries = float(out[0]), int(out[1]), int(out[2])
        junk_text = junk_path.read_text(encoding="utf-8")

    parser = FluentParser(with_spans=True)
    peer_parse = _best(lambda: parser.parse(text), 1)
    peer_junk = _best(lambda: parser.parse(junk_text), 1)

    bundle = FluentBundle(["en-US"], use_isolating=True)
    bundle.add_resource(FluentResource(text))
    patterns = [bundle.get_message(f"msg-{i}").value for i in range(messages)]
    args = [{"name": "World", "count": c, "place": "box"} for c in range(7)]

    def format_all():
        for k in range(FORMATS):
            bundle.format_pattern(patterns[k % messages], args[k % 7])

    peer_format = _best(format_all, 1)
    return [
        (f"fluent parse {size / 1e6:.1f} MB catalog", ours_parse, "fluent.syntax", peer_parse, size),
        (f"fluent parse {junk_entries} Junk entries", ours_junk, "fluent.syntax", peer_junk, junk_size),
        (f"fluent format {FORMATS} messages", ours_format, "fluent.runtime", peer_format, None),
    ]
