// The compile driver: request checks, link units, locales, fallbacks and the
// format registry; the cache phase; linking and analysis; lowering of every
// public output for every active locale; artifacts, manifest, source maps and
// the revision. The first failure ends the compile.
#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_map>

#include "i18n/analysis/positions.hpp"
#include "i18n/common.hpp"
#include "i18n/compiler/compiler_state.hpp"
#include "i18n/compiler/expansion.hpp"
#include "i18n/linkunit/link_unit.hpp"
#include "i18n/link/candidates.hpp"
#include "i18n/link/interface.hpp"
#include "i18n/link/outputs.hpp"
#include "i18n/lower/format_check.hpp"
#include "i18n/lower/lower.hpp"
#include "i18n/lower/slots.hpp"
#include "i18n/records/revision.hpp"

namespace zelto::i18n {

namespace {

using LocaleSet = std::set<std::string, std::less<>>;

// A guarantee of the analysis that did not hold. Reported as an error so that
// no input can end a compile in anything but an I18nError.
I18nError invariant_error(std::string what) {
    return I18nError::make("I18N_INTERNAL_INVARIANT", "compiler invariant failed: " + std::move(what));
}

expected<void, I18nError> check_locales(const CompileRequest& request,
                                        const std::vector<CheckedCatalog>& link_catalogs) {
    LocaleSet active;
    LocaleSet declared;
    for (const std::string& locale : request.active_locales) {
        if (auto ok = check_canonical_locale(locale, "active_locales"); !ok) return ok;
        if (!active.insert(locale).second)
            return unexpected(I18nError::make("I18N_ACTIVE_LOCALE_DUPLICATE",
                                              "active locale " + locale + " is declared more than once"));
        declared.insert(locale);
    }
    for (const PackageSpec& p : request.packages) {
        if (auto ok = check_canonical_locale(p.source_locale, "package " + p.name + " source_locale"); !ok)
            return ok;
        declared.insert(p.source_locale);
    }
    for (const CatalogSpec& c : request.catalogs) {
        if (auto ok = check_canonical_locale(c.locale, "catalog " + c.path + " locale"); !ok) return ok;
        declared.insert(c.locale);
    }
    for (const CheckedCatalog& c : link_catalogs) {
        if (auto ok = check_canonical_locale(c.locale, "catalog " + c.path + " locale"); !ok) return ok;
        declared.insert(c.locale);
    }
    auto unknown = [](const std::string& locale) {
        return unexpected(
            I18nError::make("I18N_FALLBACK_UNKNOWN_LOCALE", "fallback graph names undeclared locale " + locale));
    };
    for (const auto& [key, list] : request.fallbacks) {
        if (auto ok = check_canonical_locale(key, "fallback locale"); !ok) return ok;
        if (!declared.contains(key)) return unknown(key);
        const std::string label = "fallbacks[" + key + "]";
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (auto ok = check_canonical_locale(list[i], label); !ok) return ok;
            if (!declared.contains(list[i])) return unknown(list[i]);
            if (std::find(list.begin(), list.begin() + std::ptrdiff_t(i), list[i]) != list.begin() + std::ptrdiff_t(i))
                return unexpected(I18nError::make("I18N_FALLBACK_DUPLICATE",
                                                  "fallback " + list[i] + " is repeated for " + key));
        }
    }
    return {};
}

// One generated operation waiting for its place in the compiled text.
struct PendingEntry {
    std::string output;
    std::string internal_id;
    std::size_t catalog = 0;  // authored catalog (path and text)
    std::string locale;       // locale of the compiled text that holds it
    GeneratedOperation operation;
};

// Internal id -> compiled line, per bundle locale.
using LineMaps = std::map<std::string, std::map<std::string, std::string>, std::less<>>;

class Lowering {
public:
    Lowering(const LinkedGraph& graph, LineMaps& lines, std::vector<PendingEntry>& pending, CandidateMemo& memo)
        : graph_(graph), lines_(lines), pending_(pending), memo_(memo) {}

    // Lowers the plan of public output `o` and stores its lines and pending
    // entries under the plan's candidate locale. What an earlier plan lowered
    // in that locale is the same text with the same entries (a term's keep the
    // first output's text): it is passed over.
    expected<void, I18nError> lower_plan(const OutputId& o, const CandidateGraph& plan) {
        const std::string output_text = output_id_text(o);
        auto& locale_lines = lines_[plan.locale];
        const CandidateMemo::Locale& done = memo_.locale(plan.locale);
        for (const auto& [x, c] : plan.outputs) {
            if (done.lowered_outputs.contains(x)) continue;
            if (c >= graph_.catalogs.size()) return unexpected(invariant_error("plan names no catalog"));
            auto contract = shared_source_interface(graph_, x);
            if (!contract) return unexpected(std::move(contract.error()));
            const CheckedCatalog& catalog = graph_.catalogs[c];
            const fluent::Pattern* pattern = output_pattern(catalog.parsed(), x);
            if (!pattern) return unexpected(invariant_error("selected output " + output_id_text(x) + " has no pattern"));
            VariableTypes types((*contract)->begin(), (*contract)->end());
            auto lowered = lower_pattern(*pattern, LowerContext{x, c, plan, graph_.catalogs, types});
            if (!lowered) return unexpected(std::move(lowered.error()));
            std::string id = internal_message_id(plan.locale, x, catalog);
            if (auto ok = store(locale_lines, id, lowered->text, "internal ID ", " identifies different messages"); !ok)
                return ok;
            add_pending(output_id_text(x), std::move(id), c, plan.locale, std::move(lowered->operations));
        }
        const VariableTypes no_types;
        for (const auto& [c, term_id] : plan.terms) {
            if (done.lowered_terms.contains(std::pair<std::size_t, std::string>(c, term_id))) continue;
            if (c >= graph_.catalogs.size()) return unexpected(invariant_error("plan names no catalog"));
            const CheckedCatalog& catalog = graph_.catalogs[c];
            auto term = catalog.parsed().terms.find(term_id);
            if (term == catalog.parsed().terms.end() || !term->second->value)
                return unexpected(invariant_error("planned term -" + term_id + " is missing"));
            auto lowered = lower_pattern(*term->second->value, LowerContext{o, c, plan, graph_.catalogs, no_types});
            if (!lowered) return unexpected(std::move(lowered.error()));
            std::string id = internal_term_id(plan.locale, term_id, catalog);
            if (auto ok = store(locale_lines, id, lowered->text, "internal term ID ", " identifies different terms");
                !ok)
                return ok;
            add_pending(output_text, std::move(id), c, plan.locale, std::move(lowered->operations));
        }
        memo_.mark_lowered(plan);
        return {};
    }

private:
    static expected<void, I18nError> store(std::map<std::string, std::string>& lines, const std::string& id,
                                           std::string_view text, std::string_view what, std::string_view differs) {
        std::string line;
        line.reserve(id.size() + text.size() + 4);
        line.append(id).append(" = ").append(text).push_back('\n');
        auto [it, inserted] = lines.try_emplace(id, std::move(line));
        if (inserted) return {};
        if (it->second.size() == id.size() + text.size() + 4 &&
            std::string_view(it->second).substr(id.size() + 3, text.size()) == text)
            return {};
        return unexpected(
            I18nError::make("I18N_INTERNAL_ID_COLLISION", std::string(what) + id + std::string(differs)));
    }

    void add_pending(std::string output, std::string id, std::size_t catalog, const std::string& locale,
                     std::vector<GeneratedOperation> operations) {
        for (GeneratedOperation& op : operations)
            pending_.push_back(PendingEntry{output, id, catalog, locale, std::move(op)});
    }

    const LinkedGraph& graph_;
    LineMaps& lines_;
    std::vector<PendingEntry>& pending_;
    CandidateMemo& memo_;
};

expected<ManifestEntry, I18nError> manifest_entry(const LinkedGraph& graph, const OutputId& o,
                                                  const CandidateGraph& plan, Interface interface,
                                                  Contract contract) {
    auto owner = graph.owners.find(o.message);
    if (owner == graph.owners.end()) return unexpected(invariant_error("output " + output_id_text(o) + " has no owner"));
    auto package = graph.packages.find(owner->second);
    if (package == graph.packages.end()) return unexpected(invariant_error("owner " + owner->second + " is unknown"));
    auto selected = plan.outputs.find(o);
    if (selected == plan.outputs.end() || selected->second >= graph.catalogs.size())
        return unexpected(invariant_error("plan of " + output_id_text(o) + " does not select it"));
    auto source = find_owner_source(graph, o);
    if (!source) return unexpected(std::move(source.error()));
    const CheckedCatalog& s = graph.catalogs[*source];
    const CheckedCatalog& c = graph.catalogs[selected->second];
    const auto span = s.output_span(o);
    const auto [line, column] = s.lines().line_column(span.start);
    ManifestEntry e;
    e.owner = owner->second;
    e.owner_source_locale = package->second.source_locale;
    e.definition_path = s.path;
    e.definition_start = span.start;
    e.definition_end = span.end;
    e.definition_line = line;
    e.definition_column = column;
    e.bundle_locale = plan.locale;
    e.internal_id = internal_message_id(plan.locale, o, c);
    e.contract = std::move(contract);
    e.interface = std::move(interface);
    e.selected_layer = c.layer;
    e.selected_path = c.path;
    return e;
}

bool on_char_boundary(std::string_view text, std::uint64_t offset) noexcept {
    return offset >= text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

// Checks, de-duplicates and places the pending entries, then sorts them.
expected<std::vector<SourceMapEntry>, I18nError> place_source_maps(
    const LinkedGraph& graph, const std::map<std::string, std::string>& artifacts,
    const std::map<std::string, std::unordered_map<std::string_view, std::size_t>, std::less<>>& line_starts,
    const ProfileMap<NumberProfile>& number_profiles, std::vector<PendingEntry>& pending) {
    // Output and detail take no part: a term reached from several outputs
    // keeps the first one's output text.
    using Identity = std::tuple<std::string_view, std::string_view, std::string_view, std::string_view,
                                std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t>;
    std::set<Identity> seen;
    std::map<std::string_view, analysis::SourceText> generated_texts;
    std::vector<SourceMapEntry> out;
    out.reserve(pending.size());
    for (PendingEntry& p : pending) {
        const GeneratedOperation& op = p.operation;
        if (auto ok = check_format_operation(number_profiles, op.kind, op.detail); !ok) return unexpected(ok.error());
        const std::string& path = graph.catalogs[p.catalog].path;
        if (!seen.emplace(p.internal_id, path, p.locale, op.kind, op.authored_start, op.authored_end,
                          op.generated_start, op.generated_end)
                 .second)
            continue;
        auto text_it = artifacts.find(p.locale);
        auto starts_it = line_starts.find(p.locale);
        if (text_it == artifacts.end() || starts_it == line_starts.end())
            return unexpected(generated_entry_missing_error(p.internal_id));
        auto start = starts_it->second.find(p.internal_id);
        if (start == starts_it->second.end()) return unexpected(generated_entry_missing_error(p.internal_id));
        const std::string_view text = text_it->second;
        const std::uint64_t base = start->second + p.internal_id.size() + 3;
        const std::uint64_t gs = base + op.generated_start;
        const std::uint64_t ge = base + op.generated_end;
        if (gs > ge || ge > text.size() || !on_char_boundary(text, gs) || !on_char_boundary(text, ge))
            return unexpected(I18nError::make("I18N_INTERNAL_SOURCE_MAP", "generated operation range " +
                                                                              std::to_string(gs) + ".." +
                                                                              std::to_string(ge) + " is invalid"));
        auto [gtext, inserted] = generated_texts.try_emplace(text_it->first, text);
        (void)inserted;
        const CheckedCatalog& authored = graph.catalogs[p.catalog];
        const auto [aline, acol] = authored.lines().line_column(op.authored_start);
        const auto [gline, gcol] = gtext->second.line_column(gs);
        out.push_back(SourceMapEntry{std::move(p.output), p.internal_id, path, op.authored_start, op.authored_end,
                                     aline, acol, p.locale, gs, ge, gline, gcol, op.kind, op.detail});
    }
    sort_source_map(out);
    return out;
}

}  // namespace

expected<CompileResult, I18nError> CompilerState::compile(CompileRequest request) {
    // 1-2. Schema and active locales present.
    if (request.schema_version != 1)
        return unexpected(I18nError::make("I18N_SCHEMA_VERSION", "expected schema_version 1, got " +
                                                                     std::to_string(request.schema_version)));
    if (request.active_locales.empty())
        return unexpected(I18nError::make("I18N_NO_ACTIVE_LOCALES", "active_locales must not be empty"));

    // 3. Link units: read before every locale check.
    auto taken = linkunit::take_in_link_units(std::move(request.link_units), request.packages);
    if (!taken) return unexpected(std::move(taken.error()));
    std::vector<CheckedCatalog> link_catalogs = std::move(*taken);

    // 4-7. Locales and fallbacks.
    if (auto ok = check_locales(request, link_catalogs); !ok) return unexpected(std::move(ok.error()));

    // 8. Format registry.
    auto checked_registry = check_format_registry(request.formats);
    if (!checked_registry) return unexpected(std::move(checked_registry.error()));

    // 9. Catalog cache.
    auto cache_phase = run_cache_phase(request.catalogs, std::move(link_catalogs));
    if (!cache_phase) return unexpected(std::move(cache_phase.error()));
    CompileResult result;
    result.stats = cache_phase->stats;

    // 10-12. Linking, missing parameter types, public outputs.
    auto graph = link_catalog_graph(request.packages, request.fallbacks, std::move(cache_phase->catalogs));
    if (!graph) return unexpected(std::move(graph.error()));
    auto diagnostics = check_missing_param_types(*graph);
    if (!diagnostics) return unexpected(std::move(diagnostics.error()));
    const std::vector<OutputId> outputs = collect_public_outputs(*graph);

    // 13. Lowering, per active locale in byte order.
    std::vector<std::string> locales = request.active_locales;
    std::sort(locales.begin(), locales.end());
    LineMaps lines;
    std::vector<PendingEntry> pending;
    // Outputs and terms walked and lowered per candidate locale: a reference
    // chain costs once per locale, not once per output that starts in it.
    CandidateMemo memo;
    Lowering lowering(*graph, lines, pending, memo);
    for (const std::string& locale : locales) {
        std::map<std::string, ManifestEntry> entries;
        for (const OutputId& o : outputs) {
            auto interface = check_owner_source_patterns(*graph, o);
            if (!interface) return unexpected(std::move(interface.error()));
            Contract contract = contract_from_interface(*interface);
            auto plan = check_public_references(*graph, locale, o, &memo);
            // What the passed-over outputs reach may not fit this contract:
            // the walk without the memo finds the exact error.
            if (plan && !lowered_needs_fit(*plan, contract)) plan = check_public_references(*graph, locale, o);
            if (!plan) return unexpected(std::move(plan.error()));
            if (auto ok = check_translation_interfaces(*graph, o, *plan, contract); !ok)
                return unexpected(std::move(ok.error()));
            const VariableTypes types(contract.begin(), contract.end());
            // The slot rules follow every path: they need the whole graph.
            const bool slots = std::any_of(contract.begin(), contract.end(),
                                           [](const auto& v) { return v.second == "Slot"; });
            std::optional<expected<CandidateGraph, I18nError>> whole;
            if (slots && !plan->lowered.empty()) {
                whole = check_public_references(*graph, locale, o);
                if (!*whole) return unexpected(std::move(whole->error()));
            }
            if (auto ok = check_required_slots(graph->catalogs, o, whole ? **whole : *plan, types); !ok)
                return unexpected(std::move(ok.error()));
            if (auto ok = lowering.lower_plan(o, *plan); !ok) return unexpected(std::move(ok.error()));
            auto entry = manifest_entry(*graph, o, *plan, std::move(*interface), std::move(contract));
            if (!entry) return unexpected(std::move(entry.error()));
            entries.emplace(output_id_text(o), std::move(*entry));
            ++result.stats.linked_outputs;
        }
        result.manifest.emplace(locale, std::move(entries));
    }

    // 14. Artifacts: lines in internal-id order; each line's start is kept so
    // that placement finds an id only where its line begins.
    std::map<std::string, std::unordered_map<std::string_view, std::size_t>, std::less<>> line_starts;
    for (auto& [locale, map] : lines) {
        if (map.empty()) continue;
        std::size_t size = 0;
        for (const auto& [id, line] : map) size += line.size();
        std::string text;
        text.reserve(size);
        auto& starts = line_starts[locale];
        starts.reserve(map.size());
        for (const auto& [id, line] : map) {
            starts.emplace(id, text.size());
            text += line;
        }
        result.artifacts.emplace(locale, std::move(text));
    }

    // An output whose least expansion is beyond the runtime's limits (a chain
    // of references too long) would compile but never format.
    if (auto ok = check_expansion_limits(result.artifacts, result.manifest); !ok)
        return unexpected(std::move(ok.error()));

    // 15. Source maps.
    auto source_maps =
        place_source_maps(*graph, result.artifacts, line_starts, checked_registry->registry.number, pending);
    if (!source_maps) return unexpected(std::move(source_maps.error()));

    // 16-17. Revision and result.
    result.schema_version = compiled_schema_version;
    result.compiler_version = std::string(compiler_version);
    result.source_maps = std::move(*source_maps);
    result.diagnostics = std::move(*diagnostics);
    result.formats = std::move(request.formats);
    result.formats_revision = std::move(checked_registry->formats_revision);
    result.revision = sha256_hex(write_semantic_contents_json(result.compiler_version, result.artifacts,
                                                              result.manifest, result.source_maps,
                                                              result.diagnostics, result.formats,
                                                              result.formats_revision));
    return result;
}

expected<std::string, I18nError> compile_request_json(CompilerState& state, std::string_view request_json) {
    auto request = read_compile_request(request_json);
    if (!request) return unexpected(std::move(request.error()));
    auto result = state.compile(std::move(*request));
    if (!result) return unexpected(std::move(result.error()));
    std::string out;
    write_compile_result_json(*result, out);
    return out;
}

}  // namespace zelto::i18n
