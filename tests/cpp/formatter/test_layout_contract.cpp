// A layout pass keeps the contract projection: whatever the engine moves, the
// projection of its output equals that of its input. The two are built apart,
// so this catches a layout that breaks a gap the projection holds exact, or a
// projection that holds exact a gap the layout may break.
#include <gtest/gtest.h>

#include <string>

#include "../../../bench/cpp/template_corpus.hpp"
#include "formatter/edits.hpp"
#include "formatter/layout_pass.hpp"
#include "formatter/projection_build.hpp"
#include "formatter/python_attribute.hpp"
#include "template/parser/parser.hpp"

using namespace zelto::formatter;
namespace tp = zelto::template_;

namespace {

// Passes until the text stops changing (at most a few); the final text.
std::string format_passes(const std::string& source, const PythonGuard* python) {
    std::string text = source;
    for (int pass = 0; pass < 6; ++pass) {
        auto parsed = tp::parse_template(text);
        if (!parsed) return "parse error: " + tp::fmt_display(parsed.error());
        auto plan = run_layout_pass(text, *parsed, python);
        if (!plan) return "layout error: " + plan.error().message;
        auto edits = collect_pass_edits(text, *plan);
        if (!edits) return "edit error: " + edits.error().message;
        if (auto ok = validate_edits(text, *edits, plan->protected_ranges); !ok) return "edit error: " + ok.error().message;
        auto out = apply_edits(text, *edits);
        if (!out) return "edit error: " + out.error().message;
        if (*out == text) return text;
        text = std::move(*out);
    }
    return "did not converge";
}

// Returns whether formatting changed the text.
bool expect_contract_kept(const std::string& source, const PythonGuard* python = nullptr) {
    auto before = build_contract_projection(source);
    EXPECT_TRUE(before.has_value()) << before.error().message() << "\n" << source;
    std::string formatted = format_passes(source, python);
    auto after = build_contract_projection(formatted);
    EXPECT_TRUE(after.has_value()) << formatted;
    if (!before || !after) return false;
    EXPECT_EQ(projection_text(*before, ProjectionLayout::MultiLine),
              projection_text(*after, ProjectionLayout::MultiLine))
        << "source:\n" << source << "\nformatted:\n" << formatted;
    return formatted != source;
}

}  // namespace

TEST(LayoutContract, SmallTemplates) {
    const char* cases[] = {
        "<div><p>a</p><p>b</p></div>",
        "  <div></div><p></p>\n\n\n",
        "<ul>\n<li>a</li>\n\n<li>b</li></ul>",
        "<div><p>a</p> text <p>b</p></div>",
        "<div><z-if cond='a'><p>x</p></z-if><z-else><p>y</p></z-else></div>",
        "<div><z-for each='x in y'><li>a</li></z-for><z-empty><li>b</li></z-empty></div>",
        "<div>{# fmt: off #}<p>a</p><p>b</p></div><div><p>c</p></div>",
        "{# fmt: off #}<div><p>a</p>{# fmt: on #}<p  x='1'>b</p></div>",
        "<div>\n  <p>a</p> {# t #}\n  {# l #}\n  <p>b</p>\n  {# s #}\n</div>",
        "<div z-x=\"  <><p>a</p><p>b</p></>  \"></div>",
        "<pre>  <p  a='1'>a</p>  </pre><section><textarea> x </textarea></section>",
        "<!DOCTYPE html>\n<html><head><title>t</title></head><body><main><p>{{ x }}</p></main></body></html>\n",
        "<select><option>a</option><optgroup label=g><option>b</option></optgroup></select>",
        "<table><tr><td>a</td><td>b</td></tr></table>",
    };
    int changed = 0;
    for (const char* c : cases) {
        changed += expect_contract_kept(c);
        expect_contract_kept(c, &builtin_python_guard());
    }
    EXPECT_GE(changed, 8);
}

TEST(LayoutContract, GeneratedComponents) {
    bench::Rng rng;
    int changed = 0;
    for (std::size_t k = 0; k < 30; ++k) {
        std::string text;
        bench::component(text, rng, k);
        changed += expect_contract_kept(text);
    }
    EXPECT_GE(changed, 15);
}
