// Fuzzes the compact projection against the records it stands for: the input
// is two template texts separated by a NUL byte (seed with pairs that differ
// a little). When both parse and project, their compact forms match exactly
// when their records are equal: a match over different records would let
// verification accept a changed layout contract.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formatter/projection_build.hpp"
#include "template/parser/parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zelto::formatter;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find('\0');
    if (cut == std::string_view::npos) return 0;
    const std::string_view a = input.substr(0, cut), b = input.substr(cut + 1);
    auto tree_a = zelto::template_::parse_template(a);
    auto tree_b = zelto::template_::parse_template(b);
    if (!tree_a || !tree_b) return 0;
    auto records_a = build_contract_projection(a, *tree_a);
    auto records_b = build_contract_projection(b, *tree_b);
    if (!records_a || !records_b) return 0;
    PythonProjectionMemo memo;
    CompactProjection recorded;
    if (build_compact_projection(a, *tree_a, memo, recorded)) __builtin_trap();
    auto compared = CompactProjection::compared_with(recorded);
    if (build_compact_projection(b, *tree_b, memo, compared)) __builtin_trap();
    if (compared.matches() != (*records_a == *records_b)) __builtin_trap();
    return 0;
}
