"""Template source generation: parse_template + compile_template against Jinja2's
Environment.compile (which parses and generates Python source), on the equivalent
templates of the parse benchmark, 1 KB to 1 MB.
"""

from bench_parse import best, jinja, sized, zelto


def run():
    from jinja2 import Environment
    from zelto_core._native import template_parser as tp

    env = Environment()
    rows = []
    for size in (1 << 10, 16 << 10, 128 << 10, 1 << 20):
        ours_src, peer_src = sized(zelto, size), sized(jinja, size)
        tp.compile_template(tp.parse_template(ours_src))  # must compile
        ours = best(lambda: tp.compile_template(tp.parse_template(ours_src)))
        theirs = best(lambda: env.compile(peer_src, raw=True))
        rows.append((f"parse+compile {len(ours_src) / 1024:5.0f} KB template", ours, "jinja2", theirs, len(ours_src)))
    return rows


if __name__ == "__main__":
    import run as runner

    runner.report(run())
