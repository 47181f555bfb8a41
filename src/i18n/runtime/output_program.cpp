/*
 * Lowers Fluent patterns into two tables, ops and variants, and runs such a program by appending
 * straight to a string, without the resolver. lower accepts only the shapes it can reproduce and
 * gives nothing for the rest, taking back what it had appended. A program is a range of ops, and a
 * plural or select op points in turn at a range of variants that each hold a program. Ops keep
 * views into the pattern's text, which has to outlive the tables. run reads arguments by their
 * position in the contract and relies on their bidi and paragraph checks having been made.
 */
#include "i18n/runtime/output_program.hpp"

#include <algorithm>
#include <cstring>

namespace zelto::i18n {

namespace fluent = platform::fluent;
using fluent::ExpressionKind;

namespace {

using fluent::fsi;
using fluent::pdi;
constexpr std::string_view fsi2 = "\u2068\u2068";
constexpr std::string_view pdi2 = "\u2069\u2069";
// Selects nested deeper than this stay with the resolver, whose depth limit
// they could come near.
constexpr std::size_t max_nesting = 16;

// A string literal whose text is its raw text (no escapes), viewed in place.
const std::string_view* plain_string(const fluent::Expression& e) {
    // An escape would have to be decoded into new storage, while an op only holds a view, so such
    // a literal makes the caller refuse the pattern.
    if (e.kind != ExpressionKind::string_literal || e.value.text.find('\\') != std::string_view::npos) return nullptr;
    return &e.value.text;
}

}  // namespace

// Working state of one lower call. A failure in one of its methods refuses the whole pattern, not
// just the element at hand.
struct OutputPrograms::Lowering {
    OutputPrograms& programs;
    // The contract is a sorted map, so one with count and name gives $name index 1; the arguments
    // of a run must come in that same order.
    std::vector<std::string_view> names;  // the contract's, in its order
    const fluent::BundleOptions& options;
    const BundleFunctions& functions;

    // The argument a variable reference reads.
    std::optional<std::uint32_t> argument(const fluent::Expression& e) const {
        if (e.kind != ExpressionKind::variable_reference) return std::nullopt;
        auto it = std::find(names.begin(), names.end(), e.id.name.text);
        if (it == names.end()) return std::nullopt;
        return std::uint32_t(it - names.begin());
    }

    // A call with one variable and no other positional value.
    std::optional<std::uint32_t> one_variable(const fluent::Expression& call) const {
        if (!call.arguments || call.arguments->positional.size() != 1) return std::nullopt;
        return argument(*call.arguments->positional[0]);
    }

    // The program of a pattern and the most placeables one run of it expands.
    std::optional<std::pair<Program, std::size_t>> pattern(const fluent::Pattern& p, std::size_t nesting) {
        const auto els = p.elements;
        // Collected locally because a select lowers its variants meanwhile, and they append their
        // own ops to the shared table. Inserting this list at the end keeps the program one
        // unbroken range, after the programs nested in it.
        std::vector<Op> ops;
        std::size_t placeables = 0;
        // A placeable that is the whole pattern gets no marks; "Hi { $name }" has two elements, so
        // its placeable does.
        const bool isolate = options.use_isolating && els.size() > 1;
        for (const fluent::PatternElement& el : els) {
            if (el.is_text()) {
                ops.push_back(Op{.kind = OpKind::text, .text = el.text.text});
                continue;
            }
            ++placeables;
            // Every kind lowered here is isolated among other elements.
            Op op{.wrap = isolate};
            const fluent::Expression& e = *el.expression;
            if (e.kind == ExpressionKind::variable_reference) {
                auto arg = argument(e);
                if (!arg) return std::nullopt;
                op.kind = OpKind::variable;
                op.arg = *arg;
            } else if (e.kind == ExpressionKind::function_reference) {
                if (!call(e, op)) return std::nullopt;
            } else if (e.kind == ExpressionKind::select) {
                auto expanded = select(e, op, nesting);
                if (!expanded) return std::nullopt;
                placeables += *expanded;
            } else {
                return std::nullopt;
            }
            ops.push_back(op);
        }
        // Only this pattern's own literal text is counted, on top of 32, and the stored figure
        // stops at 4096. Flat means that each op's output length is known before writing, which
        // run_flat needs.
        std::size_t size = 32;
        bool flat = true;
        for (const Op& op : ops) {
            if (op.kind == OpKind::text) size += op.text.size();
            flat = flat && (op.kind == OpKind::text || op.kind == OpKind::variable || op.kind == OpKind::zelto_text ||
                            op.kind == OpKind::slot);
        }
        Program program{std::uint32_t(programs.ops_.size()), std::uint32_t(ops.size()),
                        std::uint32_t(std::min<std::size_t>(size, 4096)), flat};
        programs.ops_.insert(programs.ops_.end(), ops.begin(), ops.end());
        return std::pair{program, placeables};
    }

    bool call(const fluent::Expression& e, Op& op) const {
        const std::string_view name = e.id.name.text;
        auto arg = one_variable(e);
        if (!arg) return false;
        op.arg = *arg;
        const auto named = e.arguments->named;
        if (name == "ZELTO_TEXT" || name == "SLOT") {
            op.kind = name == "SLOT" ? OpKind::slot : OpKind::zelto_text;
            return named.empty();
        }
        if (name != "NUMBER" || named.size() != 1 || named[0].name.name.text != "profile") return false;
        const std::string_view* profile = plain_string(*named[0].value);
        if (!profile) return false;
        op.kind = OpKind::number;
        op.text = *profile;
        // Settled once here, so that a run can skip the registry. It holds only for these
        // functions: with others, the program could reach write_known without a formatter.
        op.known_profile = functions.number_profile_known(*profile);
        return true;
    }

    // The select's op; the most placeables a variant expands.
    std::optional<std::size_t> select(const fluent::Expression& e, Op& op, std::size_t nesting) {
        // Selects may lie at nesting 0 to 15, so sixteen can be stacked and the next is refused.
        // The resolver's own limit has to be at least 24 for a select to be lowered.
        if (nesting >= max_nesting || options.max_depth < max_nesting + 8 || e.variants.empty()) return std::nullopt;
        const fluent::Expression& selector = *e.inner;
        if (selector.kind == ExpressionKind::variable_reference) {
            auto arg = argument(selector);
            if (!arg) return std::nullopt;
            op.kind = OpKind::select;
            op.arg = *arg;
        } else if (selector.kind == ExpressionKind::function_reference && selector.id.name.text == "ZELTO_PLURAL") {
            auto arg = one_variable(selector);
            if (!arg) return std::nullopt;
            op.kind = OpKind::plural;
            op.arg = *arg;
            for (const fluent::NamedArgument& n : selector.arguments->named) {
                const std::string_view* value = plain_string(*n.value);
                const std::string_view option = n.name.name.text;
                const bool exact = option == "exact";
                // A repeated option is refused as well as an unknown one. The has flags tell an
                // absent option from an empty one.
                if (!value || (!exact && option != "mode") || (exact ? op.has_exact : op.has_mode)) return std::nullopt;
                (exact ? op.has_exact : op.has_mode) = true;
                (exact ? op.text : op.mode) = *value;
            }
        } else {
            return std::nullopt;
        }
        // Kept apart from the shared table for the same reason as the ops: nested selects append
        // their variants there first.
        std::vector<Variant> variants;
        std::size_t most = 0;
        std::uint32_t default_variant = 0;
        for (const fluent::Variant& v : e.variants) {
            auto lowered = pattern(*v.value, nesting + 1);
            if (!lowered) return std::nullopt;
            // Only one variant runs, so the largest count matters: with variants of 1 and 3
            // placeables the select adds 3, and pattern counts 1 more for the select itself.
            most = std::max(most, lowered->second);
            if (v.is_default) default_variant = std::uint32_t(variants.size());
            // Number keys are stored but flagged as not matching, so an argument "1" does not
            // choose the variant [1] and takes the default.
            variants.push_back(Variant{v.key.text, v.key_kind == fluent::VariantKeyKind::identifier, lowered->first});
        }
        op.variants_first = std::uint32_t(programs.variants_.size());
        op.variants_count = std::uint32_t(variants.size());
        op.default_variant = op.variants_first + default_variant;
        programs.variants_.insert(programs.variants_.end(), variants.begin(), variants.end());
        return most;
    }
};

std::optional<OutputPrograms::Program> OutputPrograms::lower(const fluent::Pattern& pattern,
                                                             const std::map<std::string, std::string>& contract,
                                                             const fluent::BundleOptions& options,
                                                             const BundleFunctions& functions) {
    Lowering lowering{*this, {}, options, functions};
    lowering.names.reserve(contract.size());
    for (const auto& [name, type] : contract) lowering.names.push_back(name);
    // Nested programs reach the tables before their parent is accepted, so both lengths are noted
    // first, and a refusal, including one for too many placeables, cuts back to them.
    const std::size_t ops = ops_.size();
    const std::size_t variants = variants_.size();
    auto lowered = lowering.pattern(pattern, 0);
    if (lowered && lowered->second <= options.max_placeables) return lowered->first;
    // What a refused pattern left behind is never run.
    ops_.resize(ops);
    variants_.resize(variants);
    return std::nullopt;
}

// Copies the program and all it reaches into this object's tables and returns its new place.
// `from` must be a different object, since appending here would invalidate the iterators being
// read.
OutputPrograms::Program OutputPrograms::copy(const OutputPrograms& from, Program program) {
    Program out = program;
    out.first = std::uint32_t(ops_.size());
    ops_.insert(ops_.end(), from.ops_.begin() + program.first, from.ops_.begin() + program.first + program.count);
    // By index: the variants' programs are appended meanwhile.
    for (std::uint32_t k = 0; k < program.count; ++k) {
        const Op& op = from.ops_[program.first + k];
        if (op.kind != OpKind::plural && op.kind != OpKind::select) continue;
        const auto first = std::uint32_t(variants_.size());
        // The whole block goes in first so that it stays contiguous; its entries still name
        // programs of `from` until the loop replaces them. The recursive result is held before
        // indexing because the call can reallocate variants_.
        variants_.insert(variants_.end(), from.variants_.begin() + op.variants_first,
                         from.variants_.begin() + op.variants_first + op.variants_count);
        for (std::uint32_t v = 0; v < op.variants_count; ++v) {
            const Program copied = copy(from, from.variants_[op.variants_first + v].program);
            variants_[first + v].program = copied;
        }
        ops_[out.first + k].variants_first = first;
        // The default index is absolute, so it is rebased: 12 in a range starting at 10 becomes 5
        // in one starting at 3.
        ops_[out.first + k].default_variant = first + (op.default_variant - op.variants_first);
    }
    return out;
}

// The first pass adds up the exact length and the second writes into storage sized once. Slots are
// checked in the first, so false leaves `out` unchanged.
bool OutputPrograms::run_flat(Program program, std::span<const ArgumentView> args, std::string& out) const {
    const std::span<const Op> ops(ops_.data() + program.first, program.count);
    if (ops.size() == 1 && ops[0].kind == OpKind::text) {
        out += ops[0].text;  // a message without placeables
        return true;
    }
    std::size_t size = 0;
    for (const Op& op : ops) {
        if (op.kind == OpKind::text) {
            size += op.text.size();
            continue;
        }
        const std::string_view value = args[op.arg].value;
        if (op.kind == OpKind::slot && !is_slot_marker(value)) return false;
        // A pair of marks takes 6 bytes, so a wrapped ZELTO_TEXT of "Ann" needs 3 + 6 + 6 = 15.
        // This sum must agree with the puts below, which check no bounds.
        size += value.size() + (op.wrap ? 6 : 0) + (op.kind == OpKind::zelto_text ? 6 : 0);
    }
    const std::size_t at = out.size();
    // The length handed to the writer may exceed the one asked for (the
    // grown capacity, in some standard libraries): the known one is returned.
    out.resize_and_overwrite(at + size, [&](char* start, std::size_t) {
        char* w = start + at;
        auto put = [&w](std::string_view s) {
            std::memcpy(w, s.data(), s.size());
            w += s.size();
        };
        for (const Op& op : ops) {
            if (op.kind == OpKind::text) {
                put(op.text);
                continue;
            }
            // ZELTO_TEXT's bidi and paragraph checks are the ones every
            // argument has passed already.
            const bool marked = op.kind == OpKind::zelto_text;
            if (op.wrap) put(fsi);
            if (marked) put(fsi);
            put(args[op.arg].value);
            if (marked) put(pdi);
            if (op.wrap) put(pdi);
        }
        return at + size;
    });
    return true;
}

// On false, `out` may already hold part of the message, which the caller has to discard. Nested
// programs come through here too, so a flat variant also takes the quick path.
bool OutputPrograms::run(Program program, std::span<const ArgumentView> args, const BundleFunctions& functions,
                         std::string& out) const {
    if (program.flat) return run_flat(program, args, out);
    // The variant a selector's text chooses: the first key equal to it, else
    // the default.
    auto chosen = [this](const Op& op, std::string_view key) -> const Variant& {
        for (std::uint32_t k = op.variants_first; k < op.variants_first + op.variants_count; ++k)
            if (variants_[k].matches && variants_[k].key == key) return variants_[k];
        return variants_[op.default_variant];
    };
    for (std::uint32_t k = program.first; k < program.first + program.count; ++k) {
        const Op& op = ops_[k];
        if (op.kind == OpKind::text) {
            out += op.text;
            continue;
        }
        const std::string_view value = args[op.arg].value;
        if (op.kind == OpKind::zelto_text) {
            // Its bidi and paragraph checks are the ones every argument has
            // passed already. Isolated as a placeable too, it is marked twice.
            out += op.wrap ? fsi2 : fsi;
            out += value;
            out += op.wrap ? pdi2 : pdi;
            continue;
        }
        if (op.wrap) out += fsi;
        switch (op.kind) {
            case OpKind::text:
            case OpKind::zelto_text: break;
            case OpKind::variable: out += value; break;
            case OpKind::slot:
                if (!is_slot_marker(value)) return false;
                out += value;
                break;
            case OpKind::number:
                // Both writers put their own marks around the digits, so a wrapped number ends up
                // with two pairs, as ZELTO_TEXT does.
                if (!(op.known_profile ? functions.write_number_known(value, out)
                                       : functions.write_number(value, op.text, out)))
                    return false;
                break;
            case OpKind::plural: {
                // The result of a matching exact item or a category name comes back and is then
                // looked up among the variant keys. No answer fails the run instead of choosing
                // the default.
                auto key = functions.plural(value, op.has_exact ? &op.text : nullptr, op.has_mode ? &op.mode : nullptr);
                if (!key || !run(chosen(op, *key).program, args, functions, out)) return false;
                break;
            }
            case OpKind::select:
                if (!run(chosen(op, value).program, args, functions, out)) return false;
                break;
        }
        if (op.wrap) out += pdi;
    }
    return true;
}

}  // namespace zelto::i18n
