// Free identifiers of client expressions (parsed inside an async wrapper
// function) and the `$component` initialiser walk: facts from the first
// parameter's destructuring and direct synchronous writes to `scope`.
#include "browser/js/analysis.hpp"

#include "base/depth_guard.hpp"
#include "platform/js/parser.hpp"
#include "platform/js/semantic.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace zelto::browser {

namespace js = platform::js;
using js::Node;
using js::NodeKind;

namespace {

// The newline that opens the suffix keeps a line comment at the end of the input from swallowing
// the closing brace. The async function around the input lets it use await and return.
constexpr std::string_view statement_prefix = "async function __zelto_browser_expression__() {\n";
constexpr std::string_view statement_suffix = "\n}";
// The open parenthesis makes an input starting with "{" read as an object literal, and it sits on
// the same line as return because a line break straight after return would end the statement.
constexpr std::string_view expression_prefix = "async function __zelto_browser_expression__() { return (\n";
constexpr std::string_view expression_suffix = "\n); }";

// The walks below recurse over trees that the scope analysis already walked
// within its own depth limit; the margin covers the few extra levels here.
constexpr std::size_t max_walk_depth = js::default_max_walk_depth + 64;

// Position decides first; the name breaks ties, so that equal entries end up next to each other,
// as std::unique needs.
bool name_less(const NameSpan& x, const NameSpan& y) {
    if (x.start != y.start) return x.start < y.start;
    if (x.end != y.end) return x.end < y.end;
    return x.name < y.name;
}

void sort_unique(std::vector<NameSpan>& v) {
    std::stable_sort(v.begin(), v.end(), name_less);
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Accepts null and hands it back, so callers that may hold no node need no test of their own.
const Node* strip_parens(const Node* n) {
    while (n && n->kind == NodeKind::parenthesized_expression) n = n->a;
    return n;
}

// Turns the target `b = 1` of `{ a: b = 1 }` into `b`.
const Node* strip_defaults(const Node* n) {
    while (n && n->kind == NodeKind::assignment_pattern) n = n->a;
    return n;
}

// ECMAScript Number::toString for a finite non-negative value.
std::string number_text(double v) {
    // std::to_chars writes infinity without an exponent, so the split at 'e' below would find
    // nothing.
    if (std::isinf(v)) return "Infinity";
    if (v == 0) return "0";
    char buf[64];
    // With no precision given, this yields the shortest digits that read back as the same double,
    // e.g. 1234.5 becomes "1.2345e+03".
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits.push_back(c);
    int exp10 = 0;
    // std::from_chars accepts a leading minus but not a plus, so a plus is stepped over.
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp10);
    int k = static_cast<int>(digits.size());
    // n is where the decimal point falls, counted in digits from the left. For 1234.5 the digits
    // are "12345", k is 5, exp10 is 3 and n is 4, giving "1234" + "." + "5".
    int n = exp10 + 1;
    // Whole numbers are padded with zeros up to 21 digits: 1e20 has n = 21 and is written out,
    // while 1e21 has n = 22 and falls through to "1e+21".
    if (k <= n && n <= 21) return digits + std::string(static_cast<std::size_t>(n - k), '0');
    if (0 < n && n <= 21) return digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(static_cast<std::size_t>(n));
    // 0.000001 has n = -5 and becomes "0." plus five zeros plus "1"; 1e-7 has n = -6 and takes the
    // exponent form below.
    if (-6 < n && n <= 0) return "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
    std::string out = digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += n - 1 >= 0 ? "e+" : "e-";
    out += std::to_string(std::abs(n - 1));
    return out;
}

// Gives the property name that a numeric key stands for, so different spellings of one number
// compare equal: 0x1F and 31 both give "31", and 1_000 gives "1000".
std::string numeric_literal_text(std::string_view raw) {
    std::string s;
    for (char c : raw)
        if (c != '_') s.push_back(c);
    double v = 0;
    // A letter after the leading zero marks a base prefix, except for 'e', since 0e5 is a decimal
    // number with an exponent.
    if (s.size() > 2 && s[0] == '0' && (s[1] | 0x20) != 'e' && (s[1] | 0x20) != '.' && std::isalpha(static_cast<unsigned char>(s[1]))) {
        int base = (s[1] | 0x20) == 'x' ? 16 : (s[1] | 0x20) == 'o' ? 8 : 2;
        for (std::size_t i = 2; i < s.size(); ++i) {
            // Setting bit 0x20 lower-cases letters and leaves the digits '0' to '9' as they are,
            // because they already have it set.
            char c = static_cast<char>(s[i] | 0x20);
            int d = c >= 'a' ? c - 'a' + 10 : c - '0';
            v = v * base + d;
        }
    } else {
        // "5." is read as "5" and ".5" as "0.5".
        if (!s.empty() && s.back() == '.') s.pop_back();
        if (!s.empty() && s.front() == '.') s.insert(s.begin(), '0');
        auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        if (r.ec == std::errc::result_out_of_range) v = HUGE_VAL;
    }
    return number_text(v);
}

// Static name of a property key (computed keys included), if any.
std::optional<std::string> static_name(const Node* key, bool computed) {
    if (!key) return std::nullopt;
    if (key->kind == NodeKind::identifier) {
        // `[x]` names whatever the variable x holds at run time, which the source text does not
        // tell.
        if (computed) return std::nullopt;
        return std::string(key->str);
    }
    if (key->kind == NodeKind::template_literal) {
        // One item means a template without substitutions, whose text is fixed.
        if (key->count != 1) return std::nullopt;
        return std::string(key->items[0]->str);
    }
    if (key->kind != NodeKind::literal) return std::nullopt;
    switch (static_cast<js::LiteralKind>(key->op)) {
    case js::LiteralKind::string: return std::string(key->str);
    // Goes through the numeric value, as the language does for keys: `{ 0x10: v }` has the key
    // "16".
    case js::LiteralKind::number: return numeric_literal_text(key->str);
    case js::LiteralKind::null: return std::string("null");
    case js::LiteralKind::bigint: return std::string(key->str.substr(0, key->str.size() - 1));
    case js::LiteralKind::regexp: return std::string(key->str);
    default: return std::nullopt;
    }
}

// The fixed children of a node (a node shared as two children counts once).
std::size_t fixed_children(const Node* n, const Node* out[4]) {
    std::size_t k = 0;
    if (n->a) out[k++] = n->a;
    // Without this test the walks would go through a shared subtree twice. Null children are left
    // out, so the first k entries of `out` can be used without a check.
    if (n->b && n->b != n->a) out[k++] = n->b;
    if (n->c) out[k++] = n->c;
    if (n->d) out[k++] = n->d;
    return k;
}

// A destructured property as the walk finds it. run_component_analysis later uses `symbol` to add
// the references, and no_index there means that none can be looked up.
struct RawFact {
    std::string key;
    std::string local;
    std::uint32_t start, end, symbol;
};

// The local variable that receives the `scope` property. The symbol is kept with the name so that
// an inner variable of the same name is not mistaken for it.
struct ScopeBinding {
    std::string_view name;
    std::uint32_t symbol;
};

// Collects facts and writes in one pass over a module. visit looks for `$component` calls,
// analyse_candidate reads the initialiser in the first argument, and collect gathers the writes in
// its body. The results count only while `failed` is false.
class ComponentWalk {
public:
    explicit ComponentWalk(const js::SemanticModel& model) : model_(model) {}

    // Set when a walk goes too deep. The results are then partial, and run_component_analysis
    // drops them.
    bool failed = false;
    // Source range of each initialiser function, parameters included; nested initialisers add
    // their own entries.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> init_ranges;
    std::vector<RawFact> facts;
    std::vector<ScopeWrite> writes;

    // Goes on into the children of a matched call too, so a `$component` call nested inside an
    // initialiser is also found.
    void visit(const Node* n) {
        base::DepthGuard guard(depth_, max_walk_depth);
        if (!guard) {
            failed = true;
            return;
        }
        if (failed) return;
        if (n->kind == NodeKind::call_expression) {
            const Node* callee = strip_parens(n->a);
            // Only a `$component` that resolves to no declaration counts, so a module that
            // declares its own is left alone. A spread first argument hides what is really passed.
            if (callee->kind == NodeKind::identifier && callee->str == "$component" &&
                callee->op == static_cast<std::uint8_t>(js::IdentRole::reference) &&
                model_.symbol_of(callee) == js::no_index && n->count > 0 &&
                n->items[0]->kind != NodeKind::spread_element)
                analyse_candidate(n->items[0]);
        }
        const Node* fixed[4];
        for (std::size_t i = 0, k = fixed_children(n, fixed); i < k; ++i) visit(fixed[i]);
        // Entries of a node's list may be null, so each is tested before the walk enters it.
        for (std::uint32_t i = 0; i < n->count; ++i)
            if (n->items[i]) visit(n->items[i]);
    }

private:
    bool denotes_scope(const Node* n, const ScopeBinding& scope) const {
        n = strip_parens(n);
        return n->kind == NodeKind::identifier && n->op == static_cast<std::uint8_t>(js::IdentRole::reference) &&
               n->str == scope.name && model_.symbol_of(n) == scope.symbol;
    }

    // Takes either a function or an object holding one under `init`. An argument of another kind,
    // such as the name of a function declared elsewhere, is not followed and adds nothing.
    void analyse_candidate(const Node* n) {
        base::DepthGuard guard(depth_, max_walk_depth);
        if (!guard) {
            failed = true;
            return;
        }
        n = strip_parens(n);
        if (n->kind == NodeKind::object_expression) {
            for (std::uint32_t i = 0; i < n->count; ++i) {
                const Node* p = n->items[i];
                if (p->kind != NodeKind::property) continue;
                // Matches `init`, `'init'` and `['init']` alike. The value goes through this same
                // method, so a parenthesised function works as well.
                auto name = static_name(p->a, p->has(js::flag::computed));
                if (name && *name == "init") analyse_candidate(p->b);
            }
            return;
        }
        if (n->kind != NodeKind::arrow_function_expression && n->kind != NodeKind::function_expression) return;
        // Recorded before the parameters are looked at, because free identifiers are wanted from
        // initialisers that take no scope too.
        init_ranges.emplace_back(n->start, n->end);
        std::optional<ScopeBinding> scope;
        if (n->count > 0) {
            const Node* first = n->items[0];
            // Steps over a default for the whole parameter, as in `({ scope } = {}) => ...`.
            if (first->kind == NodeKind::assignment_pattern) first = first->a;
            if (first->kind == NodeKind::object_pattern) {
                for (std::uint32_t i = 0; i < first->count; ++i) {
                    const Node* p = first->items[i];
                    if (p->kind != NodeKind::property) continue;
                    auto key = static_name(p->a, p->has(js::flag::computed));
                    if (!key) continue;
                    // For `{ scope: s = x }` the key is "scope" and the local is `s`. A nested
                    // pattern such as `{ a: { b } }` has no single local name and is skipped.
                    const Node* local = strip_defaults(p->b);
                    if (!local || local->kind != NodeKind::identifier) continue;
                    facts.push_back({*key, std::string(local->str), local->start, local->end, local->symbol});
                    // The key decides, not the local name, so `{ scope: s }` makes `s` the tracked
                    // variable. The first such property wins.
                    if (!scope && *key == "scope") scope = ScopeBinding{local->str, local->symbol};
                }
            }
        }
        // Without a scope variable there are no writes to find; the facts and the range gathered
        // so far stay.
        if (!scope) return;
        cutoff_ = js::no_index;
        std::vector<ScopeWrite> found;
        // Gives this initialiser an empty pending list; the matching swap after the walk takes the
        // finds out again.
        std::swap(found, pending_);
        const Node* body = n->b;
        if (body) {
            // An arrow function with an expression body is walked as that expression; otherwise
            // the statements are the items of the body node.
            if (n->has(js::flag::is_expression)) {
                collect(body, *scope);
            } else {
                for (std::uint32_t i = 0; i < body->count; ++i) collect(body->items[i], *scope);
            }
        }
        std::swap(found, pending_);
        // Once the variable is reassigned it may no longer be the component's scope. In `scope.a =
        // 1; scope = other; scope.b = 2` only `a` is kept. The filter runs after the walk because
        // the earliest reassignment is known only then.
        for (auto& w : found)
            if (cutoff_ == js::no_index || w.property_start < cutoff_) writes.push_back(std::move(w));
    }

    // Handles `scope.a = v`, `scope['a'] = v` and a computed template without substitutions.
    // `scope[a] = v` is dropped, as its name is not fixed. The caller passes plain `=` assignments
    // only.
    void record_member_write(const Node* assign, const ScopeBinding& scope) {
        const Node* target = strip_parens(assign->a);
        if (target->kind != NodeKind::member_expression || !denotes_scope(target->a, scope)) return;
        const Node* prop = target->b;
        std::string name;
        if (!target->has(js::flag::computed)) {
            if (prop->kind != NodeKind::identifier) return;  // private field
            name = prop->str;
        } else if (prop->kind == NodeKind::literal && prop->op == static_cast<std::uint8_t>(js::LiteralKind::string)) {
            name = prop->str;
        } else if (prop->kind == NodeKind::template_literal && prop->count == 1) {
            name = prop->items[0]->str;
        } else {
            return;
        }
        pending_.push_back({std::move(name), prop->start, prop->end, assign->b->start, assign->b->end});
    }

    bool is_object_assign(const Node* callee) const {
        while (callee->kind == NodeKind::parenthesized_expression || callee->kind == NodeKind::chain_expression)
            callee = callee->a;
        if (callee->kind != NodeKind::member_expression) return false;
        const Node* obj = strip_parens(callee->a);
        if (obj->kind != NodeKind::identifier || obj->str != "Object") return false;
        const Node* prop = callee->b;
        if (!callee->has(js::flag::computed)) return prop->kind == NodeKind::identifier && prop->str == "assign";
        if (prop->kind == NodeKind::literal && prop->op == static_cast<std::uint8_t>(js::LiteralKind::string))
            return prop->str == "assign";
        return prop->kind == NodeKind::template_literal && prop->count == 1 && prop->items[0]->str == "assign";
    }

    // Visits each node before its children. Since nested functions are not entered, a reassignment
    // inside a callback does not move the cutoff either.
    void collect(const Node* n, const ScopeBinding& scope) {
        base::DepthGuard guard(depth_, max_walk_depth);
        if (!guard) {
            failed = true;
            return;
        }
        if (failed) return;
        switch (n->kind) {
        case NodeKind::function_declaration:
        case NodeKind::function_expression:
        case NodeKind::arrow_function_expression: return;  // callbacks run later, not during the initialiser
        case NodeKind::assignment_expression:
            // Compound forms such as `+=` are not recorded as writes, though their operands are
            // still walked.
            if (n->op == static_cast<std::uint8_t>(js::AssignOp::assign)) {
                if (denotes_scope(n->a, scope)) {
                    // The smallest offset is kept, so the result does not depend on the order in
                    // which the walk meets several reassignments.
                    cutoff_ = std::min(cutoff_, n->start);
                } else {
                    record_member_write(n, scope);
                }
            }
            // The walk goes on into the operands, so `scope.a = scope.b = 1` records `a` first and
            // then `b` from the right-hand side.
            break;
        case NodeKind::call_expression:
            // The item count is tested first, since both items are read after it.
            if (n->count >= 2 && n->items[0]->kind != NodeKind::spread_element && denotes_scope(n->items[0], scope) &&
                n->items[1]->kind == NodeKind::object_expression && is_object_assign(n->a)) {
                const Node* obj = n->items[1];
                for (std::uint32_t i = 0; i < obj->count; ++i) {
                    const Node* p = obj->items[i];
                    if (p->kind != NodeKind::property) continue;
                    auto name = static_name(p->a, p->has(js::flag::computed));
                    if (!name) continue;
                    pending_.push_back({std::move(*name), p->a->start, p->a->end, p->b->start, p->b->end});
                }
            }
            break;
        default: break;
        }
        const Node* fixed[4];
        for (std::size_t i = 0, k = fixed_children(n, fixed); i < k; ++i) collect(fixed[i], scope);
        for (std::uint32_t i = 0; i < n->count; ++i)
            if (n->items[i]) collect(n->items[i], scope);
    }

    const js::SemanticModel& model_;
    // Shared by visit, analyse_candidate and collect, which call one another, so the limit applies
    // to their combined nesting.
    std::size_t depth_ = 0;
    // Start of the earliest reassignment of the scope variable in the current initialiser, or
    // no_index for none. Taking the minimum relies on no_index being larger than any offset.
    std::uint32_t cutoff_ = js::no_index;
    std::vector<ScopeWrite> pending_;
};

}  // namespace

// The match is exact and case-sensitive; other text gives no mode.
std::optional<BrowserMode> browser_mode(std::string_view mode) noexcept {
    if (mode == "statement") return BrowserMode::statement;
    if (mode == "expression") return BrowserMode::expression;
    return std::nullopt;
}

BrowserAnalysis analyze_browser_source(std::string_view input, BrowserMode mode) {
    BrowserAnalysis out;
    std::string_view prefix = mode == BrowserMode::statement ? statement_prefix : expression_prefix;
    std::string_view suffix = mode == BrowserMode::statement ? statement_suffix : expression_suffix;
    std::string wrapped;
    wrapped.reserve(prefix.size() + input.size() + suffix.size());
    wrapped.append(prefix).append(input).append(suffix);
    auto parsed = js::parse_module(wrapped);
    // `ok` is set only at the end, so a parse or scope error returns before any identifier is
    // reported.
    if (!parsed.ok()) return out;
    auto model = js::analyze_scopes(parsed.program);
    if (!model.errors.empty()) return out;
    const std::size_t lo = prefix.size();
    const std::size_t hi = prefix.size() + input.size();
    for (const auto& group : model.unresolved) {
        for (std::uint32_t r : group.references) {
            const Node* id = model.references[r].identifier;
            // Skips identifiers with no width and those that lie in the wrapper text rather than
            // in the input.
            if (id->start >= id->end || id->start < lo || id->end > hi) continue;
            // Offsets are made relative to the input. The statement prefix is 48 bytes long, so
            // `foo` at the start of the input is found at 48 to 51 and reported as 0 to 3.
            out.free_identifiers.push_back({std::string(group.name), static_cast<std::uint32_t>(id->start - lo),
                                            static_cast<std::uint32_t>(id->end - lo)});
        }
    }
    // References arrive grouped by name; sorting puts them in source order.
    std::stable_sort(out.free_identifiers.begin(), out.free_identifiers.end(), name_less);
    out.ok = true;
    return out;
}

// The text is parsed as a module without a wrapper, so the offsets in the result are offsets into
// `text` itself.
ComponentSourceAnalysis run_component_analysis(std::string_view text) {
    ComponentSourceAnalysis out;
    auto parsed = js::parse_module(text);
    if (!parsed.ok()) return out;
    auto model = js::analyze_scopes(parsed.program);
    if (!model.errors.empty()) return out;
    ComponentWalk walk(model);
    for (std::uint32_t i = 0; i < parsed.program->count && !walk.failed; ++i) walk.visit(parsed.program->items[i]);
    if (walk.failed) return out;

    out.scope_writes = std::move(walk.writes);
    // Writes of an outer initialiser are stored before those of one nested in it, even when the
    // nested ones come earlier in the text, so source order has to be restored here.
    std::stable_sort(out.scope_writes.begin(), out.scope_writes.end(), [](const ScopeWrite& x, const ScopeWrite& y) {
        if (x.property_start != y.property_start) return x.property_start < y.property_start;
        if (x.property_end != y.property_end) return x.property_end < y.property_end;
        return x.name < y.name;
    });
    out.scope_writes.erase(std::unique(out.scope_writes.begin(), out.scope_writes.end()), out.scope_writes.end());

    for (auto& raw : walk.facts) {
        ComponentSourceFact f{std::move(raw.key), std::move(raw.local), raw.start, raw.end, {}};
        // References are looked up by symbol, so uses of a different variable with the same name
        // are not included.
        if (raw.symbol != js::no_index) {
            for (std::uint32_t r : model.references_of(raw.symbol)) {
                const Node* id = model.references[r].identifier;
                f.references.emplace_back(id->start, id->end);
            }
        }
        std::sort(f.references.begin(), f.references.end());
        f.references.erase(std::unique(f.references.begin(), f.references.end()), f.references.end());
        out.facts.push_back(std::move(f));
    }
    std::stable_sort(out.facts.begin(), out.facts.end(), [](const ComponentSourceFact& x, const ComponentSourceFact& y) {
        if (x.start != y.start) return x.start < y.start;
        if (x.end != y.end) return x.end < y.end;
        return x.local < y.local;
    });
    out.facts.erase(std::unique(out.facts.begin(), out.facts.end()), out.facts.end());

    // Initialiser functions nest or are disjoint, so containment in any of
    // them is containment in one of the outermost: keep those, sorted.
    auto& ranges = walk.init_ranges;
    // At equal starts the longer range comes first, so an enclosing range is seen before those it
    // contains.
    std::sort(ranges.begin(), ranges.end(),
              [](auto x, auto y) { return x.first != y.first ? x.first < y.first : x.second > y.second; });
    std::vector<std::pair<std::uint32_t, std::uint32_t>> outer;
    // A range starting before the last kept one ends lies inside it. From 10-90, 20-40 and 95-120
    // the first and the last are kept.
    for (auto r : ranges)
        if (outer.empty() || r.first >= outer.back().second) outer.push_back(r);
    for (const auto& group : model.unresolved) {
        for (std::uint32_t r : group.references) {
            const Node* id = model.references[r].identifier;
            if (id->start >= id->end) continue;
            // Finds the first range starting after the identifier; the one before it is the only
            // candidate, as the kept ranges do not overlap. With 10-90 and 95-120, an identifier
            // at 92 is checked against 10-90 and rejected by its end.
            auto it = std::upper_bound(outer.begin(), outer.end(), id->start,
                                       [](std::uint32_t pos, const auto& range) { return pos < range.first; });
            if (it == outer.begin()) continue;
            --it;
            if (it->first <= id->start && id->end <= it->second)
                out.free_identifiers.push_back({std::string(group.name), id->start, id->end});
        }
    }
    // Sorting is needed here too, because the loop above goes name by name.
    sort_unique(out.free_identifiers);
    out.ok = true;
    return out;
}

}  // namespace zelto::browser
