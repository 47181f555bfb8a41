"""A tour of the browser JavaScript analyses on small sample inputs."""

from zelto_core import _native

tp = _native.template_parser


def show_expression(src, mode):
    ok, spans = tp.analyze_browser_source(src, mode)
    print(f"{mode:10s} {src!r}")
    if not ok:
        print("           does not parse")
    for name, start, end in spans:
        print(f"           free {name!r} at {start}-{end}: {src[start:end]!r}")


def main():
    print("== free identifiers of client expressions ==")
    show_expression("count += step", "statement")
    show_expression("let x = 1; x + y", "statement")
    show_expression("items.filter(i => i.done).length", "expression")
    show_expression("await load(id)", "expression")
    show_expression("a; b", "expression")

    print()
    print("== $component initialisers ==")
    src = (
        "$component(({ scope, props: p = {} }) => {\n"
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
        print(f"free identifier {name!r} at {start}-{end}")
    for key, local, start, end, refs in facts:
        print(f"fact {key!r} -> local {local!r} at {start}-{end}, used at {refs}")
    for name, ps, pe, vs, ve in writes:
        print(f"scope write {name!r}: property {src[ps:pe]!r}, value {src[vs:ve]!r}")
    print("scope writes only:", tp.analyze_component_scope_writes(src))


if __name__ == "__main__":
    main()
