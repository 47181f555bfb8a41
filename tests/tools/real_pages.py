"""Real pages: public HTML documentation and template files, turned into
templates of our syntax so that the formatter meets the markup that people
write and generate.

Sources (package, version read at generation, licence):
  python3.11-doc   Debian 12, 3.11.2-6+deb12u9       PSF-2.0     /usr/share/doc/python3.11/html
  rust-doc         Debian 12, 1.63.0+dfsg1-2         MIT or Apache-2.0  /usr/share/doc/rust-doc/html
  nodejs-doc       Debian 12, 18.20.4+dfsg-1~deb12u3 MIT         /usr/share/doc/nodejs/api
  Django           PyPI, 5.1.4                       BSD-3-Clause  django/**/templates/**.html
  Sphinx           PyPI, 7.4.7                       BSD-2-Clause  sphinx/themes/**.html
  MkDocs           PyPI, 1.6.1                       BSD-2-Clause  mkdocs/themes/**.html
  debian-reference-en 2.100, developers-reference 12.18 (Debian 12, GPL-2):
                   only in the full set made from the installed packages;
                   never committed.

`scripts/setup --pages` installs the Debian packages and downloads the PyPI
wheels (into build/real-pages/wheels) that regeneration needs. The committed
set, tests/fixtures/real_pages.tar.xz, is what the tests and benchmarks read
without network:

    from real_pages import pages
    for page in pages():            # the committed set
        page.name, page.text

    python tests/tools/real_pages.py --write    # regenerate the committed set
    python tests/tools/real_pages.py --full DIR # every page, written to DIR

Conversion, per page (deterministic: the same inputs give the same bytes):
- the markup is re-tokenised and balanced as an HTML parser would read it
  (implied end tags written out, stray end tags dropped, open elements closed
  at the end), keeping the page's own white space and attribute spelling;
- what our syntax reserves is escaped: "{" before "{" or "#" in text and
  values, "<" that would open a tag, tag and attribute names that would be
  directives or comments; script and style bodies lose "{{" and "{#" by a
  space;
- template tags of the template files ("{% ... %}") become template comments
  between elements and are dropped inside tags; their expressions stay when
  they are Python, else become a plain name;
- expressions and directives are inserted at a steady density: about one text
  run in eight gets a "{{ }}" expression, about one element in fifteen a
  z-if, z-for (with #z-key) or z-if/z-else pair.
"""

from __future__ import annotations

import argparse
import ast
import dataclasses
import hashlib
import io
import os
import pathlib
import random
import re
import sys
import tarfile
import zipfile

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
FIXTURE = ROOT / "tests" / "fixtures" / "real_pages.tar.xz"
WHEELS = ROOT / "build" / "real-pages" / "wheels"

DEBIAN_SOURCES = {
    # name: (package, html root, glob, licence, committed)
    "python": ("python3.11-doc", "/usr/share/doc/python3.11/html", "**/*.html", "PSF-2.0", True),
    "rust": ("rust-doc", "/usr/share/doc/rust-doc/html", "**/*.html", "MIT OR Apache-2.0", True),
    "node": ("nodejs-doc", "/usr/share/doc/nodejs/api", "*.html", "MIT", True),
    "debian-reference": ("debian-reference-en", "/usr/share/debian-reference", "*.en.html", "GPL-2+", False),
    "developers-reference": ("developers-reference", "/usr/share/developers-reference", "*.html", "GPL-2", False),
}
PYPI_SOURCES = {
    # name: (distribution, version, path pattern inside the wheel, licence)
    "django": ("Django", "5.1.4", r"^django/.*/templates/.*\.html$", "BSD-3-Clause"),
    "sphinx": ("sphinx", "7.4.7", r"^sphinx/themes/.*\.html$", "BSD-2-Clause"),
    "mkdocs": ("mkdocs", "1.6.1", r"^mkdocs/themes/.*\.html$", "BSD-2-Clause"),
}

# How many pages of each source the committed set takes (None: all), and the
# largest page it takes; a few pages above 1 MB stay for scaling runs.
COMMITTED = {"python": 70, "rust": 110, "node": 30, "django": None, "sphinx": None, "mkdocs": None}
COMMITTED_LARGE = {"rust/std/iter/trait.Iterator.html", "rust/core/primitive.i8.html", "node/fs.html",
                   "python/library/stdtypes.html"}
COMMITTED_MAX_BYTES = 400_000


@dataclasses.dataclass(frozen=True)
class Page:
    name: str  # source/path
    text: str  # the template

    @property
    def source(self) -> str:
        return self.name.split("/", 1)[0]


def pages(sources: list[str] | None = None) -> list[Page]:
    """The committed set, in name order (optionally only some sources)."""
    out = []
    with tarfile.open(FIXTURE, "r:xz") as tar:
        for member in tar.getmembers():
            if not member.isfile() or member.name == "MANIFEST":
                continue
            page = Page(member.name, tar.extractfile(member).read().decode("utf-8"))
            if sources is None or page.source in sources:
                out.append(page)
    out.sort(key=lambda p: p.name)
    return out


# --- tokenising ----------------------------------------------------------------

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source", "track",
        "wbr"}
# Void in HTML but not to our parser: written self-closing.
OTHER_VOID = {"basefont", "bgsound", "frame", "keygen"}
RAW_TEXT = {"script", "style"}
RCDATA = {"textarea", "title"}
# Start tags that close an open p (HTML's "close a p element").
CLOSES_P = {"address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div", "dl",
            "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header",
            "hgroup", "hr", "main", "menu", "nav", "ol", "p", "pre", "section", "summary", "table", "ul", "search"}
SCOPE_BOUNDARY = {"html", "table", "td", "th", "caption", "marquee", "object", "template", "applet", "button"}

ATTR = re.compile(r"""(\s*)([^\s"'>/=]+)(?:(\s*=\s*)("[^"]*"|'[^']*'|[^\s"'=<>`]+))?""", re.S)
START = re.compile(r"<([A-Za-z][^\s/>]*)")
TAG_END = re.compile(r"\s*(/?)>", re.S)
END = re.compile(r"</([A-Za-z][^\s/>]*)[^>]*>", re.S)


@dataclasses.dataclass
class Tag:
    name: str
    attrs: list  # [leading space, name, "=" part or None, value or None]
    tail: str  # white space before the delimiter
    self_closing: bool


def tokenize(html: str):
    """Yields ("text"|"comment"|"decl"|"start"|"end"|"raw", value)."""
    i, n = 0, len(html)
    while i < n:
        lt = html.find("<", i)
        if lt < 0:
            yield "text", html[i:]
            return
        if lt > i:
            yield "text", html[i:lt]
        i = lt
        if html.startswith("<!--", i):
            end = html.find("-->", i + 4)
            if end < 0:
                yield "text", html[i:]
                return
            yield "comment", html[i:end + 3]
            i = end + 3
            continue
        if html.startswith("<!", i) or html.startswith("<?", i):
            end = html.find(">", i)
            if end < 0:
                yield "text", html[i:]
                return
            yield "decl", html[i:end + 1]
            i = end + 1
            continue
        m = END.match(html, i)
        if m:
            yield "end", m.group(1).lower()
            i = m.end()
            continue
        m = START.match(html, i)
        if m:
            tag, j = Tag(m.group(1).lower(), [], "", False), m.end()
            while True:
                a = ATTR.match(html, j)
                if not a or a.end() == j:
                    break
                tag.attrs.append([a.group(1), safe_name(a.group(2)), a.group(3), a.group(4)])
                j = a.end()
            t = TAG_END.match(html, j)
            if t:
                tag.tail = html[j:t.end() - len(t.group(1)) - 1]
                tag.self_closing = bool(t.group(1)) or tag.name in OTHER_VOID
                yield "start", tag
                i = t.end()
                if tag.name in RAW_TEXT or tag.name in RCDATA:
                    close = re.compile(r"</%s[\s/>]" % tag.name, re.I).search(html, i)
                    stop = close.start() if close else n
                    yield "raw", html[i:stop]
                    i = stop
                continue
        yield "text", "<"
        i += 1


# --- writing our syntax --------------------------------------------------------

def escape_text(s: str) -> str:
    s = s.replace("<", "&lt;")
    return re.sub(r"\{(?=[{#])", "&#123;", s)


def escape_value(v: str) -> str:
    return re.sub(r"\{(?=[{#])", "&#123;", v)


def escape_raw(s: str) -> str:
    # A space keeps the body's meaning for a script or style reader in almost
    # every place, and no expression or comment can begin there any more.
    while "{{" in s or "{#" in s:
        s = s.replace("{{", "{ {").replace("{#", "{ #")
    return s


def safe_name(name: str) -> str:
    if name.startswith(("z-", "#", "Z-")) or "{#" in name or "<" in name:
        return "data-" + name.lstrip("#").replace("{#", "").replace("<", "")
    return name


def write_tag(tag: Tag) -> str:
    out, seen = ["<", "x-" + tag.name if tag.name.startswith("z-") else tag.name], set()
    for lead, name, eq, value in tag.attrs:
        bare = MARK_RE.sub("", name).lower()  # a template tag's mark goes later
        if not bare or bare in seen:
            continue
        seen.add(bare)
        out.append(lead or " ")
        out.append(name)
        if value is not None:
            if value[0] not in "\"'" and "{#" in value:
                value = '"%s"' % value
            out.append(eq or "=")
            out.append(escape_value(value))
    out.append(tag.tail)
    out.append("/>" if tag.self_closing else ">")
    return "".join(out)


# --- expressions and directives -----------------------------------------------

# Loop variables are bound only by LOOPS: a name read elsewhere may not be bound.
EXPRESSIONS = [
    "page.title", "user.name", "product.name", "version", "release.date.year", "count + 1", "len(items)",
    "_(\"Next\")", "url_for(\"index\")", "format_date(page.updated)", "\"%d items\" % total",
    "page.meta.get(\"author\", \"\")", "product.price * quantity", "site.name | upper",
    "\", \".join(tag.name for tag in page.tags)", "settings.DEBUG and \"debug\" or \"\"",
    "request.path", "loop_index", "title[:40]", "f\"{user.first} {user.last}\"",
]
CONDITIONS = ["user.is_authenticated", "show_sidebar", "page.toc", "not compact", "items", "version >= 3",
              "widget.visible and not widget.hidden"]
LOOPS = [("item in items", "item.id"), ("entry in page.entries", "entry.slug"), ("row in rows", "row.key"),
         ("key, val in options.items()", "key")]
NO_DIRECTIVES = {"html", "head", "body", "title", "meta", "link", "script", "style", "base", "textarea", "pre"}


def python_ok(expr: str) -> bool:
    try:
        ast.parse(expr.strip(), mode="eval")
        return True
    except SyntaxError:
        return False


class Converter:
    def __init__(self, name: str, html: str, rate: float = 1.0):
        self.page_words = set(re.findall(r"[A-Za-z_]\w*", html))
        seed = int.from_bytes(hashlib.sha256(name.encode()).digest()[:8], "big")
        self.rng = random.Random(seed)
        self.rate = rate
        self.out: list[str] = []
        self.stack: list[str] = []
        self.bound: list[list[str]] = []  # the loop variables of each open element
        self.loop_names: list[str] = []  # those of the tag being written
        self.pending_else: int | None = None  # stack depth at which a z-if sibling may take a z-else

    # Balancing, after the tree construction of HTML in the cases pages use.
    def close_to(self, index: int):
        while len(self.stack) > index:
            self.out.append("</%s>" % self.stack.pop())
            self.bound.pop()

    def find_open(self, names, boundary=SCOPE_BOUNDARY):
        for k in range(len(self.stack) - 1, -1, -1):
            if self.stack[k] in names:
                return k
            if self.stack[k] in boundary:
                return None
        return None

    def implied_closes(self, name: str):
        if name in CLOSES_P or name in ("li", "dt", "dd"):
            k = self.find_open({"p"}, SCOPE_BOUNDARY)
            if k is not None:
                self.close_to(k)
        if name == "li":
            k = self.find_open({"li"}, SCOPE_BOUNDARY | {"ul", "ol"})
            if k is not None:
                self.close_to(k)
        elif name in ("dt", "dd"):
            k = self.find_open({"dt", "dd"}, SCOPE_BOUNDARY | {"dl"})
            if k is not None:
                self.close_to(k)
        elif name in ("option", "optgroup"):
            k = self.find_open({"option"} if name == "option" else {"option", "optgroup"}, {"select"})
            if k is not None:
                self.close_to(k)
        elif name in ("td", "th"):
            k = self.find_open({"td", "th"}, {"table", "tr"})
            if k is not None:
                self.close_to(k)
        elif name == "tr":
            k = self.find_open({"tr", "td", "th"}, {"table", "thead", "tbody", "tfoot"})
            if k is not None:
                self.close_to(k)
        elif name in ("thead", "tbody", "tfoot"):
            k = self.find_open({"thead", "tbody", "tfoot", "tr", "td", "th"}, {"table"})
            if k is not None:
                self.close_to(k)

    def expression_text(self, s: str) -> str:
        # One word of a text run becomes an expression.
        words = list(re.finditer(r"[A-Za-z]{4,}", s))
        if not words or self.rng.random() >= 0.125 * self.rate:
            return escape_text(s)
        w = self.rng.choice(words)
        expr = self.rng.choice(EXPRESSIONS)
        before = escape_text(s[:w.start()])
        if before.endswith("{"):  # "{{{" would open the expression a brace early
            before = before[:-1] + "&#123;"
        return before + "{{ %s }}" % expr + escape_text(s[w.end():])

    def directive(self, tag: Tag) -> None:
        if tag.name in NO_DIRECTIVES or tag.name in VOID or tag.self_closing:
            self.pending_else = None
            return
        depth = len(self.stack)
        if self.pending_else == depth and self.rng.random() < 0.5:
            tag.attrs.append([" ", "z-else", None, None])
            self.pending_else = None
            return
        self.pending_else = None
        if self.rng.random() >= self.rate / 15:
            return
        if tag.name in ("li", "tr", "option", "dt", "dd") or self.rng.random() < 0.3:
            loop, key = self.rng.choice(LOOPS)
            names = loop.split(" in ")[0].replace(",", " ").split()
            if any(n in bound for bound in self.bound for n in names) or any(n in self.page_words for n in names):
                return  # a loop variable may not shadow an enclosing one, nor a name the page reads
            self.loop_names = names
            tag.attrs.append([" ", "z-for", "=", '"%s"' % loop])
            if self.rng.random() < 0.6:
                tag.attrs.append([" ", "#z-key", "=", '"%s"' % key])
        else:
            tag.attrs.append([" ", "z-if", "=", '"%s"' % self.rng.choice(CONDITIONS)])
            self.pending_else = depth  # the next sibling element may take a z-else

    def feed(self, kind, value):
        if kind == "text":
            if value.strip():
                self.pending_else = None
            self.out.append(self.expression_text(value) if self.stack and value.strip() else escape_text(value))
        elif kind == "comment":
            self.out.append(value)
        elif kind == "decl":
            self.out.append(value)
        elif kind == "raw":
            self.out.append(escape_raw(value))
        elif kind == "start":
            self.implied_closes(value.name)
            if self.stack and self.stack[-1] in RAW_TEXT | RCDATA:
                self.close_to(len(self.stack) - 1)
            self.loop_names = []
            if value.name not in RAW_TEXT | RCDATA:
                self.directive(value)
            self.out.append(write_tag(value))
            if value.name not in VOID and not value.self_closing:
                self.stack.append(value.name)
                self.bound.append(self.loop_names)
        elif kind == "end":
            k = self.find_open({value}, set())
            if k is None:
                return  # a stray end tag: HTML ignores it
            self.close_to(k + 1)
            self.stack.pop()
            self.bound.pop()
            self.out.append("</%s>" % ("x-" + value if value.startswith("z-") else value))

    def finish(self) -> str:
        self.close_to(0)
        return "".join(self.out)


def raw_container_text(tokens):
    """Raw bodies are escaped apart from their start tag; an RCDATA body
    (textarea, title) is text to our syntax, escaped like other text."""
    prev = None
    for kind, value in tokens:
        if kind == "raw" and prev is not None and prev.name in RCDATA:
            yield "rcdata", value
        else:
            yield kind, value
        prev = value if kind == "start" else None


def convert_html(name: str, html: str, original: str | None = None) -> str:
    conv = Converter(name, original or html)
    for kind, value in raw_container_text(tokenize(html)):
        if kind == "rcdata":
            conv.out.append(escape_text(value))
        else:
            conv.feed(kind, value)
    return conv.finish()


# Template files: their own tags first, then the markup.
TEMPLATE_TAG = re.compile(r"\{%-?(.*?)-?%\}|\{\{-?(.*?)-?\}\}|\{#(.*?)#\}", re.S)
MARK = "\ue000%d\ue001"
MARK_RE = re.compile("\ue000(\\d+)\ue001")


def python_expression(expr: str) -> str | None:
    expr = " ".join(expr.split())
    if python_ok(expr):
        return expr
    m = re.match(r"[A-Za-z_]\w*(?:\.[A-Za-z_]\w*)*", expr)
    return m.group(0) if m else None


def convert_template(name: str, src: str) -> str:
    found = []

    def mark(m):
        found.append(m)
        return MARK % (len(found) - 1)

    html = TEMPLATE_TAG.sub(mark, src)
    body = convert_html(name, html, src)

    def in_text(m):
        t = found[int(m.group(1))]
        if t.group(1) is not None:
            return "{# %s #}" % " ".join(t.group(1).replace("#}", "# }").split())
        if t.group(3) is not None:
            return "{#%s#}" % t.group(3)
        expr = python_expression(t.group(2))
        return "{{ %s }}" % expr if expr else ""

    def in_tag(tag: str) -> str:
        # An expression inside a quoted value stays there (a static value);
        # every other mark in a tag goes.
        parts, k = [], 0
        for m in MARK_RE.finditer(tag):
            parts.append(tag[k:m.start()])
            t = found[int(m.group(1))]
            quotes = re.sub(r'"[^"]*"|\'[^\']*\'', "", "".join(parts))
            inside = quotes.count('"') % 2 == 1 or quotes.count("'") % 2 == 1
            if inside and t.group(2) is not None:
                expr = python_expression(t.group(2))
                quote = '"' if quotes.count('"') % 2 == 1 else "'"
                if expr and quote in expr:
                    expr = python_expression(expr.replace(quote, "'" if quote == '"' else '"'))
                if expr and quote not in expr:
                    parts.append("{{ %s }}" % expr)
            k = m.end()
        parts.append(tag[k:])
        return "".join(parts)

    # Marks between elements become comments and expressions.
    out, i = [], 0
    for tag in re.finditer(r"</?[A-Za-z][^<>]*>", body):
        out.append(MARK_RE.sub(in_text, body[i:tag.start()]))
        out.append(in_tag(tag.group(0)))
        i = tag.end()
    out.append(MARK_RE.sub(in_text, body[i:]))
    text = "".join(out)
    # A mark left inside a script or style body loses its braces there.
    return escape_raw_containers(text)


def escape_raw_containers(text: str) -> str:
    def fix(m):
        return m.group(1) + escape_raw(m.group(2)) + m.group(3)

    return re.sub(r"(<(?:script|style)\b[^>]*>)(.*?)(</(?:script|style)\s*>)", fix, text, flags=re.S | re.I)


# --- sources ------------------------------------------------------------------

def package_version(package: str) -> str | None:
    status = pathlib.Path("/var/lib/dpkg/status")
    if not status.exists():
        return None
    for block in status.read_text(errors="replace").split("\n\n"):
        if re.search(r"^Package: %s$" % re.escape(package), block, re.M) and "Status: install ok installed" in block:
            m = re.search(r"^Version: (.*)$", block, re.M)
            return m.group(1) if m else None
    return None


def source_files():
    """(name, raw text, is_template, licence, committed) of every page found."""
    for source, (package, root, pattern, licence, committed) in DEBIAN_SOURCES.items():
        base = pathlib.Path(root)
        if not base.is_dir():
            continue
        for path in sorted(base.glob(pattern)):
            rel = path.relative_to(base).as_posix()
            if rel.startswith(("_static/", "_sources/", "src/", "implementors/")) or "/src/" in rel:
                continue
            yield "%s/%s" % (source, rel), path.read_text(encoding="utf-8", errors="replace"), False, licence, committed
    for source, (dist, version, pattern, licence) in PYPI_SOURCES.items():
        wheels = sorted(WHEELS.glob("%s-%s-*.whl" % (dist, version)))
        if not wheels:
            continue
        with zipfile.ZipFile(wheels[0]) as whl:
            for info in sorted(whl.infolist(), key=lambda i: i.filename):
                if re.match(pattern, info.filename):
                    text = whl.read(info).decode("utf-8", errors="replace")
                    yield "%s/%s" % (source, info.filename), text, True, licence, True


def convert(name: str, text: str, is_template: bool) -> str:
    return convert_template(name, text) if is_template else convert_html(name, text)


def committed_selection(found):
    by_source = {}
    for item in found:
        by_source.setdefault(item[0].split("/", 1)[0], []).append(item)
    chosen = []
    for source, items in sorted(by_source.items()):
        if source not in COMMITTED:
            continue
        small = [it for it in items if len(it[1].encode()) <= COMMITTED_MAX_BYTES]
        want = COMMITTED[source]
        if want is not None and len(small) > want:
            # An even spread over the sorted names: every part of the docs.
            step = len(small) / want
            small = [small[int(k * step)] for k in range(want)]
        chosen += small + [it for it in items if it[0] in COMMITTED_LARGE]
    return chosen


def manifest() -> str:
    lines = ["source\tpackage\tversion\tlicence"]
    for source, (package, _, _, licence, committed) in DEBIAN_SOURCES.items():
        if committed:
            lines.append("%s\t%s\t%s\t%s" % (source, package, package_version(package) or "?", licence))
    for source, (dist, version, _, licence) in PYPI_SOURCES.items():
        lines.append("%s\t%s\t%s\t%s" % (source, dist, version, licence))
    return "\n".join(lines) + "\n"


def write_fixture(chosen) -> None:
    FIXTURE.parent.mkdir(parents=True, exist_ok=True)
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w", format=tarfile.PAX_FORMAT) as tar:
        entries = [("MANIFEST", manifest())] + sorted((n, convert(n, t, tpl)) for n, t, tpl, _, _ in chosen)
        for name, text in entries:
            data = text.encode("utf-8")
            info = tarfile.TarInfo(name)
            info.size, info.mtime, info.mode = len(data), 0, 0o644
            tar.addfile(info, io.BytesIO(data))
    import lzma
    FIXTURE.write_bytes(lzma.compress(buf.getvalue(), preset=9 | lzma.PRESET_EXTREME))


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--write", action="store_true", help="regenerate the committed set")
    ap.add_argument("--full", metavar="DIR", help="write every page found into DIR")
    args = ap.parse_args(argv)
    found = list(source_files())
    if not found:
        print("no sources found: run scripts/setup --pages", file=sys.stderr)
        return 1
    if args.full:
        out = pathlib.Path(args.full)
        for name, text, tpl, _, _ in found:
            path = out / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(convert(name, text, tpl), encoding="utf-8")
        print("%d pages written to %s" % (len(found), out))
    if args.write:
        chosen = committed_selection(found)
        write_fixture(chosen)
        print("%d pages, %d bytes before conversion, written to %s (%d bytes)"
              % (len(chosen), sum(len(t.encode()) for _, t, _, _, _ in chosen), FIXTURE, FIXTURE.stat().st_size))
    return 0


if __name__ == "__main__":
    sys.exit(main())
