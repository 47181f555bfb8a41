#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formatter/edits.hpp"
#include "template/parser/parser.hpp"

using namespace zelto::formatter;
namespace tp = zelto::template_;

namespace {

// collect, validate and apply one plan; the error message on failure.
std::string run_plan(const std::string& text, const LayoutPlan& plan) {
    auto edits = collect_pass_edits(text, plan);
    if (!edits) return "error: " + edits.error().message;
    auto ok = validate_edits(text, *edits, plan.protected_ranges);
    if (!ok) return "error: " + ok.error().message;
    auto out = apply_edits(text, *edits);
    if (!out) return "error: " + out.error().message;
    return *out;
}

// The layout of the first element's start tag of `text`, as the layout engine
// records it: attributes and start-tag comments in source order.
StartTagLayout layout_of_first_tag(const std::string& text, const Indent& indent) {
    auto parsed = tp::parse_template(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    const auto& node = std::get<tp::Shared<tp::Node>>(parsed->elements.at(0)).get();
    const tp::HtmlStartTag& tag = tp::start_tag_of(node);
    StartTagLayout t;
    t.tag_span = {tag.token.start_index(), tag.token.end_index()};
    t.name_span = {tag.name.start_index(), tag.name.end_index()};
    std::uint64_t delim = tag.is_self_closing ? 2 : 1;
    t.delimiter_span = {tag.token.end_index() - delim, tag.token.end_index()};
    t.indent = indent;
    for (const auto& a : tag.attrs) {
        ByteSpan key{a.key.start_index(), a.key.end_index()};
        ByteSpan whole{a.token().start_index(), a.token().end_index()};
        const tp::OptionalToken value = a.value();
        if (value) t.children.push_back(AttributeWithValue{{value->start_index(), value->end_index()}, whole, key});
        else t.children.push_back(AttributeNoValue{whole, key});
    }
    for (const auto& c : tag.comments) t.children.push_back(AttributeComment{{c.token.start_index(), c.token.end_index()}});
    std::ranges::stable_sort(t.children, {}, [](const AttributeLayout& c) { return child_span(c).first; });
    if (const auto* w = std::get_if<tp::NodeWithBody>(&node); w && w->end_tag.token.start_index() == tag.token.end_index())
        t.adjacent_end_tag = ByteSpan{w->end_tag.token.start_index(), w->end_tag.token.end_index()};
    return t;
}

std::string layout_tag(const std::string& text, const Indent& indent = {},
                       std::vector<ProtectedRange> protected_ranges = {}) {
    LayoutPlan plan;
    plan.tag_layouts.push_back(layout_of_first_tag(text, indent));
    plan.protected_ranges = std::move(protected_ranges);
    return run_plan(text, plan);
}

std::string attr(char name, std::size_t length) {  // n="vvv" of `length` characters
    return std::string(1, name) + "=\"" + std::string(length - 4, 'v') + "\"";
}

}  // namespace

TEST(StartTagLayout, SpacingAndForms) {
    const std::string a47 = attr('a', 47), b46 = attr('b', 46), b47 = attr('b', 47);
    const std::string a51 = attr('a', 51), a80 = attr('a', 80);
    struct Case {
        std::string text, expected;
    } cases[] = {
        {"<div  id = \"a\"   class=\"b\" >x</div>", "<div id=\"a\" class=\"b\">x</div>"},
        {"<br />", "<br/>"},
        {"<input disabled   type='x'/>", "<input disabled type='x'/>"},
        // An unquoted value keeps one space before "/>", which it would otherwise swallow.
        {"<img src=x  />", "<img src=x />"},
        {"<img alt='' src=x\n\n/>", "<img alt='' src=x />"},
        {"<img src=\"x\"  />", "<img src=\"x\"/>"},
        // Width 100 exactly stays on one line; 101 puts every child on its own line.
        {"<div " + a47 + " " + b46 + ">x</div>", "<div " + a47 + " " + b46 + ">x</div>"},
        {"<div " + a47 + " " + b47 + ">x</div>", "<div\n  " + a47 + "\n  " + b47 + "\n>x</div>"},
        // One long child alone stays; two children with one over 50 characters break.
        {"<div " + a80 + ">x</div>", "<div " + a80 + ">x</div>"},
        {"<div " + a51 + " b>x</div>", "<div\n  " + a51 + "\n  b\n>x</div>"},
        // An adjacent end tag is counted: 4 + 94 + 1 + 6 > 100.
        {"<div " + attr('a', 93) + "></div>", "<div\n  " + attr('a', 93) + "\n></div>"},
        {"<div " + attr('a', 93) + ">x</div>", "<div " + attr('a', 93) + ">x</div>"},
        // A line break inside a value makes the tag multi-line.
        {"<div title=\"a\nb\" id=x>y</div>", "<div\n  title=\"a\nb\"\n  id=x\n>y</div>"},
        // A start-tag comment is a child, copied verbatim.
        {"<div   {#  note #}  a=\"1\">x</div>", "<div {#  note #} a=\"1\">x</div>"},
    };
    for (const auto& c : cases) EXPECT_EQ(layout_tag(c.text), c.expected) << c.text;
}

TEST(StartTagLayout, IndentAndNewlineOfThePass) {
    // The tag stands at column 4; the text's first line break is CR LF.
    std::string text = "<p a=\"" + std::string(60, 'x') + "\" b=\"y\">z</p>\r\n";
    EXPECT_EQ(layout_tag(text, {4}),
              "<p\r\n      a=\"" + std::string(60, 'x') + "\"\r\n      b=\"y\"\r\n    >z</p>\r\n");
    // Under a line indented by tabs, each line starts with its blanks as
    // written (here the last two bytes of the text stand for them).
    text = "<p a=\"" + std::string(60, 'x') + "\" b=\"y\">z</p>\n\t ";
    const ByteSpan blanks{text.size() - 2, text.size()};
    EXPECT_EQ(layout_tag(text, {4, blanks}),
              "<p\n\t     a=\"" + std::string(60, 'x') + "\"\n\t     b=\"y\"\n\t   >z</p>\n\t ");
}

TEST(StartTagLayout, ProtectedAttributeKeepsItsSpacedEquals) {
    std::string text = "<div a = \"1\"   b =\"2\">x</div>";
    // `a = "1"` (bytes 5..12) lies under a directive: it keeps its spaces both in
    // the edits and in the width; the gap after it is outside and still changes.
    EXPECT_EQ(layout_tag(text, {0}, {{5, 12, false}}), "<div a = \"1\" b=\"2\">x</div>");
    // Width: 4 + 7 + 5 + 2 + 1 = 19 with the protected spaces; at indent 82 the
    // tag fits (101 would not).
    EXPECT_EQ(layout_tag(text, {81}, {{5, 12, false}}), "<div a = \"1\" b=\"2\">x</div>");
    const std::string inner = "\n" + std::string(84, ' ');
    EXPECT_EQ(layout_tag(text, {82}, {{5, 12, false}}),
              "<div" + inner + "a = \"1\"" + inner + "b=\"2\"\n" + std::string(82, ' ') + ">x</div>");
}

TEST(ProtectedRanges, TouchRule) {
    std::vector<ProtectedRange> ranges = {{5, 10, false}, {20, 30, true}};
    ProtectedIndex index(ranges);
    struct Case {
        std::uint64_t start, end;
        bool touches;
    } cases[] = {
        // Insertions: inside, at the start, at an end without and with the flag.
        {4, 4, false}, {5, 5, true}, {9, 9, true}, {10, 10, true}, {20, 20, true}, {30, 30, false}, {31, 31, false},
        // Replacements touch when they overlap.
        {3, 5, false}, {3, 6, true}, {10, 12, false}, {9, 20, true}, {29, 35, true}, {11, 19, false}, {0, 40, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(index.touches(c.start, c.end), c.touches) << c.start << "," << c.end;
        bool any = std::ranges::any_of(ranges, [&](const auto& r) { return edit_touches(r, c.start, c.end); });
        EXPECT_EQ(any, c.touches) << c.start << "," << c.end;
    }
}

TEST(ProtectedRanges, MergeAndUnmergedInputAgree) {
    struct Case {
        std::vector<ProtectedRange> in, merged;
    } cases[] = {
        {{{0, 5, false}, {3, 5, true}}, {{0, 5, false}}},
        {{{0, 5, true}, {5, 9, false}}, {{0, 9, false}}},
        {{{0, 5, true}, {2, 4, false}}, {{0, 5, true}}},
        {{{7, 9, true}, {0, 2, false}, {2, 3, true}}, {{0, 3, true}, {7, 9, true}}},
    };
    for (auto& c : cases) {
        std::vector<ProtectedRange> m = c.in;
        merge_protected_ranges(m);
        EXPECT_EQ(m, c.merged);
        // The index answers every question as the ranges themselves do.
        ProtectedIndex index(c.in);
        for (std::uint64_t s = 0; s < 11; ++s)
            for (std::uint64_t e = s; e < 11; ++e) {
                bool any = std::ranges::any_of(c.in, [&](const auto& r) { return edit_touches(r, s, e); });
                EXPECT_EQ(index.touches(s, e), any) << s << "," << e;
            }
    }
}

TEST(Edits, LineBreaksAndPlanEditsInOnePass) {
    std::string text = "<div>  <p>a</p><p>b</p></div>";
    LayoutPlan plan;
    plan.line_breaks = {{5, 7, {2}}, {15, 15, {2}}, {23, 23, {0}}};
    plan.edits = {{"B", 18, 19}};
    EXPECT_EQ(run_plan(text, plan), "<div>\n  <p>a</p>\n  <p>B</p>\n</div>");

    // A gap that already holds the newline and indent, and an edit that
    // reproduces its bytes, give no edit.
    std::string done = "<div>\n  <p>a</p>\n</div>";
    LayoutPlan same;
    same.line_breaks = {{5, 8, {2}}, {16, 17, {0}}};
    same.edits = {{"a", 11, 12}};
    auto edits = collect_pass_edits(done, same);
    ASSERT_TRUE(edits.has_value());
    EXPECT_TRUE(edits->empty());
}

TEST(Edits, EqualSpansKeepStepOrder) {
    std::string text = "ab";
    LayoutPlan plan;
    plan.edits = {{"Y", 1, 1}, {"Z", 1, 1}};
    plan.line_breaks = {{1, 1, {1}}};
    auto edits = collect_pass_edits(text, plan);
    ASSERT_TRUE(edits.has_value());
    ASSERT_EQ(edits->size(), 3u);
    EXPECT_EQ((*edits)[0].replacement, "\n ");
    EXPECT_EQ((*edits)[1].replacement, "Y");
    EXPECT_EQ((*edits)[2].replacement, "Z");
    EXPECT_EQ(run_plan(text, plan), "a\n YZb");
}

TEST(Edits, ProtectedRangesSilenceEditsInCollection) {
    std::string text = "<div>  <p>a</p></div>";
    LayoutPlan plan;
    plan.line_breaks = {{5, 7, {2}}, {15, 15, {0}}};
    plan.protected_ranges = {{7, 15, true}};  // the p element, a "fmt: skip" target
    // Insertion at the flagged end is allowed; the gap before it is not touched.
    EXPECT_EQ(run_plan(text, plan), "<div>\n  <p>a</p>\n</div>");
    plan.protected_ranges = {{7, 15, false}};
    EXPECT_EQ(run_plan(text, plan), "<div>\n  <p>a</p></div>");
}

TEST(Edits, FailureMessagesAndRanges) {
    const std::string text = "a\xc3\xa9 z";  // a, e-acute at 1..3, space, z
    struct Case {
        std::string label;
        std::optional<FormatterError> error;
        FormatterError expected;
    };
    auto err = [](auto r) -> std::optional<FormatterError> {
        if (r) return std::nullopt;
        return r.error();
    };
    LayoutPlan bad_break;
    bad_break.line_breaks = {{2, 3, {0}}};
    // An indentation's prefix must be blanks of a line, within its column.
    LayoutPlan bad_prefix, long_prefix;
    bad_prefix.line_breaks = {{4, 4, {2, {4, 5}}}};
    long_prefix.line_breaks = {{4, 4, {1, {5, 7}}}};
    LayoutPlan bad_tag;
    bad_tag.tag_layouts.push_back(StartTagLayout{std::nullopt, {}, {0, 5}, {0, 2}, {4, 5}, {}});
    std::vector<ProtectedRange> protect = {{3, 4, false}};
    // The last value before "/>" lies past the text; its "=" is protected, so
    // only the unquoted-value test reads that value.
    const std::string slash = "<i x=1/>";
    LayoutPlan bad_value;
    bad_value.tag_layouts.push_back(StartTagLayout{
        std::nullopt, {AttributeWithValue{{5, 24}, {3, 6}, {3, 4}}}, {0, 8}, {0, 2}, {6, 8}, {}});
    bad_value.protected_ranges = {{4, 5, false}};
    std::vector<SourceEdit> overlapping = {{"x", 0, 3}, {"y", 1, 1}};
    std::vector<SourceEdit> protected_edit = {{"x", 4, 5}, {"y", 3, 3}};
    std::vector<SourceEdit> unordered = {{"x", 4, 5}, {"y", 0, 1}};
    std::vector<SourceEdit> off_char = {{"x", 0, 2}};
    std::vector<SourceEdit> split_char = {{"x", 2, 2}};
    const auto span_msg = "formatter source span is not on UTF-8 boundaries";
    Case cases[] = {
        {"line break", err(collect_pass_edits(text, bad_break)),
         FormatterError::make(FormatErrorKind::SourceInvariant, span_msg, ByteSpan{2, 3})},
        {"prefix not blank", err(collect_pass_edits(text, bad_prefix)),
         FormatterError::make(FormatErrorKind::SourceInvariant, "indentation prefix is not the blanks of a line",
                              ByteSpan{4, 5})},
        {"prefix past column", err(collect_pass_edits(text + "\t\t", long_prefix)),
         FormatterError::make(FormatErrorKind::SourceInvariant, "indentation prefix is not the blanks of a line",
                              ByteSpan{5, 7})},
        {"tag head", err(collect_pass_edits(text, bad_tag)),
         FormatterError::make(FormatErrorKind::SourceInvariant, span_msg, ByteSpan{0, 2})},
        {"value before />", err(collect_pass_edits(slash, bad_value)),
         FormatterError::make(FormatErrorKind::SourceInvariant, span_msg, ByteSpan{5, 24})},
        {"validate span", err(validate_edits(text, off_char, protect)),
         FormatterError::make(FormatErrorKind::SourceInvariant, span_msg, ByteSpan{0, 2})},
        {"overlap", err(validate_edits(text, overlapping, std::span<const ProtectedRange>{})),
         FormatterError::make(FormatErrorKind::Invariant, "formatter produced overlapping source edits")},
        {"overlap before protection", err(validate_edits(text, protected_edit, protect)),
         FormatterError::make(FormatErrorKind::Invariant, "formatter produced overlapping source edits")},
        {"protected only", err(validate_edits(text, std::span(protected_edit).subspan(1), protect)),
         FormatterError::make(FormatErrorKind::Invariant, "formatter edit intersects a protected suppression range")},
        {"apply order", err(apply_edits(text, unordered)),
         FormatterError::make(FormatErrorKind::SourceInvariant,
                              "formatter edit does not fall on UTF-8 source boundaries", ByteSpan{0, 1})},
        {"apply start", err(apply_edits(text, split_char)),
         FormatterError::make(FormatErrorKind::SourceInvariant,
                              "formatter edit does not fall on UTF-8 source boundaries", ByteSpan{2, 2})},
        {"apply cursor", err(apply_edits(text, off_char)),
         FormatterError::make(FormatErrorKind::SourceInvariant,
                              "formatter edit cursor does not fall on a UTF-8 source boundary", ByteSpan{2, 2})},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.error.has_value()) << c.label;
        EXPECT_EQ(*c.error, c.expected) << c.label << ": " << c.error->message;
    }
    EXPECT_TRUE(validate_edits(text, std::vector<SourceEdit>{}, protect).has_value());
}
