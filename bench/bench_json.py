"""JSON reading and writing of the manifest and source maps of 10,000 outputs:
the catalog records' reader and writer (bench/cpp/json.cpp, run with --emit) against
orjson.loads and orjson.dumps of the very same bytes, in one run."""

import pathlib
import subprocess
import tempfile

import orjson

from run import best_of

ROOT = pathlib.Path(__file__).resolve().parent.parent
PROGRAM = ROOT / "build" / "bench" / "bench_json"


def run():
    if not PROGRAM.exists():
        print(f"skipped: {PROGRAM} is not built (make bench builds it)")
        return []
    with tempfile.TemporaryDirectory() as tmp:
        path = pathlib.Path(tmp) / "records.json"
        out = subprocess.run([str(PROGRAM), "--emit", str(path)], check=True, capture_output=True, text=True)
        read_s, write_s, size = out.stdout.split()
        data = path.read_bytes()
    read_s, write_s, size = float(read_s), float(write_s), int(size)
    assert len(data) == size
    value = orjson.loads(data)
    loads = best_of(lambda: orjson.loads(data), repeat=10, min_time=1.0)
    dumps = best_of(lambda: orjson.dumps(value), repeat=10, min_time=1.0)
    mb = size / 1e6
    return [
        (f"json read {mb:.1f} MB manifest+source maps, 10k outputs", read_s, "orjson.loads", loads, size),
        (f"json write {mb:.1f} MB manifest+source maps, 10k outputs", write_s, "orjson.dumps", dumps, size),
    ]
