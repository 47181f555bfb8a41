/*
 * Drives the two halves of embedded script and style formatting: planning, which turns a source
 * text into requests and notices, and finishing, which merges replies to those requests back into
 * the text. Each test builds a plan first, because a reply must quote that plan's id and one of
 * its region ids. Finishing takes a verifier as a parameter, so small fakes stand in for the real
 * formatter and decide whether the composed text passes. Helpers flatten plans and errors into
 * strings, which lets tables of cases compare ids, messages and byte ranges at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formatter/embedded_format.hpp"

using namespace zelto::formatter;
using zelto::Result;

namespace {

// Stand-ins for the verified formatter: one that accepts every text as
// stable, one that changes it and one that refuses it.
Result<std::string, FormatterError> accept(std::string_view text) { return std::string(text); }
Result<std::string, FormatterError> change(std::string_view text) { return std::string(text) + " "; }
// The range 3 to 5 is an arbitrary marker: it shows up again as "@3-5" in the refusal test, which
// proves that the inner error's range survives the wrapping.
Result<std::string, FormatterError> refuse(std::string_view) {
    return zelto::unexpected(FormatterError::make(FormatErrorKind::Invariant, "inner refusal", ByteSpan{3, 5}));
}

// A planning failure is recorded without stopping the test, and an empty plan comes back. Callers
// therefore assert the number of requests before they index into them.
EmbeddedPlan plan_of(std::string text) {
    auto plan = plan_embedded_regions(std::move(text));
    EXPECT_TRUE(plan.has_value()) << (plan ? "" : plan.error().message);
    return plan ? std::move(*plan) : EmbeddedPlan{};
}

// Lists requests before notices, so the result shows source order only within each group, not
// across the two.
std::vector<std::string> ids_of(const EmbeddedPlan& plan) {
    std::vector<std::string> ids;
    for (const auto& r : plan.requests) ids.push_back("request " + r.region_id);
    for (const auto& n : plan.notices) ids.push_back(std::string(n.code) + " " + n.region_id);
    return ids;
}

// The id depends on the source text alone: planning a text and hashing it directly agree, and
// changing one letter gives another id. Its length is the 7 characters of "sha256:" plus 64 hex
// digits.
TEST(EmbeddedPlan, IdentityAndNewline) {
    EmbeddedPlan a = plan_of("<p>x</p>\n");
    EXPECT_EQ(a.id, embedded_plan_id("<p>x</p>\n"));
    EXPECT_EQ(a.id.size(), 7u + 64u);
    EXPECT_TRUE(a.id.starts_with("sha256:"));
    EXPECT_NE(a.id, embedded_plan_id("<p>y</p>\n"));
    EXPECT_TRUE(a.requests.empty() && a.notices.empty());

    EmbeddedPlan crlf = plan_of("<script>\r\n  a();\r\n</script>\r\n");
    ASSERT_EQ(crlf.requests.size(), 1u);
    EXPECT_EQ(crlf.requests[0].newline, "\r\n");
    // With no line break in the source there is nothing to copy, so the newline falls back to a
    // plain line feed.
    EmbeddedPlan one_line = plan_of("<script>a();</script>");
    ASSERT_EQ(one_line.requests.size(), 1u);
    EXPECT_EQ(one_line.requests[0].newline, "\n");
}

TEST(EmbeddedPlan, RegionRules) {
    struct Case {
        std::string text;
        std::vector<std::string> expected;
    };
    // The number in a region id counts script and style elements together and includes those that
    // yield no request. In the first case the blank script uses up 0, so the only request is
    // script-body-1. A region that cannot be formatted gives a notice in place of its request, so
    // each of those cases expects a single entry.
    const Case cases[] = {
        {"<script>\n</script>\n<script>\n  a();\n</script>\n", {"request script-body-1"}},
        {"<style>\n  a {}\n</style>\n<script>\n  b();\n</script>\n",
         {"request style-body-0", "request script-body-1"}},
        {"<script>\n  a({{ x }});\n</script>\n", {"zelto.format.embedded-interpolation-unsupported script-body-0"}},
        {"<script>\n  a('{# c #}');\n</script>\n", {"zelto.format.embedded-interpolation-unsupported script-body-0"}},
        {"<script type=\"text/x-other\">\n  {{ x }}\n</script>\n",
         {"zelto.format.embedded-language-unsupported script-body-0"}},
        {"<script>\n  a = `x\n  y`;\n</script>\n", {"zelto.format.embedded-language-unsupported script-body-0"}},
        {"<style>\n  @charset \"utf-8\";\n</style>\n", {"zelto.format.embedded-language-unsupported style-body-0"}},
        {"{# fmt: off #}\n<script>\n</script>\n{# fmt: on #}\n",
         {"zelto.format.embedded-suppressed script-body-0"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ids_of(plan_of(c.text)), c.expected) << c.text;
}

TEST(EmbeddedPlan, RequestFields) {
    // The script tag stands at column 4 and the style tag at column 0; the expected indentations
    // are two more, 6 and 2.
    const std::string text = "<div>\n  <div>\n    <script>\n      a();\n        b();\n    </script>\n  </div>\n</div>\n"
                             "<style>\n  p {}\n</style>\n";
    EmbeddedPlan plan = plan_of(text);
    ASSERT_EQ(plan.requests.size(), 2u);
    const auto& js = plan.requests[0];
    EXPECT_EQ(js.region_id, "script-body-0");
    EXPECT_EQ(js.language, EmbeddedLanguage::JavaScript);
    EXPECT_EQ(js.indentation, 6u);
    // The body is everything between the tags, including the line break after the start tag and
    // the four blanks before the end tag. Dedenting drops those outer blank parts and the 6 shared
    // spaces, so b() at column 8 keeps 2.
    EXPECT_EQ(js.body, "\n      a();\n        b();\n    ");
    // The offsets are bytes into the planned source, with the end exclusive.
    EXPECT_EQ(text.substr(js.start, js.end - js.start), js.body);
    EXPECT_EQ(js.dedented_body, "a();\n  b();");
    const auto& css = plan.requests[1];
    EXPECT_EQ(css.region_id, "style-body-1");
    EXPECT_EQ(css.kind, EmbeddedKind::StyleBody);
    EXPECT_EQ(css.language, EmbeddedLanguage::Css);
    EXPECT_EQ(css.indentation, 2u);
}

EmbeddedReply formatted(const EmbeddedPlan& plan, std::string_view region, std::string_view text,
                        std::optional<std::string_view> provider = std::nullopt) {
    return {"formatted", plan.id, region, text, provider, std::nullopt};
}

// Returns "ok" or the message with " @start-end" added when the error has a range. It also checks
// that every refusal has the kind ProviderInvalid, even when the verifier's own error was of
// another kind.
std::string finish_error(const EmbeddedPlan& plan, const std::vector<EmbeddedReply>& replies,
                         const FormatAndVerify& verify = accept) {
    auto r = finish_embedded_format(plan, replies, verify);
    if (r) return "ok";
    EXPECT_EQ(r.error().kind, FormatErrorKind::ProviderInvalid);
    EXPECT_FALSE(r.error().diagnostic.has_value());
    std::string range = r.error().range ? " @" + std::to_string(r.error().range->first) + "-" +
                                              std::to_string(r.error().range->second)
                                        : "";
    return r.error().message + range;
}

TEST(EmbeddedFinish, Refusals) {
    // Expected ranges come from this text: "<script>" takes 8 bytes and its body 8 more, giving
    // 8-16. The end tag with its line break reaches 26, "<style>" reaches 33 and its body 41,
    // giving 33-41.
    const EmbeddedPlan plan = plan_of("<script>\n  a();\n</script>\n<style>\n  p {}\n</style>\n");
    const std::string& id = plan.id;
    using R = EmbeddedReply;
    const std::nullopt_t none = std::nullopt;
    // These two valid replies fill the other slot, so that a case fails for its one bad reply and
    // not for the reply count.
    const R ok_js{"unchanged", id, "script-body-0", none, none, none};
    const R ok_css{"unchanged", id, "style-body-1", none, none, none};
    struct Case {
        std::vector<R> replies;
        std::string expected;
    };
    // The early cases send one reply to a plan with two requests, yet expect the complaint about
    // that reply: its fields are checked before the count. Sending the script reply twice passes
    // the count, so the duplicate is what gets reported. End tags are matched without regard to
    // case. When a text holds both Zelto delimiters, "{{" is reported even if "{#" comes first.
    const Case cases[] = {
        {{{"done", id, "script-body-0", none, none, none}}, "unknown embedded result status \"done\""},
        {{{"error", id, "script-body-0", none, "", "m"}}, "an error embedded result cannot carry formatted output"},
        {{{"error", id, "script-body-0", none, none, none}}, "an error embedded result requires a message"},
        {{{"unavailable", id, "script-body-0", "", none, "m"}},
         "an unavailable embedded result cannot carry formatted output"},
        {{{"unavailable", id, "script-body-0", none, none, none}}, "an unavailable embedded result requires a message"},
        {{{"unchanged", id, "script-body-0", "", none, none}}, "an unchanged embedded result cannot carry output fields"},
        {{{"formatted", id, "script-body-0", "x", none, "m"}},
         "a formatted embedded result cannot carry an error message"},
        {{{"formatted", id, "script-body-0", none, "p", none}}, "a formatted embedded result requires text"},
        {{ok_js}, "embedded result count 1 does not match request count 2"},
        {{ok_js, {"unchanged", "sha256:other", "style-body-1", none, none, none}},
         "embedded result belongs to a different plan"},
        {{ok_js, {"unchanged", id, "style-body-0", none, none, none}}, "unknown embedded region ID \"style-body-0\""},
        {{ok_js, ok_js}, "duplicate embedded result for \"script-body-0\""},
        {{{"error", id, "script-body-0", none, none, "boom"}, ok_css}, "provider failed for \"script-body-0\": boom @8-16"},
        {{formatted(plan, "script-body-0", "a('</SCRIPT>')"), ok_css},
         "provider output for \"script-body-0\" contains forbidden delimiter </script @8-16"},
        {{ok_js, formatted(plan, "style-body-1", "p { content: '</style' }")},
         "provider output for \"style-body-1\" contains forbidden delimiter </style @33-41"},
        {{formatted(plan, "script-body-0", "a('{#', '{{')"), ok_css},
         "provider output for \"script-body-0\" contains forbidden Zelto delimiter {{ @8-16"},
        {{formatted(plan, "script-body-0", "a('{#')"), ok_css},
         "provider output for \"script-body-0\" contains forbidden Zelto delimiter {# @8-16"},
        {{formatted(plan, "script-body-0", "a = `x\ny`"), ok_css},
         "provider output for \"script-body-0\" contains language bytes that cannot be reframed safely @8-16"},
        {{formatted(plan, "script-body-0", "\n  #!node\n"), ok_css},
         "provider output for \"script-body-0\" contains language bytes that cannot be reframed safely @8-16"},
        // a style body may hold a closing script tag
        {{ok_js, formatted(plan, "style-body-1", "p { content: '</script>' }")}, "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(finish_error(plan, c.replies), c.expected) << c.expected;

    // An unknown status wins over the count, a foreign plan over the region.
    EXPECT_EQ(finish_error(plan, {{"done", id, "x", none, none, none}}), "unknown embedded result status \"done\"");
    EXPECT_EQ(finish_error(plan, {ok_js, {"unchanged", "x", "nowhere", none, none, none}}),
              "embedded result belongs to a different plan");
    // The composed text is verified and must not move.
    EXPECT_EQ(finish_error(plan, {ok_js, ok_css}, refuse), "composed embedded output failed Zelto validation: inner refusal @3-5");
    // This verifier succeeds but returns one space more than it was given, so the refusal has to
    // come from comparing its result with the composed text.
    EXPECT_EQ(finish_error(plan, {ok_js, ok_css}, change), "composed embedded output changed the stable outer Zelto layout");
}

TEST(EmbeddedFinish, Composes) {
    const std::string text = "<script>\n  old();\n</script>\n<style>\n  p {}\n</style>\n<script>\n  c();\n</script>\n";
    const EmbeddedPlan plan = plan_of(text);
    ASSERT_EQ(plan.requests.size(), 3u);
    const std::nullopt_t none = std::nullopt;
    // Replies arrive in reverse source order, which shows that they are matched by region id and
    // not by position. The text for script-body-0 has a 4-space margin that must be replaced by
    // the region's own 2.
    std::vector<EmbeddedReply> replies = {
        formatted(plan, "script-body-2", "x();", "b"),
        {"unavailable", plan.id, "style-body-1", none, none, "no css formatter"},
        formatted(plan, "script-body-0", "    a();\n    b();\n", "a"),
    };
    auto r = finish_embedded_format(plan, replies, accept);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    EXPECT_EQ(r->source, "<script>\n  a();\n  b();\n</script>\n<style>\n  p {}\n</style>\n<script>\n  x();\n</script>\n");
    ASSERT_EQ(r->notices.size(), 1u);
    // The reply's message becomes the notice text, while the language comes from the plan's
    // request, since a reply carries none. The style body stays as it was.
    EXPECT_EQ(r->notices[0], (EmbeddedNotice{notice_provider_unavailable, "no css formatter", "style-body-1",
                                             EmbeddedLanguage::Css}));
    // The names do not follow reply order, where "b" came first.
    EXPECT_EQ(r->providers, (std::vector<std::string>{"a", "b"}));

    // A blank reply empties the body; the plan itself never changes.
    replies[0] = formatted(plan, "script-body-2", " \n ", "b");
    // Both scripts now name provider "b", which must be listed once.
    replies[2] = formatted(plan, "script-body-0", "a();", "b");
    r = finish_embedded_format(plan, replies, accept);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->source, "<script>\n  a();\n</script>\n<style>\n  p {}\n</style>\n<script></script>\n");
    EXPECT_EQ(r->providers, (std::vector<std::string>{"b"}));
    EXPECT_EQ(plan.formatted_source, text);

    // No requests: an empty reply list gives the structural output back.
    const EmbeddedPlan empty = plan_of("<p>x</p>\n");
    // Zero replies match zero requests, so the count check passes and the text still goes through
    // the verifier's comparison.
    auto e = finish_embedded_format(empty, {}, accept);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->source, "<p>x</p>\n");
    EXPECT_TRUE(e->providers.empty());
}

}  // namespace
