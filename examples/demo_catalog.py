"""A plain-text Fluent catalog in TextCatalog: its entries, its texts and one refused source."""

from zelto_core import _native

i18n = _native.i18n

SOURCE = """\
# Buttons of the sign-in form
sign-in = Sign in
forgot =
    .label = Forgot your password?
    .title = We send you a link by e-mail
"""


def main():
    catalog = i18n.TextCatalog("en-us", SOURCE, "app/en.ftl")
    for message_id, has_value, attributes in catalog.entries():
        print(f"{message_id}: value={has_value} attributes={attributes}")
    print(catalog.format("sign-in"))
    print(catalog.format("forgot", "title"))
    try:
        i18n.TextCatalog("en", "greet = Hello { $name }\n", "app/greet.ftl")
    except ValueError as e:
        print("refused:", e)
