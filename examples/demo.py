"""A tour of zelto_core's native core on small sample inputs.

Each capability has its own examples/demo_<area>.py with a `main()`; this
script runs them in order after the module overview.
"""

import importlib
import pathlib
import sys

from zelto_core import _native

HERE = pathlib.Path(__file__).resolve().parent
ORDER = [
    "tree", "parse", "parse_expressions", "compile", "format", "embedded", "sandbox", "html", "js", "locale", "catalog",
]


def section(title):
    print()
    print(f"== {title} ==")


def main():
    section("module")
    print("submodules:", ", ".join(_native.__all__))
    tp = _native.template_parser
    print("void elements:", ", ".join(sorted(tp.HTML_VOID_ELEMENTS)))
    sys.path.insert(0, str(HERE))
    found = sorted(p.stem[len("demo_"):] for p in HERE.glob("demo_*.py"))
    for area in sorted(found, key=lambda a: (ORDER.index(a) if a in ORDER else len(ORDER), a)):
        section(area)
        importlib.import_module(f"demo_{area}").main()


if __name__ == "__main__":
    main()
