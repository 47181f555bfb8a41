/*
 * Runs the linking checks in a fixed order and stops at the first failure. Packages, owners and
 * fallbacks are settled first; then the definers index maps each message id to its definitions,
 * and the owner-source searches and the remaining checks read that index instead of walking the
 * catalogs. Those searches share one ranking, whose tie rule relies on definitions being listed by
 * ascending catalog index. Relinking takes over the index of an earlier graph when the catalogs
 * still hold the same ids, points it at the new messages, and repeats only the
 * parameter-declaration check for ids that a changed catalog holds.
 */
#include "i18n/link/linked_graph.hpp"

#include <algorithm>
#include <tuple>
#include <unordered_map>

#include "base/format.hpp"
#include "i18n/analysis/params.hpp"
#include "i18n/locale_direction.hpp"

namespace zelto::i18n {

namespace {

I18nError plain(std::string code, std::string message) {
    return I18nError::make(std::move(code), std::move(message));
}

// Filters by package and locale and leaves the ranking to select_ranked_catalog. Each definition's
// index must point into `catalogs`, and the definitions must come in ascending index, or a full
// tie would not go to the later catalog.
std::optional<std::size_t> owner_source_among(const std::vector<CheckedCatalog>& catalogs,
                                              const std::vector<Definition>& definitions, std::string_view package,
                                              std::string_view source_locale) {
    return select_ranked_catalog(catalogs, definitions, [&](const CheckedCatalog& c, const analysis::fluent::Message&) {
        return c.package == package && c.locale == source_locale;
    });
}

// Two lookups: id to package name, then name to spec. Linking enters a package before any owner
// that names it, so in a linked graph null means that no package owns the id. The pointer aims
// into graph.packages and lasts only as long as that entry.
const PackageSpec* owner_package(const LinkedGraph& graph, std::string_view id) {
    auto owner = graph.owners.find(id);
    if (owner == graph.owners.end()) return nullptr;
    auto package = graph.packages.find(owner->second);
    return package == graph.packages.end() ? nullptr : &package->second;
}

I18nError no_defining_package(std::string_view id) {
    return plain("I18N_UNKNOWN_PUBLIC_MESSAGE", base::format("message {} has no defining package", quoted_form(id)));
}

// Step 7 of linking for message `id` of catalog `index`.
expected<void, I18nError> check_param_declarations(const LinkedGraph& graph, std::size_t index, std::string_view id,
                                                   const analysis::fluent::Message& msg) {
    const CheckedCatalog& c = graph.catalogs[index];
    auto declared = analysis::collect_param_declarations(msg, c.ref());
    if (!declared) return unexpected(std::move(declared.error()));
    // A message without declarations passes before ownership is looked at, so a catalog may hold
    // an id that no package owns as long as it declares no parameters for it.
    if (declared->empty()) return {};
    const PackageSpec* package = owner_package(graph, id);
    if (!package) return unexpected(no_defining_package(id));
    auto owner_source = find_message_owner_source(graph, id, *package);
    if (!owner_source) return unexpected(std::move(owner_source.error()));
    // The owner source is recognised by its index, not by content: its declarations are the ones
    // that the other catalogs are compared with.
    if (*owner_source == index) return {};
    const CheckedCatalog& source = graph.catalogs[*owner_source];
    // The dereference holds because the owner source was picked from catalogs_defining(id), the
    // same list that message_in searches.
    auto source_declared = analysis::collect_param_declarations(*graph.message_in(*owner_source, id), source.ref());
    if (!source_declared) return unexpected(std::move(source_declared.error()));
    // Both parts are needed: a translation in another locale fails even when its declarations are
    // identical, and a source-locale override fails when it declares only some of the source's
    // parameters.
    if (c.locale == package->source_locale && *declared == *source_declared) return {};
    analysis::fluent::Span span = msg.id.name.span();
    return unexpected(analysis::with_span(plain("I18N_TRANSLATION_PARAM_DECLARATION",
                                                base::format("only the defining owner's source message or an exact "
                                                             "source-locale override may declare @param values for {}",
                                                             quoted_form(id))),
                                          c.ref(), span.start, span.end)
                          .with_message_id(id));
}

}  // namespace

// The comparison is "less or equal", so on a full tie the candidate met later wins. Precedence
// decides before layer and path: a kept (2, "a", "x") stays against (1, "b", "y"), while a kept
// (1, "a", "x") gives way to (1, "a", "y").
bool replaces_kept_candidate(const CatalogHead& a, const CatalogHead& b) noexcept {
    return std::tie(a.precedence, a.layer, a.path) <= std::tie(b.precedence, b.layer, b.path);
}

// An unknown id yields a shared empty list, so callers can loop without a check and the lookup
// adds no entry to the index. The reference is into `definers` and must not outlive the graph.
const std::vector<Definition>& LinkedGraph::catalogs_defining(std::string_view id) const {
    static const std::vector<Definition> none;
    auto it = definers.find(id);
    return it == definers.end() ? none : it->second;
}

const analysis::fluent::Message* LinkedGraph::message_in(std::size_t index, std::string_view id) const {
    for (const Definition& d : catalogs_defining(id))
        if (d.catalog == index) return d.message;
    return nullptr;
}

// Works before any graph exists: it gathers the id's definitions itself, in ascending index as the
// ranking requires, and then chooses as the graph-based search does.
std::optional<std::size_t> select_owner_source_catalog(const std::vector<CheckedCatalog>& catalogs,
                                                       std::string_view id, std::string_view package,
                                                       std::string_view source_locale) {
    std::vector<Definition> holding;
    for (std::size_t i = 0; i < catalogs.size(); ++i)
        if (auto it = catalogs[i].parsed().messages.find(id); it != catalogs[i].parsed().messages.end())
            holding.push_back({i, it->second});
    return owner_source_among(catalogs, holding, package, source_locale);
}

// Separates two failures: an id that no package owns gives I18N_UNKNOWN_PUBLIC_MESSAGE, an owned
// id without a source definition gives I18N_OWNER_SOURCE_MISSING.
expected<std::size_t, I18nError> find_message_owner_source(const LinkedGraph& graph, std::string_view id) {
    const PackageSpec* package = owner_package(graph, id);
    if (!package) return unexpected(no_defining_package(id));
    return find_message_owner_source(graph, id, *package);
}

expected<std::size_t, I18nError> find_message_owner_source(const LinkedGraph& graph, std::string_view id,
                                                           const PackageSpec& package) {
    auto found = owner_source_among(graph.catalogs, graph.catalogs_defining(id), package.name, package.source_locale);
    if (!found)
        return unexpected(
            plain("I18N_OWNER_SOURCE_MISSING", base::format("owner source is missing message {}", quoted_form(id))));
    return *found;
}

// The result can differ from the message's owner source. If a catalog of precedence 2 defines only
// the value and one of precedence 1 defines the value and an attribute, the message and its value
// resolve to the first, but the attribute resolves to the second.
expected<std::size_t, I18nError> find_owner_source(const LinkedGraph& graph, const OutputId& output) {
    const PackageSpec* package = owner_package(graph, output.message);
    if (!package) return unexpected(no_defining_package(output.message));
    auto found = select_ranked_catalog(graph.catalogs, graph.catalogs_defining(output.message),
                                       [&](const CheckedCatalog& c, const analysis::fluent::Message& m) {
                                           return c.package == package->name && c.locale == package->source_locale &&
                                                  output_pattern(m, output) != nullptr;
                                       });
    if (!found)
        return unexpected(plain("I18N_OWNER_SOURCE_OUTPUT_MISSING",
                                     base::format("owner source is missing output {}",
                                                  quoted_form(output_id_text(output)))));
    return *found;
}

// `path` holds the locales still open on the stack and `finished` those whose whole subtree is
// known to have no cycle. With en -> [fr] and fr -> [en], en and fr are entered, then en is met
// again while still in `path`, which is the cycle. On that failure `path` keeps its entries, so it
// must not be reused for another walk.
expected<void, I18nError> visit_fallback_locale(std::string_view locale, const FallbackMap& map,
                                                     std::set<std::string, std::less<>>& path,
                                                     std::set<std::string, std::less<>>& finished) {
    auto cycle = [](std::string_view at) {
        return unexpected(
            plain("I18N_FALLBACK_CYCLE", base::format("fallback graph contains a cycle through {}", quoted_form(at))));
    };
    // An explicit stack: a fallback chain is caller input of any length.
    struct Frame {
        std::string_view locale;
        const std::vector<std::string>* next;
        std::size_t at;
    };
    std::vector<Frame> frames;
    auto enter = [&](std::string_view x) -> bool {
        path.emplace(x);
        // A finished locale is left at once and gets no frame, so shared fallbacks are walked
        // once. With a -> [b, c], b -> [d] and c -> [d], d is finished under b and skipped under
        // c.
        if (finished.contains(x)) {
            path.erase(path.find(x));
            return false;
        }
        // A locale without an entry in the map is valid: its null list makes the main loop close
        // the frame on its next turn.
        auto it = map.find(x);
        frames.push_back({x, it == map.end() ? nullptr : &it->second, 0});
        return true;
    };
    if (path.contains(locale)) return cycle(locale);
    enter(locale);
    while (!frames.empty()) {
        Frame& top = frames.back();
        if (top.next && top.at < top.next->size()) {
            // `at` must advance before enter() is called, because enter() may grow `frames` and
            // leave `top` dangling. The view `y` stays good, as it refers to the map's own string.
            std::string_view y = (*top.next)[top.at++];
            if (path.contains(y)) return cycle(y);
            enter(y);
            continue;
        }
        // Only here, with every fallback explored, does a locale move from `path` to `finished`.
        // Marking it finished on entry would vouch for a subtree that has not been searched yet.
        path.erase(path.find(top.locale));
        finished.emplace(top.locale);
        frames.pop_back();
    }
    return {};
}

expected<LinkedGraph, I18nError> link_catalog_graph(const std::vector<PackageSpec>& packages,
                                                         const FallbackMap& fallbacks,
                                                         std::vector<CheckedCatalog> catalogs) {
    LinkedGraph graph;
    // The catalogs move in before anything refers to them, so the index built below holds views
    // and message pointers into what the graph itself owns.
    graph.catalogs = std::move(catalogs);
    const std::vector<CheckedCatalog>& cats = graph.catalogs;

    // 1. Packages and owners; ownership depends on the order of the packages.
    for (const PackageSpec& p : packages) {
        if (graph.packages.contains(p.name))
            return unexpected(plain("I18N_DUPLICATE_PACKAGE", base::format("package {} is declared more than once",
                                                                                quoted_form(p.name))));
        graph.packages.emplace(p.name, p);
        if (!p.exports.empty()) {
            for (const std::string& id : p.exports) {
                // An explicit export fails if the id already has an owner, even one that got it
                // without an export list. If A has no exports but its source catalog holds
                // "hello", and B exports "hello", then the order A, B fails while B, A succeeds
                // with B as owner. An id listed twice by one package fails too.
                auto [it, inserted] = graph.owners.try_emplace(id, p.name);
                if (!inserted)
                    return unexpected(plain("I18N_DUPLICATE_OWNER",
                                                 base::format("message {} is exported by both {} and {}",
                                                              quoted_form(id), quoted_form(it->second),
                                                              quoted_form(p.name))));
            }
            continue;
        }
        // Without an export list, a package owns the messages of its source-locale catalogs.
        // try_emplace leaves an id alone that an earlier package already owns, and no error is
        // raised for it.
        for (const CheckedCatalog& c : cats)
            if (c.package == p.name && c.locale == p.source_locale)
                for (const auto& [id, msg] : c.parsed().messages) graph.owners.try_emplace(std::string(id), p.name);
    }
    // 2. Every catalog names a declared package.
    for (const CheckedCatalog& c : cats)
        if (!graph.packages.contains(c.package))
            return unexpected(plain("I18N_UNKNOWN_PACKAGE", base::format("catalog {} names unknown package {}",
                                                                              quoted_form(c.path),
                                                                              quoted_form(c.package))));
    // 3. No fallback cycle; 4. the map is kept.
    std::set<std::string, std::less<>> finished;
    // Each start gets a fresh `path`, but `finished` is shared, so a locale explored from one
    // start is not explored again from a later one.
    for (const auto& [locale, list] : fallbacks) {
        std::set<std::string, std::less<>> path;
        if (auto ok = visit_fallback_locale(locale, fallbacks, path, finished); !ok)
            return unexpected(std::move(ok.error()));
    }
    graph.fallbacks = fallbacks;

    // Counts an id once per catalog that holds it, so the sum is at least the number of distinct
    // ids and the index needs no rehash while it is filled.
    std::size_t held = 0;
    for (const CheckedCatalog& c : cats) held += c.parsed().messages.size();
    graph.definers.reserve(held);
    // Walking the catalogs by rising index is what keeps each definition list in ascending order,
    // as the tie rule of the ranking requires.
    for (std::size_t i = 0; i < cats.size(); ++i)
        for (const auto& [id, msg] : cats[i].parsed().messages) {
            std::vector<Definition>& list = graph.definers[id];
            if (list.empty()) list.reserve(2);  // an id is usually held in a source and a translation
            list.push_back({i, msg});
        }

    // 5. One definition per (locale, precedence, layer, id). A collision
    // shows among the few definitions of one id; only then is the first one
    // in catalog and id order looked for.
    auto collides = [&cats](const std::vector<Definition>& list) {
        for (std::size_t j = 0; j < list.size(); ++j)
            for (std::size_t k = j + 1; k < list.size(); ++k) {
                // Package and path play no part: two catalogs of different packages collide on
                // "hello" if both are in locale en, precedence 0 and the same layer. A different
                // layer alone is enough to keep them apart.
                const CheckedCatalog& a = cats[list[j].catalog];
                const CheckedCatalog& b = cats[list[k].catalog];
                if (a.locale == b.locale && a.precedence == b.precedence && a.layer == b.layer) return true;
            }
        return false;
    };
    // This test walks an unordered map, so it can tell that a collision exists but not which one
    // comes first. The ordered walk below finds that one, and its cost is paid only when linking
    // is going to fail.
    if (std::any_of(graph.definers.begin(), graph.definers.end(),
                    [&](const auto& held) { return collides(held.second); })) {
        // Any structure gives the same first collision: catalogs are met in
        // list order and ids in text order.
        using Key = std::tuple<std::string_view, std::int32_t, std::string_view, std::string_view>;
        // The hash only spreads the keys over buckets; whether two definitions collide is decided
        // by comparing the full tuples.
        struct KeyHash {
            std::size_t operator()(const Key& k) const noexcept {
                std::hash<std::string_view> h;
                return h(std::get<0>(k)) ^ (std::size_t(std::get<1>(k)) * 0x9E3779B97F4A7C15ull) ^
                       (h(std::get<2>(k)) << 1) ^ (h(std::get<3>(k)) * 31);
            }
        };
        std::unordered_map<Key, std::size_t, KeyHash> seen;
        seen.reserve(graph.definers.size() * 2);
        for (std::size_t i = 0; i < cats.size(); ++i) {
            const CheckedCatalog& c = cats[i];
            for (const auto& [id, msg] : c.parsed().messages) {
                // The stored value is the index of the first catalog with this key, so the error
                // points at the later definition and its related note at the earlier one.
                auto [it, inserted] = seen.try_emplace(Key{c.locale, c.precedence, c.layer, id}, i);
                if (inserted) continue;
                const CheckedCatalog& first = cats[it->second];
                analysis::fluent::Span here = msg->id.name.span();
                analysis::fluent::Span there = first.parsed().messages.at(id)->id.name.span();
                return unexpected(
                    analysis::with_span(
                        plain("I18N_DUPLICATE_LAYER_OUTPUT",
                              base::format("message {} is defined more than once in locale {}, layer {}, precedence {}",
                                           quoted_form(id), quoted_form(c.locale), quoted_form(c.layer),
                                           c.precedence)),
                        c.ref(), here.start, here.end)
                        .with_message_id(id)
                        .with_related(analysis::related_note("previous definition is here", first.ref(), there.start,
                                                             there.end)));
            }
        }
    }
    // 6. Every owned id has an owner source.
    for (const auto& [id, owner] : graph.owners) {
        // Only ids from explicit export lists can fail here, since the others became owned by
        // being found in a source-locale catalog. Once this step has passed, the next one finds an
        // owner source for every owned id.
        const PackageSpec& p = graph.packages.at(owner);
        if (!owner_source_among(cats, graph.catalogs_defining(id), owner, p.source_locale))
            return unexpected(plain("I18N_OWNER_SOURCE_MISSING",
                                         base::format("owner {} does not define exported message {} in source locale {}",
                                                      quoted_form(owner), quoted_form(id),
                                                      quoted_form(p.source_locale))));
    }
    // 7. @param declarations only in the owner source or an exact source-locale override.
    for (std::size_t i = 0; i < cats.size(); ++i)
        for (const auto& [id, msg] : cats[i].parsed().messages)
            if (auto ok = check_param_declarations(graph, i, id, *msg); !ok) return unexpected(std::move(ok.error()));
    return graph;
}

std::optional<expected<LinkedGraph, I18nError>> relink_catalog_graph(LinkedGraph& last,
                                                                     std::vector<CheckedCatalog>& catalogs,
                                                                     std::vector<std::string_view>& changed_ids) {
    // Each early return up to the moves below comes before `last` or `catalogs` is touched, so the
    // caller can still fall back to a full link with both intact.
    if (catalogs.size() != last.catalogs.size()) return std::nullopt;
    auto same_ids = [](const analysis::ParsedCatalog& a, const analysis::ParsedCatalog& b) {
        return a.messages.size() == b.messages.size() &&
               std::equal(a.messages.begin(), a.messages.end(), b.messages.begin(),
                          [](const auto& x, const auto& y) { return x.first == y.first; });
    };
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < catalogs.size(); ++i) {
        const analysis::ParsedCatalog& now = catalogs[i].parsed();
        const analysis::ParsedCatalog& then = last.catalogs[i].parsed();
        // The same address means that both lists share one parsed catalog, so its messages cannot
        // differ. Index keys and message pointers into it stay valid after the old list is
        // dropped.
        if (&now == &then) continue;
        if (!same_ids(now, then)) return std::nullopt;
        changed.push_back(i);
    }
    // Each id of a changed catalog is keyed afresh by a view of its new text
    // (the old key may view the old text) and points at the new message.
    // The old catalogs stay alive until then, so that keys compare.
    LinkedGraph graph;
    // The memo is deliberately not among the moved members: its interfaces were computed in the
    // last compile, possibly from messages that have now been replaced. From here on `last` is
    // partly emptied and cannot be linked on again, even if a later check fails.
    graph.packages = std::move(last.packages);
    graph.owners = std::move(last.owners);
    graph.fallbacks = std::move(last.fallbacks);
    graph.definers = std::move(last.definers);
    for (std::size_t i : changed)
        for (const auto& [id, msg] : catalogs[i].parsed().messages) {
            // Extracting the node lets the key change without rebuilding the definition list. An
            // id held by two changed catalogs passes here twice: each pass updates its own
            // catalog's entry, and the key ends up viewing the later catalog's text.
            auto node = graph.definers.extract(id);
            if (node.empty()) return std::nullopt;  // never: the ids are the same
            node.key() = id;
            for (Definition& d : node.mapped())
                if (d.catalog == i) d.message = msg;
            graph.definers.insert(std::move(node));
        }
    graph.catalogs = std::move(catalogs);
    // Dropping the old catalogs must wait until the loop above has replaced every key and message
    // pointer that referred to a changed one.
    last = LinkedGraph{};
    // Steps 1 to 6 read only packages, fallbacks, heads and ids, which are
    // the last compile's. Step 7 reads the messages of an id's definitions:
    // only ids that a changed catalog defines can fail now, in the order of
    // the full walk.
    changed_ids.clear();
    std::vector<std::pair<std::size_t, std::string_view>> again;
    for (std::size_t i : changed)
        for (const auto& [id, msg] : graph.catalogs[i].parsed().messages) {
            changed_ids.push_back(id);
            // All definitions of the id are queued, not just the changed one. If the owner source
            // in catalog 0 changes its declarations, an untouched override in catalog 3 may no
            // longer match them, so (3, id) has to be checked as well.
            for (const Definition& d : graph.catalogs_defining(id)) again.emplace_back(d.catalog, id);
        }
    // Two changed catalogs may hold the same id, so repeats are removed; the sorted order also
    // lets callers use binary search and merge by id.
    std::sort(changed_ids.begin(), changed_ids.end());
    changed_ids.erase(std::unique(changed_ids.begin(), changed_ids.end()), changed_ids.end());
    // Sorting by catalog index and then id restores the order in which a full link visits
    // messages, so the first failure reported is the same one.
    std::sort(again.begin(), again.end());
    again.erase(std::unique(again.begin(), again.end()), again.end());
    // Each pair was taken from an entry in the id's definition list, so message_in cannot return
    // null here.
    for (const auto& [i, id] : again)
        if (auto ok = check_param_declarations(graph, i, id, *graph.message_in(i, id)); !ok)
            return unexpected(std::move(ok.error()));
    return graph;
}

}  // namespace zelto::i18n
