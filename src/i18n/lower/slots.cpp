/*
 * Works out how often each Slot variable is certain to appear when an output is rendered, and
 * reports the first required one that can be left out. SlotWalker goes depth first over message
 * references with its own stack of frames: an output's references are all answered before its
 * pattern is counted, so counting never has to descend into another output. Finished counts go
 * into a table shared by the whole walk, while errors wait in the frame that made the reference
 * until its pattern walk reaches them. Counts add up along a pattern and take the minimum across
 * the variants of a select.
 */
#include "i18n/lower/slots.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "base/format.hpp"
#include "i18n/analysis/positions.hpp"
#include "i18n/analysis/ranges.hpp"
#include "i18n/locale_direction.hpp"

namespace zelto::i18n {

namespace {

using fluent::Expression;
using fluent::ExpressionKind;
using Counts = expected<SlotCounts, I18nError>;

// The attribute is set only when the reference names one, so a message and its attribute are
// separate keys in the graph, the path set and the results.
OutputId reference_of(const Expression& e) {
    OutputId r{std::string(e.id.name.text), std::nullopt};
    if (e.has_attribute) r.attribute = std::string(e.attribute.name.text);
    return r;
}

// The message references that the count walk follows, in walk order: not
// those inside function or term arguments.
void collect_walked_references(const fluent::Pattern& p, std::vector<OutputId>& out);
// Must descend exactly where expression_counts does. A reference counted there but not collected
// here would have no answer when the pattern is walked. Repeats are kept, since run skips those
// already answered.
void collect_walked_references(const Expression& e, std::vector<OutputId>& out) {
    switch (e.kind) {
        case ExpressionKind::message_reference: out.push_back(reference_of(e)); return;
        case ExpressionKind::placeable: collect_walked_references(*e.inner, out); return;
        // Only the variant values are followed. The selector is left out because expression_counts
        // takes no counts from it either.
        case ExpressionKind::select:
            for (const fluent::Variant& v : e.variants) collect_walked_references(*v.value, out);
            return;
        default: return;
    }
}
void collect_walked_references(const fluent::Pattern& p, std::vector<OutputId>& out) {
    for (const fluent::PatternElement& el : p.elements)
        if (!el.is_text()) collect_walked_references(*el.expression, out);
}

I18nError cycle_error(const OutputId& r) {
    return I18nError::make("I18N_REFERENCE_CYCLE",
                           base::format("public reference cycle reaches \"{}\"", output_id_text(r)));
}

I18nError omitted_error(const OutputId& r) {
    return I18nError::make("I18N_INTERNAL_GRAPH", base::format("linked graph omitted public reference {}",
                                                               quoted_form(output_id_text(r))));
}

// Holds references to the caller's catalogs, graph and types, which must outlive it. The stack and
// result tables start empty and serve one run.
class SlotWalker {
public:
    SlotWalker(const std::vector<CheckedCatalog>& catalogs, const CandidateGraph& graph, const VariableTypes& types)
        : catalogs_(catalogs), graph_(graph), types_(types) {}

    // Only a root that cannot be opened fails at once. A failure further down travels up one frame
    // at a time, and each parent reports it at the point where its own pattern meets the
    // reference.
    Counts run(const OutputId& root) {
        if (auto r = open(root); !r) return unexpected(std::move(r.error()));
        while (true) {
            // This reference is good only until open pushes another frame, which may move the
            // vector's storage. That is why the code below asks for frames_.back() again.
            Frame& f = frames_.back();
            // Every reference the walk of f may meet is answered before f's
            // pattern is walked; the walk then meets the first error in its
            // own order, a failed reference's error included.
            bool descended = false;
            while (f.next < f.references.size()) {
                const OutputId& s = f.references[f.next];
                // Already answered, by an earlier branch of the walk or by an earlier mention in
                // this same pattern.
                if (done_.contains(s) || f.failed.contains(s)) {
                    ++f.next;
                    continue;
                }
                // The referenced output is still open further down the stack, or is this one
                // itself. With A referring to B and B to A, B records the cycle error for A, B's
                // count then fails with it, and A receives that failure as its answer for B.
                if (on_path_.contains(s)) {
                    f.failed.emplace(s, cycle_error(s));
                    ++f.next;
                    continue;
                }
                // Copied because s points into a frame, and open may relocate the frames while it
                // pushes the child.
                OutputId child = s;
                // open pushes only on success, so after a failure the top frame is still the one
                // that made the reference.
                if (auto r = open(child); !r) {
                    frames_.back().failed.emplace(std::move(child), std::move(r.error()));
                    ++frames_.back().next;
                    continue;
                }
                descended = true;
                break;
            }
            // The parent's next stays on this reference while the child is on top. It moves on
            // only after the child's result has been stored.
            if (descended) continue;
            Frame& top = frames_.back();
            Counts result = pattern_counts(top, *top.pattern);
            // Moved out only after counting, because the errors raised there read the message name
            // from the frame.
            OutputId finished = std::move(top.output);
            // Once off the path, the output can be met again through another branch without being
            // taken for a cycle.
            on_path_.erase(finished);
            frames_.pop_back();
            if (frames_.empty()) return result;
            Frame& parent = frames_.back();
            // Counts are shared with the whole walk, but an error is stored only with the parent
            // that asked for it.
            if (result) done_.emplace(std::move(finished), std::move(*result));
            else parent.failed.emplace(std::move(finished), std::move(result.error()));
            ++parent.next;
        }
    }

private:
    // One output in progress. catalog is the index of the catalog that supplies its pattern, next
    // the first reference not yet answered, and failed the errors of references that could not be
    // counted.
    struct Frame {
        OutputId output;
        std::size_t catalog = 0;
        const fluent::Pattern* pattern = nullptr;
        std::vector<OutputId> references;
        std::size_t next = 0;
        std::unordered_map<OutputId, I18nError, OutputIdHash> failed;
    };

    // Both checks come before any change of state, so a failed open leaves the stack and the path
    // set as they were. On success the two grow together, and run shrinks them together.
    expected<void, I18nError> open(const OutputId& r) {
        auto at = graph_.outputs.find(r);
        if (at == graph_.outputs.end()) return unexpected(omitted_error(r));
        const fluent::Pattern* pattern = output_pattern(catalogs_[at->second].parsed(), r);
        if (!pattern) return unexpected(omitted_error(r));
        Frame f;
        f.output = r;
        f.catalog = at->second;
        f.pattern = pattern;
        collect_walked_references(*pattern, f.references);
        on_path_.insert(r);
        frames_.push_back(std::move(f));
        return {};
    }

    [[nodiscard]] bool is_slot(std::string_view name) const {
        auto t = types_.find(name);
        return t != types_.end() && t->second == "Slot";
    }

    // The span and message name come from the frame being walked, so an error inside a referenced
    // output points there and not at the root.
    I18nError placed(const Frame& f, std::string code, std::string message, analysis::SourceRange range) const {
        return analysis::with_span(I18nError::make(std::move(code), std::move(message)), catalogs_[f.catalog].ref(),
                                   range.start, range.end)
            .with_message_id(f.output.message);
    }

    // Elements of a pattern are all rendered, so their counts add up: a pattern that places $a
    // twice gives a count of 2. The first error in element order ends the walk.
    Counts pattern_counts(const Frame& f, const fluent::Pattern& p) {
        SlotCounts counts;
        for (const fluent::PatternElement& el : p.elements) {
            if (el.is_text()) continue;
            auto c = expression_counts(f, *el.expression);
            if (!c) return c;
            for (auto& [name, n] : *c) counts[name] += n;
        }
        return counts;
    }

    Counts expression_counts(const Frame& f, const Expression& e) {
        std::string_view text = catalogs_[f.catalog].source();
        switch (e.kind) {
            case ExpressionKind::variable_reference: {
                SlotCounts c;
                if (is_slot(e.id.name.text)) c.emplace(std::string(e.id.name.text), 1);
                return c;
            }
            case ExpressionKind::message_reference: {
                OutputId s = reference_of(e);
                if (auto it = f.failed.find(s); it != f.failed.end()) return unexpected(it->second);
                auto it = done_.find(s);
                if (it == done_.end()) return unexpected(omitted_error(s));  // every walked reference is answered
                return it->second;
            }
            // Positional arguments are examined before named ones, which decides the Slot reported
            // when several are passed. Arguments add no counts, so a Slot cannot meet its
            // requirement through a call.
            case ExpressionKind::function_reference: {
                const fluent::CallArguments& args = *e.arguments;
                std::vector<const Expression*> in_order(args.positional.begin(), args.positional.end());
                for (const fluent::NamedArgument& n : args.named) in_order.push_back(n.value);
                for (const Expression* a : in_order) {
                    if (a->kind != ExpressionKind::variable_reference || !is_slot(a->id.name.text)) continue;
                    auto range = analysis::inline_expression_range(*a, text);
                    if (!range) return unexpected(std::move(range.error()));
                    return unexpected(placed(f, "I18N_SLOT_FUNCTION",
                                             "Slot values cannot be passed to authored Fluent functions", *range));
                }
                return SlotCounts{};
            }
            // A placeable inside another one. A Slot counted inside it is an error, so on success
            // it adds nothing.
            case ExpressionKind::placeable: {
                auto inner = expression_counts(f, *e.inner);
                if (!inner) return inner;
                if (std::any_of(inner->begin(), inner->end(), [](const auto& kv) { return kv.second > 0; })) {
                    auto range = analysis::expression_range(*e.inner, text);
                    if (!range) return unexpected(std::move(range.error()));
                    return unexpected(
                        placed(f, "I18N_SLOT_NESTED", "Slot values must be direct standalone placeables", *range));
                }
                return SlotCounts{};
            }
            case ExpressionKind::select: {
                const Expression& selector = *e.inner;
                if (selector.kind == ExpressionKind::variable_reference && is_slot(selector.id.name.text)) {
                    auto range = analysis::inline_expression_range(selector, text);
                    if (!range) return unexpected(std::move(range.error()));
                    return unexpected(placed(f, "I18N_SLOT_SELECTOR", "Slot values cannot be selectors", *range));
                }
                std::vector<SlotCounts> per_variant;
                per_variant.reserve(e.variants.size());
                for (const fluent::Variant& v : e.variants) {
                    auto c = pattern_counts(f, *v.value);
                    if (!c) return c;
                    per_variant.push_back(std::move(*c));
                }
                // The least count over the variants; a variant without the
                // name counts 0.
                SlotCounts least;
                // First gathers every name with some count, then lowers each to its minimum.
                // Variants with {a:2} and {a:1, b:1} start as {a:2, b:1} and end as {a:1, b:0}.
                // Names at 0 stay in the map, so readers must test the count and not mere
                // presence.
                for (const SlotCounts& c : per_variant)
                    for (const auto& [name, n] : c) least.emplace(name, n);
                for (auto& [name, n] : least)
                    for (const SlotCounts& c : per_variant) {
                        auto it = c.find(name);
                        n = std::min(n, it == c.end() ? std::uint64_t{0} : it->second);
                    }
                return least;
            }
            default: return SlotCounts{};
        }
    }

    const std::vector<CheckedCatalog>& catalogs_;
    const CandidateGraph& graph_;
    const VariableTypes& types_;
    std::vector<Frame> frames_;
    // The outputs of the frames now on the stack, for finding cycles without searching it.
    std::unordered_set<OutputId, OutputIdHash> on_path_;
    std::unordered_map<OutputId, SlotCounts, OutputIdHash> done_;
};

}  // namespace

expected<SlotCounts, I18nError> reachable_slot_counts(const std::vector<CheckedCatalog>& catalogs,
                                                      const OutputId& root, const CandidateGraph& graph,
                                                      const VariableTypes& source_interface) {
    return SlotWalker(catalogs, graph, source_interface).run(root);
}

expected<void, I18nError> check_required_slots(const std::vector<CheckedCatalog>& catalogs, const OutputId& output,
                                               const CandidateGraph& graph, const VariableTypes& source_interface) {
    std::vector<std::string_view> required;
    for (const auto& [name, type] : source_interface)
        if (type == "Slot") required.push_back(name);  // the map is in byte order
    // Without a Slot to require, nothing is walked, so reference cycles and misplaced values are
    // not looked for here.
    if (required.empty()) return {};
    auto counts = reachable_slot_counts(catalogs, output, graph, source_interface);
    if (!counts) return unexpected(std::move(counts.error()));
    for (std::string_view v : required) {
        auto it = counts->find(v);
        // A name can be present with count 0 when some variant lacks it, and that is treated like
        // absence.
        if (it != counts->end() && it->second > 0) continue;
        // The lookup cannot miss: the walk has succeeded, and it opens the root through this same
        // map.
        std::size_t at = graph.outputs.at(output);
        return unexpected(analysis::message_definition_error(
            "I18N_REQUIRED_SLOT_MISSING",
            base::format("translation of {} omits required Slot ${} on a reachable path",
                         quoted_form(output_id_text(output)), v),
            catalogs[at].ref(), output.message));
    }
    return {};
}

}  // namespace zelto::i18n
