// Fuzzes linking and output analysis over small multi-catalog projects. The
// input is cut at "\n---" into up to four catalogs; the first byte of each
// chooses its package, locale, layer, precedence and missing-type policy, and
// the first byte of the input chooses exports and fallbacks. Every error that
// names a catalog must lie inside that catalog's text; no walk may crash,
// overflow the stack or hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/link/candidates.hpp"
#include "i18n/link/interface.hpp"
#include "i18n/link/linked_graph.hpp"
#include "i18n/link/outputs.hpp"

using namespace zelto::i18n;

namespace {

const char* const locales[] = {"en", "de", "fr"};
const char* const layers[] = {"base", "site"};

// Traps unless a placed error names one of the given catalogs and has a start, with its range in
// order and within that catalog's source. An error without a path passes unchecked.
void check_placed(const I18nError& e, const std::vector<CheckedCatalog>& catalogs) {
    if (!e.path) return;
    for (const CheckedCatalog& c : catalogs)
        if (c.path == *e.path) {
            if (!e.start || *e.start > *e.end || *e.end > c.source().size()) __builtin_trap();
            return;
        }
    // Reached when the path matches none of the catalogs that went into the link.
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One byte goes to the configuration, so at least one more is needed for a catalog.
    if (size < 2) return 0;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const unsigned config = static_cast<unsigned char>(input[0]);
    input.remove_prefix(1);

    std::vector<CheckedCatalog> catalogs;
    for (int n = 0; n < 4 && !input.empty(); ++n) {
        // Without a separator, cut is npos: the part takes all the remaining input and the loop
        // ends after it.
        std::size_t cut = input.find("\n---");
        std::string_view part = input.substr(0, cut);
        input = cut == std::string_view::npos ? std::string_view{} : input.substr(cut + 4);
        // An empty or unparsable part still uses up its number, so the paths can have gaps, such
        // as c0.ftl then c2.ftl.
        if (part.empty()) continue;
        const unsigned head = static_cast<unsigned char>(part[0]);
        std::string_view source = part.substr(1);
        std::string path = "c" + std::to_string(n) + ".ftl";
        auto parsed = analysis::parse_authored_catalog(path, source, analysis::fluent::ParseOptions{.max_depth = 16});
        if (!parsed) continue;
        // For example, a head of 0x5D gives lib, base, en (3 wraps to 0), precedence 0 and policy
        // 1. Precedence runs from -1 to 2.
        catalogs.emplace_back(CatalogHead{path, (head & 1) ? "lib" : "app", layers[(head >> 1) & 1],
                                          locales[((head >> 2) & 3) % 3], static_cast<std::int32_t>((head >> 4) & 3) - 1,
                                          static_cast<MissingParamTypePolicy>(((head >> 6) & 3) % 3)},
                              std::make_shared<analysis::ParsedCatalog>(std::move(*parsed)));
    }
    std::vector<PackageSpec> packages{{"app", "en", {}}, {"lib", "de", {}}};
    if (config & 1) packages[1].exports = {"a", "b"};
    // Swapped after the exports are set, so they stay with lib in either order.
    if (config & 2) std::swap(packages[0], packages[1]);
    FallbackMap fallbacks;
    if (config & 4) fallbacks["fr"] = {"de", "en"};
    if (config & 8) fallbacks["de"] = {"en"};
    // Together with bit 4 this closes a cycle, en to fr and back to en, which the linker has to
    // cope with.
    if (config & 16) fallbacks["en"] = {"fr"};

    // Copied before the move below, because placing an error needs the paths and sources
    // afterwards.
    const std::vector<CheckedCatalog> kept = catalogs;
    auto graph = link_catalog_graph(packages, fallbacks, std::move(catalogs));
    if (!graph) {
        check_placed(graph.error(), kept);
        return 0;
    }
    if (auto warnings = check_missing_param_types(*graph); !warnings) check_placed(warnings.error(), kept);
    for (const OutputId& output : collect_public_outputs(*graph)) {
        auto contract = source_interface(*graph, output);
        // Without a contract there is nothing to hold the translations against, so the locales are
        // skipped.
        if (!contract) {
            check_placed(contract.error(), kept);
            continue;
        }
        for (const char* locale : locales) {
            auto candidate = check_public_references(*graph, locale, output);
            if (!candidate) {
                check_placed(candidate.error(), kept);
                continue;
            }
            if (auto ok = check_translation_interfaces(*graph, output, *candidate, *contract); !ok)
                check_placed(ok.error(), kept);
        }
    }
    return 0;
}
