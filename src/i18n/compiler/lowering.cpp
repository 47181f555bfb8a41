/*
 * Turns one output at a time into lines of Fluent text for a locale, and later maps the generated
 * ranges back to the authored files. Lowering::lower_output checks the output's interface, plans
 * which catalogs supply it and what it references, lets lower_plan store the lines and pending
 * operations, and returns the manifest entry. Outputs share lines_, pending_ and memo_, so what
 * one of them lowered is passed over by the next. place_in_lines reads finished lines, so it has
 * to run after the outputs behind its pending entries are lowered.
 */
#include "i18n/compiler/lowering.hpp"

#include <algorithm>
#include <optional>

#include <set>
#include <tuple>

#include "i18n/analysis/positions.hpp"
#include "i18n/link/interface.hpp"
#include "i18n/lower/format_check.hpp"
#include "i18n/lower/slots.hpp"

namespace zelto::i18n {

namespace {

// Adds `id = text` and a newline under the ID. Storing the same text again succeeds and changes
// nothing; a different text under the same ID is a collision, reported with the caller's wording.
expected<void, I18nError> store(std::map<std::string, std::string>& lines, const std::string& id,
                                std::string_view text, std::string_view what, std::string_view differs) {
    std::string line;
    // The 4 is " = " plus the newline: ID `m1` with text `Hi` makes `m1 = Hi` and a newline, 2 + 2
    // + 4 = 8 bytes.
    line.reserve(id.size() + text.size() + 4);
    line.append(id).append(" = ").append(text).push_back('\n');
    auto [it, inserted] = lines.try_emplace(id, std::move(line));
    if (inserted) return {};
    // Compares in place, without building the line again. The size test is needed because the
    // substring alone would also accept a stored text that merely starts with this one.
    if (it->second.size() == id.size() + text.size() + 4 &&
        std::string_view(it->second).substr(id.size() + 3, text.size()) == text)
        return {};
    return unexpected(I18nError::make("I18N_INTERNAL_ID_COLLISION", std::string(what) + id + std::string(differs)));
}

// Two catalogs take part: the owner's source, which gives the definition's place, and the one the
// plan selected, which gives the layer, the path and the internal ID. Errors about an output thus
// point at its definition even when a translation supplies the text.
expected<ManifestEntry, I18nError> manifest_entry(const LinkedGraph& graph, const OutputId& o,
                                                  const CandidateGraph& plan, Interface interface,
                                                  Contract contract) {
    auto owner = graph.owners.find(o.message);
    if (owner == graph.owners.end()) return unexpected(invariant_error("output " + output_id_text(o) + " has no owner"));
    auto package = graph.packages.find(owner->second);
    if (package == graph.packages.end()) return unexpected(invariant_error("owner " + owner->second + " is unknown"));
    // The plan must list the output itself, not just what it references, and the index is checked
    // before it is used on the catalogs.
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
    // Has to be formed from the same locale, output and catalog as in lower_plan, or the entry
    // would name a line that was never stored there.
    e.internal_id = internal_message_id(plan.locale, o, c);
    e.contract = std::move(contract);
    e.interface = std::move(interface);
    e.selected_layer = c.layer;
    e.selected_path = c.path;
    return e;
}

}  // namespace

expected<void, I18nError> walk_pending_entries(
    const LinkedGraph& graph, const ProfileMap<NumberProfile>& number_profiles,
    const std::vector<PendingEntry>& pending,
    const std::function<expected<void, I18nError>(const PendingEntry&, const CheckedCatalog&)>& place) {
    // Output and detail take no part: a term reached from several outputs
    // keeps the first one's output text.
    using Identity = std::tuple<std::string_view, std::string_view, std::string_view, std::string_view,
                                std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t>;
    // The views point into `pending` and the graph, so neither may change while the walk runs, and
    // that includes changes made by `place`.
    std::set<Identity> seen;
    for (const PendingEntry& p : pending) {
        const GeneratedOperation& op = p.operation;
        // Checked before duplicates are dropped: the detail is not part of the identity, so a
        // repeated operation may still carry one that has not been checked.
        if (auto ok = check_format_operation(number_profiles, op.kind, op.detail); !ok) return unexpected(ok.error());
        const CheckedCatalog& authored = graph.catalogs[p.catalog];
        if (!seen.emplace(p.internal_id, authored.path, p.locale, op.kind, op.authored_start, op.authored_end,
                          op.generated_start, op.generated_end)
                 .second)
            continue;
        if (auto ok = place(p, authored); !ok) return ok;
    }
    return {};
}

// UTF-8 continuation bytes have the form 10xxxxxx. In `é`, bytes C3 A9, offsets 0 and 2 are
// boundaries and offset 1 is not. Offsets at or past the end count as boundaries, so callers check
// the range themselves.
bool on_char_boundary(std::string_view text, std::uint64_t offset) noexcept {
    return offset >= text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

I18nError invalid_range_error(std::uint64_t start, std::uint64_t end) {
    return I18nError::make("I18N_INTERNAL_SOURCE_MAP", "generated operation range " + std::to_string(start) + ".." +
                                                           std::to_string(end) + " is invalid");
}

// Fails at the first entry whose line is missing or whose range does not fit. Entries are
// collected in pending order and sorted once at the end.
expected<std::vector<SourceMapEntry>, I18nError> place_in_lines(const LinkedGraph& graph, const LineMaps& lines,
                                                                const ProfileMap<NumberProfile>& number_profiles,
                                                                const std::vector<PendingEntry>& pending) {
    std::vector<SourceMapEntry> out;
    auto placed = walk_pending_entries(
        graph, number_profiles, pending,
        [&](const PendingEntry& p, const CheckedCatalog& authored) -> expected<void, I18nError> {
            const GeneratedOperation& op = p.operation;
            auto locale_lines = lines.find(p.locale);
            if (locale_lines == lines.end()) return unexpected(generated_entry_missing_error(p.internal_id));
            auto line_it = locale_lines->second.find(p.internal_id);
            if (line_it == locale_lines->second.end()) return unexpected(generated_entry_missing_error(p.internal_id));
            const std::string_view line = line_it->second;
            // Operation offsets count from the start of the pattern text, but the stored line
            // begins with the ID and " = ". With ID `m1`, the range 0..2 becomes 5..7.
            const std::uint64_t base = p.internal_id.size() + 3;
            const std::uint64_t gs = base + op.generated_start;
            const std::uint64_t ge = base + op.generated_end;
            // The order and length tests come first, since on_char_boundary accepts offsets beyond
            // the end. A range that splits a character is refused as well.
            if (gs > ge || ge > line.size() || !on_char_boundary(line, gs) || !on_char_boundary(line, ge))
                return unexpected(invalid_range_error(gs, ge));
            const auto [aline, acol] = authored.lines().line_column(op.authored_start);
            // Position and offsets are relative to this entry's own line, not to the whole text of
            // the locale.
            const auto [gline, gcol] = analysis::line_column_at(line, gs);
            out.push_back(SourceMapEntry{p.output, p.internal_id, authored.path, op.authored_start,
                                         op.authored_end, aline, acol, p.locale, gs, ge, gline - 1, gcol, op.kind,
                                         op.detail});
            return {};
        });
    if (!placed) return unexpected(std::move(placed.error()));
    sort_source_map(out);
    return out;
}

I18nError invariant_error(std::string what) {
    return I18nError::make("I18N_INTERNAL_INVARIANT", "compiler invariant failed: " + std::move(what));
}

// The checks come before lower_plan, so an output that fails them leaves no lines or pending
// entries behind.
expected<ManifestEntry, I18nError> Lowering::lower_output(std::string_view locale, const OutputId& o) {
    auto interface = check_owner_source_patterns(graph_, o);
    if (!interface) return unexpected(std::move(interface.error()));
    Contract contract = contract_from_interface(*interface);
    // With the memo, the walk does not go again through outputs that were already lowered; the
    // plan lists them in `lowered`.
    auto plan = check_public_references(graph_, locale, o, &memo_);
    // What the passed-over outputs reach may not fit this contract: the walk
    // without the memo finds the exact error.
    if (plan && !lowered_needs_fit(*plan, contract)) plan = check_public_references(graph_, locale, o);
    if (!plan) return unexpected(std::move(plan.error()));
    if (auto ok = check_translation_interfaces(graph_, o, *plan, contract); !ok)
        return unexpected(std::move(ok.error()));
    const VariableTypes types(contract.begin(), contract.end());
    // The slot rules follow every path: they need the whole graph.
    const bool slots =
        std::any_of(contract.begin(), contract.end(), [](const auto& v) { return v.second == "Slot"; });
    // Stays empty when the plan passed nothing over, as it is then already the whole graph. The
    // full graph serves the slot check only; lower_plan still gets the shorter plan.
    std::optional<expected<CandidateGraph, I18nError>> whole;
    if (slots && !plan->lowered.empty()) {
        whole = check_public_references(graph_, locale, o);
        if (!*whole) return unexpected(std::move(whole->error()));
    }
    if (auto ok = check_required_slots(graph_.catalogs, o, whole ? **whole : *plan, types); !ok)
        return unexpected(std::move(ok.error()));
    if (auto ok = lower_plan(o, *plan); !ok) return unexpected(std::move(ok.error()));
    return manifest_entry(graph_, o, *plan, std::move(*interface), std::move(contract));
}

// Stores the plan's lines and pending entries under its candidate locale.
// What an earlier plan lowered in that locale is the same text with the same
// entries (a term's keep the first output's text): it is passed over.
expected<void, I18nError> Lowering::lower_plan(const OutputId& o, const CandidateGraph& plan) {
    const std::string output_text = output_id_text(o);
    // Keyed by the plan's locale, not the requested one, so outputs whose plans share a locale add
    // to the same set of lines.
    auto& locale_lines = lines_[plan.locale];
    const CandidateMemo::Locale& done = memo_.locale(plan.locale);
    for (const auto& [x, c] : plan.outputs) {
        if (done.lowered_outputs.contains(x)) continue;
        if (c >= graph_.catalogs.size()) return unexpected(invariant_error("plan names no catalog"));
        // Each output is lowered with the types of its own contract, not with those of the output
        // `o` that led here.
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
        // The ID can be moved from now, because store() made its own copy.
        add_pending(output_id_text(x), std::move(id), c, plan.locale, std::move(lowered->operations));
    }
    // A term's line is shared by the outputs that reach it, so it is lowered without variable
    // types instead of with the contract of one of them.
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
        if (auto ok = store(locale_lines, id, lowered->text, "internal term ID ", " identifies different terms"); !ok)
            return ok;
        add_pending(output_text, std::move(id), c, plan.locale, std::move(lowered->operations));
    }
    // Comes last, so a plan that failed midway is not taken for lowered. Marking it sooner would
    // let later outputs pass over lines that were never stored.
    memo_.mark_lowered(plan);
    return {};
}

// Writes one pending entry per operation. The output and ID are copied into each, as all of them
// need both; only the operation is moved.
void Lowering::add_pending(std::string output, std::string id, std::size_t catalog, const std::string& locale,
                           std::vector<GeneratedOperation> operations) {
    for (GeneratedOperation& op : operations)
        pending_.push_back(PendingEntry{output, id, catalog, locale, std::move(op)});
}

}  // namespace zelto::i18n
