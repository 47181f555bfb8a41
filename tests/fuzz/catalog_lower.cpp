// Fuzzes lowering and the slot rules: the input is one catalog; every public
// output is lowered in its candidate graph with variable types chosen from
// each name's first byte. Lowering gives text or an error, never a crash; a
// lowered message must parse back as exactly one entry without errors.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/analysis/positions.hpp"
#include "i18n/link/candidates.hpp"
#include "i18n/link/linked_graph.hpp"
#include "i18n/lower/lower.hpp"
#include "i18n/lower/slots.hpp"
#include "platform/fluent/syntax.hpp"

using namespace zelto::i18n;

namespace {

const char* const type_names[] = {"str", "int", "Decimal", "datetime", "Slot", "scalar"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string source(reinterpret_cast<const char*>(data), size);
    auto parsed = analysis::parse_authored_catalog("en.ftl", source);
    if (!parsed) return 0;
    std::vector<CheckedCatalog> cats;
    cats.emplace_back(CatalogHead{"en.ftl", "app", "base", "en", 0, MissingParamTypePolicy::ignore},
                      std::make_shared<analysis::ParsedCatalog>(std::move(*parsed)));
    auto graph = link_catalog_graph({PackageSpec{"app", "en", {}}}, {}, std::move(cats));
    if (!graph) return 0;
    for (const auto& [id, definitions] : graph->definers) {
        OutputId output{std::string(id), std::nullopt};
        auto candidate = check_public_references(*graph, "en", output);
        if (!candidate) continue;
        const std::size_t at = candidate->outputs.at(output);
        const auto* pattern = output_pattern(graph->catalogs[at].parsed(), output);
        if (!pattern) continue;
        VariableTypes types;
        for (std::string_view name : analysis::pattern_variables(*pattern))
            types.emplace(std::string(name), type_names[static_cast<unsigned char>(name[0]) % 6]);
        (void)check_required_slots(graph->catalogs, output, *candidate, types);
        auto lowered = lower_pattern(*pattern, LowerContext{output, at, *candidate, graph->catalogs, types});
        if (!lowered) continue;
        auto back = zelto::platform::fluent::parse(zelto::platform::fluent::Source::from_text("m = " + lowered->text + "\n"));
        if (!back->errors.empty() || back->entries.size() != 1) __builtin_trap();
    }
    return 0;
}
