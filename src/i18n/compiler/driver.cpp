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
#include "i18n/compiler/reuse.hpp"
#include "i18n/linkunit/link_unit.hpp"
#include "i18n/link/candidates.hpp"
#include "i18n/link/interface.hpp"
#include "i18n/link/outputs.hpp"
#include "i18n/lower/format_check.hpp"
#include "i18n/lower/lower.hpp"
#include "i18n/lower/slots.hpp"
#include "i18n/records/revision.hpp"
#include "platform/json/writer.hpp"

namespace zelto::i18n {

namespace {

using LocaleSet = std::set<std::string, std::less<>>;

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

// Where each line of a compiled text starts, in internal-id order, per locale.
struct LineStart {
    std::string_view id;
    std::size_t offset = 0;
    std::uint64_t line = 0;
};
using LineStarts = std::map<std::string, std::vector<LineStart>, std::less<>>;

const LineStart* find_line_start(const std::vector<LineStart>& starts, std::string_view id) {
    auto it = std::lower_bound(starts.begin(), starts.end(), id,
                               [](const LineStart& s, std::string_view key) { return s.id < key; });
    return it != starts.end() && it->id == id ? &*it : nullptr;
}

// Checks, de-duplicates and places the pending entries of a lowering in one
// run, then sorts them.
expected<std::vector<SourceMapEntry>, I18nError> place_source_maps(
    const LinkedGraph& graph, const std::map<std::string, std::string>& artifacts, const LineStarts& line_starts,
    const ProfileMap<NumberProfile>& number_profiles, const std::vector<PendingEntry>& pending) {
    std::map<std::string_view, analysis::SourceText> generated_texts;
    std::vector<SourceMapEntry> out;
    out.reserve(pending.size());
    auto placed = walk_pending_entries(
        graph, number_profiles, pending,
        [&](const PendingEntry& p, const CheckedCatalog& authored) -> expected<void, I18nError> {
            const GeneratedOperation& op = p.operation;
            auto text_it = artifacts.find(p.locale);
            auto starts_it = line_starts.find(p.locale);
            if (text_it == artifacts.end() || starts_it == line_starts.end())
                return unexpected(generated_entry_missing_error(p.internal_id));
            const LineStart* start = find_line_start(starts_it->second, p.internal_id);
            if (!start) return unexpected(generated_entry_missing_error(p.internal_id));
            const std::string_view text = text_it->second;
            const std::uint64_t base = start->offset + p.internal_id.size() + 3;
            const std::uint64_t gs = base + op.generated_start;
            const std::uint64_t ge = base + op.generated_end;
            if (gs > ge || ge > text.size() || !on_char_boundary(text, gs) || !on_char_boundary(text, ge))
                return unexpected(invalid_range_error(gs, ge));
            auto [gtext, inserted] = generated_texts.try_emplace(text_it->first, text);
            (void)inserted;
            const auto [aline, acol] = authored.lines().line_column(op.authored_start);
            const auto [gline, gcol] = gtext->second.line_column(gs);
            out.push_back(SourceMapEntry{p.output, p.internal_id, authored.path, op.authored_start, op.authored_end,
                                         aline, acol, p.locale, gs, ge, gline, gcol, op.kind, op.detail});
            return {};
        });
    if (!placed) return unexpected(std::move(placed.error()));
    sort_source_map(out);
    return out;
}

// The compiled text of each bundle locale: lines in internal-id order; the
// source-map entries that a group placed within a line are moved to the
// line's place, into `source_maps` (in locale and id order, as the lines).
// With `line_starts`, each line's start and line number are kept there, so
// that placement in one run finds an id only where its line begins. False
// when two groups made a line of one internal id (never expected: the id
// names the output's own locale and catalog).
bool assemble_artifacts(const LoweredOutputs& lowered, std::map<std::string, std::string>& artifacts,
                        LineStarts* line_starts, std::vector<SourceMapEntry>& source_maps) {
    std::size_t maps = 0;
    for (const auto& group : lowered.groups) maps += group->source_maps.size();
    source_maps.reserve(maps);
    std::map<std::string_view, std::vector<const std::vector<LineRef>*>> by_locale;
    for (const auto& group : lowered.groups)
        for (const auto& [locale, refs] : group->line_refs) by_locale[locale].push_back(&refs);
    for (const auto& locale_lists : by_locale) {
        // A plain reference: clang 14 captures no structured binding.
        const std::string_view locale = locale_lists.first;
        const auto& lists = locale_lists.second;
        // Each group's lines are in id order: merged, not sorted again.
        std::vector<std::size_t> sizes;
        sizes.reserve(lists.size());
        std::size_t count = 0;
        std::size_t size = 0;
        for (const auto* refs : lists) {
            count += sizes.emplace_back(refs->size());
            for (const LineRef& r : *refs) size += r.text.size();
        }
        std::string text;
        text.reserve(size);
        std::vector<LineStart>* starts = nullptr;
        if (line_starts) {
            starts = &(*line_starts)[std::string(locale)];
            starts->reserve(count);
        }
        std::uint64_t line_number = 1;
        const LineRef* previous = nullptr;
        const bool merged = merge_sorted_lists(
            sizes,
            [&lists](std::size_t g, std::size_t a, std::size_t h, std::size_t b) { return (*lists[g])[a] < (*lists[h])[b]; },
            [&](std::size_t g, std::size_t at) {
                const LineRef& line = (*lists[g])[at];
                if (previous && previous->key == line.key && previous->id == line.id) return false;
                previous = &line;
                if (starts) starts->push_back({line.id, text.size(), line_number});
                for (const SourceMapEntry* e = line.maps; e != line.maps + line.maps_count; ++e) {
                    SourceMapEntry& placed = source_maps.emplace_back(*e);
                    placed.generated_start += text.size();
                    placed.generated_end += text.size();
                    placed.generated_line += line_number;
                }
                text += line.text;
                line_number += std::uint64_t(std::count(line.text.begin(), line.text.end(), '\n'));
                return true;
            });
        if (!merged) return false;
        artifacts.emplace(std::string(locale), std::move(text));
    }
    return true;
}

// The manifest's text from its members as the groups wrote them, appended to
// `out`: what write_manifest_json writes, one locale's object after the other.
ManifestWriter manifest_members_writer(const Manifest& manifest,
                                       const std::vector<std::vector<LoweredOutputs::Member>>& members) {
    std::size_t size = 2 + 16 * members.size();
    for (const auto& locale : members)
        for (const auto& member : locale) size += member.text.size() + 1;
    return {size, [&manifest, &members](std::string& out) {
                platform::json::Writer w(out);
                w.raw('{');
                std::size_t l = 0;
                for (const auto& [locale, entries] : manifest) {
                    if (l) w.raw(',');
                    w.key(locale);
                    w.raw('{');
                    bool first = true;
                    for (const auto& member : members[l]) {
                        if (!first) w.raw(',');
                        first = false;
                        w.raw(member.text);
                    }
                    w.raw('}');
                    ++l;
                }
                w.raw('}');
            }};
}

// What phases 14 to 17 take from the earlier ones.
struct Checked {
    const LinkedGraph& graph;
    const CheckedRegistry& registry;
    const std::vector<CompilerDiagnostic>& diagnostics;
    const FormatRegistrySpec& formats;
    CompileStats stats;
    WrittenResult* document;
    BundleParts* parts;
};

// Each bundle locale's parts from the groups that lowered its lines; nothing
// when a group with lines kept no parsed texts.
BundleParts bundle_parts(const LoweredOutputs& lowered) {
    BundleParts parts;
    for (const auto& group : lowered.groups) {
        for (const auto& [locale, lines] : group->lines) {
            if (lines.empty()) continue;
            auto parsed = group->parsed.find(locale);
            if (parsed == group->parsed.end()) return {};
            parts[locale].push_back(parsed->second);
        }
    }
    return parts;
}

// Phases 14 to 17 over the lowered outputs. Nothing when the groups do not
// fit together (two made one internal id, or a line is missing).
std::optional<expected<CompileResult, I18nError>> finish_compile(const Checked& in, LoweredOutputs lowered) {
    CompileResult result;
    result.stats = in.stats;
    result.stats.linked_outputs = lowered.linked_outputs;
    result.manifest = std::move(lowered.manifest);

    // 14. Artifacts.
    LineStarts line_starts;
    std::vector<SourceMapEntry> placed;
    if (!assemble_artifacts(lowered, result.artifacts, lowered.grouped ? nullptr : &line_starts, placed))
        return std::nullopt;

    // 15. Source maps. A group lowered apart has its own checked and placed,
    // moved to their lines' places with the lines (each entry on a line of
    // its group: never expected otherwise).
    if (lowered.grouped) {
        for (const auto& group : lowered.groups)
            if (!group->maps_on_lines) return std::nullopt;
        result.source_maps = std::move(placed);
        if (in.parts) *in.parts = bundle_parts(lowered);
    } else {
        if (in.parts) in.parts->clear();
        // An output whose least expansion is beyond the runtime's limits (a
        // chain of references too long) would compile but never format.
        if (auto ok = check_expansion_limits(result.artifacts, result.manifest); !ok)
            return unexpected(std::move(ok.error()));
        auto source_maps = place_source_maps(in.graph, result.artifacts, line_starts, in.registry.registry.number,
                                             lowered.groups.front()->pending);
        if (!source_maps) return unexpected(std::move(source_maps.error()));
        result.source_maps = std::move(*source_maps);
    }

    // 16-17. Revision and result.
    result.schema_version = compiled_schema_version;
    result.compiler_version = std::string(compiler_version);
    result.diagnostics = in.diagnostics;
    result.formats = in.formats;
    result.formats_revision = in.registry.formats_revision;
    std::optional<ManifestWriter> manifest_writer;
    if (lowered.grouped) manifest_writer = manifest_members_writer(result.manifest, lowered.members);
    const ManifestWriter* writer = manifest_writer ? &*manifest_writer : nullptr;
    if (in.document) *in.document = write_signed_compile_result(result, writer);
    else result.revision = semantic_revision(result, writer);
    return result;
}

}  // namespace

expected<CompileResult, I18nError> CompilerState::compile(CompileRequest request, WrittenResult* document,
                                                          BundleParts* parts) {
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
    // Catalogs of link units come without their authored sources: their work
    // is not kept.
    const bool reusable = link_catalogs.empty();

    // 4-7. Locales and fallbacks.
    if (auto ok = check_locales(request, link_catalogs); !ok) return unexpected(std::move(ok.error()));

    // 8. Format registry.
    auto checked_registry = check_format_registry(request.formats);
    if (!checked_registry) return unexpected(std::move(checked_registry.error()));

    // 9. Catalog cache.
    auto cache_phase = run_cache_phase(request.catalogs, std::move(link_catalogs));
    if (!cache_phase) return unexpected(std::move(cache_phase.error()));

    // 10-12. Linking, missing parameter types, public outputs. The last
    // compile's graph is linked again where only messages changed, and only
    // the ids whose definitions changed are looked at again; what is kept is
    // used up either way.
    const bool keeps = reusable && keeps_lowering_;
    std::string link_context =
        keeps ? linking_context(request.packages, request.fallbacks, cache_phase->catalogs) : std::string();
    std::optional<KeptLink> last = std::move(link_);
    link_.reset();
    std::vector<std::string_view> changed;
    std::optional<expected<LinkedGraph, I18nError>> relinked;
    if (keeps && last && link_context == last->context)
        relinked = relink_catalog_graph(last->graph, cache_phase->catalogs, changed);
    auto graph = relinked ? std::move(*relinked)
                          : link_catalog_graph(request.packages, request.fallbacks, std::move(cache_phase->catalogs));
    if (!graph) return unexpected(std::move(graph.error()));
    auto diagnostics = relinked ? check_missing_param_types(*graph, last->diagnostics, changed)
                                : check_missing_param_types(*graph);
    if (!diagnostics) return unexpected(std::move(diagnostics.error()));
    std::vector<OutputId> outputs =
        relinked ? collect_public_outputs(*graph, last->outputs, changed) : collect_public_outputs(*graph);
    last.reset();

    // 13. Lowering, per active locale in byte order. Group by group first,
    // taking over the last compile's groups whose catalogs are unchanged; any
    // failure there is found again by the lowering in one run, so that the
    // first failure in locale and output order is the one reported.
    std::vector<std::string> locales = request.active_locales;
    std::sort(locales.begin(), locales.end());
    const Checked checked{*graph, *checked_registry, *diagnostics, request.formats, cache_phase->stats, document,
                          parts};
    if (keeps) {
        if (auto grouped = reuse_.lower(*graph, outputs, locales, request.packages, *checked_registry)) {
            if (auto done = finish_compile(checked, std::move(*grouped)); done && *done) {
                reuse_.commit();
                graph->memo = {};  // read by this compile's lowering only
                link_ = KeptLink{std::move(*graph), std::move(link_context), std::move(*diagnostics),
                                 std::move(outputs)};
                return std::move(**done);
            }
        }
    }
    auto lowered = lower_all_outputs(*graph, outputs, locales);
    if (!lowered) return unexpected(std::move(lowered.error()));
    auto done = finish_compile(checked, std::move(*lowered));
    if (!done) return unexpected(invariant_error("one internal id in two groups"));
    return std::move(*done);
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
