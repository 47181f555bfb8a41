"""Template source generation: parse_template + compile_template against Jinja2's
Environment.compile (which parses and generates Python source), on the equivalent
templates of the parse benchmark, 1 KB to 2 MB; also the deep-nesting case and
the growth of time from 200 KB to 20 MB.
"""

from bench_parse import SIZES, best, depth_rows, growth_rows, jinja, sized, zelto


def run():
    from jinja2 import Environment
    from zelto_core._native import template_parser as tp

    def parse_compile(src):
        return tp.compile_template(tp.parse_template(src))

    depth_rows(parse_compile, "parse+compile")
    growth_rows(parse_compile, "parse+compile")
    env = Environment()
    rows = []
    for size in SIZES:
        ours_src, peer_src = sized(zelto, size), sized(jinja, size)
        parse_compile(ours_src)  # must compile
        ours = best(lambda: parse_compile(ours_src))
        theirs = best(lambda: env.compile(peer_src, raw=True))
        rows.append((f"parse+compile {len(ours_src) / 1024:5.0f} KB template", ours, "jinja2", theirs, len(ours_src)))
    return rows


if __name__ == "__main__":
    import run as runner

    runner.report(run())
