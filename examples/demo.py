"""A tour of zelto_core's native core on small sample inputs."""

from zelto_core import _native


def section(title):
    print()
    print(f"== {title} ==")


def main():
    section("module")
    print("submodules:", ", ".join(_native.__all__))
    tp = _native.template_parser
    print("void elements:", ", ".join(sorted(tp.HTML_VOID_ELEMENTS)))


if __name__ == "__main__":
    main()
