#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formatter/driver.hpp"
#include "formatter/layout_pass.hpp"
#include "formatter/projection_build.hpp"
#include "formatter/python_attribute.hpp"
#include "formatter/tree_access.hpp"

using namespace zelto::formatter;
using zelto::Result;

namespace {

constexpr std::string_view sample = "<div><p>x</p></div>\n";

Result<LayoutPlan, FormatterError> boom() {
    return zelto::unexpected(FormatterError::make(FormatErrorKind::Suppression, "boom", ByteSpan{1, 2}));
}

LayoutPlan inserting(std::string text) {
    LayoutPlan plan;
    plan.edits.push_back(SourceEdit{std::move(text), 0, 0});
    return plan;
}

// A layout pass that answers by call number (1-based across the whole run)
// and by whether it sees the original input.
using Fault = std::function<Result<LayoutPlan, FormatterError>(int call, bool on_input)>;

LayoutPassFn counting(Fault fault) {
    auto calls = std::make_shared<int>(0);
    return [calls, fault = std::move(fault)](std::string_view text, const zelto::template_::Template&) {
        return fault(++*calls, text == sample);
    };
}

// A fault and the start of the refusal it must produce.
struct FaultCase {
    const char* name;
    Fault fault;
    std::string message;
};

LayoutPlan with_comment(std::string text) {
    LayoutPlan plan;
    plan.comment_index[CommentKey{0, text.size(), CommentEntryKind::Html}] =
        CommentEntry{std::nullopt, std::nullopt, std::move(text), CommentEntryKind::Html, 1};
    return plan;
}

LayoutPlan with_protected(std::uint64_t start, std::uint64_t end) {
    LayoutPlan plan;
    plan.protected_ranges.push_back(ProtectedRange{start, end, false});
    return plan;
}

LayoutPlan with_verbatim(std::string body) {
    LayoutPlan plan;
    plan.verbatim_bodies.push_back(std::move(body));
    return plan;
}

// The plan with a line break added between "<div>" and "<p>", which keeps
// the layout contract.
LayoutPlan edited(LayoutPlan plan) {
    plan.edits.push_back(SourceEdit{"\n", 5, 5});
    return plan;
}

// With an edit on the input, calls 1 and 2 are the first run (the input and
// the output), 3 and 4 the second run over the input; the output's plan is
// that of call 2. Without one, each run is a single call on the input.
TEST(FormatAndVerify, EachVerificationRefusal) {
    const std::vector<FaultCase> cases = {
        {"reproduce", [](int call, bool) { return call == 2 ? boom() : LayoutPlan{}; },
         "formatter could not reproduce its edit plan during verification: boom"},
        {"nondeterministic",
         [](int call, bool on_input) {
             return on_input ? inserting(call == 1 ? " " : "  ") : LayoutPlan{};
         },
         "formatted template does not match the deterministic structural edit plan"},
        {"contract", [](int, bool on_input) { return on_input ? inserting("<b>y</b>") : LayoutPlan{}; },
         "formatted template changed the structural layout contract: formatter contract projection changed\n"},
        {"comments",
         [](int, bool on_input) { return on_input ? edited(with_comment("<!-- a -->")) : with_comment("<!-- b -->"); },
         "formatted template changed the canonical markup comment inventory"},
        // "</p>" is bytes 9..13 of the input and 10..14 of the output.
        {"protected",
         [](int, bool on_input) { return on_input ? edited(with_protected(9, 13)) : with_protected(10, 13); },
         "formatted template changed protected suppression bytes"},
        {"verbatim", [](int, bool on_input) { return on_input ? edited(with_verbatim("a")) : with_verbatim("b"); },
         "formatted template changed a verbatim body"},
        // The second run's pass over the output is the check that the output
        // is stable.
        {"output fails again", [](int call, bool on_input) { return on_input ? edited({}) : call == 4 ? boom() : LayoutPlan{}; },
         "formatter could not reproduce its edit plan during verification: an intermediate formatter pass failed "
         "source validation: boom"},
        {"output changes again",
         [](int call, bool on_input) { return on_input ? edited({}) : call == 4 ? inserting(" ") : LayoutPlan{}; },
         "formatted template does not match the deterministic structural edit plan"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = format_and_verify(sample, counting(c.fault));
        ASSERT_FALSE(result.has_value());
        const FormatterError& e = result.error();
        EXPECT_TRUE(e.message.starts_with(c.message)) << e.message;
        EXPECT_EQ(e.kind, FormatErrorKind::Invariant);
        EXPECT_FALSE(e.range.has_value());
        EXPECT_FALSE(e.diagnostic.has_value());
    }
}

TEST(FormatAndVerify, LayoutErrorsAndBadProtectedSpansPassThrough) {
    auto failing = format_and_verify(sample, counting([](int call, bool) { return call == 1 ? boom() : LayoutPlan{}; }));
    ASSERT_FALSE(failing.has_value());
    EXPECT_EQ(failing.error(), boom().error());

    // "é" is bytes 3..5; a range ending at 4 splits it.
    static constexpr std::string_view accented = "<p>é</p>";
    auto off_boundary = format_and_verify(accented, [](std::string_view, const zelto::template_::Template&) {
        return Result<LayoutPlan, FormatterError>(with_protected(0, 4));
    });
    ASSERT_FALSE(off_boundary.has_value());
    EXPECT_EQ(off_boundary.error(),
              FormatterError::source_invariant("protected formatter range is not valid UTF-8 source", 0, 4));
}

TEST(FormatUntilStable, PassFailures) {
    const std::vector<FaultCase> cases = {
        // One edit: a limit of 1 + 2; the third changing pass is refused.
        {"converge", [](int, bool) { return inserting(" "); }, "formatter did not converge after 3 passes"},
        {"reparse", [](int, bool) { return inserting("<div>"); },
         "an intermediate formatter pass did not reparse: Parse error: "},
        {"relayout", [](int call, bool) { return call == 1 ? inserting(" ") : boom(); },
         "an intermediate formatter pass failed source validation: boom"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = format_until_stable(sample, counting(c.fault));
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().message.starts_with(c.message)) << result.error().message;
        EXPECT_EQ(result.error().kind, FormatErrorKind::Invariant);
        EXPECT_FALSE(result.error().range.has_value());
    }
}

TEST(FormatUntilStable, ReturnsTheFirstPlanAndSyntaxErrors) {
    auto result = format_until_stable(sample, counting([](int call, bool) {
        return call == 1 ? inserting(" ") : with_verbatim("later");
    }));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->text, " " + std::string(sample));
    EXPECT_EQ(result->first_plan.edits.size(), 1u);
    EXPECT_TRUE(result->first_plan.verbatim_bodies.empty());

    auto broken = format_and_verify("<div>");
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().kind, FormatErrorKind::Syntax);
    EXPECT_TRUE(broken.error().diagnostic.has_value());
}

TEST(FormatAndVerify, RealTemplates) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<div   class=\"a\"><p>{{ x+1 }}</p></div>\n", "<div class=\"a\">\n  <p>{{ x + 1 }}</p>\n</div>\n"},
        {"<pre>  a\n   b </pre>\n<!--  keep   me -->\n", "<pre>  a\n   b </pre>\n<!--  keep   me -->\n"},
        {"{# fmt: off #}<p  x='1'>{{x+1}}</p>{# fmt: on #}\n", "{# fmt: off #}<p  x='1'>{{x+1}}</p>{# fmt: on #}\n"},
    };
    for (const auto& [input, expected] : cases) {
        SCOPED_TRACE(input);
        auto out = format_and_verify(input);
        ASSERT_TRUE(out.has_value()) << out.error().message;
        EXPECT_EQ(*out, expected);
        auto again = format_and_verify(*out);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(*again, *out);
    }
}

TEST(FormatAndVerify, EveryPassGetsTheTreeOfItsText) {
    // Runs meet the same texts again and may take trees parsed before: each
    // tree handed to a pass must still be the parse of exactly that text.
    const std::string input = "<ul><li   z-for=\"i in  xs\">{{i+1}}</li><li>{{ f( a ) }}</li></ul>\n";
    auto texts = std::make_shared<std::vector<std::string>>();
    auto mismatches = std::make_shared<int>(0);
    auto out = format_and_verify(input, [texts, mismatches](std::string_view text, const zelto::template_::Template& parsed) {
        texts->emplace_back(text);
        auto given = build_contract_projection(text, parsed);
        auto fresh = build_contract_projection(text);
        if (!given || !fresh || !(*given == *fresh)) ++*mismatches;
        return run_layout_pass(text, parsed, &builtin_python_guard());
    });
    ASSERT_TRUE(out.has_value()) << out.error().message;
    EXPECT_EQ(*mismatches, 0);
    // Two runs over the input, a changing and a stable pass each: the
    // output's plan and its stability come from them.
    EXPECT_EQ(std::count(texts->begin(), texts->end(), input), 2);
    EXPECT_EQ(std::count(texts->begin(), texts->end(), *out), 2);
    EXPECT_EQ(texts->size(), 4u);
}

TEST(FormatAndVerify, RunsThatPartOnTheWayMayMeetAgain) {
    // The second run takes another way to the same output: each pass gets
    // the tree of its own text, and verification accepts the output.
    const std::string input(sample);
    auto calls = std::make_shared<int>(0);
    auto wrong_trees = std::make_shared<int>(0);
    auto out = format_and_verify(input, [=](std::string_view text, const zelto::template_::Template& parsed) {
        // The texts differ only in trailing spaces, which the last element holds.
        if (parsed.elements.empty() || tree::item_span(parsed.elements.back()).second != text.size()) ++*wrong_trees;
        LayoutPlan plan;
        if (text == input) plan.edits.push_back(SourceEdit{++*calls == 1 ? " " : "  ", input.size(), input.size()});
        else if (text.ends_with("  ")) plan.edits.push_back(SourceEdit{"", text.size() - 1, text.size()});
        return Result<LayoutPlan, FormatterError>(std::move(plan));
    });
    ASSERT_TRUE(out.has_value()) << out.error().message;
    EXPECT_EQ(*out, input + " ");
    EXPECT_EQ(*wrong_trees, 0);
}

TEST(FormatAndVerify, MultiLineExpressionsInNestedElementsReformat) {
    // The formatted expression ends in a line holding only the indent of its
    // closing "}}"; the next pass must read it again.
    const std::string input =
        "<ul><li z-for=\"item in items\"><a href=\"/i/{{item.id}}\">"
        "{{ item.name+' ('+str(item.count)+')'+item.description+item.summary+item.extra_information_of_the_item }}"
        "</a></li></ul>\n";
    auto out = format_and_verify(input);
    ASSERT_TRUE(out.has_value()) << out.error().message;
    EXPECT_NE(out->find("\n"), out->size() - 1);
    auto again = format_and_verify(*out);
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_EQ(*again, *out);
}

// Towers under tabs: blocks each holding a nested template of inline content
// and a "fmt: skip" (`skip`), which passes reading each element's lines as
// written move one level a pass, and list items nested one tab deeper a
// level beside blocks at the tab (`lists`), each level held by the comment
// lines of those inside it.
std::string skip_tower(int depth) {
    std::string out;
    for (int k = 0; k < depth; ++k)
        out += "\t<div z-t='<>\n\tHi {{ a }}\n\t</>'>\n\t<!-- fmt: skip -->\n\t<p>a</p>\n";
    out += "\t<p>x</p>\n";
    for (int k = 0; k < depth; ++k) out += "</div>\n";
    return out;
}

std::string list_tower(int depth, bool wide) {
    std::string out;
    for (int k = 0; k < depth; ++k) {
        const std::string a(static_cast<std::size_t>(2 * k + 1), '\t');
        out += a + "<li>\n" + a + "<p\nclass=\"x\">" + (wide && k % 3 == 2 ? std::string(30, 'w') : "y") + "</p>\n";
        out += a + "\t<!-- a\n" + a + "b -->\n\t<main {# c #}>\n\t\t<p>x</p>\n";
    }
    out += "\t<p>x</p>\n";
    for (int k = 0; k < depth; ++k) out += "\t</main>\n\t</li>\n";
    return out;
}

// Blocks at a tab under a first line indented by the tab and `lead` spaces,
// the innermost with a nested template whose lines stand at the tab: those
// lines keep the first level where it stands, so the levels inside it move
// under the tab alone, however far right the first line stands.
std::string lead_page(int depth, int lead) {
    std::string out = "\t" + std::string(static_cast<std::size_t>(lead), ' ') + "<p>\n";
    for (int k = 0; k < depth; ++k) out += "\t<p>\n";
    out += "\t<p z-t='<>\n\tx\n\t</>'>\n\t<p>x</p>\n";
    for (int k = 0; k < depth + 2; ++k) out += "</p>\n";
    return out;
}

TEST(FormatUntilStable, ForeseenPassesEndWhereThePassesReadingLinesAsWrittenEnd) {
    struct Case {
        std::string page;
        int builtin_most;     // passes of the built-in run
        int as_written_most;  // and of passes reading lines as written
    };
    const std::vector<Case> cases = {
        // The skips settle in 6 passes of their 41; a list level moves with
        // the levels inside it, which may go where it puts them, however deep.
        {skip_tower(40), 6, 41}, {list_tower(60, false), 3, 3}, {list_tower(60, true), 3, 3},
        // Laid out ignoring the tab, the first level would nest too deep.
        {lead_page(100, 1900), 6, 102}};
    for (const auto& [page, builtin_most, as_written_most] : cases) {
        SCOPED_TRACE(page.substr(0, 80));
        std::shared_ptr<const PythonGuard> guard = make_memo_python_guard();
        int as_written = 0, builtin = 0;
        auto reference = format_until_stable(page, [&](std::string_view text, const zelto::template_::Template& parsed) {
            ++as_written;
            return run_layout_pass(text, parsed, guard.get());
        });
        auto passes = builtin_run_passes();
        auto out = format_until_stable(page, [&](std::string_view text, const zelto::template_::Template& parsed) {
            ++builtin;
            return passes(text, parsed);
        });
        ASSERT_TRUE(reference.has_value()) << reference.error().message;
        ASSERT_TRUE(out.has_value()) << out.error().message;
        EXPECT_EQ(out->text, reference->text);
        EXPECT_LE(builtin, builtin_most);
        EXPECT_LE(as_written, as_written_most);
    }
}

TEST(FormatUntilStable, NestingThatPassesMakeTooDeepIsRefusedEarly) {
    // Under the tab the blocks move in later passes; where they would end
    // too deep the run stops within a few passes, in the input's words.
    const std::string page = lead_page(1022, 0);
    int passes = 0;
    auto builtin = builtin_run_passes();
    auto out = format_until_stable(page, [&](std::string_view text, const zelto::template_::Template& parsed) {
        ++passes;
        return builtin(text, parsed);
    });
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().kind, FormatErrorKind::Unsupported);
    EXPECT_EQ(out.error().message, "template nesting is too deep to format");
    EXPECT_LE(passes, 6);
}

TEST(FormatUntilStable, ARunPastItsBudgetIsRefused) {
    // Two layouts of its text: the third pass of the skips is refused.
    auto out = format_until_stable(skip_tower(10), builtin_run_passes(RunBudget{.layouts = 2, .floor_bytes = 0}));
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().kind, FormatErrorKind::Unsupported);
    EXPECT_EQ(out.error().message,
              "template layout does not settle within the formatter's budget (2 passes): blocks nested under lines "
              "indented by tabs settle a level a pass");
    // The default budget leaves it room.
    EXPECT_TRUE(format_and_verify(skip_tower(10)).has_value());
}

TEST(CommentInventory, OrderedByKindThenBytesWithoutOtherComments) {
    LayoutPlan plan;
    auto add = [&](std::uint64_t at, std::string text, CommentEntryKind kind) {
        plan.comment_index[CommentKey{at, at + 1, kind}] = CommentEntry{std::nullopt, std::nullopt, std::move(text), kind, 0};
    };
    add(0, "<!-- b -->", CommentEntryKind::Html);
    add(1, "{# zz #}", CommentEntryKind::Template);
    add(2, "# other", CommentEntryKind::Other);
    add(3, "{# z", CommentEntryKind::Template);
    add(4, "<!-- \xc3\xa9 -->", CommentEntryKind::Html);
    using Entry = std::pair<CommentEntryKind, std::string>;
    EXPECT_EQ(comment_inventory(plan), (std::vector<Entry>{{CommentEntryKind::Template, "{# z"},
                                                           {CommentEntryKind::Template, "{# zz #}"},
                                                           {CommentEntryKind::Html, "<!-- b -->"},
                                                           {CommentEntryKind::Html, "<!-- \xc3\xa9 -->"}}));
}

}  // namespace
