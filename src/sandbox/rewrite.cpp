// The sandbox rewrite: one recursive walk over a parsed tree (whose depth the
// parser bounded) that replaces operations reaching outside data by sandbox
// calls, records free reads and `:=` targets, and remembers the last refusal.
#include "sandbox/rewrite.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/depth_guard.hpp"
#include "sandbox/sandbox.hpp"

namespace zelto::sandbox {

namespace {

namespace py = platform::python;
using py::ByteRange;
using py::Expr;
using py::ExprKind;

bool is_reserved(std::string_view id) {
    return std::find(std::begin(reserved_names), std::end(reserved_names), id) != std::end(reserved_names);
}

// Why the printed code could not bind `id`, or nothing when it can. The host
// compiler refuses `__debug__` as a target; a keyword here was written with
// compatibility characters and would print as the keyword itself.
std::optional<std::string> unbindable(std::string_view id) {
    if (id == "__debug__") return std::string("SyntaxError: cannot assign to __debug__");
    if (py::is_keyword(id))
        return "SyntaxError: cannot assign to " + std::string(id) + " (the name is a keyword once normalised)";
    return std::nullopt;
}

// Appends text to a template that will be filled by "{}" fields: literal
// braces are doubled, so no literal text can pose as a field.
void append_template_text(std::string& out, std::string_view text) {
    for (char c : text) {
        out.push_back(c);
        if (c == '{' || c == '}') out.push_back(c);
    }
}

class Rewriter {
public:
    // `build` false: the same walk, the same names and refusals, but the tree is
    // left as it is and nothing is allocated for sandbox calls.
    Rewriter(py::Arena& arena, std::size_t offset, bool build) : a_(arena), offset_(offset), build_(build) {}

    Expr* rewrite(Expr* e) {
        base::DepthGuard guard(depth_, SIZE_MAX);
        if (!guard) {
            refuse(std::string(too_deep_message));
            return e;
        }
        switch (e->kind) {
        case ExprKind::Name: return name(e);
        case ExprKind::Attribute: {
            auto& n = py::as<py::AttributeExpr>(*e);
            n.value = rewrite(n.value);
            if (!build_) return e;
            return sandbox_call("attribute", {n.value, str(n.attr.id, n.attr.range)}, e->range);
        }
        case ExprKind::Subscript: {
            auto& n = py::as<py::SubscriptExpr>(*e);
            n.value = rewrite(n.value);
            n.slice = rewrite(n.slice);
            if (!build_) return e;
            return sandbox_call("subscript", {n.value, n.slice}, e->range);
        }
        case ExprKind::Slice: {
            auto& n = py::as<py::SliceExpr>(*e);
            Expr* parts[3] = {n.lower, n.upper, n.step};
            if (!build_) {
                for (Expr* p : parts)
                    if (p) rewrite(p);
                return e;
            }
            for (Expr*& p : parts) p = p ? rewrite(p) : py::make_none(a_, e->range);
            return sandbox_call("slice", {parts[0], parts[1], parts[2]}, e->range);
        }
        case ExprKind::Call: return call(e);
        case ExprKind::NamedExpr: return named(e);
        case ExprKind::FString: return fstring(e);
        case ExprKind::TString: return tstring(e);
        case ExprKind::Lambda: return lambda(e);
        case ExprKind::ListComp:
        case ExprKind::SetComp:
        case ExprKind::GeneratorExp: {
            auto& n = py::as<py::ComprehensionExpr>(*e);
            comprehension(n.generators, &n.elt, nullptr);
            return e;
        }
        case ExprKind::DictComp: {
            auto& n = py::as<py::DictCompExpr>(*e);
            comprehension(n.generators, &n.key, &n.value);
            return e;
        }
        case ExprKind::BoolOp:
            for (Expr*& x : py::as<py::BoolOpExpr>(*e).values) x = rewrite(x);
            return e;
        case ExprKind::BinOp: {
            auto& n = py::as<py::BinOpExpr>(*e);
            n.left = rewrite(n.left);
            n.right = rewrite(n.right);
            return e;
        }
        case ExprKind::UnaryOp: {
            auto& n = py::as<py::UnaryOpExpr>(*e);
            n.operand = rewrite(n.operand);
            return e;
        }
        case ExprKind::Starred: {
            auto& n = py::as<py::StarredExpr>(*e);
            n.value = rewrite(n.value);
            return e;
        }
        case ExprKind::IfExp: {
            auto& n = py::as<py::IfExpExpr>(*e);
            n.test = rewrite(n.test);
            n.body = rewrite(n.body);
            n.orelse = rewrite(n.orelse);
            return e;
        }
        case ExprKind::Dict:
            for (py::DictItem& it : py::as<py::DictExpr>(*e).items) {
                if (it.key) it.key = rewrite(it.key);
                it.value = rewrite(it.value);
            }
            return e;
        case ExprKind::Set:
        case ExprKind::List:
        case ExprKind::Tuple:
            for (Expr*& x : py::as<py::SequenceExpr>(*e).elts) x = rewrite(x);
            return e;
        case ExprKind::Compare: {
            auto& n = py::as<py::CompareExpr>(*e);
            n.left = rewrite(n.left);
            for (Expr*& x : n.comparators) x = rewrite(x);
            return e;
        }
        case ExprKind::StringLiteral:
        case ExprKind::BytesLiteral:
        case ExprKind::NumberLiteral:
        case ExprKind::BooleanLiteral:
        case ExprKind::NoneLiteral:
        case ExprKind::EllipsisLiteral: return e;
        case ExprKind::Await:
        case ExprKind::Yield:
        case ExprKind::YieldFrom: break;
        }
        refuse("Validation Error: Unsupported expression: " + py::debug_render(*e));
        return e;
    }

    RewriteOutcome take() { return std::move(out_); }

    // The clauses of a template loop, read as the page evaluates them (see
    // analyze_loop_clauses).
    void loop_clauses(std::span<py::Comprehension> gens) {
        loop_ = loop_top_ = true;
        comprehension(gens, nullptr, nullptr);
    }

private:
    // How many enclosing comprehensions and lambdas bind a name. Counting
    // rather than copying sets per scope keeps deep nesting linear.
    struct Binding {
        std::uint32_t comprehension = 0;
        std::uint32_t lambda = 0;
        std::uint32_t lambda_local = 0;  // a `:=` target of an enclosing lambda
    };

    const Binding* binding(std::string_view id) const {
        if (bound_.empty()) return nullptr;
        auto it = bound_.find(id);
        if (it == bound_.end() ||
            (it->second.comprehension == 0 && it->second.lambda == 0 && it->second.lambda_local == 0))
            return nullptr;
        return &it->second;
    }
    void bind(std::span<const std::string_view> names, std::uint32_t Binding::*which, bool on) {
        for (std::string_view n : names) {
            if (on) ++(bound_[n].*which);
            else --(bound_[n].*which);
        }
    }

    // The last refusal wins; in a loop's clauses, the last one of the first
    // part (iterable or condition) that has one, as if the parts were read in
    // turn.
    void refuse(std::string message) {
        if (loop_ && out_.refusal && refusal_part_ != part_) return;
        out_.refusal = std::move(message);
        refusal_part_ = part_;
    }

    Expr* name(Expr* e) {
        auto& n = py::as<py::NameExpr>(*e);
        if (loop_ ? bound_in_loop(n.id) : binding(n.id) != nullptr) return e;
        out_.read.push_back({n.id, e->range.start, e->range.end});
        if (!build_) return e;
        return sandbox_call("variable", {str(n.id, e->range)}, e->range);
    }

    Expr* call(Expr* e) {
        auto& n = py::as<py::CallExpr>(*e);
        n.func = rewrite(n.func);
        for (Expr*& x : n.args) x = rewrite(x);
        for (py::Keyword& k : n.keywords) k.value = rewrite(k.value);
        if (!keyword_names_valid(n.keywords)) return e;
        if (!build_) return e;
        std::span<Expr*> rest = alloc(n.args.size() + 1);
        rest[0] = n.func;
        std::copy(n.args.begin(), n.args.end(), rest.begin() + 1);
        return sandbox_call("call", rest, e->range, n.keywords);
    }

    // The printed call passes its keywords by name: each must be bindable and
    // given once, or the host refuses the code.
    bool keyword_names_valid(std::span<const py::Keyword> keywords) {
        std::unordered_set<std::string_view> seen;
        for (const py::Keyword& k : keywords) {
            if (k.arg.id.empty()) continue;  // `**mapping`
            if (auto why = unbindable(k.arg.id)) {
                refuse(std::move(*why));
                return false;
            }
            if (!seen.insert(k.arg.id).second) {
                refuse("SyntaxError: keyword argument repeated: " + std::string(k.arg.id));
                return false;
            }
        }
        return true;
    }

    Expr* named(Expr* e) {
        auto& n = py::as<py::NamedExpr>(*e);
        n.value = rewrite(n.value);
        if (n.target->kind != ExprKind::Name) {
            refuse("Validation Error: Named expression target must be a simple variable name");
            return e;
        }
        // The host compiles no `:=` inside a comprehension's iterable, however
        // deep (lambdas and nested comprehensions there included), whatever
        // it would bind.
        if (in_iterable_ > 0) {
            refuse(std::string(walrus_in_iterable_message));
            return e;
        }
        std::string_view id = py::as<py::NameExpr>(*n.target).id;
        if (auto why = unbindable(id)) {
            refuse(std::move(*why));
            return e;
        }
        if (const Binding* b = binding(id)) {
            if (b->comprehension == 0 && b->lambda == 0) {
                // A local of the enclosing lambda: the host binds it there, as
                // a parameter, so it stays a plain `:=` and never reaches the
                // template's context.
                if (is_reserved(id)) refuse(reserved_message(id));
                return e;
            }
            // A name bound both ways gets the comprehension message.
            refuse(std::string(b->comprehension ? "SyntaxError: assignment expression cannot rebind comprehension "
                                                  "iteration variable '"
                                                : "SyntaxError: assignment expression cannot rebind lambda parameter '") +
                   std::string(id) + "'");
            return e;
        }
        out_.assigned.push_back({id, n.target->range.start, n.target->range.end});
        // Bound in the loop's scope from here on: read after this, it is the
        // loop's own, not the caller's.
        if (loop_) visible_.insert(id);
        if (!build_) return e;
        return sandbox_call("assign", {str(id, n.target->range), n.value}, e->range);
    }

    Expr* lambda(Expr* e) {
        auto& n = py::as<py::LambdaExpr>(*e);
        std::vector<std::string_view> names;
        if (py::Parameters* ps = n.parameters) {
            for (auto list : {ps->posonly, ps->args, ps->kwonly})
                for (py::Parameter& p : list)
                    if (p.default_value) p.default_value = rewrite(p.default_value);
            for (auto list : {ps->posonly, ps->args}) for (py::Parameter& p : list) names.push_back(p.name.id);
            if (ps->vararg) names.push_back(ps->vararg->name.id);
            for (py::Parameter& p : ps->kwonly) names.push_back(p.name.id);
            if (ps->kwarg) names.push_back(ps->kwarg->name.id);
        }
        std::unordered_set<std::string_view> seen;
        for (std::string_view id : names) {
            if (is_reserved(id)) {
                refuse(reserved_message(id));
                return e;
            }
            if (auto why = unbindable(id)) {
                refuse(std::move(*why));
                return e;
            }
            if (!seen.insert(id).second) {
                refuse("SyntaxError: duplicate argument '" + std::string(id) + "' in function definition");
                return e;
            }
        }
        std::vector<std::string_view> locals;
        own_walrus_targets(n.body, locals);
        bind(names, &Binding::lambda, true);
        bind(locals, &Binding::lambda_local, true);
        n.body = rewrite(n.body);
        bind(locals, &Binding::lambda_local, false);
        bind(names, &Binding::lambda, false);
        return e;
    }

    // The `:=` targets that bind in the scope of the lambda whose body is `e`:
    // the host makes them locals of the lambda for its whole body. Those in
    // comprehensions count (they bind in the enclosing scope), and so do those
    // in a nested lambda's defaults, but not those of a nested lambda's body.
    static void own_walrus_targets(Expr* e, std::vector<std::string_view>& out) {
        if (e->kind == ExprKind::NamedExpr) {
            auto& n = py::as<py::NamedExpr>(*e);
            if (n.target->kind == ExprKind::Name) out.push_back(py::as<py::NameExpr>(*n.target).id);
            own_walrus_targets(n.value, out);
            return;
        }
        if (e->kind == ExprKind::Lambda) {
            if (py::Parameters* ps = py::as<py::LambdaExpr>(*e).parameters)
                for (auto list : {ps->posonly, ps->args, ps->kwonly})
                    for (py::Parameter& p : list)
                        if (p.default_value) own_walrus_targets(p.default_value, out);
            return;
        }
        py::for_each_child(*e, [&](Expr*& child) { own_walrus_targets(child, out); });
    }

    static std::string reserved_message(std::string_view id) {
        return "Validation Error: Name '" + std::string(id) + "' is reserved by the sandbox and cannot be bound";
    }

    // Collects the names a comprehension target binds; false after recording
    // the refusal of the first target that is no name or tuple of names.
    bool collect_target_names(Expr* target, std::vector<std::string_view>& names) {
        switch (target->kind) {
        case ExprKind::Name: {
            std::string_view id = py::as<py::NameExpr>(*target).id;
            if (is_reserved(id)) {
                refuse(reserved_message(id));
                return false;
            }
            if (auto why = unbindable(id)) {
                refuse(std::move(*why));
                return false;
            }
            names.push_back(id);
            return true;
        }
        case ExprKind::Tuple: {
            for (Expr* x : py::as<py::SequenceExpr>(*target).elts)
                if (!collect_target_names(x, names)) return false;
            return true;
        }
        default: break;
        }
        refuse("Validation Error: Unsupported target type in comprehension: " + py::debug_render(*target));
        return false;
    }

    // `second` is the value of a dict comprehension (then `first` is its key,
    // null for a double-starred element).
    void comprehension(std::span<py::Comprehension> gens, Expr** first, Expr** second) {
        for (const py::Comprehension& c : gens) {
            if (c.is_async) {
                refuse("Validation Error: Async comprehensions are not allowed for security reasons");
                return;
            }
        }
        std::vector<std::string_view> names;
        std::vector<std::size_t> clause_ends;  // where each clause's names end
        for (const py::Comprehension& c : gens) {
            if (!collect_target_names(c.target, names)) return;
            clause_ends.push_back(names.size());
        }
        // The loop's own clauses, read at the top: its targets are bound for
        // the rules of the walk from the start, as in any comprehension, but a
        // name read before its clause binds it is the caller's.
        const bool top = std::exchange(loop_top_, false);
        if (top) loop_targets_.insert(names.begin(), names.end());
        // The first iterable is evaluated in the enclosing scope, where the
        // comprehension's targets are not bound: treating it as inside let a
        // name such as `open` in `[1 for open in open(p)]` skip `variable`.
        part_ += top;
        gens[0].iter = iterable(gens[0].iter);
        bind(names, &Binding::comprehension, true);
        loop_bound_ = loop_bound_ || top;
        for (std::size_t i = 0; i < gens.size(); ++i) {
            if (i > 0) {
                part_ += top;
                gens[i].iter = iterable(gens[i].iter);
            }
            if (top) visible_.insert(names.begin() + (i ? clause_ends[i - 1] : 0), names.begin() + clause_ends[i]);
            for (Expr*& cond : gens[i].ifs) {
                part_ += top;
                cond = rewrite(cond);
            }
        }
        if (first && *first) *first = rewrite(*first);
        if (second) *second = rewrite(*second);
        bind(names, &Binding::comprehension, false);
        if (top) loop_bound_ = false;
    }

    // In a loop's clauses, whether a name read is no read from the caller:
    // one that a comprehension or lambda inside binds, or one that the loop
    // has bound by this point of its evaluation (a target whose clause has
    // begun, a `:=` already evaluated).
    bool bound_in_loop(std::string_view id) const {
        if (visible_.contains(id)) return true;
        const Binding* b = binding(id);
        if (!b) return false;
        // The loop's own binding of a target whose clause has not begun.
        const std::uint32_t own = loop_bound_ && loop_targets_.contains(id) ? 1 : 0;
        return b->comprehension > own || b->lambda > 0 || b->lambda_local > 0;
    }

    Expr* iterable(Expr* e) {
        ++in_iterable_;
        e = rewrite(e);
        --in_iterable_;
        return e;
    }

    // Rewrites the expression of a replacement field. A starred one parses but
    // has no value to format (the host compiler refuses it); passed on, its
    // star would spread into the generated argument tuple.
    void field_expression(py::Interpolation& f) {
        f.expression = rewrite(f.expression);
        if (f.expression->kind == ExprKind::Starred) refuse("SyntaxError: can't use starred expression here");
    }

    // The names-only walk: every field's expression, then the fields of its
    // spec, in the order the rewrite below visits them.
    void walk_fields(std::span<py::InterpolatedElement> elements) {
        for (py::InterpolatedElement& el : elements) {
            if (!el.field) continue;
            field_expression(*el.field);
            if (el.field->format_spec) walk_fields(el.field->format_spec->elements);
        }
    }

    // The conversion a field applies: its own, or the repr that a
    // self-documenting field shows when it has neither conversion nor spec.
    static char conversion_letter(const py::Interpolation& f) {
        if (!f.conversion && !f.debug_text.empty() && !f.format_spec) return 'r';
        return f.conversion;
    }

    Expr* conversion_of(const py::Interpolation& f) {
        char c = conversion_letter(f);
        if (!c) return py::make_none(a_, f.range);
        return str(c == 's' ? "s" : c == 'r' ? "r" : "a", f.range);
    }

    // A format spec as a str.format template and the values that fill its
    // fields in order; a spec without nested fields is its text, no values.
    struct Spec {
        std::string text;
        std::vector<Expr*> values;
    };

    static bool has_brace(std::string_view text) { return text.find_first_of("{}") != std::string_view::npos; }

    // Whether str.format can hold nested field `f` written out at `level`: 0
    // in the template's own text, 1 inside the spec of a field there. A field
    // runs to its matching brace, so no brace may stand in the literal text of
    // its spec, nor at level 1 in its `=` text; and fields nest one level only.
    static bool fits_inline(const py::Interpolation& f, int level) {
        if (level > 0 && has_brace(f.debug_text)) return false;
        if (!f.format_spec) return true;
        for (const py::InterpolatedElement& el : f.format_spec->elements)
            if (el.field ? level > 0 : has_brace(el.literal)) return false;
        return true;
    }

    // Writes a nested field into its spec's template as the host formats it:
    // its `=` text, then a field with its conversion and its own spec. One
    // that str.format cannot hold is formatted by a `format` call of its own,
    // which fills a plain "{}".
    void write_field(py::Interpolation& f, int level, Spec& out) {
        if (!fits_inline(f, level)) {
            out.text += "{}";
            out.values.push_back(own_format(f));
            return;
        }
        if (level == 0) append_template_text(out.text, f.debug_text);
        else out.text += f.debug_text;
        field_expression(f);
        out.values.push_back(f.expression);
        out.text += '{';
        if (char c = conversion_letter(f)) {
            out.text += '!';
            out.text += c;
        }
        if (f.format_spec) {
            out.text += ':';
            for (py::InterpolatedElement& el : f.format_spec->elements) {
                if (el.field) write_field(*el.field, level + 1, out);
                else out.text += el.literal;
            }
        }
        out.text += '}';
    }

    Spec spec_of(py::FormatSpec& spec, bool nested) {
        Spec out;
        for (py::InterpolatedElement& el : spec.elements) {
            if (el.field) write_field(*el.field, 0, out);
            else if (nested) append_template_text(out.text, el.literal);
            else out.text += el.literal;
        }
        return out;
    }

    // The arguments of a `format` call after its position: the format text
    // (set last, in the first slot) with "{}" per field, then one (expression,
    // conversion, spec) tuple per field.
    struct FormatCall {
        std::string text;
        std::vector<Expr*> args{nullptr};
    };

    void add_field(py::Interpolation& f, FormatCall& out) {
        append_template_text(out.text, f.debug_text);
        out.text += "{}";
        out.args.push_back(field_tuple(f));
    }

    void add_elements(std::span<py::InterpolatedElement> elements, FormatCall& out) {
        for (py::InterpolatedElement& el : elements) {
            if (el.field) add_field(*el.field, out);
            else append_template_text(out.text, el.literal);
        }
    }

    Expr* format_call(FormatCall c, ByteRange r) {
        c.args[0] = str_copy(c.text, r);
        return sandbox_call("format", c.args, r);
    }

    // The spec argument of a field: its text as a string; with nested fields,
    // in an f-string the tuple (template, *values), which `format` fills, and
    // in a t-string the `format` call of the f-string whose text is the spec,
    // so that its values too are formatted only inside the sandbox.
    Expr* spec_argument(py::Interpolation& f, bool tstring) {
        if (!f.format_spec) return str("", f.range);
        py::FormatSpec& spec = *f.format_spec;
        const bool nested =
            std::any_of(spec.elements.begin(), spec.elements.end(), [](const auto& el) { return el.field != nullptr; });
        if (nested && tstring) {
            FormatCall c;
            add_elements(spec.elements, c);
            return format_call(std::move(c), spec.range);
        }
        Spec s = spec_of(spec, nested);
        Expr* text = str_copy(s.text, spec.range);
        if (s.values.empty()) return text;
        s.values.insert(s.values.begin(), text);
        return py::make_tuple(a_, s.values, spec.range);
    }

    // The (expression, conversion, spec) tuple of an f-string field.
    Expr* field_tuple(py::Interpolation& f) {
        field_expression(f);
        Expr* conversion = conversion_of(f);
        Expr* items[3] = {f.expression, conversion, spec_argument(f, false)};
        return py::make_tuple(a_, items, f.range);
    }

    // A nested field formatted as the f-string of that field alone would be.
    Expr* own_format(py::Interpolation& f) {
        FormatCall c;
        add_field(f, c);
        return format_call(std::move(c), f.range);
    }

    Expr* fstring(Expr* e) {
        auto& n = py::as<py::InterpolatedStringExpr>(*e);
        if (!build_) {
            for (py::InterpolatedPart& part : n.parts) walk_fields(part.elements);
            return e;
        }
        FormatCall c;
        for (py::InterpolatedPart& part : n.parts) add_elements(part.elements, c);
        return format_call(std::move(c), e->range);
    }

    Expr* tstring(Expr* e) {
        auto& n = py::as<py::InterpolatedStringExpr>(*e);
        if (!build_) {
            for (py::InterpolatedPart& part : n.parts) walk_fields(part.elements);
            return e;
        }
        std::vector<Expr*> rest;
        for (py::InterpolatedPart& part : n.parts) {
            for (py::InterpolatedElement& el : part.elements) {
                if (!el.field) {
                    rest.push_back(str(el.literal, el.range));
                    continue;
                }
                py::Interpolation& f = *el.field;
                field_expression(f);
                if (!f.debug_text.empty()) rest.push_back(str(f.debug_text, f.range));
                Expr* conversion = conversion_of(f);
                Expr* args[4] = {f.expression, str("", f.range), conversion, spec_argument(f, true)};
                rest.push_back(sandbox_call("interpolation", args, f.range));
            }
        }
        return sandbox_call("template", rest, e->range);
    }

    // Sandbox call plumbing. The fixed nodes of one call (callee, leading
    // arguments, position digits) share one arena allocation: generated nodes
    // outnumber parsed ones, and each allocation counts.
    struct StringBlock {
        py::StringLiteralExpr node;
        py::StringPart part;
    };
    struct CallBlock {
        py::CallExpr call;
        py::NameExpr callee, context, source;
        py::SequenceExpr position;
        py::NumberLiteralExpr bounds[2];
        Expr* position_elts[2];
        char digits[2][24];
    };

    // A generated string literal of a text that lives as long as the tree
    // (identifiers, parsed literals, static texts).
    Expr* str(std::string_view text, ByteRange r) {
        auto* b = a_.make<StringBlock>();
        b->part.range = r;
        b->part.value = text;
        b->node.kind = ExprKind::StringLiteral;
        b->node.range = r;
        b->node.parts = std::span<py::StringPart>(&b->part, 1);
        b->node.value = text;
        return &b->node;
    }
    // Of a text built here.
    Expr* str_copy(const std::string& text, ByteRange r) { return str(a_.store(text), r); }

    std::span<Expr*> alloc(std::size_t n) {
        if (n == 0) return {};
        auto* p = static_cast<Expr**>(a_.allocate(sizeof(Expr*) * n, alignof(Expr*)));
        return {p, n};
    }

    static void set_name(py::NameExpr& n, std::string_view id, ByteRange r) {
        n.kind = ExprKind::Name;
        n.range = r;
        n.id = id;  // static texts: nothing to copy
    }

    Expr* sandbox_call(std::string_view function, std::span<Expr* const> rest, ByteRange r,
                       std::span<py::Keyword> keywords = {}) {
        std::size_t bounds[2] = {r.start > offset_ ? r.start - offset_ : 0, r.end > offset_ ? r.end - offset_ : 0};
        auto* b = a_.make<CallBlock>();
        set_name(b->callee, function, r);
        set_name(b->context, "context", r);
        set_name(b->source, "source", r);
        for (int i = 0; i < 2; ++i) {
            py::NumberLiteralExpr& n = b->bounds[i];
            n.kind = ExprKind::NumberLiteral;
            n.range = r;
            n.number_kind = py::NumberKind::Int;
            auto done = std::to_chars(b->digits[i], b->digits[i] + sizeof b->digits[i], bounds[i]);
            n.text = std::string_view(b->digits[i], static_cast<std::size_t>(done.ptr - b->digits[i]));
            b->position_elts[i] = &n;
        }
        b->position.kind = ExprKind::Tuple;
        b->position.range = r;
        b->position.elts = std::span<Expr*>(b->position_elts, 2);
        b->position.parenthesized = true;
        std::span<Expr*> args = alloc(rest.size() + 3);
        args[0] = &b->context;
        args[1] = &b->source;
        args[2] = &b->position;
        std::copy(rest.begin(), rest.end(), args.begin() + 3);
        py::CallExpr& c = b->call;
        c.kind = ExprKind::Call;
        c.range = r;
        c.func = &b->callee;
        c.args = args;
        c.keywords = keywords;  // the call's own keywords, values already rewritten
        return &c;
    }
    Expr* sandbox_call(std::string_view function, std::initializer_list<Expr*> rest, ByteRange r) {
        return sandbox_call(function, std::span<Expr* const>(rest.begin(), rest.size()), r);
    }

    py::Arena& a_;
    std::size_t offset_;
    bool build_;
    // Reading a template loop's clauses (loop_clauses): the top comprehension
    // is the loop's, whose parts are counted and whose names become visible
    // as its evaluation reaches them.
    bool loop_ = false;
    bool loop_top_ = false;   // the next comprehension is the loop's
    bool loop_bound_ = false;  // the loop's targets are bound for the walk's rules
    std::size_t part_ = 0;
    std::size_t refusal_part_ = 0;
    std::unordered_set<std::string_view> loop_targets_;
    std::unordered_set<std::string_view> visible_;
    std::size_t depth_ = 0;
    std::size_t in_iterable_ = 0;  // comprehension iterables around the node, lambdas or not
    std::unordered_map<std::string_view, Binding> bound_;
    RewriteOutcome out_;
};

}  // namespace

RewriteOutcome rewrite_expression(py::Arena& arena, py::Expr*& root, std::size_t wrapper_offset) {
    Rewriter r(arena, wrapper_offset, true);
    root = r.rewrite(root);
    return r.take();
}

RewriteOutcome analyze_names(py::Expr& root) {
    py::Arena unused;
    Rewriter r(unused, 0, false);
    r.rewrite(&root);
    return r.take();
}

RewriteOutcome analyze_loop_clauses(py::ComprehensionExpr& clauses) {
    py::Arena unused;
    Rewriter r(unused, 0, false);
    r.loop_clauses(clauses.generators);
    return r.take();
}

bool is_bindable(std::string_view identifier) { return !unbindable(identifier) && !is_reserved(identifier); }

}  // namespace zelto::sandbox
