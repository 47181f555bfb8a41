"""Catalogs: a plain-text TextCatalog, then a small project compiled by CatalogCompiler and formatted."""

import json

from zelto_core import _native

i18n = _native.i18n

TEXT = """\
# Buttons of the sign-in form
sign-in = Sign in
forgot =
    .label = Forgot your password?
    .title = We send you a link by e-mail
"""

EN = """\
# @param {str} $name - Who is greeted
hello = Hello { $name }!
    .title = Welcome
# @param {Slot} $link - Where to read the terms
terms = Please read { $link } first.
"""
DE = "hello = Hallo { $name }!\n    .title = Willkommen\n"


def project():
    catalogs = [{"path": f"shop/{loc}.ftl", "package": "shop", "layer": "app", "precedence": 0, "locale": loc,
                 "source": src} for loc, src in (("en", EN), ("de", DE))]
    return json.dumps({"schema_version": 1, "active_locales": ["de", "en"],
                       "packages": [{"name": "shop", "source_locale": "en", "exports": ["hello", "terms"]}],
                       "catalogs": catalogs})


def visible(text):
    return text.replace("\u2068", "").replace("\u2069", "")  # isolation marks around placeables


def main():
    catalog = i18n.TextCatalog("en-us", TEXT, "app/en.ftl")
    for message_id, has_value, attributes in catalog.entries():
        print(f"{message_id}: value={has_value} attributes={attributes}")
    print(catalog.format("forgot", "title"))
    try:
        i18n.TextCatalog("en", "greet = Hello { $name }\n", "app/greet.ftl")
    except ValueError as e:
        print("refused:", e)

    compiled = i18n.CatalogCompiler().compile(project())
    print("revision:", compiled.revision[:16], "...")
    name = json.dumps({"name": {"type": "str", "value": "Ann"}})
    for locale in ("en", "de"):
        title = compiled.format(locale, "hello", attribute="title")
        print(locale, visible(compiled.format(locale, "hello", name)), "/", title)
    rich = json.loads(compiled.resolve_rich_json("en", "terms", "{}", '["link"]'))
    print("segments:", [(s["type"], visible(s.get("value", s.get("name")))) for s in rich["segments"]])
    try:
        compiled.format("en", "hello", "{}")
    except i18n.I18nCompileError as e:
        print("refused:", e.code, e)
