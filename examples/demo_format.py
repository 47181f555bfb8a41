"""The template formatter: format a sample template, show that the result is
a fixed point, and show one refusal with its attributes."""

from zelto_core import _native

tf = _native.template_formatter

SOURCE = """<div   class="card"  id='main'><h1>{{ title|upper }}</h1>
<!--  markup comments stay as written -->
{# a template comment #}
<ul><z-for each="item in items"><li>{{ item.name+' ('+str(item.count)+')' }}</li></z-for></ul>
<pre>  preformatted
     text stays </pre>
</div>
"""


def main():
    print("python expression formatter:", tf.python_expression_provider())
    out = tf.format_template(SOURCE)
    print(out, end="")
    print("formatting again changes nothing:", tf.format_template(out) == out)
    try:
        tf.format_template("<ul><li>one</ul>")
    except tf.TemplateFormatError as error:
        print("refused:", error.code, "range", error.range)
        print(error.message)


if __name__ == "__main__":
    main()
