#include <gtest/gtest.h>

#include <string>

#include "formatter/item_layout.hpp"
#include "template/parser/parser.hpp"

using namespace zelto::formatter;
namespace tp = zelto::template_;

namespace {

// One token per item: control_tag, leading, trailing (B block, I inline,
// M control marker, T transparent), group (i if, e elif, l else, f for,
// m empty, p plain); e.g. "1BBi".
std::string dump(const std::vector<ItemLayout>& words) {
    static const char edges[] = "BIMT";
    static const char groups[] = "ielfmp";
    std::string out;
    for (const ItemLayout& w : words) {
        if (!out.empty()) out += ' ';
        out += static_cast<char>('0' + w.control_tag);
        out += edges[static_cast<int>(w.leading)];
        out += edges[static_cast<int>(w.trailing)];
        out += groups[static_cast<int>(w.control_group)];
    }
    return out;
}

std::string words_of(const std::string& text, std::optional<std::string_view> enclosing = std::nullopt) {
    auto parsed = tp::parse_template(text);
    if (!parsed) return "parse error: " + tp::fmt_display(parsed.error());
    return dump(compute_item_layouts(parsed->elements, enclosing));
}

}  // namespace

TEST(ItemLayout, ClassifyTagLayout) {
    struct Case {
        std::string name;
        TagLayoutClass expected;
    } cases[] = {
        {"PRE", TagLayoutClass::WhitespaceSensitive},  {"Script", TagLayoutClass::WhitespaceSensitive},
        {"STYLE", TagLayoutClass::WhitespaceSensitive}, {"textarea", TagLayoutClass::WhitespaceSensitive},
        {"z-raw", TagLayoutClass::WhitespaceSensitive}, {"Z-RAW", TagLayoutClass::Inline},
        {"Z-IF", TagLayoutClass::Inline},              {"span", TagLayoutClass::Inline},
        {"option", TagLayoutClass::Inline},            {"custom-element", TagLayoutClass::Inline},
        {"z-fill", TagLayoutClass::Block},             {"z-empty", TagLayoutClass::Block},
        {"SELECT", TagLayoutClass::Block},             {"OptGroup", TagLayoutClass::Block},
        {"H6", TagLayoutClass::Block},                 {"p", TagLayoutClass::Block},
        {"blockquote", TagLayoutClass::Block},         {"h7", TagLayoutClass::Inline},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_tag_layout(c.name), c.expected) << c.name;
    EXPECT_EQ(classify_control_tag("z-elif"), ControlGroup::Elif);
    EXPECT_EQ(classify_control_tag("z-Else"), ControlGroup::Plain);
}

TEST(ItemLayout, WordsOfPlainItems) {
    struct Case {
        std::string text;
        std::optional<std::string_view> enclosing;
        std::string expected;
    } cases[] = {
        {"<div></div><span></span>{{ x }}", std::nullopt, "0BBp 0IIp 0IIp"},
        {"<DIV>a</DIV>", "span", "0BBp"},
        // A script is Block by the element table; a textarea is Inline.
        {"<script>x</script><textarea>y</textarea>", std::nullopt, "0BBp 0IIp"},
        // Options are Block only inside a select or an optgroup, any letter case.
        {"<option>a</option><optgroup>b</optgroup>", std::nullopt, "0IIp 0IIp"},
        {"<option>a</option><optgroup>b</optgroup>", "SELECT", "0BBp 0BBp"},
        {"<option>a</option><optgroup>b</optgroup>", "OptGroup", "0BBp 0IIp"},
        {"<option>a</option>", "div", "0IIp"},
        // A declaration fills a top-level text item; followed by a newline or
        // inside an element it is ordinary text.
        {"<!DOCTYPE html>", std::nullopt, "0BBp"},
        {"<!DOCTYPE html>", "div", "0IIp"},
        {"x", std::nullopt, "0IIp"},
        // Markup comments and white space are passed over everywhere.
        {"<!-- c --> \t\n", std::nullopt, "0TBp 0TBp"},
        {"<b>x</b> <!-- c -->", "p", "0IIp 0TBp 0TBp"},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(words_of(c.text, c.enclosing), c.expected) << c.text;

    // The parser gives a declaration a text item of its own; a text item that
    // runs on past the ">" is ordinary text.
    std::vector<tp::TemplateElement> items = {tp::Text{tp::Token{"<!DOCTYPE html>\n", 0, 16, {1, 1}}}};
    EXPECT_EQ(dump(compute_item_layouts(items, std::nullopt)), "0IIp");
    items = {tp::Text{tp::Token{"<?xml?>", 0, 7, {1, 1}}}};
    EXPECT_EQ(dump(compute_item_layouts(items, std::nullopt)), "0BBp");
}

TEST(ItemLayout, ControlFlowChains) {
    struct Case {
        std::string text, expected;
    } cases[] = {
        // Complete chains across white space are Block when every branch is.
        {"<p z-if='a'>x</p>\n<p z-else>y</p>", "0BBi 0TBp 0BBl"},
        {"<p z-if='a'>x</p>\n<p z-elif='b'>y</p><p z-else>z</p>", "0BBi 0TBp 0BBe 0BBl"},
        // An incomplete chain is Inline whatever it holds.
        {"<p z-if='a'>x</p>", "0IIi"},
        {"<z-if cond='a'><div>x</div></z-if>\n<z-elif cond='b'><div>y</div></z-elif>", "1IIi 0TBp 1IIe"},
        {"<z-for each='x in y'><li>a</li></z-for><z-empty><li>b</li></z-empty>", "1BBf 1BBm"},
        {"<z-for each='x in y'><li>a</li></z-for><z-empty>none</z-empty>", "1IIf 1IIm"},
        // A body of white space only, and a self-closing branch, are not Block.
        {"<z-if cond='a'> </z-if><z-else><p>b</p></z-else>", "1IIi 1IIl"},
        {"<z-if cond='a'><div>x</div></z-if><z-else/>", "1IIi 1IIl"},
        // Mixed edges: the chain is Block only on the edges where every branch is.
        {"<z-if cond='a'><div>x</div> t</z-if><z-else><p>b</p></z-else>", "1BIi 1BIl"},
        // A z-for attribute beside z-if makes the leading edge transparent.
        {"<div z-if='a' z-for='x in y'>x</div><div z-else>y</div>", "0IIi 0IIl"},
        // Control flow nested in a branch counts through the inner chain's words.
        {"<z-if cond='a'><z-for each='x in y'><li>a</li></z-for><z-empty><p>b</p></z-empty></z-if>"
         "<z-else><p>c</p></z-else>",
         "1BBi 1BBl"},
    };
    for (const auto& c : cases) EXPECT_EQ(words_of(c.text), c.expected) << c.text;
}

TEST(ItemLayout, DeepControlFlowWithAndWithoutCache) {
    std::string text;
    const int depth = 120;  // 240 open elements, near the parser's limit
    for (int i = 0; i < depth; ++i) text += "<z-if cond='a'><div>";
    text += "x";
    for (int i = 0; i < depth; ++i) text += "</div></z-if><z-else><p>e</p></z-else>";
    auto parsed = tp::parse_template(text);
    ASSERT_TRUE(parsed.has_value()) << tp::fmt_display(parsed.error());
    auto plain = compute_item_layouts(parsed->elements, std::nullopt);
    ItemLayoutCache cache;
    auto cached = compute_item_layouts(parsed->elements, std::nullopt, &cache);
    EXPECT_EQ(dump(plain), "1BBi 1BBl");
    EXPECT_EQ(cached, plain);
    EXPECT_EQ(compute_item_layouts(parsed->elements, std::nullopt, &cache), plain);
}
