// The cache phase of a compile: eviction of keys the request no longer names,
// then reuse by source digest or a fresh parse for each request catalog.
#include <algorithm>
#include <set>

#include "i18n/common.hpp"
#include "i18n/compiler/compiler_state.hpp"

namespace zelto::i18n {

// Returns a shared pointer, so the catalog outlives a later eviction for as long as the caller
// holds it.
std::shared_ptr<const analysis::ParsedCatalog> CompilerState::find(std::string_view key) const {
    auto it = cache_.find(key);
    return it == cache_.end() ? nullptr : it->second;
}

void sort_catalog_compile_order(std::vector<const CatalogSpec*>& catalogs) {
    std::stable_sort(catalogs.begin(), catalogs.end(), [](const CatalogSpec* a, const CatalogSpec* b) {
        // Each key decides only when those before it are equal. Precedence compares as a number,
        // so 2 comes before 10.
        if (int c = a->package.compare(b->package)) return c < 0;
        if (int c = a->locale.compare(b->locale)) return c < 0;
        if (a->precedence != b->precedence) return a->precedence < b->precedence;
        if (int c = a->layer.compare(b->layer)) return c < 0;
        return a->path < b->path;
    });
}

expected<CompilerState::CachePhase, I18nError> CompilerState::run_cache_phase(
    const std::vector<CatalogSpec>& catalogs, std::vector<CheckedCatalog> link_catalogs) {
    CachePhase out;
    std::vector<std::string> keys;
    keys.reserve(catalogs.size());
    for (const CatalogSpec& c : catalogs) keys.push_back(catalog_key(c.head()));
    // Holds views into keys, which must therefore not change while this set is in use.
    const std::set<std::string_view> wanted(keys.begin(), keys.end());

    // Eviction comes before any parsing, so it holds even when a later catalog fails to parse.
    for (auto it = cache_.begin(); it != cache_.end();) {
        if (wanted.contains(it->first)) {
            ++it;
        } else {
            it = cache_.erase(it);
            ++out.stats.evicted_catalogs;
        }
    }

    std::vector<const CatalogSpec*> order;
    order.reserve(catalogs.size());
    for (const CatalogSpec& c : catalogs) order.push_back(&c);
    sort_catalog_compile_order(order);

    out.catalogs = std::move(link_catalogs);
    out.catalogs.reserve(out.catalogs.size() + order.size());
    for (const CatalogSpec* spec : order) {
        // The specs are visited in sorted order but keys are in request order; the pointer's
        // distance from the first spec recovers its index there.
        const std::string& key = keys[std::size_t(spec - catalogs.data())];
        auto found = cache_.find(key);
        std::shared_ptr<const analysis::ParsedCatalog> parsed;
        if (found != cache_.end()) {
            if (found->second->digest == sha256_hex(spec->source)) {
                ++out.stats.reused_catalogs;
                parsed = found->second;
            } else {
                // A changed source counts here and again as parsed: one unchanged, one changed and
                // one new catalog give 1 reused, 1 invalidated and 2 parsed.
                ++out.stats.invalidated_catalogs;
            }
        }
        if (!parsed) {
            auto fresh = analysis::parse_authored_catalog(spec->path, spec->source);
            // Returns before the entry is replaced, so a changed key keeps its older catalog,
            // whose digest is compared again next time.
            if (!fresh) return unexpected(std::move(fresh.error()));
            ++out.stats.parsed_catalogs;
            parsed = std::make_shared<const analysis::ParsedCatalog>(std::move(*fresh));
            // Replaces the entry in place. Catalogs already handed out hold their own shared
            // pointers and are not affected.
            if (found != cache_.end()) found->second = parsed;
            else cache_.emplace(key, parsed);
        }
        out.catalogs.emplace_back(spec->head(), std::move(parsed));
    }
    return out;
}

}  // namespace zelto::i18n
