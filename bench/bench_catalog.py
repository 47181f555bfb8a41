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


def compiled_rows(best_of):
    from fluent.runtime import FluentBundle, FluentResource

    source = "# @param {str} $name - Who is greeted\nhello = Hello { $name }, welcome back!\n"
    request = {
        "schema_version": 1,
        "active_locales": ["en"],
        "packages": [{"name": "app", "source_locale": "en", "exports": ["hello"]}],
        "catalogs": [{"path": "app/en.ftl", "package": "app", "layer": "app", "precedence": 0, "locale": "en",
                      "source": source}],
    }
    catalog = _native.i18n.CatalogCompiler().compile(json.dumps(request))
    bundle = FluentBundle(["en"], use_isolating=True)
    bundle.add_resource(FluentResource(source))
    names = [f"User {k}" for k in range(100)]
    args_json = [json.dumps({"name": {"type": "str", "value": n}}) for n in names]
    args = [{"name": n} for n in names]

    def ours():
        fmt = catalog.format
        for _ in range(CALLS // 100):
            for a in args_json:
                fmt("en", "hello", a)

    def peer():
        get, fmt = bundle.get_message, bundle.format_pattern
        for _ in range(CALLS // 100):
            for a in args:
                fmt(get("hello").value, a)

    strip = str.maketrans("", "", "\u2068\u2069")
    assert catalog.format("en", "hello", args_json[0]).translate(strip) == "Hello User 0, welcome back!"
    return [(f"CompiledCatalog.format x{CALLS}", best_of(ours), "fluent.runtime", best_of(peer), None)]
