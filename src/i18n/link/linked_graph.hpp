// Linking: joins the packages, the fallback map and the checked catalogs of
// one compile into a LinkedGraph, deciding who owns each exported message and
// checking the rules that hold the graph together. Also the owner-source
// searches for a message id and for an output.
#pragma once

#include <cstddef>
#include "base/result.hpp"
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "i18n/error.hpp"
#include "i18n/link/checked_catalog.hpp"
#include "i18n/records/manifest.hpp"

namespace zelto::i18n {

// Locale -> fallback locales in the caller's order.
using FallbackMap = std::map<std::string, std::vector<std::string>, std::less<>>;

// One catalog's definition of a message id.
struct Definition {
    std::size_t catalog = 0;
    const analysis::fluent::Message* message = nullptr;
};

// Interfaces already computed in this compile (successes only), so that an
// output reached along many paths is analysed once.
struct InterfaceMemo {
    std::unordered_map<OutputId, std::shared_ptr<const Interface>, OutputIdHash> outputs;
    std::unordered_map<OutputId, std::shared_ptr<const Contract>, OutputIdHash> contracts;
    std::map<std::pair<std::size_t, std::string>, std::shared_ptr<const Interface>, std::less<>> terms;
};

// Lives for one compile; owns everything in it. A catalog's position in
// `catalogs` (its catalog index) is its identity for every later step.
struct LinkedGraph {
    std::vector<CheckedCatalog> catalogs;
    std::map<std::string, PackageSpec, std::less<>> packages;
    std::map<std::string, std::string, std::less<>> owners;  // exported message id -> package name
    FallbackMap fallbacks;

    // Message id -> the catalogs that hold the message (ascending index) with
    // the message there: the owner-source and selection scans read only these.
    // Keys view the catalogs' own message ids, which live as long as `catalogs`.
    std::unordered_map<std::string_view, std::vector<Definition>> definers;
    // Not shared between threads: a compile runs under the compiler's lock.
    mutable InterfaceMemo memo;

    [[nodiscard]] const std::vector<Definition>& catalogs_defining(std::string_view id) const;
    // Message `id` in catalog `index`, or null.
    [[nodiscard]] const analysis::fluent::Message* message_in(std::size_t index, std::string_view id) const;
};

// Takes the catalogs over; the first failure ends the call.
[[nodiscard]] expected<LinkedGraph, I18nError> link_catalog_graph(const std::vector<PackageSpec>& packages,
                                                                       const FallbackMap& fallbacks,
                                                                       std::vector<CheckedCatalog> catalogs);

// Links `catalogs` on the graph of the last successful link, which had the
// same packages, fallbacks and catalog heads in the same order (the caller
// knows): when each catalog holds the message ids it held then, the graph or
// the first failure that link_catalog_graph would give, and `catalogs` and
// `last` are taken over, and `changed_ids` holds the ids (sorted, unique,
// viewing the new catalogs) whose definitions may differ from the last
// graph's. Otherwise nothing, and `catalogs` is left as it was.
[[nodiscard]] std::optional<expected<LinkedGraph, I18nError>> relink_catalog_graph(
    LinkedGraph& last, std::vector<CheckedCatalog>& catalogs, std::vector<std::string_view>& changed_ids);

// Index of the owner source of message `id` among `catalogs` (package and
// source locale match, the message is held; greatest precedence, layer, path,
// later in the list on a full tie), or nothing.
[[nodiscard]] std::optional<std::size_t> select_owner_source_catalog(const std::vector<CheckedCatalog>& catalogs,
                                                                     std::string_view id, std::string_view package,
                                                                     std::string_view source_locale);
[[nodiscard]] expected<std::size_t, I18nError> find_message_owner_source(const LinkedGraph& graph,
                                                                              std::string_view id);
// The same for an id whose owning package is known.
[[nodiscard]] expected<std::size_t, I18nError> find_message_owner_source(const LinkedGraph& graph,
                                                                              std::string_view id,
                                                                              const PackageSpec& package);
// The owner source of one output: as for its message, among the catalogs that
// define the output itself.
[[nodiscard]] expected<std::size_t, I18nError> find_owner_source(const LinkedGraph& graph,
                                                                      const OutputId& output);

// Depth-first over the fallback map from `locale`; I18N_FALLBACK_CYCLE names
// the first locale met twice on the current path.
[[nodiscard]] expected<void, I18nError> visit_fallback_locale(std::string_view locale, const FallbackMap& map,
                                                                   std::set<std::string, std::less<>>& path,
                                                                   std::set<std::string, std::less<>>& finished);

// Whether candidate `b` replaces the kept candidate `a` in every selection
// among catalogs: unless `a` is greater by (precedence, layer, path).
[[nodiscard]] bool replaces_kept_candidate(const CatalogHead& a, const CatalogHead& b) noexcept;

// The best by that rule of the definitions (ascending catalog index) that
// pass `accept(catalog, message)`, or nothing.
template <class Accept>
[[nodiscard]] std::optional<std::size_t> select_ranked_catalog(const std::vector<CheckedCatalog>& catalogs,
                                                               const std::vector<Definition>& definitions,
                                                               Accept&& accept) {
    std::optional<std::size_t> kept;
    for (const Definition& d : definitions) {
        if (!accept(catalogs[d.catalog], *d.message)) continue;
        if (!kept || replaces_kept_candidate(catalogs[*kept], catalogs[d.catalog])) kept = d.catalog;
    }
    return kept;
}

}  // namespace zelto::i18n
