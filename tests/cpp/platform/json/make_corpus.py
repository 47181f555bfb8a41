"""Writes corpus.jsonl: documents of the test shape `Corpus` (records.hpp) with
their values as Python's json module decodes them, written compactly with
sorted keys. The C++ test reads each document with the declared records and
compares its written form. Run again only to change the corpus."""

import json
import pathlib
import random

ENTRY_KEYS = ["flag", "list", "n", "opt", "sub", "text", "u"]
ALPHABET = ["a", "Z", "0", " ", '"', "\\", "/", "\b", "\f", "\n", "\r", "\t", "\x00", "\x01", "\x1f",
            "\x7f", "\u00e9", "\u20ac", "\U0001F600", "\u2028", "\uffff", "\u0085", "{", "]", ":", ","]


def rand_text(rng):
    return "".join(rng.choice(ALPHABET) for _ in range(rng.randint(0, 12)))


def rand_entry(rng):
    return {
        "flag": rng.random() < 0.5,
        "list": [rand_text(rng) for _ in range(rng.randint(0, 3))],
        "n": rng.choice([0, -1, 1, rng.randint(-2**63, 2**63 - 1), -2**63, 2**63 - 1]),
        "opt": None if rng.random() < 0.4 else rand_text(rng),
        "sub": {rand_text(rng): rng.randint(-2**31, 2**31 - 1) for _ in range(rng.randint(0, 3))},
        "text": rand_text(rng),
        "u": rng.choice([0, 1, 2**64 - 1, rng.randint(0, 2**64 - 1)]),
    }


def ws(rng):
    return "".join(rng.choice(" \t\r\n") for _ in range(rng.choice([0, 0, 0, 1, 2])))


def emit(rng, value, record=False):
    """Our own serializer: random white space and escaping, records in either form."""
    w = lambda: ws(rng)
    if record:
        if rng.random() < 0.3:
            return "[" + ",".join(w() + emit(rng, value[k]) + w() for k in ENTRY_KEYS) + "]"
        keys = list(value)
        rng.shuffle(keys)
        if value["opt"] is None and rng.random() < 0.5:
            keys.remove("opt")  # an optional may be left out of the object form
        return "{" + ",".join(w() + emit(rng, k) + w() + ":" + w() + emit(rng, value[k]) + w() for k in keys) + "}"
    if isinstance(value, str):
        return json.dumps(value, ensure_ascii=rng.random() < 0.5)
    if isinstance(value, dict):
        return "{" + ",".join(w() + emit(rng, k) + w() + ":" + w() + emit(rng, v) + w() for k, v in value.items()) + "}"
    if isinstance(value, list):
        return "[" + ",".join(w() + emit(rng, v) + w() for v in value) + "]"
    return json.dumps(value)


def normalize(doc):
    out = {}
    for key, entries in doc.items():
        rows = []
        for e in entries:
            if isinstance(e, list):
                e = dict(zip(ENTRY_KEYS, e))
            e.setdefault("opt", None)
            rows.append(e)
        out[key] = rows
    return out


def main():
    rng = random.Random(12)
    lines = []
    for _ in range(300):
        doc = {rand_text(rng): [rand_entry(rng) for _ in range(rng.randint(0, 3))] for _ in range(rng.randint(0, 3))}
        text = ws(rng) + "{" + ",".join(
            ws(rng) + emit(rng, k) + ws(rng) + ":" + ws(rng) + "[" + ",".join(
                ws(rng) + emit(rng, e, record=True) + ws(rng) for e in v) + "]" + ws(rng)
            for k, v in doc.items()) + "}" + ws(rng)
        expected = json.dumps(normalize(json.loads(text)), ensure_ascii=False, separators=(",", ":"), sort_keys=True)
        lines.append(json.dumps([text, expected], ensure_ascii=True))
    pathlib.Path(__file__).with_name("corpus.jsonl").write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
