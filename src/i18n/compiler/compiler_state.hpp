// The compiler's lasting state (its cache of parsed authored catalogs) and the
// compile driver that runs one request through the checks, linking, lowering
// and outputs. Callers hold the compiler's lock around every call on a state;
// the state itself takes none.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "i18n/analysis/parsed_catalog.hpp"
#include "i18n/compiler/request.hpp"
#include "i18n/compiler/reuse.hpp"
#include "i18n/error.hpp"
#include "i18n/link/checked_catalog.hpp"
#include "i18n/records/compile_result.hpp"

namespace zelto::i18n {

class CompilerState {
public:
    // Catalog key -> the parsed catalog of the source last compiled under it.
    // Values are immutable and shared with the checked catalogs of a compile.
    using Cache = std::map<std::string, std::shared_ptr<const analysis::ParsedCatalog>, std::less<>>;

    // The counters of one cache phase and the catalogs it hands to linking:
    // link-unit catalogs first, then the request's in catalog compile order.
    struct CachePhase {
        std::vector<CheckedCatalog> catalogs;
        CompileStats stats;
    };

    CompilerState() = default;
    // `keeps_lowering` false: every compile lowers in one run and keeps none
    // of it for the next (the road on which a grouped failure is found again).
    explicit CompilerState(bool keeps_lowering) : keeps_lowering_(keeps_lowering) {}

    void clear() noexcept {
        cache_.clear();
        reuse_.clear();
        link_.reset();
    }
    [[nodiscard]] const Cache& cache() const noexcept { return cache_; }
    // The retained entry under exactly this key, or null.
    [[nodiscard]] std::shared_ptr<const analysis::ParsedCatalog> find(std::string_view key) const;

    // Evicts keys the request no longer names, then reuses or parses every
    // request catalog. The first parse failure ends it; entries stored before
    // it stay.
    [[nodiscard]] expected<CachePhase, I18nError> run_cache_phase(const std::vector<CatalogSpec>& catalogs,
                                                                  std::vector<CheckedCatalog> link_catalogs);

    // One compile: the result, or the first failure as an I18nError (never an
    // exception other than std::bad_alloc). Only the cache phase changes the
    // state. `document`, when given, receives the result document, written
    // with the semantic contents its revision is taken from; `parts`, when
    // given, the compiled texts in parsed parts where the lowering made them
    // (else nothing).
    [[nodiscard]] expected<CompileResult, I18nError> compile(CompileRequest request,
                                                             WrittenResult* document = nullptr,
                                                             BundleParts* parts = nullptr);

private:
    Cache cache_;
    // The last successful compile's lowering, group by group, for the next.
    LoweringReuse reuse_;
    // The last successful compile's linked graph, its linking context and
    // what was read of the graph as a whole, linked and read again in part
    // when only catalogs' messages change.
    struct KeptLink {
        LinkedGraph graph;
        std::string context;
        std::vector<CompilerDiagnostic> diagnostics;
        std::vector<OutputId> outputs;
    };
    std::optional<KeptLink> link_;
    bool keeps_lowering_ = true;
};

// Stable sort into catalog compile order: package, locale, precedence
// (numeric), layer, path.
void sort_catalog_compile_order(std::vector<const CatalogSpec*>& catalogs);

// Reads the request, compiles it on `state` and writes the compile result
// document.
[[nodiscard]] expected<std::string, I18nError> compile_request_json(CompilerState& state,
                                                                    std::string_view request_json);

}  // namespace zelto::i18n
