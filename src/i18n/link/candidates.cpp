/*
 * Finds a locale that can supply a message output together with everything it references, and
 * checks that translations ask for no variables beyond the source interface.
 * check_public_references tries the requested locale, its fallbacks and the source locale in turn;
 * for each, CandidateWalk follows references depth first and fills a CandidateGraph. An incomplete
 * locale gives way to the next, while other errors end the search. A CandidateMemo carries results
 * between walks: needs are recorded as levels are left, and once mark_lowered has run, later walks
 * pass those parts over and leave their needs for lowered_needs_fit to compare.
 */
#include "i18n/link/candidates.hpp"

#include <algorithm>

#include "base/format.hpp"
#include "i18n/analysis/positions.hpp"
#include "i18n/link/reference_walk.hpp"
#include "i18n/locale_direction.hpp"

namespace zelto::i18n {

namespace fluent = analysis::fluent;

// Appends fallbacks in depth-first order, each locale before its own fallbacks: with a -> [b, c]
// and b -> [d], starting at a gives b, d, c. The start itself is not added, so a caller that wants
// it first, or wants it kept out of a cyclic chain, puts it in `out` beforehand.
void collect_fallback_locales(const LinkedGraph& graph, std::string_view locale, std::vector<std::string>& out) {
    struct Frame {
        const std::vector<std::string>* list;
        std::size_t at;
    };
    std::vector<Frame> frames;
    auto enter = [&](std::string_view x) {
        if (auto it = graph.fallbacks.find(x); it != graph.fallbacks.end()) frames.push_back({&it->second, 0});
    };
    enter(locale);
    while (!frames.empty()) {
        Frame& top = frames.back();
        if (top.at == top.list->size()) {
            frames.pop_back();
            continue;
        }
        // `at` moves on before enter() is called, so this list resumes at its next entry later.
        // enter() may reallocate `frames` and leave `top` dangling; `next` stays valid because it
        // lives in the graph.
        const std::string& next = (*top.list)[top.at++];
        // Skipping a known locale without entering it is also what ends a cycle of fallbacks.
        if (std::find(out.begin(), out.end(), next) != out.end()) continue;
        out.push_back(next);
        enter(next);
    }
}

// Only catalogs of exactly this locale whose message has a pattern for this very output are
// eligible, so a message that exists but lacks the output does not count. Empty when none
// qualifies.
std::optional<std::size_t> select_definition(const LinkedGraph& graph, std::string_view locale,
                                             const OutputId& output) {
    return select_ranked_catalog(graph.catalogs, graph.catalogs_defining(output.message),
                                 [&](const CheckedCatalog& c, const fluent::Message& m) {
                                     return c.locale == locale && output_pattern(m, output) != nullptr;
                                 });
}

namespace {

I18nError plain(std::string code, std::string message) {
    return I18nError::make(std::move(code), std::move(message));
}

using Needs = CandidateMemo::Needs;

// One shared empty contract, so levels without needs allocate nothing and compare equal by
// pointer.
const Needs& no_needs() {
    static const Needs empty = std::make_shared<const Contract>();
    return empty;
}

// The needs of `a` and `b` together; shares one of them when it holds both.
Needs merge_needs(const Needs& a, const Needs& b) {
    if (b->empty() || a == b) return a;
    if (a->empty()) return b;
    const bool held = std::all_of(b->begin(), b->end(), [&](const auto& n) {
        auto it = a->find(n.first);
        return it != a->end() && it->second == n.second;
    });
    if (held) return a;
    // Contracts are shared between records, so the union goes into a copy and neither input
    // changes.
    auto out = std::make_shared<Contract>(*a);
    for (const auto& [name, type] : *b) {
        auto [it, inserted] = out->try_emplace(name, type);
        // An emptied type marks a conflict: $x needed as T1 on one side and T2 on the other
        // becomes $x with no type. The mark survives further merges, and lowered_needs_fit refuses
        // it.
        if (!inserted && it->second != type) it->second.clear();
    }
    return out;
}

// The walk of one candidate: every output and private term reached must be
// defined in the candidate locale and add no variable to its source interface.
// With a memo, what was lowered in the candidate locale is passed over, and
// each level left records what it reaches needs.
class CandidateWalk {
public:
    // `out.locale` must be set before a walk starts, since definitions are selected by it. Without
    // a memo nothing is passed over or recorded.
    CandidateWalk(const LinkedGraph& graph, CandidateGraph& out, ReferenceStack& stack,
                  CandidateMemo::Locale* memo = nullptr)
        : graph_(graph), out_(out), stack_(stack), memo_(memo) {}

    expected<void, I18nError> run_output(const OutputId& output) {
        // Entering can succeed without pushing a level, when the output was already walked or the
        // memo passes it over; then there is nothing to walk.
        std::size_t before = levels_.size();
        if (auto ok = enter_output(output); !ok) return ok;
        return levels_.size() == before ? expected<void, I18nError>{} : detail::walk_levels(levels_, *this);
    }

    expected<void, I18nError> run_term(std::size_t catalog, std::string_view term, std::string_view id) {
        std::size_t before = levels_.size();
        if (auto ok = enter_term(catalog, term, id); !ok) return ok;
        return levels_.size() == before ? expected<void, I18nError>{} : detail::walk_levels(levels_, *this);
    }

    expected<void, I18nError> reach_output(detail::WalkLevel&, const OutputId& output) {
        return enter_output(output);
    }
    // A term is looked up in the catalog of the level that refers to it, whereas an output is
    // selected afresh across the locale's catalogs. The message id travels along so that errors
    // inside terms can name the message that led there.
    expected<void, I18nError> reach_term(detail::WalkLevel& level, std::string_view term) {
        return enter_term(level.catalog, term, level.message_id);
    }
    expected<void, I18nError> leave() {
        // Has to precede the pops, as it reads the level being left. `stack_` and `levels_` are
        // pushed together and must be popped together.
        if (memo_) remember_needs(levels_.back());
        stack_.pop();
        levels_.pop_back();
        return {};
    }

private:
    // Pushes a level unless the output was walked before in this candidate.
    expected<void, I18nError> enter_output(const OutputId& x) {
        // Must be tested before `outputs`: an output still being walked is in both. For a -> b ->
        // a, the other order would take the second a as finished and miss the cycle.
        if (stack_.contains(x))
            return unexpected(reference_cycle_error(x));
        if (out_.outputs.contains(x)) return {};
        // Passing over takes both a lowered mark and a recorded need. The output still gets its
        // catalog index in the graph, but its references are not followed; the recorded needs
        // stand in for them. If either is absent, the normal walk below runs.
        if (memo_ && memo_->lowered_outputs.contains(x)) {
            if (auto known = memo_->outputs.find(x); known != memo_->outputs.end()) {
                if (auto selected = select_definition(graph_, out_.locale, x)) {
                    out_.outputs.emplace(x, *selected);
                    out_.lowered.push_back(known->second);
                    return {};
                }
            }
        }
        auto selected = select_definition(graph_, out_.locale, x);
        // This error code is the one that lets check_public_references move on to the next locale.
        if (!selected)
            return unexpected(plain("I18N_CANDIDATE_INCOMPLETE",
                                         base::format("locale {} is missing {}", quoted_form(out_.locale),
                                                      quoted_form(output_id_text(x)))));
        stack_.push(x);
        auto contract = shared_source_interface(graph_, x);
        if (!contract) return unexpected(std::move(contract.error()));
        const CheckedCatalog& c = graph_.catalogs[*selected];
        const fluent::Pattern& pattern = *output_pattern(*graph_.message_in(*selected, x.message), x);
        // If the source declares $name and the translation uses $name and $count, the walk fails
        // at $count. The error points at the reference, or at the whole output when no reference
        // is found.
        for (std::string_view v : analysis::pattern_variables(pattern)) {
            if ((*contract)->contains(std::string(v))) continue;
            fluent::Span at = find_variable_reference(pattern, v).value_or(c.output_span(x));
            return unexpected(
                analysis::with_span(plain("I18N_TRANSLATION_VARIABLE_ADDED",
                                          base::format("translation of {} introduces undeclared variable ${}",
                                                       quoted_form(output_id_text(x)), v)),
                                    c.ref(), at.start, at.end)
                    .with_message_id(x.message));
        }
        out_.outputs.emplace(x, *selected);
        detail::WalkLevel level;
        level.output = x;
        level.catalog = *selected;
        level.message_id = x.message;
        level.message_refs = collect_message_references(pattern);
        level.term_refs = collect_term_references(pattern);
        levels_.push_back(std::move(level));
        return {};
    }

    // Terms are keyed by catalog and name together, so equal names in two layers stay separate
    // terms.
    expected<void, I18nError> enter_term(std::size_t catalog, std::string_view term, std::string_view id) {
        if (stack_.contains(catalog, term))
            return unexpected(term_cycle_error(term));
        if (out_.terms.contains(std::pair<std::size_t, std::string>(catalog, term))) return {};
        if (memo_ && memo_->lowered_terms.contains(std::pair<std::size_t, std::string>(catalog, term))) {
            if (auto known = memo_->terms.find(std::pair<std::size_t, std::string>(catalog, term));
                known != memo_->terms.end()) {
                out_.terms.emplace(catalog, std::string(term));
                out_.lowered.push_back(known->second);
                return {};
            }
        }
        const CheckedCatalog& c = graph_.catalogs[catalog];
        // Only this catalog is searched; a term of the same name in another layer of the locale
        // does not fill the gap.
        auto it = c.parsed().terms.find(term);
        if (it == c.parsed().terms.end())
            return unexpected(plain("I18N_CANDIDATE_INCOMPLETE",
                                         base::format("locale {} layer {} is missing private term -{}",
                                                      quoted_form(out_.locale), quoted_form(c.layer), term)));
        if (auto ok = check_term_without_variables(*it->second, c, id); !ok) return ok;
        const fluent::Pattern* value = it->second->value;
        stack_.push(catalog, term);
        out_.terms.emplace(catalog, std::string(term));
        detail::WalkLevel level;
        level.term = std::string(term);
        level.catalog = catalog;
        level.message_id = std::string(id);
        // A term without a value still gets a level, just with no references, so that leave() has
        // its matching push.
        if (value) {
            level.message_refs = collect_message_references(*value);
            level.term_refs = collect_term_references(*value);
        }
        levels_.push_back(std::move(level));
        return {};
    }

    // What the level and everything it reached need. Every reference of a
    // level being left was walked to its end (or passed over), so each has its
    // record; one without (never expected) leaves the level unrecorded.
    void remember_needs(const detail::WalkLevel& level) {
        // A term starts from nothing because it may use no variables; an output starts from its
        // source interface. If that is {x} and a reference recorded {x, y}, the level records {x,
        // y}.
        Needs needs = no_needs();
        if (level.output) {
            auto own = shared_source_interface(graph_, *level.output);
            if (!own) return;
            needs = *own;
        }
        for (const OutputId& x : level.message_refs) {
            auto known = memo_->outputs.find(x);
            if (known == memo_->outputs.end()) return;
            needs = merge_needs(needs, known->second);
        }
        for (std::string_view t : level.term_refs) {
            auto known = memo_->terms.find(std::pair<std::size_t, std::string>(level.catalog, t));
            if (known == memo_->terms.end()) return;
            needs = merge_needs(needs, known->second);
        }
        if (level.output) memo_->outputs.insert_or_assign(*level.output, std::move(needs));
        else memo_->terms.insert_or_assign(std::pair<std::size_t, std::string>(level.catalog, level.term), std::move(needs));
    }

    const LinkedGraph& graph_;
    CandidateGraph& out_;
    ReferenceStack& stack_;
    CandidateMemo::Locale* memo_;
    std::vector<detail::WalkLevel> levels_;
};

}  // namespace

expected<void, I18nError> check_candidate_output(const LinkedGraph& graph, const OutputId& output,
                                                      CandidateGraph& graph_out, ReferenceStack& stack,
                                                      CandidateMemo* memo) {
    return CandidateWalk(graph, graph_out, stack, memo ? &memo->locale(graph_out.locale) : nullptr).run_output(output);
}

// Passed-over entries are in the plan's sets too, so they stay marked. Call this only for a plan
// that has been lowered, because later walks will not descend into what it names.
void CandidateMemo::mark_lowered(const CandidateGraph& plan) {
    Locale& l = locale(plan.locale);
    for (const auto& [x, c] : plan.outputs) l.lowered_outputs.insert(x);
    for (const auto& t : plan.terms) l.lowered_terms.insert(t);
}

// Each need must appear in `contract` with the same type; extra variables in the contract do no
// harm. A contract {count: T, name: U} fits the need {count: T}, while {name: U} does not. With
// nothing passed over, the answer is true.
bool lowered_needs_fit(const CandidateGraph& candidate, const Contract& contract) {
    for (const Needs& needs : candidate.lowered) {
        for (const auto& [name, type] : *needs) {
            auto mine = contract.find(name);
            if (type.empty() || mine == contract.end() || mine->second != type) return false;
        }
    }
    return true;
}

// Runs without a memo, so terms are walked in full and leave no record.
expected<void, I18nError> check_candidate_term(const LinkedGraph& graph, std::size_t catalog,
                                                    std::string_view term, CandidateGraph& graph_out,
                                                    ReferenceStack& stack, std::string_view message_id) {
    return CandidateWalk(graph, graph_out, stack).run_term(catalog, term, message_id);
}

expected<CandidateGraph, I18nError> check_public_references(const LinkedGraph& graph, std::string_view locale,
                                                                 const OutputId& output, CandidateMemo* memo) {
    auto owner = graph.owners.find(output.message);
    if (owner == graph.owners.end())
        return unexpected(
            plain("I18N_UNKNOWN_PUBLIC_MESSAGE", base::format("unknown message {}", quoted_form(output.message))));
    const PackageSpec& package = graph.packages.at(owner->second);
    // The source locale comes last unless it is already listed: de-AT with fallback de and source
    // en is tried as de-AT, de, en.
    std::vector<std::string> candidates{std::string(locale)};
    collect_fallback_locales(graph, locale, candidates);
    if (std::find(candidates.begin(), candidates.end(), package.source_locale) == candidates.end())
        candidates.push_back(package.source_locale);

    std::optional<I18nError> incomplete;
    for (const std::string& candidate : candidates) {
        // A failed walk leaves partial entries in both the graph and the stack, so each candidate
        // starts with new ones.
        CandidateGraph g;
        g.locale = candidate;
        ReferenceStack stack;
        auto ok = check_candidate_output(graph, output, g, stack, memo);
        if (ok) return g;
        // Cycles or added variables are returned at once instead of being hidden by a fallback
        // that happens to work.
        if (ok.error().code != "I18N_CANDIDATE_INCOMPLETE") return unexpected(std::move(ok.error()));
        incomplete = std::move(ok.error());
    }
    // Set by now, since the list holds at least the requested locale. It describes the last
    // candidate tried, not the first.
    return unexpected(std::move(*incomplete));
}

// Compares the source interface of each output in the graph with `contract`. Outputs behind a
// passed-over one are not listed there, so after a walk with a memo lowered_needs_fit has to cover
// them.
expected<void, I18nError> check_translation_interfaces(const LinkedGraph& graph, const OutputId& output,
                                                            const CandidateGraph& candidate,
                                                            const Contract& contract) {
    for (const auto& [reached, index] : candidate.outputs) {
        auto needs = shared_source_interface(graph, reached);
        if (!needs) return unexpected(std::move(needs.error()));
        for (const auto& [name, type] : **needs) {
            auto mine = contract.find(name);
            if (mine != contract.end() && mine->second == type) continue;
            std::string message =
                mine == contract.end()
                    ? base::format("translation graph for {} introduces ${} through public reference {}",
                                   quoted_form(output_id_text(output)), name, quoted_form(output_id_text(reached)))
                    : base::format("translation graph for {} needs ${} as {}, but its source interface declares {}",
                                   quoted_form(output_id_text(output)), name, type, mine->second);
            // A name missing from the contract counts as an added argument, a name with another
            // type as a conflict. The text names the root output, while the location is the
            // reached message in its selected catalog.
            return unexpected(analysis::message_definition_error(
                mine == contract.end() ? "I18N_TRANSLATION_REFERENCE_ARGUMENT_ADDED"
                                       : "I18N_TRANSLATION_REFERENCE_TYPE_CONFLICT",
                std::move(message), graph.catalogs[index].ref(), reached.message));
        }
    }
    return {};
}

}  // namespace zelto::i18n
