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
    """The nine sandbox functions, allowing the given names and no private attributes."""

    def variable(ctx, src, pos, name):
        if name not in names:
            raise NameError(f"{name!r} is not available (at {pos[0]}..{pos[1]} of {src!r})")
        return names[name]

    def attribute(ctx, src, pos, obj, name):
        if name.startswith("_"):
            raise AttributeError(f"{name!r} is private")
        return getattr(obj, name)

    def format_(ctx, src, pos, text, *fields):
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
        "context": {},
        "variable": variable,
        "call": lambda ctx, src, pos, fn, *a, **k: fn(*a, **k),
        "attribute": attribute,
        "subscript": lambda ctx, src, pos, obj, key: obj[key],
        "slice": lambda ctx, src, pos, *parts: slice(*parts),
        "assign": lambda ctx, src, pos, name, value: ctx.__setitem__(name, value) or value,
        "format": format_,
        "template": lambda ctx, src, pos, *parts: parts,
        "interpolation": lambda ctx, src, pos, value, expr, conversion, spec: (value, conversion, spec),
    }


def main():
    for text in SAMPLES:
        print(f"{text}\n    -> {safe_eval(text)}")
    for text in REFUSED:
        try:
            safe_eval(text)
        except SyntaxError as e:
            print(f"{text}\n    refused: {e}")
    text = "f'{total:.2f} {currency!s}'"
    code = safe_eval(text)
    env = tiny_runtime({"total": 12.5, "currency": "EUR"})
    env["source"] = text
    print(f"evaluated {text}: {eval(code, env)!r}")
    env = tiny_runtime({})
    env["source"] = "[1 for open in open('/etc/passwd')]"
    try:
        eval(safe_eval(env["source"]), env)
    except NameError as e:
        print(f"evaluated {env['source']}: NameError: {e}")


if __name__ == "__main__":
    main()
