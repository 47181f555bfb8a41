"""Rewrites template expressions with safe_eval and runs some through the runtime that README.md's
"Sandboxed expressions" shows. The demo reads that runtime's code from the README, so that it runs what a
reader copies and no second runtime."""

import pathlib
import re

from zelto_core import _native

safe_eval = _native.safe_eval.safe_eval
README = pathlib.Path(__file__).resolve().parents[1] / "README.md"

SAMPLES = [
    "user.name.title()",
    "[item.price * qty for item in cart if item.in_stock]",
    "f'{total:.2f} {currency!s}'",
    "(first := items[0]) and first.label",
    "[1 for open in open('/etc/passwd')]",
]

REFUSED = ["await job", "[x := 1 for x in xs]", "lambda context: 1", "a) + (b"]

# Run through the runtime: what it evaluates, then what it refuses, over one record.
EVALUATED = [("f'{total:.2f} {currency!s}'", {"total": 12.5, "currency": "EUR"}), ("(n := 3) + n", {})]
RECORD = {"tags": ["red"]}
NOT_RUN = ["[1 for open in open('/etc/passwd')]", 'tags.append("x")', "min(tags, key=tags.append)",
           "(x for x in tags).gi_frame.f_back"]


def readme_runtime():
    """The names that the README's runtime example defines (its prints silenced)."""
    blocks = re.findall(r"^```python\n(.*?)^```$", README.read_text(encoding="utf-8"), re.S | re.M)
    names = {"print": lambda *args, **kwargs: None, "__name__": "readme_runtime"}
    exec(next(block for block in blocks if "def attempt(" in block), names)
    return names


def main():
    for text in SAMPLES:
        print(f"{text}\n    -> {safe_eval(text)}")
    for text in REFUSED:
        try:
            safe_eval(text)
        except SyntaxError as e:
            print(f"{text}\n    refused: {e}")
    runtime = readme_runtime()
    for text, record in EVALUATED:
        print(f"evaluated {text}: {runtime['evaluate'](text, record)!r}")
    for text in NOT_RUN:
        try:
            runtime["evaluate"](text, RECORD)
        except runtime["Refused"] as e:
            print(f"evaluated {text}: refused {e}")
    print(f"the record after them: {RECORD}")


if __name__ == "__main__":
    main()
