// Fuzzes one formatter layout pass over template text (seed with the
// parse_template corpus): a parsed template gives a plan or a FormatterError,
// never a crash; error ranges lie in the text; the plan's edits, once
// validated, always apply; a pass only moves white space and the "=" of
// attributes, and keeps the contract projection.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formatter/edits.hpp"
#include "formatter/layout_pass.hpp"
#include "formatter/projection_build.hpp"
#include "template/parser/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zelto::formatter;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = zelto::template_::parse_template(text);
    if (!parsed) return 0;
    auto plan = run_layout_pass(text, *parsed);
    if (!plan) {
        const auto& r = plan.error().range;
        if (r && (r->first > size || r->second > size)) __builtin_trap();
        return 0;
    }
    auto edits = collect_pass_edits(text, *plan);
    if (!edits) return 0;
    if (!validate_edits(text, *edits, plan->protected_ranges)) return 0;
    auto out = apply_edits(text, *edits);
    if (!out) __builtin_trap();
    // Without a Python formatter a pass only moves white space and the "=" of
    // attributes: the other bytes stay in order.
    std::size_t j = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '=') continue;
        while (j < out->size() && (*out)[j] != c) {
            char d = (*out)[j];
            if (d != ' ' && d != '\t' && d != '\n' && d != '\r' && d != '\f' && d != '=') __builtin_trap();
            ++j;
        }
        if (j == out->size()) __builtin_trap();
        ++j;
    }
    // The pass keeps the contract projection whenever its output parses.
    auto before = build_contract_projection(text);
    if (!before || !zelto::template_::parse_template(*out)) return 0;
    auto after = build_contract_projection(*out);
    if (!after || !(*after == *before)) __builtin_trap();
    return 0;
}
