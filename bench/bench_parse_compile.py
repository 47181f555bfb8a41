"""Template source generation: parse_template + compile_template against Jinja2's
Environment.compile (which parses and generates Python source), on the equivalent
templates of the parse benchmark, 1 KB to 2 MB; also the deep-nesting case and
the growth of time from 200 KB to 20 MB, and compile_template on a directive attribute that reads many
names.
"""

from bench_parse import SIZES, best, depth_rows, growth_rows, jinja, sized, zelto


def directive_names_rows(tp):
    """compile_template of a z-for and a z-if attribute reading 32,000 names, against the same clause in a
    <z-for> tag (aim: within 2x), and the growth from 8,000 to 32,000 names against the tag's (aim: within 1.5x;
    a search per name made it 16x)."""
    def reading(n):
        return ", ".join(f"a{i}" for i in range(n))

    trees = {}
    for n in (8000, 32000):
        trees[n] = {form: tp.parse_template(text.format(names=reading(n))) for form, text in (
            ("tag", '<z-for each="x in f({names})"><li>{{{{ x }}}}</li></z-for>'),
            ("z-for", '<li z-for="x in f({names})">{{{{ x }}}}</li>'),
            ("z-if", '<li z-if="f({names})">x</li>'))}
    times = {(n, form): best(lambda: tp.compile_template(tree)) for n, forms in trees.items()
             for form, tree in forms.items()}
    for form in ("z-for", "z-if"):
        print(f"compile {form} attribute reading 32,000 names: {times[32000, form] * 1e3:.2f} ms, "
              f"{times[32000, form] / times[32000, 'tag']:.2f}x the <z-for> tag (aim: within 2x); "
              f"{times[32000, form] / times[8000, form]:.1f}x for 4x the names, the tag "
              f"{times[32000, 'tag'] / times[8000, 'tag']:.1f}x (aim: within 1.5x of the tag's)", flush=True)


def run():
    from jinja2 import Environment
    from zelto_core._native import template_parser as tp

    def parse_compile(src):
        return tp.compile_template(tp.parse_template(src))

    depth_rows(parse_compile, "parse+compile")
    growth_rows(parse_compile, "parse+compile")
    directive_names_rows(tp)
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
