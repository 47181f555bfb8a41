"""TextCatalog.format against fluent.runtime's FluentBundle.format_pattern.

Both hold the same plain-text catalog of 1,000 messages and resolve the same
message ids (value or attribute), looking the message up on every call, in the
same process after a warm-up.
"""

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
    return [(f"TextCatalog.format x{CALLS}", best_of(ours), "fluent.runtime", best_of(peer), None)]
