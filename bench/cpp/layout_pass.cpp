// One formatter layout pass (Python formatting off) over generated component
// templates, against the parse of the same text in the same run; and the
// scaling check, 10x the input at most 11x the time, for the realistic corpus
// and for adversarial inputs: many template comments, many items under
// "fmt: off", many attribute templates, the parser's deepest nesting.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "formatter/layout_pass.hpp"
#include "template/parser/parser.hpp"
#include "template_corpus.hpp"

namespace {

using namespace bench;
namespace tp = zelto::template_;

template <class F>
double best_cpu(F&& f, int repeats) {
    f();
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const double t0 = cpu_seconds();
        f();
        best = std::min(best, cpu_seconds() - t0);
    }
    return best;
}

struct Timing {
    double parse = 0, layout = 0;
};

Timing measure(const std::string& text, int repeats) {
    auto parsed = tp::parse_template(text);
    if (!parsed) {
        std::fprintf(stderr, "input does not parse: %s\n", tp::fmt_display(parsed.error()).substr(0, 300).c_str());
        std::exit(1);
    }
    Timing t;
    t.parse = best_cpu([&] { (void)tp::parse_template(text); }, repeats);
    t.layout = best_cpu(
        [&] {
            auto plan = zelto::formatter::run_layout_pass(text, *parsed);
            if (!plan) {
                std::fprintf(stderr, "layout failed: %s\n", plan.error().message.c_str());
                std::exit(1);
            }
        },
        repeats);
    return t;
}

std::string deepest_nesting(std::size_t bytes) {
    // Chains as deep as the parser accepts, repeated.
    std::string chain;
    const std::size_t depth = tp::max_template_depth - 2;
    for (std::size_t i = 0; i < depth; ++i) chain += "<div>";
    chain += "x";
    for (std::size_t i = 0; i < depth; ++i) chain += "</div>";
    chain += "\n";
    return repeated(chain, bytes);
}

}  // namespace

int main() {
    struct Case {
        const char* name;
        std::function<std::string(std::size_t)> make;
    } cases[] = {
        {"realistic components", corpus},
        {"template comments", [](std::size_t n) { return repeated("<div>{# note #}<p>a</p></div>\n", n); }},
        {"items under fmt: off",
         [](std::size_t n) { return "{# fmt: off #}\n" + repeated("<p  a='1'>text {{ x }}</p>\n", n); }},
        {"attribute templates",
         [](std::size_t n) { return repeated("<div z-x=\"<><p>a</p><p>b</p></>\"></div>\n", n); }},
        {"deepest nesting", deepest_nesting},
    };
    for (const Case& c : cases) {
        const std::string small = c.make(1 << 20), large = c.make(10 << 20);
        Timing a = measure(small, 5), b = measure(large, 2);
        std::printf("layout pass, %-22s %5.1f MB: layout %7.1f ms, parse %7.1f ms, layout/parse %4.2f;"
                    " 10x input: %5.2fx time (parse %5.2fx)\n",
                    c.name, small.size() / 1e6, a.layout * 1e3, a.parse * 1e3, a.layout / a.parse,
                    b.layout / a.layout, b.parse / a.parse);
    }
    return 0;
}
