/*
 * Checks the HTML helpers that recognise void elements, plan and apply marker attributes around
 * template placeholders, and report attribute captures. Planning works out insertion offsets in
 * the unchanged text, and applying uses the same text with that plan, so the two must be given the
 * same string.
 */
#include <gtest/gtest.h>

#include <string>

#include "browser/html/mark_html.hpp"
#include "browser/html/transform_html.hpp"
#include "browser/html/void_elements.hpp"
#include "template/tag_tables.hpp"

using namespace zelto::browser;

TEST(VoidElements, AgreesWithTheTagTable) {
    // The explicit length 3 keeps the NUL in the string, so a name that merely begins like "br" is
    // compared too.
    const std::string names[] = {"br", "BR", "Img", "wbr", "source", "SOURCE", "div", "p", "", "b", "brr",
                                 std::string("br\0", 3), "templat", "template", "inputs", "0123456789abcdef", "bR "};
    for (const std::string& n : names)
        EXPECT_EQ(detail::is_void_element(n), zelto::template_::is_html_void_element(n)) << n;
    for (std::string_view v : zelto::template_::html_void_elements) EXPECT_TRUE(detail::is_void_element(v));
}

TEST(MarkHtml, PlanAndApplyAgree) {
    std::string html = "<div><template id=a></template></div><template id=b> </template><p>";
    MarkPlan plan = plan_mark_html(html, "id");
    ASSERT_EQ(plan.placeholders.size(), 2u);
    ASSERT_EQ(plan.splices.size(), 2u);
    // Offset 4 is the ">" of the opening div, just after its name; the second splice sits before
    // the final ">" in the same way.
    EXPECT_EQ(plan.splices[0].at, 4u);
    EXPECT_EQ(plan.splices[1].at, html.size() - 1);
    // The placeholder inside the div is not at root level, so it has no insertion point of its
    // own.
    EXPECT_EQ(plan.placeholders[0].splice.at, std::string_view::npos);
    EXPECT_EQ(plan.placeholders[1].id, "b");
    const std::string_view root[] = {"x"};
    MarkedHtml m = apply_mark_plan(html, plan, root);
    EXPECT_EQ(m.segments, (std::vector<std::string>{"<div x=\"\">", "</div>", "<p x=\"\">"}));
    EXPECT_EQ(m.placeholders[1].placeholder_html, "<template id=b x=\"\"> </template>");
}

TEST(TransformHtml, CapturesViewIntoTheInput) {
    std::string html = "<a id=\"1\"><b id='2'></b></a>";
    const std::string_view all[] = {"v"};
    auto r = transform_html(html, {{}, all, false, std::string_view("id")});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->captures.size(), 2u);
    EXPECT_EQ(r->captures[1].value, "2");
    // Comparing addresses shows that the value is a view and not a copy, so the input must outlive
    // the captures.
    EXPECT_EQ(r->captures[1].value.data(), html.data() + html.find('2'));
    EXPECT_TRUE(r->captures[0].is_root_level);
    EXPECT_FALSE(r->captures[1].is_root_level);
}
