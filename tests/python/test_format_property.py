"""format_template over generated valid templates: every template that parses
either formats to a text that parses and formats to itself, or is refused for
a reason of the input; the formatter's own checks never fire; a start tag and
its end tag that begin their lines at one column still do after formatting,
no text comes out less ordered (disorder, below) than it went in, both read
with a tab at each width of TABS, and no
start tag written across lines is joined after text or another tag, nor at
the start of a line that then runs past the width;
the template's edges gain no line break and no blanks, and keep a final
line break.

Templates are built from the template grammar's pieces (elements, attributes,
expressions, control flow, comments, directives, whitespace-sensitive bodies)
with a fixed seed, and from the parser's fuzz corpus spliced into them.
ZELTO_FORMAT_PROPERTY_COUNT sets the number of templates (a larger run by hand).
"""

import bisect
import functools
import os
import pathlib
import random
import re

from zelto_core import _native

tf = _native.template_formatter
tp = _native.template_parser

CORPUS = pathlib.Path(__file__).resolve().parents[1] / "fuzz" / "corpus" / "seed_parse_template"
COUNT = int(os.environ.get("ZELTO_FORMAT_PROPERTY_COUNT", "1500"))
# The formatter's line width, in characters.
WIDTH = 100
# Tab widths at which columns are read: one, as the formatter counts, and as
# an editor shows a tab.
TABS = (1, 2, 4, 8)

TAGS = ("div", "span", "p", "section", "li", "ul", "a", "b", "h2", "td", "tr", "table", "button", "label",
        "z-card", "Z-Button", "card-list", "option", "select", "main", "em")
VOID = ("br", "img", "input", "hr", "meta")
VERBATIM = ("pre", "textarea", "script", "style", "z-raw")
NAMES = ("item", "user", "row", "x", "value", "ﬁ", "é")
EXPRS = (
    "x", "user.name", "a+b", "f(i, k=w)", "  a .b [0]  ", "'on' if row.selected else ''",
    "[x * 2 for x in xs if x]", "{'id': e.id, 'k': v}[key]", "f\"{count} items\"", "lambda e: save(e)",
    "a # trailing\n", "(a,\n b)", "not  x", "a   and b or c", "-x ** 2", "xs[1:2, ::3]", "x if y else z",
    "await_ + yield_", "s.format(**kw)", "(\n  # lead\n  a\n)", "{**a, 'b': 1}", "x  |  y", "'\\n'", "1_000.5e3",
    "[\n 1,\n 2,\n]", "call(\n  a, # one\n  b,\n)", "(yield_)", "a[b][c](d)", "'''multi\nline'''", "{*s}",
    "format_price(price, currency='EUR', precision=2, rounding=mode, locale=user.locale, fallback=None)",
    "[item.name for item in inventory.items if item.visible and item.count > threshold] + extra_items_list",
    "{'id': entry.id, 'label': entry.label, 'children': [c.id for c in entry.children], 'k': 1}",
    "x for x in xs", "a\n+ b", "f(a)(b)[c].d # note\n", "x  # fmt: skip\n", "f'''{a}\n  {b!r:>10}'''", "'a' 'b'  'c'",
)
LOOPS = ("x in xs", "i, (a, *b) in pairs", "k, v in d.items() if v", "x in range(10) for y in x",
         "row in rows if row.visible")
TEXTS = ("text", "a < b", "&amp;", "  spaced   words  ", "\n", "\n\n", "é ﬁ", "x > y", "{ not expr }", "\t")
COMMENTS = ("{# note #}", "{#  spaced  #}", "{# fmt: off #}", "{# fmt: on #}", "{# fmt: skip #}", "<!-- c -->",
            "<!--  html  comment -->", "{# multi\nline #}")


def corpus_pieces():
    pieces = []
    for path in sorted(CORPUS.iterdir()):
        text = path.read_text(encoding="utf-8")
        try:
            tp.parse_template(text)
        except Exception:
            continue
        pieces.append(text)
    return pieces


class Generator:
    def __init__(self, seed, pieces):
        self.r = random.Random(seed)
        self.pieces = pieces

    def gap(self):
        return self.r.choice(("", "", " ", "\n", "  ", "\n  ", "\n\n", " \n\t"))

    def expr_text(self):
        e = self.r.choice(EXPRS)
        return "{{" + self.r.choice((" ", "", "  ")) + e + self.r.choice((" ", "", "\n ")) + "}}"

    def quote(self, value):
        q = self.r.choice(('"', "'"))
        return q + value.replace(q, "") + q

    def attribute(self, depth):
        r = self.r
        k = r.randrange(9)
        if k == 0:
            return r.choice(("class", "id", "href", "data-x", "type")) + "=" + self.quote(r.choice(
                ("card", "a  b", "/x/{{ y }}", "", "{{ 'on' if a else 'off' }} big")))
        if k == 1:
            return r.choice(("disabled", "required", "hidden"))
        if k == 2:
            return r.choice(("data-i", "width")) + "=" + r.choice(("1", "x", "a-b"))
        if k == 3:
            return "z-" + r.choice(("title", "value", "on-click")) + "=" + self.quote(r.choice(EXPRS).replace("\n", " "))
        if k == 4:
            return "z-for=" + self.quote(r.choice(LOOPS))
        if k == 5:
            return "#z-key=" + self.quote(r.choice(("item.id", "{{ tag.id }}", "i")))
        if k == 6:
            return r.choice(("z-if", "z-elif")) + "=" + self.quote(r.choice(("a", "x.ok and y", "not  b")))
        if k == 7 and depth < 3:
            return "z-t=" + self.quote("<>" + self.body(depth + 1, 3) + "</>")
        return r.choice(("z-else", "#z-ignore"))

    def start_tag(self, name, depth):
        count = self.r.choice((0, 1, 2, 3, 7))
        attrs = "".join(self.r.choice((" ", "  ", "\n  ")) + self.attribute(depth) for _ in range(count))
        return "<" + name + attrs + self.r.choice(("", " ", "\n"))

    def item(self, depth):
        r = self.r
        k = r.randrange(14)
        if k <= 2 or depth >= 5:
            return r.choice(TEXTS) if k < 2 else self.expr_text()
        if k == 3:
            return r.choice(COMMENTS)
        if k == 4:
            return self.start_tag(r.choice(VOID), depth) + r.choice((">", "/>"))
        if k == 5:
            name = r.choice(VERBATIM)
            inner = r.choice(("  raw\n   text ", "if (a < b) {}", "{{ x }} <b>y</b>", "", " {# c #} "))
            return self.start_tag(name, depth) + ">" + inner + "</" + name + ">"
        if k == 6:
            return '<z-if cond=%s>%s</z-if>' % (self.quote(r.choice(("a", "x.y and z"))), self.body(depth + 1))
        if k == 7:
            s = '<z-for each=%s>%s</z-for>' % (self.quote(r.choice(LOOPS)), self.body(depth + 1))
            if r.randrange(2):
                s += self.gap() + "<z-empty>" + self.body(depth + 1) + "</z-empty>"
            return s
        if k == 8:
            return '<z-fill name="s"%s>%s</z-fill>' % (
                r.choice(("", ' data="{ a, b as c }"', ' data="item"', ' data="{ a, **rest }"')), self.body(depth + 1))
        if k == 9 and self.pieces:
            return r.choice(self.pieces)
        if k == 10:
            return "{# fmt: off #}" + self.body(depth + 1) + "{# fmt: on #}"
        name = r.choice(TAGS)
        if r.randrange(6) == 0:
            return self.start_tag(name, depth) + "/>"
        return self.start_tag(name, depth) + ">" + self.body(depth + 1) + "</" + name + ">"

    def body(self, depth, width=5):
        return "".join(self.gap() + self.item(depth) for _ in range(self.r.randrange(width))) + self.gap()

    def template(self):
        text = self.body(0, 7)
        # Some templates use CR LF line breaks throughout.
        return text.replace("\n", "\r\n") if self.r.randrange(8) == 0 else text


# Each measure below reads a text's bodies: a text and its formatted text
# are read once for all of them.
@functools.lru_cache(maxsize=4)
def _bodies(text):
    """Every body of `text`: its top level, each element's body and the top
    level of each nested template, in tree order, as (element or None, items,
    offset of the body's text in `text`), with `indent(pos)`: the blanks
    before a position that begins its line, None for one that does not."""
    data = text.encode()
    line_starts = [0] + [m.end() for m in re.finditer(rb"[\r\n]", data)]

    def indent(pos):
        lead = data[line_starts[bisect.bisect_right(line_starts, pos) - 1]:pos]
        return lead.decode() if not lead.strip(b" \t\f") else None

    out = []

    def walk(owner, elements, offset):
        out.append((owner, elements, offset))
        for element in elements:
            node = element._0
            if not hasattr(node, "start_tag"):
                continue
            for a in node.start_tag.attrs:
                if a.kind == tp.HtmlAttrKind.Template and a.inner_value is not None:
                    inner = a.inner_value.content
                    trimmed = inner.strip(" \t\n\r\f")
                    at = a.inner_value.start_index
                    if len(trimmed) >= 5 and trimmed.startswith("<>") and trimmed.endswith("</>"):
                        at += len(inner[:len(inner) - len(inner.lstrip(" \t\n\r\f"))].encode()) + 2
                        inner = trimmed[2:-3]
                    walk(None, tp.parse_template(inner).elements, offset + at)
            if hasattr(node, "end_tag"):
                walk(node, node.body.elements, offset)

    walk(None, tp.parse_template(text).elements, 0)
    return out, indent


def _pairs(bodies, indent):
    return [(indent(offset + owner.start_tag.token.start_index), indent(offset + owner.end_tag.token.start_index))
            for owner, _, offset in bodies if owner is not None]


def tag_indents(text):
    """(start tag, end tag) indentation of every element with a body, in tree
    order, nested templates included; None for a tag that does not begin its
    line."""
    return _pairs(*_bodies(text))


def columns(lead, tab=1):
    """The column that a line's blanks `lead` reach, a tab going on to the
    next multiple of `tab` (with 1, a column a character, as the formatter
    counts)."""
    if "\t" not in lead:
        return len(lead)
    column = 0
    for c in lead:
        column = (column // tab + 1) * tab if c == "\t" else column + 1
    return column


def aligned(pair, tab=1):
    return None not in pair and columns(pair[0], tab) == columns(pair[1], tab)


def _item_start(item):
    """Where an item's first visible character lies in its text: an element's
    or expression's start, the first non-blank character of a text (None for
    a blank text)."""
    node = item._0
    if hasattr(node, "start_tag"):
        return node.start_tag.token.start_index
    token = node.token
    blank = len(token.content) - len(token.content.lstrip(" \t\n\r\f"))
    if blank == len(token.content):
        return None
    return token.start_index + len(token.content[:blank].encode())


def _mixed(bodies, indent, tabs):
    """mixed_parents at each tab width of `tabs`."""
    counts = [0] * len(tabs)
    for _, items, offset in bodies:
        lines = (indent(offset + s) for s in map(_item_start, items) if s is not None)
        leads = {lead for lead in lines if lead is not None}
        if len(leads) > 1:
            for i, tab in enumerate(tabs):
                counts[i] += len({columns(lead, tab) for lead in leads}) > 1
    return counts


def _split(pairs, tab):
    return sum(1 for pair in pairs if None not in pair and not aligned(pair, tab))


def mixed_parents(text, tab=1):
    """How many bodies hold items that begin their lines at more than one
    column. A body is an element's, the top level of the template or the top
    level of a nested template; its items are its elements, expressions and
    texts (from their first non-blank character), not its template comments;
    a column counts characters, a tab going on to the next multiple of `tab`."""
    return _mixed(*_bodies(text), (tab,))[0]


def split_pair_count(text, tab=1):
    """How many elements have a start tag and an end tag that both begin
    their lines, at different columns."""
    return _split(tag_indents(text), tab)


def disorder(text, tab=1):
    """(mixed_parents, split_pair_count) of a text: neither may grow when the
    text is formatted."""
    return indents_and_disorder(text, (tab,))[1][0]


def indents_and_disorder(text, tabs=(1,)):
    """tag_indents of a text and its disorder at each tab width of `tabs`,
    read once."""
    found = _bodies(text)
    pairs = _pairs(*found)
    return pairs, [(mixed, _split(pairs, tab)) for mixed, tab in zip(_mixed(*found, tabs), tabs, strict=True)]


def split_pairs(source, out, tab=1):
    """The start and end tags that begin their lines at one column in
    `source` and no longer do in `out`, its formatted text."""
    return [b for a, b in zip(tag_indents(source), tag_indents(out), strict=True)
            if aligned(a, tab) and not aligned(b, tab)]


def _line_starts(data):
    return [0] + [m.end() for m in re.finditer(rb"\r\n|\r|\n", data)]


def left_of_element(text, tabs=(1,)):
    """How many elements have a line of their body that begins left of the
    indentation of the line on which their start tag stands: a line whose
    first visible character lies in the body (the end tag's own line is the
    split pairs' concern). One count for each tab width of `tabs`."""
    data = text.encode()
    starts = _line_starts(data)

    def first_visible(at):
        while at < len(data) and data[at] in b" \t\f":
            at += 1
        return at

    counts = [0] * len(tabs)
    for owner, _, offset in _bodies(text)[0]:
        if owner is None:
            continue
        body_start = offset + owner.start_tag.token.end_index
        body_end = offset + owner.end_tag.token.start_index
        line = starts[bisect.bisect_right(starts, offset + owner.start_tag.token.start_index) - 1]
        lead = data[line:first_visible(line)].decode()
        column = [columns(lead, tab) for tab in tabs]
        left = [False] * len(tabs)
        i = bisect.bisect_right(starts, body_start)
        while i < len(starts) and starts[i] <= body_end and not all(left):
            p = first_visible(starts[i])
            if body_start <= p < body_end and data[p:p + 1] not in (b"\r", b"\n"):
                here = data[starts[i]:p].decode()
                for k, tab in enumerate(tabs):
                    left[k] = left[k] or columns(here, tab) < column[k]
            i += 1
        counts = [c + f for c, f in zip(counts, left, strict=True)]
    return counts


def _start_tags(text):
    return [(offset + item._0.start_tag.token.start_index, offset + item._0.start_tag.token.end_index)
            for _, items, offset in _bodies(text)[0] for item in items if hasattr(item._0, "start_tag")]


def _joined(source, out):
    """The start tags that `source` writes across lines and `out`, its
    formatted text, on one line: for each, the bytes of `out`, where its line
    starts and where it starts and ends there."""
    a, b = source.encode(), out.encode()
    starts = _line_starts(b)
    for (s1, e1), (s2, e2) in zip(_start_tags(source), _start_tags(out), strict=True):
        if re.search(rb"[\r\n]", a[s1:e1]) and not re.search(rb"[\r\n]", b[s2:e2]):
            yield b, starts[bisect.bisect_right(starts, s2) - 1], s2, e2


def joined_tags(source, out, width=0):
    """How many start tags that `source` writes across lines `out`, its
    formatted text, writes on one line after text or another tag, ending
    past column `width`."""
    return sum(1 for b, line, s, e in _joined(source, out) if b[line:s].strip(b" \t\f")
               and len(b[line:e].decode()) > width)


def joined_at_line_start(source, out, width):
    """How many start tags that `source` writes across lines `out` joins at
    the start of a line that then runs, up to its first break, past column
    `width`."""
    count = 0
    for b, line, s, e in _joined(source, out):
        end = re.compile(rb"\r\n|\r|\n").search(b, e)
        count += not b[line:s].strip(b" \t\f") and len(b[line:end.start() if end else len(b)].decode()) > width
    return count


def last_line(text):
    return re.split(r"\r\n|\r|\n", text)[-1]


def edge_faults(source, out):
    """What `out`, the formatted `source`, added at the template's edges: a
    line break before the first item where the source had none there, a lost
    final line break, or blanks on its last line that the source did not have."""
    faults = []
    if out.startswith(("\n", "\r")) and not re.match(r"[ \t\f]*[\r\n]", source):
        faults.append("a line break before the first item")
    if source.endswith(("\n", "\r")) and not out.endswith(("\n", "\r")):
        faults.append("the final line break lost")
    if last_line(out) and not last_line(out).strip(" \t\f") and last_line(out) != last_line(source):
        faults.append("blanks after the last line break")
    return faults


def check(source):
    """None when format_template behaves; otherwise what went wrong."""
    try:
        out = tf.format_template(source)
    except tf.TemplateFormatError as e:
        # Every expression the parser accepts is formatted as the parser reads it.
        if e.code == "zelto.format.invariant":
            return "refused: " + e.message
        return None
    try:
        tp.parse_template(out)
    except Exception as e:  # noqa: BLE001 - any failure to reparse is the fault
        return "output does not parse: %s\n%s" % (e, out)
    again = tf.format_template(out)
    if again != out:
        return "not a fixed point:\n%s\n---\n%s" % (out, again)
    pairs, before = indents_and_disorder(source, TABS)
    pairs_out, after = indents_and_disorder(out, TABS)
    for tab, a, b in zip(TABS, before, after, strict=True):
        if any(aligned(x, tab) and not aligned(y, tab) for x, y in zip(pairs, pairs_out, strict=True)):
            return "a start tag left its end tag's column (tab width %d):\n%s" % (tab, out)
        # A region under "fmt: off" stays where it is even as its siblings move.
        if "fmt: off" not in source and any(y > x for x, y in zip(a, b, strict=True)):
            return "less ordered than the source (tab width %d) %s -> %s:\n%s" % (tab, a, b, out)
    if joined_tags(source, out):
        return "a start tag written across lines joined after text or another tag:\n%s" % out
    if joined_at_line_start(source, out, WIDTH):
        return "a start tag written across lines joined at a line start past the width:\n%s" % out
    if edge_faults(source, out):
        return "%s:\n%r" % (", ".join(edge_faults(source, out)), out)
    return None


def generated(count):
    gen = Generator(20261212, corpus_pieces())
    made = 0
    while made < count:
        source = gen.template()
        try:
            tp.parse_template(source)
        except Exception:
            continue
        made += 1
        yield source


def test_generated_templates_format_and_verify():
    failures = []
    for source in generated(COUNT):
        fault = check(source)
        if fault:
            failures.append("source:\n%s\n%s" % (source, fault))
    assert not failures, "%d of %d failed; first:\n%s" % (len(failures), COUNT, failures[0])
