// Where a verified format of the realistic generated corpus spends its time:
// one parse, one layout pass with and without the Python guard, one contract
// projection over a parse tree, one run of passes until stable (two runs on
// the input and one on the output make most of a verified format) and the
// whole verified format; at 100 KB and 1 MB (10x the input: aim at most 12x
// the time, and 5 MB/s).
#include <cstdio>
#include <string>

#include "best_of.hpp"
#include "formatter/driver.hpp"
#include "formatter/layout_pass.hpp"
#include "formatter/projection_build.hpp"
#include "formatter/python_attribute.hpp"
#include "template/parser/parser.hpp"
#include "template_corpus.hpp"

namespace {

namespace fm = zelto::formatter;
namespace tp = zelto::template_;

double verified(const std::string& text, int repeat) {
    return best_of(
        [&] {
            if (!fm::format_and_verify(text)) {
                std::fprintf(stderr, "format_and_verify refused the corpus\n");
                std::exit(1);
            }
        },
        repeat);
}

}  // namespace

int main() {
    const std::string text = bench::corpus(100 << 10);
    auto parsed = tp::parse_template(text);
    if (!parsed) return 1;
    const int repeat = 5;
    const double parse = best_of([&] { (void)tp::parse_template(text); }, repeat);
    const double pass = best_of([&] { (void)fm::run_layout_pass(text, *parsed, &fm::builtin_python_guard()); }, repeat);
    const double bare = best_of([&] { (void)fm::run_layout_pass(text, *parsed, nullptr); }, repeat);
    const double projection = best_of([&] { (void)fm::build_contract_projection(text, *parsed); }, repeat);
    const double stable = best_of([&] { (void)fm::format_until_stable(text); }, repeat);
    const double whole = verified(text, repeat);
    const double mb = static_cast<double>(text.size()) / 1e6;
    std::printf("format_and_verify %.0f KB: %.1f ms (%.2f MB/s; aim 5); parse %.1f ms, layout pass %.1f ms "
                "(Python guard %.1f ms of it), projection %.1f ms, passes until stable %.1f ms\n",
                text.size() / 1024.0, whole * 1e3, mb / whole, parse * 1e3, pass * 1e3, (pass - bare) * 1e3,
                projection * 1e3, stable * 1e3);
    const std::string large = bench::corpus(1 << 20);
    const double whole_large = verified(large, 2);
    const double parse_large = best_of([&] { (void)tp::parse_template(large); }, 2);
    std::printf("format_and_verify %.0f KB: %.1f ms (%.2f MB/s), %.1fx the time of 100 KB (aim: at most 12x); "
                "the parse alone %.1fx\n",
                large.size() / 1024.0, whole_large * 1e3, large.size() / 1e6 / whole_large, whole_large / whole,
                parse_large / parse);
    return 0;
}
