"""format_template (the verified formatter) on a realistic generated template
of 1 KB, 100 KB and 1 MB, against parse_template of the same text in the same
run: the ratio shows how many parses one verified format costs. The last row
compares 1 MB with 10 times the 100 KB time (scaling; 1.0x is linear)."""

from run import best_of

from zelto_core import _native

tf = _native.template_formatter
tp = _native.template_parser

BLOCK = """<section   class="card"  id='c{i}'><h2>{{{{ titles[{i}]|upper }}}}</h2>
<!-- card {i} -->
{{# body of card {i} #}}
<ul><li z-for="item in items[{i}]" #z-key="item.id"><a href="/items/{{{{item.id}}}}">{{{{ item.name+' ('+str(item.count)+')' }}}}</a></li></ul>
<z-if cond="user.is_admin and {i} % 2==0"><button type="button" onclick="edit({i})">Edit</button></z-if>
<pre>  raw
   text {i} </pre>
<p>Some   text with {{{{ count }}}} items and a <b>bold</b> word.</p></section>
"""


def template(size):
    parts, total, i = [], 0, 0
    while total < size:
        block = BLOCK.format(i=i)
        parts.append(block)
        total += len(block.encode())
        i += 1
    return "<main>\n" + "".join(parts) + "</main>\n"


def run():
    rows, times = [], {}
    for label, size in (("1 KB", 1_000), ("100 KB", 100_000), ("1 MB", 1_000_000)):
        source = template(size)
        repeat = 1 if size >= 1_000_000 else 3
        ours = best_of(lambda: tf.format_template(source), repeat=repeat)
        theirs = best_of(lambda: tp.parse_template(source), repeat=repeat)
        times[label] = ours
        rows.append((f"format_template {label} (peer: parse)", ours, "parse_template", theirs, len(source.encode())))
    rows.append(("format_template 1 MB vs 10 x 100 KB", times["1 MB"], "10 x 100 KB", 10 * times["100 KB"], None))
    return rows
