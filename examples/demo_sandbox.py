"""Rewrites template expressions with safe_eval and runs one through a tiny
runtime that supplies the sandbox functions."""

from zelto_core import _native

safe_eval = _native.safe_eval.safe_eval

SAMPLES = [
    "user.name.title()",
    "[item.price * qty for item in cart if item.in_stock]",
    "f'{total:.2f} {currency!s}'",
    "(first := items[0]) and first.label",
    "[1 for open in open('/etc/passwd')]",
]

REFUSED = ["await job", "[x := 1 for x in xs]", "lambda context: 1", "a) + (b"]


def tiny_runtime(names):
    """The nine sandbox functions over one mapping, `context`: the given names, which `:=` extends.
    No private attributes. The leading parameters are positional-only, so that a call's keywords
    (`f(source=1)`) reach the callee."""

    def variable(ctx, src, pos, name, /):
        if name not in ctx:
            raise NameError(f"{name!r} is not available (at {pos[0]}..{pos[1]} of {src!r})")
        return ctx[name]

    def attribute(ctx, src, pos, obj, name, /):
        if name.startswith("_"):
            raise AttributeError(f"{name!r} is private")
        return getattr(obj, name)

    def format_(ctx, src, pos, text, /, *fields):
        out = []
        for value, conversion, spec in fields:
            if conversion:
                value = {"r": repr, "s": str, "a": ascii}[conversion](value)
            if isinstance(spec, tuple):
                spec = spec[0].format(*spec[1:])
            out.append(format(value, spec))
        return text.format(*out)

    return {
        "__builtins__": {},
        "context": dict(names),
        "variable": variable,
        "call": lambda ctx, src, pos, fn, /, *a, **k: fn(*a, **k),
        "attribute": attribute,
        "subscript": lambda ctx, src, pos, obj, key, /: obj[key],
        "slice": lambda ctx, src, pos, /, *parts: slice(*parts),
        "assign": lambda ctx, src, pos, name, value, /: ctx.__setitem__(name, value) or value,
        "format": format_,
        "template": lambda ctx, src, pos, /, *parts: parts,
        "interpolation": lambda ctx, src, pos, value, expr, conversion, spec, /: (value, conversion, spec),
    }


def evaluate(text, names):
    """Evaluates an expression in the tiny runtime."""
    env = tiny_runtime(names)
    env["source"] = text
    return eval(safe_eval(text), env)


def main():
    for text in SAMPLES:
        print(f"{text}\n    -> {safe_eval(text)}")
    for text in REFUSED:
        try:
            safe_eval(text)
        except SyntaxError as e:
            print(f"{text}\n    refused: {e}")
    for text, names in [("f'{total:.2f} {currency!s}'", {"total": 12.5, "currency": "EUR"}),
                        ("(n := 3) + n", {})]:
        print(f"evaluated {text}: {evaluate(text, names)!r}")
    text = "[1 for open in open('/etc/passwd')]"
    try:
        evaluate(text, {})
    except NameError as e:
        print(f"evaluated {text}: NameError: {e}")


if __name__ == "__main__":
    main()
