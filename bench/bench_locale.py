"""canonicalize_locale and locale_direction against Babel on 1,000 identifiers.

Babel's side is `Locale.parse(tag, sep="-")` then `str` (and `.text_direction`),
the nearest it offers; both run over the same list in the same process, after a
warm-up that also fills Babel's locale-data cache.
"""

import sys

from zelto_core import _native


def identifiers(n=1000):
    from babel import localedata

    ids = sorted(i.replace("_", "-") for i in localedata.locale_identifiers() if i != "root")
    out = []
    k = 0
    while len(out) < n:
        tag = ids[k % len(ids)]
        # Every third one in other casing: both sides must normalise it.
        if k % 3 == 1:
            tag = tag.lower()
        out.append(tag)
        k += 1
    return out


def run():
    from babel import Locale

    from run import best_of

    tags = identifiers()
    canon = _native.i18n.canonicalize_locale
    direction = _native.i18n.locale_direction

    def ours_canon():
        for t in tags:
            canon(t)

    def babel_canon():
        for t in tags:
            str(Locale.parse(t, sep="-"))

    def ours_direction():
        for t in tags:
            direction(t)

    def babel_direction():
        for t in tags:
            Locale.parse(t, sep="-").text_direction

    # Many distinct variants: 10x the variants must cost at most 11x the time
    # (the baseline column is the 4,000-variant identifier).
    def many_variants(n):
        names = (f"v{k:04d}" for k in range(n))
        return "en-" + "-".join(names)

    small, large = many_variants(4000), many_variants(40000)
    return [
        (f"canonicalize_locale x{len(tags)}", best_of(ours_canon), "babel", best_of(babel_canon), None),
        (f"locale_direction x{len(tags)}", best_of(ours_direction), "babel", best_of(babel_direction), None),
        (
            "canonicalize_locale 40,000 variants",
            best_of(lambda: canon(large)),
            "4,000 variants (10x less input)",
            best_of(lambda: canon(small)),
            len(large),
        ),
    ]


def main():
    from run import report

    report(run())


if __name__ == "__main__":
    sys.path.insert(0, __file__.rsplit("/", 1)[0])
    main()
