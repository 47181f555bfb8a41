// Fuzzes the Python expression layer: tokenizing and parsing never crash,
// error ranges stay inside the input, and print then parse gives the same
// comparison form (also for a deep copy of the tree).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/python/python.hpp"

using namespace zelto::platform::python;

namespace {
void check_range(const ParseError& e, std::size_t size) {
    if (e.range.start > e.range.end || e.range.end > size) __builtin_trap();
}
bool is_ascii(std::string_view t) {
    for (unsigned char c : t)
        if (c >= 0x80) return false;
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto toks = tokenize(text);
    if (!toks) check_range(toks.error(), size);
    auto module = parse_module(text);
    if (!module) check_range(module.error(), size);
    auto parsed = parse_expression(text);
    if (!parsed) {
        check_range(parsed.error(), size);
        return 0;
    }
    if (!toks) __builtin_trap();
    for (const Token& t : parsed->tokens)
        if (t.range.end > size || t.range.start > t.range.end) __builtin_trap();
    ComparisonForm form = comparison_form(*parsed->expr);
    (void)debug_render(*parsed->expr);
    Arena arena;
    Expr* copy = deep_copy(arena, *parsed->expr);
    if (!(comparison_form(*copy) == form)) __builtin_trap();
    std::string printed = print_expression(*parsed->expr);
    auto again = parse_expression(printed);
    if (!again) {
        // An identifier written with compatibility characters can normalise
        // to a keyword, which no printed form can spell.
        if (is_ascii(text)) __builtin_trap();
        return 0;
    }
    if (!(comparison_form(*again->expr) == form)) __builtin_trap();
    return 0;
}
