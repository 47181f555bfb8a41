/*
 * Builds projection values by hand, without the parser, and pins down their text forms, their
 * equality and the wording of errors. The tests that need a whole document start from one small
 * tree, which each call builds afresh, so a test may change its own copy without touching another.
 * Text is compared in full in both layouts, so any change to field order, indentation or escaping
 * shows up here. The builder that makes such values from source plays no part, which keeps a
 * failure here apart from a fault in reading templates.
 */
#include <gtest/gtest.h>

#include <string>

#include "formatter/projection.hpp"

using namespace zelto::formatter;

namespace {

// A div start tag directly followed by its end tag and one line feed.
DocumentProjection empty_div() {
    NodeProjection div;
    div.start_tag.name = "div";
    div.end_tag = EndTagProjection{"div", "</div>", {}};
    // A body holds one gap more than it has items, so an empty body still has a single gap, here
    // the empty text between the two tags.
    div.body = BodyProjection{{}, {ExactGap{""}}};
    DocumentProjection doc;
    doc.body.items.push_back(std::move(div));
    // One item, so two gaps: the empty text before the div, and the line feed after it. The second
    // is Structural and carries no text, so the line feed itself can't be read back from the
    // projection.
    doc.body.gaps = {ExactGap{""}, StructuralGap{}};
    return doc;
}

}  // namespace

TEST(Projection, WorkedExampleInBothLayouts) {
    // Each level adds four spaces and each field or element ends in a comma, the last one
    // included. An empty list stays on one line as [], and the outermost brace is followed by
    // neither a comma nor a line feed.
    const std::string expected =
        "DocumentProjection {\n"
        "    body: BodyProjection {\n"
        "        items: [\n"
        "            Node(\n"
        "                NodeProjection {\n"
        "                    start_tag: StartTagProjection {\n"
        "                        name: \"div\",\n"
        "                        attrs: [],\n"
        "                        item_order: [],\n"
        "                        is_self_closing: false,\n"
        "                    },\n"
        "                    end_tag: Some(\n"
        "                        EndTagProjection {\n"
        "                            name: \"div\",\n"
        "                            source: \"</div>\",\n"
        "                            comments: [],\n"
        "                        },\n"
        "                    ),\n"
        "                    body: Some(\n"
        "                        BodyProjection {\n"
        "                            items: [],\n"
        "                            gaps: [\n"
        "                                Exact(\n"
        "                                    \"\",\n"
        "                                ),\n"
        "                            ],\n"
        "                        },\n"
        "                    ),\n"
        "                },\n"
        "            ),\n"
        "        ],\n"
        "        gaps: [\n"
        "            Exact(\n"
        "                \"\",\n"
        "            ),\n"
        "            Structural,\n"
        "        ],\n"
        "    },\n"
        "    comments: [],\n"
        "}";
    DocumentProjection doc = empty_div();
    EXPECT_EQ(projection_text(doc, ProjectionLayout::MultiLine), expected);
    // The functions also take a part of a document, here the body of the first item. The compact
    // layout puts it on one line and drops the trailing commas.
    const auto& node = std::get<NodeProjection>(doc.body.items[0]);
    EXPECT_EQ(projection_text(*node.body, ProjectionLayout::Compact), "BodyProjection { items: [], gaps: [Exact(\"\")] }");
}

TEST(Projection, ValuesAndEscapes) {
    // Single-quoted attribute whose value holds a double quote; a self-closing
    // node's absent end tag and body; Python and fill-data values.
    NodeProjection input;
    input.start_tag = StartTagProjection{
        "input",
        {AttrProjection{"title", zelto::template_::HtmlAttrKind::Static, U'\'', ExactValue{"say \"hi\"\t\xcc\x81"}},
         AttrProjection{"z-x", zelto::template_::HtmlAttrKind::Expression, std::nullopt, PythonValue{"Name(x)", {"c"}}}},
        {StartTagAttrItem{"title"}, StartTagCommentItem{"{# c #}"}, StartTagAttrItem{"z-x"}},
        true};
    BodyProjection body{{std::move(input)}, {StructuralGap{}, StructuralGap{}}};
    EXPECT_EQ(projection_text(body, ProjectionLayout::Compact),
              "BodyProjection { items: [Node(NodeProjection { start_tag: StartTagProjection { name: \"input\", attrs: "
              "[AttrProjection { key: \"title\", kind: Static, quote_char: Some('\\''), value: Exact(\"say \\\"hi\\\"\\t"
              "\\u{301}\") }, AttrProjection { key: \"z-x\", kind: Expression, quote_char: None, value: Python { syntax: "
              "\"Name(x)\", comments: [\"c\"] } }], item_order: [Attr(\"title\"), Comment(\"{# c #}\"), Attr(\"z-x\")], "
              "is_self_closing: true }, end_tag: None, body: None })], gaps: [Structural, Structural] }");
    AttrValueProjection fill = FillDataValue{"row", {{"id", "key"}}, std::nullopt};
    EXPECT_EQ(projection_text(fill, ProjectionLayout::Compact),
              "FillData { whole: Some(\"row\"), fields: [(\"id\", \"key\")], rest: None }");
    // A pair is broken up like a list, with each half on its own line, while an absent value stays
    // the bare word None.
    EXPECT_EQ(projection_text(fill, ProjectionLayout::MultiLine),
              "FillData {\n    whole: Some(\n        \"row\",\n    ),\n    fields: [\n        (\n            \"id\",\n"
              "            \"key\",\n        ),\n    ],\n    rest: None,\n}");
}

TEST(Projection, Equality) {
    DocumentProjection a = empty_div(), b = empty_div();
    EXPECT_EQ(a, b);
    // Structural versus Exact of the same white space differ.
    b.body.gaps[1] = ExactGap{"\n"};
    // Only the kind of the last gap differs between the two documents. Treating them as equal
    // would hide the difference between white space that may change and white space that must
    // stay.
    EXPECT_NE(a, b);
    // Nested documents and bodies compare by value.
    DocumentProjection c = empty_div(), d = empty_div();
    auto& cd = std::get<NodeProjection>(c.body.items[0]);
    // The nested documents for c and d come from separate calls, so the equality below has to come
    // from their contents and not from a shared object.
    cd.start_tag.attrs.push_back({"z-x", zelto::template_::HtmlAttrKind::Template, U'"', TemplateValue{"", empty_div(), ""}});
    auto& dd = std::get<NodeProjection>(d.body.items[0]);
    dd.start_tag.attrs.push_back({"z-x", zelto::template_::HtmlAttrKind::Template, U'"', TemplateValue{"", empty_div(), ""}});
    EXPECT_EQ(c, d);
    // Changes a name only inside the document nested in an attribute of d. The comparison must
    // descend that far to see it, and it must tell DIV from div.
    std::get<NodeProjection>(std::get<TemplateValue>(dd.start_tag.attrs[0].value).document->body.items[0])
        .start_tag.name = "DIV";
    EXPECT_NE(c, d);
}

TEST(Projection, ErrorMessages) {
    using K = ProjectionError::Kind;
    // An error is filled by position: kind, three texts, then three numbers. Each kind reads just
    // some of them: an overlap uses the first number alone, while an invalid span 3, 9, 7 becomes
    // "3..9 for a 7-byte source".
    struct Case {
        ProjectionError error;
        std::string message;
    } cases[] = {
        {{K::ParseFailed, "", "Parse error: x"},
         "Zelto parse failed while building the formatter contract projection: Parse error: x"},
        {{K::InvalidSpan, "start tag name", "", "", 3, 9, 7}, "invalid start tag name span 3..9 for a 7-byte source"},
        {{K::SpanMismatch, "attribute", "", "", 1, 4}, "attribute span 1..4 does not match its token content"},
        {{K::ItemsOverlap, "", "", "", 12}, "body items overlap or are out of order at byte 12"},
        {{K::UnclaimedGap, "", "", "", 5, 8}, "unclaimed non-whitespace source in body gap 5..8"},
        {{K::ProjectionChanged, "", "A", "B"}, "formatter contract projection changed\nbefore: A\nafter: B"},
        {{K::PythonFailed, "expression", "bad"}, "Python projection failed for expression: bad"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.message);
}
