"""prepare_embedded_format plus finish_embedded_format (with a provider that
hands every body back re-indented) on a template with 100 script and style
bodies, against format_template of the same template in the same run. The
ratio is the cost of the two phases over one verified format."""

from run import best_of

from zelto_core import _native

tf = _native.template_formatter


def template():
    parts = []
    for i in range(50):
        parts.append(
            f'<section id="s{i}">\n'
            f"  <h2>Section {{{{ titles[{i}] }}}}</h2>\n"
            f"  <script>\n"
            f"    const el{i} = document.getElementById(\"s{i}\");\n"
            f"    el{i}.addEventListener(\"click\", () => toggle(el{i}, {i} / 2));\n"
            f"  </script>\n"
            f"  <style>\n"
            f"    #s{i} h2 {{ color: #333; margin: 0 0 {i}px; }}\n"
            f"  </style>\n"
            f"</section>\n"
        )
    return "".join(parts)


def run():
    if not hasattr(tf, "prepare_embedded_format"):
        return []
    source = tf.format_template(template())

    def both():
        plan = tf.prepare_embedded_format(source)
        replies = [("formatted", plan.id, r[0], r[4], "bench", None) for r in plan.requests]
        tf.finish_embedded_format(plan, replies)

    plan = tf.prepare_embedded_format(source)
    assert len(plan.requests) == 100, len(plan.requests)
    ours = best_of(both)
    theirs = best_of(lambda: tf.format_template(source))
    return [("prepare + finish, 100 bodies (peer: format_template)", ours, "format_template", theirs, None)]
