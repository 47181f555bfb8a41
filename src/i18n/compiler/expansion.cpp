/*
 * Works out a lower bound on what formatting the manifest's outputs takes, and turns a bound above
 * the limits into an error. check_limits keeps one ExpansionCosts per bundle locale and asks it
 * for the cost of an output's message. There compute() drives an explicit stack so that referenced
 * patterns are costed first; pattern(), write(), eval() and arguments() then read those costs from
 * the memo instead of following references. The order matters, because a reference without a
 * finished cost counts as zero. The two public overloads differ only in how they obtain a locale's
 * parsed text.
 */
#include "i18n/compiler/expansion.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/format.hpp"
#include "i18n/analysis/walk.hpp"
#include "i18n/locale_direction.hpp"
#include "platform/fluent/bundle.hpp"
#include "platform/fluent/syntax.hpp"

namespace zelto::i18n {

namespace fluent = platform::fluent;
using fluent::Expression;
using fluent::ExpressionKind;
using fluent::Pattern;

namespace {

// One above the runtime's limits: a cost this high is refused either way.
const std::size_t placeable_cap = fluent::BundleOptions{}.max_placeables + 1;
const std::size_t depth_cap = fluent::BundleOptions{}.max_depth + 1;

// Placeables add up across siblings, while depth takes the deepest one. For example, a message `{
// $x }` costs 1 placeable and 1 level, and `{ b } { b }` over that message costs 2 * (1 + 1) = 4
// placeables and 1 + 1 = 2 levels.
struct ExpansionCost {
    std::size_t placeables = 0;
    std::size_t depth = 0;
};

// Saturating keeps the sums small however widely messages fan out: a capped cost is at most one
// above the limit, so adding it to another cannot overflow, and a value at its cap still means
// refused.
ExpansionCost capped(std::size_t placeables, std::size_t depth) {
    return {std::min(placeables, placeable_cap), std::min(depth, depth_cap)};
}

// The first attribute of that name wins; null when there is none.
const Pattern* find_attribute(std::span<const fluent::Attribute> attributes, std::string_view name) {
    for (const fluent::Attribute& a : attributes)
        if (a.id.name.text == name) return a.value;
    return nullptr;
}

// The patterns of one compiled text, each costed once.
struct ExpansionCosts {
    // Keeps alive the syntax tree that the maps and the memo keys point into. Moving this object
    // moves only the shared pointer, so those pointers and views stay valid.
    std::shared_ptr<const fluent::Resource> resource;
    std::map<std::string_view, const fluent::Message*, std::less<>> messages;
    std::map<std::string_view, const fluent::Term*, std::less<>> terms;
    // Absent: not reached yet; present without a value: being computed (a
    // cycle, which the runtime refuses to enter, so it costs nothing more).
    std::unordered_map<const Pattern*, std::optional<ExpansionCost>> memo;

    // The pattern a reference resolves to, as the runtime finds it.
    const Pattern* target(const Expression& e) const {
        // Null means unresolved: an unknown id, or a named attribute that the entry lacks. Callers
        // then count no cost and follow no reference.
        if (e.kind == ExpressionKind::message_reference) {
            auto m = messages.find(e.id.name.text);
            if (m == messages.end()) return nullptr;
            return e.has_attribute ? find_attribute(m->second->attributes, e.attribute.name.text) : m->second->value;
        }
        if (e.kind == ExpressionKind::term_reference) {
            auto t = terms.find(e.id.name.text);
            if (t == terms.end()) return nullptr;
            return e.has_attribute ? find_attribute(t->second->attributes, e.attribute.name.text) : t->second->value;
        }
        return nullptr;
    }

    // Reads the memo and computes nothing, which keeps the recursion from running along reference
    // chains. An unresolved reference and a pattern still being computed both come back as zero.
    ExpansionCost referenced(const Expression& e) const {
        const Pattern* p = target(e);
        if (!p) return {};
        auto it = memo.find(p);
        return it != memo.end() && it->second ? *it->second : ExpansionCost{};
    }

    // The runtime's steps, each level of its depth guard counted: a pattern
    // writes each placeable; a write or an evaluation is one level.
    ExpansionCost pattern(const Pattern& p) const {
        std::size_t placeables = 0, depth = 0;
        for (const fluent::PatternElement& el : p.elements) {
            if (!el.expression) continue;
            const ExpansionCost w = write(*el.expression);
            // The 1 is the placeable itself, on top of what its expression expands.
            placeables += 1 + w.placeables;
            depth = std::max(depth, w.depth);
            // At the cap the pattern is refused whatever follows, so the remaining elements and
            // their depth can be left out.
            if (placeables >= placeable_cap) break;
        }
        return capped(placeables, depth);
    }

    // Recursion follows only the nesting inside one pattern, since references stop at the memo.
    // The closing + 1 is the level of this write itself, so a plain variable costs 0 placeables
    // and 1 level.
    ExpansionCost write(const Expression& e) const {
        ExpansionCost inner;
        switch (e.kind) {
            case ExpressionKind::string_literal:
            case ExpressionKind::number_literal:
            case ExpressionKind::variable_reference: break;
            case ExpressionKind::message_reference: inner = referenced(e); break;
            case ExpressionKind::term_reference: {
                const ExpansionCost args = arguments(e, false);
                const ExpansionCost body = referenced(e);
                // The arguments and the body are siblings, not nested in each other: their
                // placeables add up, but the deeper of the two sets the depth.
                inner = capped(args.placeables + body.placeables, std::max(args.depth, body.depth));
                break;
            }
            case ExpressionKind::function_reference: inner = arguments(e, true); break;
            case ExpressionKind::placeable: inner = write(*e.inner); break;
            case ExpressionKind::select: {
                // A variable used directly as selector costs nothing, not even the one level that
                // eval() would add.
                const ExpansionCost selector =
                    e.inner->kind == ExpressionKind::variable_reference ? ExpansionCost{} : eval(*e.inner);
                // Starts at the caps, which no variant's cost exceeds. The two minima are taken
                // separately and may match no single variant: costs of (5, 1) and (2, 4) give (2,
                // 1). That is still a lower bound, which a claim that the message can never be
                // formatted needs.
                ExpansionCost least{placeable_cap, depth_cap};
                for (const fluent::Variant& v : e.variants) {
                    const ExpansionCost c = pattern(*v.value);
                    least.placeables = std::min(least.placeables, c.placeables);
                    least.depth = std::min(least.depth, c.depth);
                }
                inner = capped(selector.placeables + least.placeables, std::max(selector.depth, least.depth));
                break;
            }
        }
        return capped(inner.placeables, inner.depth + 1);
    }

    // References and selects count two levels, one in write() and one here: evaluating a reference
    // to a message of depth 1 gives 1 + 1 + 1 = 3.
    ExpansionCost eval(const Expression& e) const {
        ExpansionCost inner;
        switch (e.kind) {
            case ExpressionKind::string_literal:
            case ExpressionKind::number_literal:
            case ExpressionKind::variable_reference: break;
            case ExpressionKind::function_reference: inner = arguments(e, true); break;
            case ExpressionKind::placeable: inner = eval(*e.inner); break;
            case ExpressionKind::message_reference:
            case ExpressionKind::term_reference:
            case ExpressionKind::select: inner = write(e); break;
        }
        return capped(inner.placeables, inner.depth + 1);
    }

    // A call evaluates its positional and named arguments; a term reference
    // only its named ones.
    ExpansionCost arguments(const Expression& e, bool positional) const {
        if (!e.arguments) return {};
        std::size_t placeables = 0, depth = 0;
        auto add = [&](const Expression& a) {
            const ExpansionCost c = eval(a);
            placeables += c.placeables;
            depth = std::max(depth, c.depth);
        };
        if (positional)
            for (const Expression* a : e.arguments->positional) add(*a);
        for (const fluent::NamedArgument& a : e.arguments->named) add(*a.value);
        return capped(placeables, depth);
    }

    // The patterns that `p` references, in walk order.
    std::vector<const Pattern*> references(const Pattern& p) const {
        // Unresolved references are left out and repeated ones are kept; compute() passes over the
        // repeats through the memo.
        std::vector<const Pattern*> out;
        auto visit = [&](const Expression& e) {
            if (const Pattern* t = target(e)) out.push_back(t);
            return true;
        };
        analysis::walk_pattern(p, visit);
        return out;
    }

    // Costs every pattern reachable from `root` that has none yet, the
    // referenced ones first, on an explicit stack.
    void compute(const Pattern& root) {
        // A pattern waiting for its references. `next` is the index of the first one not looked at
        // yet, so the frame resumes there when it is on top again.
        struct Frame {
            const Pattern* pattern;
            std::vector<const Pattern*> refs;
            std::size_t next = 0;
        };
        if (memo.contains(&root)) return;
        std::vector<Frame> stack;
        // The mark goes in before the references are visited, so a cycle finds it and stops. With
        // a = `{ b }` and b = `{ a }`, computing a costs b first as (1, 1), with a counting zero,
        // and then a as (2, 2).
        memo.emplace(&root, std::nullopt);
        stack.push_back({&root, references(root)});
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next < top.refs.size()) {
                const Pattern* next = top.refs[top.next++];
                // Pushing may reallocate the stack and leave `top` dangling, so the loop starts
                // over and fetches it again. Only a pattern new to the memo is pushed.
                if (memo.try_emplace(next, std::nullopt).second) stack.push_back({next, references(*next)});
                continue;
            }
            // By now each reference has its cost, except those that lead back to a pattern still
            // on the stack.
            memo[top.pattern] = pattern(*top.pattern);
            stack.pop_back();
        }
    }

    explicit ExpansionCosts(std::shared_ptr<const fluent::Resource> parsed) : resource(std::move(parsed)) {
        // emplace() keeps the first entry when an id occurs twice; entries of other kinds are
        // ignored.
        for (const fluent::Entry& entry : resource->entries) {
            if (entry.kind == fluent::EntryKind::message) messages.emplace(entry.message().id.name.text, &entry.message());
            else if (entry.kind == fluent::EntryKind::term) terms.emplace(entry.term().id.name.text, &entry.term());
        }
    }

    const Pattern* message_value(std::string_view id) const {
        auto m = messages.find(id);
        return m == messages.end() ? nullptr : m->second->value;
    }

    ExpansionCost of(const Pattern& p) {
        compute(p);
        return memo.at(&p).value_or(ExpansionCost{});
    }
};

bool beyond_limits(const ExpansionCost& c) { return c.placeables >= placeable_cap || c.depth >= depth_cap; }

// Placeables are named when both limits are exceeded. The caps less one are the limits themselves.
// The message ID is the output text up to its first dot: `cart.title` gives `cart`, and a text
// without a dot is kept whole.
I18nError limit_error(const std::string& output, const ManifestEntry& e, const ExpansionCost& c) {
    std::string message =
        c.placeables >= placeable_cap
            ? base::format("message {} can never be formatted: it expands more than {} placeables", quoted_form(output),
                           placeable_cap - 1)
            : base::format("message {} can never be formatted: its references nest deeper than {} levels",
                           quoted_form(output), depth_cap - 1);
    return I18nError::make("I18N_EXPANSION_LIMIT", std::move(message))
        .with_place(e.definition_path, e.definition_start, e.definition_end, e.definition_line, e.definition_column)
        .with_message_id(std::string_view(output).substr(0, output.find('.')));
}

}  // namespace

namespace {

// `parsed(locale)`: the parsed text of a bundle locale, or null.
template <class Parsed>
expected<void, I18nError> check_limits(const Manifest& manifest, Parsed&& parsed) {
    // Shared by all locales of the manifest, so a bundle locale that several of them use is costed
    // once. Map nodes do not move, so the pointers that costs_of returns survive later insertions.
    std::map<std::string, ExpansionCosts, std::less<>> by_locale;
    auto costs_of = [&](const std::string& locale) -> ExpansionCosts* {
        if (auto it = by_locale.find(locale); it != by_locale.end()) return &it->second;
        std::shared_ptr<const fluent::Resource> resource = parsed(locale);
        if (!resource) return nullptr;
        return &by_locale.emplace(locale, ExpansionCosts(std::move(resource))).first->second;
    };
    for (const auto& [locale, entries] : manifest) {
        // The outputs that cannot be formatted; of those, the first that no
        // other one references starts its chain and is reported.
        std::vector<std::pair<const std::string*, ExpansionCost>> failing;
        // Pairs of bundle locale and message id. The views point into the manifest and into the
        // parsed texts that `by_locale` holds, which outlive this set.
        std::set<std::pair<std::string_view, std::string_view>> referenced;
        for (const auto& [output, shared] : entries) {
            const ManifestEntry& e = *shared;
            ExpansionCosts* costs = costs_of(e.bundle_locale);
            const Pattern* p = costs ? costs->message_value(e.internal_id) : nullptr;
            // Without a parsed text or a message value there is nothing to cost, and the output is
            // passed over here.
            if (!p) continue;
            const ExpansionCost c = costs->of(*p);
            if (!beyond_limits(c)) continue;
            failing.emplace_back(&output, c);
            const std::string_view bundle = e.bundle_locale;
            auto visit = [&referenced, bundle](const Expression& x) {
                if (x.kind == ExpressionKind::message_reference) referenced.emplace(bundle, x.id.name.text);
                return true;
            };
            analysis::walk_pattern(*p, visit);
        }
        if (failing.empty()) continue;
        // If a references b and both fail, b is in the set and a is reported.
        for (const auto& [output, c] : failing) {
            const ManifestEntry& e = entries.at(*output);
            if (!referenced.contains({e.bundle_locale, e.internal_id})) return unexpected(limit_error(*output, e, c));
        }
        // Each failing output is referenced by a failing one, as in a cycle, so no chain has a
        // start and the first in manifest order stands for them.
        const auto& [output, c] = failing.front();
        return unexpected(limit_error(*output, entries.at(*output), c));
    }
    return {};
}

}  // namespace

expected<void, I18nError> check_expansion_limits(const std::map<std::string, std::string>& artifacts,
                                                 const Manifest& manifest) {
    // Parsing waits until an entry needs the locale. check_limits keeps the result, so a text that
    // parsed is not parsed again.
    return check_limits(manifest, [&artifacts](const std::string& locale) -> std::shared_ptr<const fluent::Resource> {
        auto text = artifacts.find(locale);
        if (text == artifacts.end()) return nullptr;
        return fluent::parse(fluent::Source::from_text(text->second));
    });
}

expected<void, I18nError> check_expansion_limits(const ParsedTexts& texts, const Manifest& manifest) {
    return check_limits(manifest, [&texts](const std::string& locale) -> std::shared_ptr<const fluent::Resource> {
        auto it = texts.find(locale);
        return it == texts.end() ? nullptr : it->second;
    });
}

}  // namespace zelto::i18n
