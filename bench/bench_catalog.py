"""TextCatalog.format and CompiledCatalog.format against fluent.runtime's
FluentBundle.format_pattern.

TextCatalog: both hold the same plain-text catalog of 1,000 messages and
resolve the same message ids (value or attribute), looking the message up on
every call. CompiledCatalog: a one-variable message, the argument given as the
typed JSON the method takes, against the same message and value in the peer
(placeables isolated on both sides). All in one process after a warm-up.
"""

import json

from zelto_core import _native

MESSAGES = 1000
CALLS = 10_000


def source():
    lines = []
    for i in range(MESSAGES):
        lines.append(f"msg-{i} = Message number {i} of the catalog")
        if i % 4 == 0:
            lines.append(f"    .title = Title of message {i}")
    return "\n".join(lines) + "\n"


def run():
    from fluent.runtime import FluentBundle, FluentResource

    from run import best_of

    text = source()
    catalog = _native.i18n.TextCatalog("en-US", text, "bench.ftl")
    bundle = FluentBundle(["en-US"], use_isolating=False)
    bundle.add_resource(FluentResource(text))
    calls = [(f"msg-{(k * 7) % MESSAGES}", "title" if k % 5 == 0 else None) for k in range(CALLS)]
    calls = [(m, a if a and int(m[4:]) % 4 == 0 else None) for m, a in calls]

    def ours():
        fmt = catalog.format
        for m, a in calls:
            fmt(m, a)

    def peer():
        get, fmt = bundle.get_message, bundle.format_pattern
        for m, a in calls:
            msg = get(m)
            fmt(msg.attributes[a] if a else msg.value)

    for m, a in calls[:50]:
        msg = bundle.get_message(m)
        assert catalog.format(m, a) == bundle.format_pattern(msg.attributes[a] if a else msg.value)[0]
    rows = [(f"TextCatalog.format x{CALLS}", best_of(ours), "fluent.runtime", best_of(peer), None)]
    return rows + compiled_rows(best_of)


# One catalog for both sides; ours asks NUMBER for a profile, as compiled text must.
COMPILED_SOURCE = """\
plain = Hello, welcome back!
# @param {str} $name - Who is greeted
hello = Hello { $name }, welcome back!
# @param {int} $count - How many
items = { $count ->
    [one] one new message
   *[other] { NUMBER($count, profile: "n") } new messages
}
"""


def compiled_rows(best_of):
    from fluent.runtime import FluentBundle, FluentResource

    request = {
        "schema_version": 1,
        "active_locales": ["en"],
        "packages": [{"name": "app", "source_locale": "en", "exports": ["plain", "hello", "items"]}],
        "catalogs": [{"path": "app/en.ftl", "package": "app", "layer": "app", "precedence": 0, "locale": "en",
                      "source": COMPILED_SOURCE}],
        "formats": {"number": {"n": {}}},
    }
    catalog = _native.i18n.CatalogCompiler().compile(json.dumps(request))
    bundle = FluentBundle(["en"], use_isolating=True)
    bundle.add_resource(FluentResource(COMPILED_SOURCE.replace(', profile: "n"', "")))
    names = [f"User {k}" for k in range(100)]
    counts = [k * 37 for k in range(100)]  # "one" for 0 is no match in English: all "other"
    cases = {
        "plain": (["{}"] * 100, [None] * 100),
        "one variable": ([json.dumps({"name": {"type": "str", "value": n}}) for n in names],
                         [{"name": n} for n in names]),
        "plural select with NUMBER": ([json.dumps({"count": {"type": "int", "value": str(c)}}) for c in counts],
                                      [{"count": c} for c in counts]),
    }
    message_of = {"plain": "plain", "one variable": "hello", "plural select with NUMBER": "items"}
    strip = str.maketrans("", "", "\u2068\u2069")
    rows = []
    for case, (args_json, args) in cases.items():
        message = message_of[case]

        def ours():
            fmt = catalog.format
            for _ in range(CALLS // 100):
                for a in args_json:
                    fmt("en", message, a)

        def peer():
            get, fmt = bundle.get_message, bundle.format_pattern
            for _ in range(CALLS // 100):
                for a in args:
                    fmt(get(message).value, a)

        for a, b in zip(args_json, args):
            theirs = bundle.format_pattern(bundle.get_message(message).value, b)[0]
            assert catalog.format("en", message, a).translate(strip) == theirs.translate(strip), (a, theirs)
        # In turns, so that a change in the machine's load falls on both.
        a = b = float("inf")
        for _ in range(3):
            a, b = min(a, best_of(ours)), min(b, best_of(peer))
        rows.append((f"CompiledCatalog.format x{CALLS}, {case}", a, "fluent.runtime", b, None))
    return rows
