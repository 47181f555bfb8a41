/*
 * Splits a compile's catalogs into connected groups with a union-find, lowers each group apart,
 * and takes a group over from the last compile when the context, its key and its output list all
 * match. LoweringReuse::lower builds the next state beside the current one, and commit swaps it
 * in, so a failed attempt leaves the stored groups as they were. Within a fresh group the order
 * matters: lower, check limits, place source maps, write member texts, then index, because the
 * index holds pointers into lines and source maps. The groups' sorted outputs are finally merged
 * into one manifest per locale.
 */
#include "i18n/compiler/reuse.hpp"

#include <algorithm>
#include <numeric>

#include "i18n/compiler/expansion.hpp"
#include "i18n/link/interface.hpp"
#include "platform/fluent/syntax.hpp"

namespace zelto::i18n {

namespace fluent = platform::fluent;

namespace {

// Length-prefixed, so that no two different contexts read alike.
void put(std::string& key, std::string_view text) {
    // "ab" then "c" gives "2:ab1:c", while "a" then "bc" gives "1:a2:bc"; plain joining would make
    // both "abc".
    key.append(std::to_string(text.size())).push_back(':');
    key.append(text);
}

// Walks the values and attributes of messages and terms alike, since a term's pattern can
// reference a message too. Only the message part of each reference is kept, because grouping goes
// by message id. The result is sorted and free of duplicates.
std::vector<std::string> referenced_message_ids(const analysis::ParsedCatalog& parsed) {
    std::vector<std::string> ids;
    auto add = [&ids](const fluent::Pattern* p) {
        // A message with attributes only has no value pattern.
        if (!p) return;
        for (OutputId& o : collect_message_references(*p)) ids.push_back(std::move(o.message));
    };
    for (const auto& [id, message] : parsed.messages) {
        add(message->value);
        for (const fluent::Attribute& a : message->attributes) add(a.value);
    }
    for (const auto& [id, term] : parsed.terms) {
        add(term->value);
        for (const fluent::Attribute& a : term->attributes) add(a.value);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// Disjoint sets of catalog indices: each index points towards its set's root, and a root points at
// itself.
struct CatalogSets {
    std::vector<std::size_t> parent;
    // Shortens the path while walking it: with parents {0, 0, 1, 2}, find(3) repoints 3 to 1,
    // steps to 1, then reaches root 0.
    std::size_t find(std::size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    }
    // The root of a's set goes under the root of b's set, so a later join can change a set's root.
    // Roots serve as group names only after the last join.
    void join(std::size_t a, std::size_t b) { parent[find(a)] = find(b); }
};

// Each line of `lines` parsed as the one entry of its id, in order: the line
// then reads alone as it reads within the whole compiled text.
bool one_entry_per_line(const fluent::Resource& parsed, const std::map<std::string, std::string>& lines) {
    // Equal counts also keep the iterator below from running past the last line.
    if (!parsed.errors.empty() || parsed.entries.size() != lines.size()) return false;
    auto line = lines.begin();
    for (const fluent::Entry& entry : parsed.entries) {
        std::string_view id = line++->first;
        if (entry.kind == fluent::EntryKind::message) {
            if (entry.message().id.name.text != id) return false;
        } else if (entry.kind == fluent::EntryKind::term) {
            // The map's id of a term carries the leading '-', the parsed name does not: "-brand"
            // matches the term name "brand".
            if (!id.starts_with('-') || entry.term().id.name.text != id.substr(1)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// The group's outputs within the runtime's limits, checked on the group's own
// compiled texts: every reference of a group's line names a line of that
// group in the same bundle locale, so each output costs what it does in the
// whole text. The texts stay parsed in `group.parsed` when each line reads
// alone and every entry's message is a line of the group: a runtime's bundle
// then takes them as they are.
bool within_expansion_limits(GroupLowering& group, const std::vector<std::string>& locales) {
    // Needs the group's lines and entries complete, and fills group.parsed as it goes. `parts`
    // records whether the parsed texts may be kept; it does not affect the verdict on the limits.
    ParsedTexts& parsed = group.parsed;
    bool parts = true;
    for (const auto& [locale, lines] : group.lines) {
        if (lines.empty()) continue;
        std::string text;
        for (const auto& [id, line] : lines) text += line;
        auto resource = fluent::parse(fluent::Source::from_text(std::move(text)));
        // A text that fails this test is still stored, since the limit check below reads it.
        parts = parts && one_entry_per_line(*resource, lines);
        parsed.emplace(locale, std::move(resource));
    }
    Manifest manifest;
    for (std::size_t l = 0; l < locales.size(); ++l) {
        auto& entries = manifest[locales[l]];
        for (std::size_t k = 0; k < group.outputs.size(); ++k) {
            const SharedEntry& entry = group.entries[l][k];
            if (parts) {
                auto lines = group.lines.find(entry->bundle_locale);
                // An entry whose message is not among the group's lines in its bundle locale rules
                // out keeping the texts.
                parts = lines != group.lines.end() && lines->second.contains(entry->internal_id);
            }
            entries.emplace(output_id_text(group.outputs[k]), entry);
        }
    }
    const bool within = check_expansion_limits(parsed, manifest).has_value();
    // Cleared only after the check, which needs the texts whether or not they are kept.
    if (!parts) parsed.clear();
    return within;
}

// The (group, output) pairs of all groups in output text order.
std::vector<std::pair<std::uint32_t, std::uint32_t>> merge_in_text_order(
    const std::vector<std::shared_ptr<const GroupLowering>>& groups) {
    // Each pair is (index in `groups`, index in that group's outputs). Groups with texts {"a",
    // "c"} and {"b"} give (0,0), (1,0), (0,1).
    std::vector<std::size_t> sizes;
    sizes.reserve(groups.size());
    std::size_t count = 0;
    for (const auto& group : groups) count += sizes.emplace_back(group->text_order.size());
    auto text = [&groups](std::size_t g, std::size_t at) -> std::string_view {
        const GroupLowering& group = *groups[g];
        return group.output_texts[group.text_order[at]];
    };
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    out.reserve(count);
    merge_sorted_lists(
        sizes, [&text](std::size_t g, std::size_t a, std::size_t h, std::size_t b) { return text(g, a) < text(h, b); },
        [&](std::size_t g, std::size_t at) {
            // `at` is a position in text order; text_order turns it into the output's index, which
            // is what entries and members are addressed by.
            out.emplace_back(std::uint32_t(g), groups[g]->text_order[at]);
            return true;
        });
    return out;
}

}  // namespace

// Walks lines and source maps side by side in one pass. The views and pointers stored here refer
// to the group's own `lines` and `source_maps`, so neither may change afterwards.
void index_lines(GroupLowering& group) {
    group.line_refs.clear();
    // The entries are in (locale, internal id) order, as the lines are.
    const SourceMapEntry* entry = group.source_maps.data();
    const SourceMapEntry* const end = entry + group.source_maps.size();
    for (const auto& [locale, lines] : group.lines) {
        if (lines.empty()) continue;
        auto& refs = group.line_refs.emplace_back(locale, std::vector<LineRef>()).second;
        refs.reserve(lines.size());
        for (const auto& [id, text] : lines) {
            // The id "ab" gives key {0x6162000000000000, 0}: missing bytes count as zero, so
            // comparing the numbers agrees with comparing the bytes, and ties fall back to the
            // whole id.
            std::array<std::uint64_t, 2> key{};
            for (std::size_t k = 0; k < 16; ++k)
                key[k / 8] = key[k / 8] << 8 | (k < id.size() ? static_cast<unsigned char>(id[k]) : 0u);
            LineRef& ref = refs.emplace_back(LineRef{key, id, text});
            ref.maps = entry;
            while (entry != end && entry->generated_locale == locale && entry->internal_id == id) ++entry;
            ref.maps_count = std::size_t(entry - ref.maps);
        }
    }
    // An entry that matches no line stops the walk for good, so it never reaches the end and the
    // flag stays false. With no source maps at all the flag is true.
    group.maps_on_lines = entry == end;
}

std::string linking_context(const std::vector<PackageSpec>& packages, const FallbackMap& fallbacks,
                            const std::vector<CheckedCatalog>& catalogs) {
    // Each list is preceded by its length, so an item cannot pass from one list to the next
    // without changing the key.
    std::string key;
    // Owners follow the packages' order.
    put(key, std::to_string(packages.size()));
    for (const PackageSpec& p : packages) {
        put(key, p.name);
        put(key, p.source_locale);
        put(key, std::to_string(p.exports.size()));
        for (const std::string& e : p.exports) put(key, e);
    }
    put(key, std::to_string(fallbacks.size()));
    for (const auto& [locale, list] : fallbacks) {
        put(key, locale);
        put(key, std::to_string(list.size()));
        for (const std::string& l : list) put(key, l);
    }
    put(key, std::to_string(catalogs.size()));
    for (const CheckedCatalog& c : catalogs) {
        put(key, c.path);
        put(key, c.package);
        put(key, c.layer);
        put(key, c.locale);
        put(key, std::to_string(c.precedence));
        put(key, std::to_string(int(c.missing_param_type)));
    }
    return key;
}

std::string lowering_context(const LinkedGraph& graph, const std::vector<std::string>& locales,
                             const std::vector<PackageSpec>& packages, std::string_view formats_revision) {
    std::string key = "v1";
    put(key, formats_revision);
    put(key, std::to_string(locales.size()));
    for (const std::string& l : locales) put(key, l);
    // Appended without a prefix of its own: the locale count before it fixes where it begins, and
    // its own parts are all length-prefixed.
    key += linking_context(packages, graph.fallbacks, graph.catalogs);
    return key;
}

// Everything goes into a single group, whose outputs, entries and members stay empty; the manifest
// alone holds the entries. Its pending operations are left unplaced and `grouped` stays false.
expected<LoweredOutputs, I18nError> lower_all_outputs(const LinkedGraph& graph, const std::vector<OutputId>& outputs,
                                                      const std::vector<std::string>& locales) {
    LoweredOutputs out;
    auto all = std::make_shared<GroupLowering>();
    Lowering lowering(graph, all->lines, all->pending);
    for (const std::string& locale : locales) {
        std::map<std::string, SharedEntry> entries;
        for (const OutputId& o : outputs) {
            auto entry = lowering.lower_output(locale, o);
            if (!entry) return unexpected(std::move(entry.error()));
            entries.emplace(output_id_text(o), std::move(*entry));
            ++out.linked_outputs;
        }
        out.manifest.emplace(locale, std::move(entries));
    }
    // No source maps are placed at this point, so each line is indexed with a maps_count of 0.
    index_lines(*all);
    out.groups.push_back(std::move(all));
    return out;
}

void LoweringReuse::clear() noexcept {
    context_.clear();
    groups_.clear();
    references_.clear();
    next_context_.clear();
    next_groups_.clear();
}

// references_ is left alone, because lower() has already replaced it.
void LoweringReuse::commit() {
    context_ = std::move(next_context_);
    groups_ = std::move(next_groups_);
    // A moved-from string or map has no guaranteed content, so both are emptied explicitly.
    next_context_.clear();
    next_groups_.clear();
}

std::optional<LoweredOutputs> LoweringReuse::lower(const LinkedGraph& graph, const std::vector<OutputId>& outputs,
                                                   const std::vector<std::string>& locales,
                                                   const std::vector<PackageSpec>& packages,
                                                   const CheckedRegistry& registry) {
    next_context_ = lowering_context(graph, locales, packages, registry.formats_revision);
    next_groups_.clear();
    // After clear() the stored context is empty and cannot match, as a built context starts with
    // "v1".
    const bool same_context = next_context_ == context_;

    // Groups of catalogs: by common message ids, then by references.
    const std::size_t n = graph.catalogs.size();
    CatalogSets groups{std::vector<std::size_t>(n)};
    std::iota(groups.parent.begin(), groups.parent.end(), std::size_t(0));
    // A message defined in catalogs 3, 5 and 8 joins 5 and 8 to 3.
    for (const auto& [id, definitions] : graph.definers)
        for (std::size_t k = 1; k < definitions.size(); ++k) groups.join(definitions[k].catalog, definitions[0].catalog);
    References references;
    for (std::size_t i = 0; i < n; ++i) {
        const analysis::ParsedCatalog& parsed = graph.catalogs[i].parsed();
        auto& refs = references[parsed.digest];
        // Catalogs with the same digest share one list. It depends on the source alone, so a list
        // from the last compile holds even when the context has changed.
        if (!refs) {
            auto known = references_.find(parsed.digest);
            refs = known != references_.end()
                       ? known->second
                       : std::make_shared<const std::vector<std::string>>(referenced_message_ids(parsed));
        }
        for (const std::string& id : *refs) {
            const std::vector<Definition>& definitions = graph.catalogs_defining(id);
            // Joining the first definer is enough, since the loop over definers has already put
            // all of them in one set. A reference that no catalog defines joins nothing.
            if (!definitions.empty()) groups.join(i, definitions[0].catalog);
        }
    }
    references_ = std::move(references);

    // The public outputs of each group, in list order.
    std::map<std::size_t, std::vector<const OutputId*>> members;
    for (const OutputId& o : outputs) {
        const std::vector<Definition>& definitions = graph.catalogs_defining(o.message);
        // Without a defining catalog the output belongs to no group.
        if (definitions.empty()) return std::nullopt;
        members[groups.find(definitions[0].catalog)].push_back(&o);
    }
    // Indices go in ascending order, so a group of catalogs 0 and 2 has the key "0 digest;2
    // digest;". The index ties each digest to its place in the context's list of heads.
    std::vector<std::string> keys(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::string& key = keys[groups.find(i)];
        key.append(std::to_string(i)).push_back(' ');
        key.append(graph.catalogs[i].parsed().digest).push_back(';');
    }

    LoweredOutputs out;
    out.grouped = true;
    // Gives every active locale its object, even when there are no outputs.
    for (const std::string& locale : locales) out.manifest[locale];
    out.members.resize(locales.size());
    for (const auto& [root, list] : members) {
        const std::string& key = keys[root];
        std::shared_ptr<const GroupLowering> work;
        if (same_context) {
            auto known = groups_.find(key);
            // The outputs must match in order too, because entries and members are addressed by
            // position.
            if (known != groups_.end() && known->second->outputs.size() == list.size() &&
                std::equal(list.begin(), list.end(), known->second->outputs.begin(),
                           [](const OutputId* a, const OutputId& b) { return *a == b; }))
                work = known->second;
        }
        if (!work) {
            auto fresh = std::make_shared<GroupLowering>();
            for (const OutputId* o : list) {
                // Copied, as the group can outlive the caller's list when a later compile reuses
                // it.
                fresh->outputs.push_back(*o);
                fresh->output_texts.push_back(output_id_text(*o));
            }
            // Output texts {"b", "a", "c"} give the order {1, 0, 2}.
            fresh->text_order.resize(list.size());
            std::iota(fresh->text_order.begin(), fresh->text_order.end(), std::uint32_t(0));
            std::sort(fresh->text_order.begin(), fresh->text_order.end(),
                      [&texts = fresh->output_texts](std::uint32_t a, std::uint32_t b) { return texts[a] < texts[b]; });
            fresh->entries.resize(locales.size());
            // One Lowering serves all locales and outputs of the group, so its memo spares
            // repeated work across them.
            Lowering lowering(graph, fresh->lines, fresh->pending);
            for (std::size_t l = 0; l < locales.size(); ++l) {
                for (const OutputId* o : list) {
                    auto entry = lowering.lower_output(locales[l], *o);
                    if (!entry) return std::nullopt;
                    fresh->entries[l].push_back(std::move(*entry));
                }
            }
            if (!within_expansion_limits(*fresh, locales)) return std::nullopt;
            auto placed = place_in_lines(graph, fresh->lines, registry.registry.number, fresh->pending);
            if (!placed) return std::nullopt;
            fresh->source_maps = std::move(*placed);
            // The placed source maps replace the pending operations, so a kept group does not hold
            // them.
            fresh->pending = {};
            fresh->members.resize(locales.size());
            for (std::size_t l = 0; l < locales.size(); ++l)
                for (std::size_t k = 0; k < list.size(); ++k)
                    write_manifest_member_json(fresh->output_texts[k], fresh->entries[l][k],
                                               fresh->members[l].emplace_back());
            index_lines(*fresh);
            work = std::move(fresh);
        }
        // Reused groups count as well, which gives the same total as lowering everything in one
        // run.
        out.linked_outputs += work->outputs.size() * locales.size();
        // The group is shared, not copied, between the reuse state and the result.
        next_groups_.emplace(key, work);
        out.groups.push_back(std::move(work));
    }
    // Each locale's entries in output order, so each goes in at the end: the
    // groups' outputs, each group's in text order already, merged.
    const auto merged = merge_in_text_order(out.groups);
    // The order depends on output texts alone, so one merge serves every locale. The members hold
    // views and pointers into the groups, which out.groups keeps alive.
    for (std::size_t l = 0; l < locales.size(); ++l) {
        auto& locale_members = out.members[l];
        locale_members.reserve(merged.size());
        for (const auto& [g, k] : merged) {
            const GroupLowering& group = *out.groups[g];
            locale_members.push_back({group.output_texts[k], group.members[l][k], &group.entries[l][k]});
        }
        auto& entries = out.manifest[locales[l]];
        for (const LoweredOutputs::Member& m : locale_members)
            entries.emplace_hint(entries.end(), m.output, *m.entry);
    }
    return out;
}

}  // namespace zelto::i18n
