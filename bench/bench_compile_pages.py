"""What compiling a page costs, on named pages: compile_template's time per MB of page, and what Python's compile()
of the code it returns takes (time, peak memory, bytes of code per byte of page), the figures the README gives.

The pages, each repeated to about 1 MB:
- "cards": the parse benchmark's page (bench_parse.BLOCK: headings, loops, conditions, `{{ }}`), expression-heavy;
- "products": components with fills and bound attributes, a z-if/z-else pair, a z-for loop, a nested template;
- "plain markup": the cards page with its expressions and directives written as static text;
- "documentation": python/library/stdtypes.html of the real pages (tests/fixtures), at the density of
  expressions those pages have (one text run in eight).
and "the 2.2 MB cards page", the cards page at 2.2 MB, the README's large page.

Python's compile() runs in a child process of its own for each page, so that its peak (the growth of the child's
peak resident memory while it compiles) is its own. `--pythons` runs the children on every Python of build/venv-3.*
as well, and prints, for each, the deepest page of nested elements that parse_template and compile_template take
on a thread with a 256 KiB stack.
"""

import glob
import os
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(ROOT / "tests" / "tools"))

from bench_parse import BLOCK, best, sized, zelto  # noqa: E402

PRODUCT = (
    '<article class="product" z-data-id="product.id">\n'
    '  <z-card z-title="product.name" z-tone="\'sale\' if product.discount else \'plain\'">\n'
    '    <z-fill name="body">\n'
    '      <p z-if="product.stock > 0">{{ product.stock }} in stock, {{ product.price * (1 - product.discount) }}'
    '</p>\n'
    '      <p z-else>Sold out</p>\n'
    '      <ul class="tags"><li z-for="tag in product.tags" z-class="tag.kind">{{ tag.label.title() }}</li></ul>\n'
    '      <a z-href="urls[product.id]" z-title="<>Buy {{ product.name }}</>">Buy</a>\n'
    '    </z-fill>\n'
    '  </z-card>\n'
    '</article>\n'
)


def static(nodes):
    """The description with every expression and directive written as static text."""
    out = []
    for n in nodes:
        kind = n[0]
        if kind == "text":
            out.append(n)
        elif kind == "expr":
            out.append(("text", n[1].replace(".", " ")))
        elif kind == "if":
            out.extend(static(n[2]))
        elif kind == "for":
            out.extend(static(n[4]))
        else:
            out.append(("tag", n[1], [(k, v.replace(".", "-"), False) for k, v, _ in n[2]], static(n[3])))
    return out


def documentation():
    import real_pages

    return next(p.text for p in real_pages.pages(["python"]) if p.name == "python/library/stdtypes.html")


def repeated(text, size):
    return text * max(1, round(size / len(text.encode())))


def pages():
    return {
        "cards": sized(zelto, 1 << 20),
        "products": repeated(PRODUCT, 1 << 20),
        "plain markup": sized(zelto, 1 << 20, static(BLOCK)),
        "documentation": repeated(documentation(), 1 << 20),
        "the 2.2 MB cards page": sized(zelto, 2_200_000),
    }


# Run by a child: compiles the code in the file named by argv[1], and prints its seconds, the peak of the
# process's resident memory while it compiled, less what it held before (the peak is reset first where Linux
# allows it, so that reading the file does not hide a smaller peak), and the seconds that marshal.loads() takes
# for the code object.
CHILD = r"""
import marshal, resource, sys, time
code = open(sys.argv[1], encoding="utf-8").read()

def status(key):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith(key + ":"))

try:
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    before, peak = status("VmRSS"), lambda: status("VmHWM")
except OSError:
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    peak = lambda: resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
t0 = time.perf_counter()
compiled = compile(code, "<page>", "exec")
seconds = time.perf_counter() - t0
grown = peak() - before
data = marshal.dumps(compiled)
t0 = time.perf_counter()
marshal.loads(data)
print(seconds, grown, time.perf_counter() - t0)
"""


def python_compile(python, code):
    """(seconds, peak bytes, seconds of marshal.loads) of compile(code) in a fresh process of `python`; the best
    times of three runs, the highest peak."""
    with tempfile.NamedTemporaryFile("w", suffix=".py", encoding="utf-8", delete=False) as f:
        f.write(code)
    try:
        runs = []
        for _ in range(3):
            out = subprocess.run([python, "-c", CHILD, f.name], check=True, capture_output=True, text=True).stdout
            seconds, peak, load = out.split()
            runs.append((float(seconds), int(peak), float(load)))
        return min(r[0] for r in runs), max(r[1] for r in runs), min(r[2] for r in runs)
    finally:
        os.unlink(f.name)


def other_pythons():
    """(label, interpreter, extension directory) of the Pythons that build/ holds besides this one."""
    mine = f"{sys.version_info[0]}.{sys.version_info[1]}"
    found = []
    for venv in sorted(glob.glob(str(ROOT / "build" / "venv-3.*"))):
        version = venv.rsplit("-", 1)[1]
        if version != mine and os.access(os.path.join(venv, "bin", "python"), os.X_OK):
            found.append((version, os.path.join(venv, "bin", "python"),
                          str(ROOT / "build" / "py" / f"python-{version}")))
    return found


# Run by a child, with the tests' folder (argv[1]) on its path: the deepest page of nested <b> elements that
# parse_template and compile_template take on a thread with a 256 KiB stack, and the refusal one element more meets.
STACK_CHILD = r"""
import sys
sys.path.insert(0, sys.argv[1])
from test_thread_stacks import on_small_stack, tp

def outcome(depth):
    error = on_small_stack(lambda: tp.compile_template(tp.parse_template("<b>" * depth + "x" + "</b>" * depth)))
    return None if error is None else str(error).rpartition("Compile error: ")[2]

low, high = 1, 1024
while high - low > 1:
    middle = (low + high) // 2
    low, high = (middle, high) if outcome(middle) is None else (low, middle)
print(low, "|", outcome(high))
"""


def stack_figure(python, path=None):
    env = dict(os.environ)
    if path:
        env["PYTHONPATH"] = path
    out = subprocess.run([python, "-c", STACK_CHILD, str(ROOT / "tests" / "python")], check=True,
                         capture_output=True, text=True, env=env).stdout
    deepest, refusal = out.strip().split(" | ", 1)
    return int(deepest), refusal


def run(all_pythons=False):
    from zelto_core._native import template_parser as tp

    version = f"{sys.version_info[0]}.{sys.version_info[1]}"
    pythons = [(version, sys.executable, None)] + (other_pythons() if all_pythons else [])
    rows = []
    for name, text in pages().items():
        size = len(text.encode())
        tree = tp.parse_template(text)
        seconds = best(lambda: tp.compile_template(tree))
        code = tp.compile_template(tree)
        code_size = len(code.encode())
        mb = size / 1e6
        print(f"{name} ({mb:.2f} MB): compile_template {seconds * 1e3 / mb:.1f} ms per MB; "
              f"{code_size / size:.2f} bytes of code per byte of page", flush=True)
        for label, python, _ in pythons:
            compile_seconds, peak, load = python_compile(python, code)
            print(f"  Python {label} compile(): {compile_seconds:.2f} s, peak {peak / 1e6:.1f} MB; per MB of page "
                  f"{compile_seconds / mb:.2f} s and {peak / 1e6 / mb:.0f} MB; {peak / code_size:.0f} MB per MB of "
                  f"code; marshal.loads() of the code object {compile_seconds / load:.0f} times faster", flush=True)
            if label == version:
                rows.append((f"compile_template, {name}", seconds, "Python compile()", compile_seconds, size))
    for label, python, path in pythons:
        deepest, refusal = stack_figure(python, path)
        print(f"Python {label}, a thread with a 256 KiB stack: {deepest} nested elements compile; one more: "
              f"{refusal}", flush=True)
    return rows


if __name__ == "__main__":
    from run import report

    report(run(all_pythons="--pythons" in sys.argv[1:]))
