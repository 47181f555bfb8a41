"""Embedded script and style bodies: prepare a plan, answer its requests with
a toy provider that only re-indents, and finish the plan."""

from zelto_core import _native

tf = _native.template_formatter

SOURCE = """<div>
<script>
const total = items.length;
    render(total);
</script>
<style>
p { margin: 0 }
</style>
<script type="text/x-template">
  <b>{{ name }}</b>
</script>
</div>
"""


def toy_provider(request):
    region_id, language, kind, body, dedented, byte_range, indentation, newline = request
    if language == "css":
        return ("unavailable", None, None, "no CSS formatter in this demo")
    # "Format" the script: one statement per line, trimmed.
    lines = [line.strip() for line in dedented.split("\n") if line.strip()]
    return ("formatted", "\n".join(lines), "toy-js 1.0", None)


def main():
    plan = tf.prepare_embedded_format(SOURCE)
    print("plan id:", plan.id)
    for request in plan.requests:
        print("request:", request[0], request[1], "range", request[5], "indentation", request[6])
    for notice in plan.notices:
        print("notice:", notice[0], notice[2], "-", notice[1])
    replies = []
    for request in plan.requests:
        status, text, provider, message = toy_provider(request)
        replies.append((status, plan.id, request[0], text, provider, message))
    source, notices, providers = tf.finish_embedded_format(plan, replies)
    print("providers:", providers)
    for notice in notices[len(plan.notices):]:
        print("finish notice:", notice[0], notice[2], "-", notice[1])
    print(source)


if __name__ == "__main__":
    main()
