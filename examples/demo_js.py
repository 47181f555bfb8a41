"""A tour of the browser JavaScript analyses on small sample inputs.

The analyses report UTF-8 byte offsets into the text; a Python str counts
characters, so each offset is converted before the str is sliced."""

from zelto_core import _native

tp = _native.template_parser


def str_index(text, offset):
    """The str index of a UTF-8 byte offset into text."""
    return len(text.encode()[:offset].decode())


def part(text, start, end):
    """The text between two UTF-8 byte offsets."""
    return text[str_index(text, start):str_index(text, end)]


def show_expression(src, mode):
    ok, spans = tp.analyze_browser_source(src, mode)
    print(f"{mode:10s} {src!r}")
    if not ok:
        print("           does not parse")
    for name, start, end in spans:
        print(f"           free {name!r} at bytes {start}-{end}, characters "
              f"{str_index(src, start)}-{str_index(src, end)}: {part(src, start, end)!r}")


def main():
    print("== free identifiers of client expressions ==")
    show_expression("count += step", "statement")
    show_expression("let x = 1; x + y", "statement")
    show_expression("items.filter(i => i.done).length", "expression")
    show_expression("await load(id)", "expression")
    show_expression("a; b", "expression")
    show_expression("größe = breite * höhe", "statement")

    print()
    print("== $component initialisers ==")
    src = (
        "$component(({ scope, props: p = {} }) => {\n"
        "  scope.greeting = \"Grüß dich, \" + p.name;\n"
        "  scope.count = p.start ?? 0;\n"
        "  Object.assign(scope, { open: false, toggle() { scope.open = !scope.open } });\n"
        "  setTimeout(() => { scope.late = true });\n"
        "  return helper(scope);\n"
        "});\n"
    )
    print(src)
    ok, free, facts, writes = tp.analyze_component_source(src)
    print("parsed:", ok)
    for name, start, end in free:
        print(f"free identifier {name!r} at bytes {start}-{end}: {part(src, start, end)!r}")
    for key, local, start, end, refs in facts:
        print(f"fact {key!r} -> local {local!r} at bytes {start}-{end}, used at bytes {refs}")
    for name, ps, pe, vs, ve in writes:
        print(f"scope write {name!r}: property {part(src, ps, pe)!r}, value {part(src, vs, ve)!r}")
    print("scope writes only:", tp.analyze_component_scope_writes(src))


if __name__ == "__main__":
    main()
