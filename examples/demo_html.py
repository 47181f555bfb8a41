"""Marking and transforming rendered HTML with zelto_core's html_transform."""

from zelto_core import _native

PAGE = (
    '<section class="card" data-id="c1">'
    "<h2>Orders &amp; returns</h2>"
    '<img src="/box.png" alt="">'
    "<script>if (a<b && c>d) { show() }</script>"
    '<template data-z-child="c2"></template>'
    "</section>"
    "<footer>© 2026</footer>"
)


def main():
    ht = _native.html_transform
    print("rendered:")
    print(" ", PAGE)

    segments, placeholders = ht.mark_html(PAGE, ["data-z-root"], "data-z-child")
    print("\nmark_html: root attribute spliced in, output cut around the child placeholder")
    for i, seg in enumerate(segments):
        print(f"  segment {i}: {seg!r}")
        if i < len(placeholders):
            ident, element, added = placeholders[i]
            print(f"  placeholder {ident!r}: {element!r} added={added}")
    child = '<p data-z-root="">child component</p>'
    print("  joined with the child:", segments[0] + child + segments[1])

    html, captured = ht.transform_html(
        PAGE,
        ["data-z-root"],
        ["data-v-7"],
        track_added_attributes_for_tags_with_this_attribute="data-id",
    )
    print("\ntransform_html: every element re-serialized with its added attributes")
    print(" ", html)
    print("  captured:", captured)

    try:
        ht.transform_html("<div><p>unclosed</div>", [], [], check_end_names=True)
    except ValueError as e:
        print("\nmalformed markup is refused:", e)


if __name__ == "__main__":
    main()
