"""Locale identifiers: canonical forms and writing directions."""

from zelto_core import _native

i18n = _native.i18n


def main():
    print("== canonical locales ==")
    for tag in ["EN-us", "iw-IL", "sh", "zh-guoyu", "de-DD", "en-u-nu-latn-ca-islamicc", "sl-rozaj-biske-1994"]:
        print(f"{tag:28s} -> {i18n.canonicalize_locale(tag)}")

    print()
    print("== writing direction ==")
    for tag in ["en", "ar", "he", "ar-Latn", "en-Hebr", "pa-PK", "und-EG", "und", "en-Brai"]:
        print(f"{tag:10s} -> {i18n.locale_direction(tag)}")

    print()
    print("== refused identifiers ==")
    for tag in ["", "en_US", "en-US-Latn", "en-u", "en-u-ca-gregory-u-nu-arab"]:
        try:
            i18n.canonicalize_locale(tag)
        except ValueError as e:
            print(f"{tag!r:30s} ValueError: {e}")


if __name__ == "__main__":
    main()
