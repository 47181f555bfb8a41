// Fuzzes the expression sandbox: transform_expression never crashes; located
// names and comments lie inside the text and say what it holds there; the
// rewritten tree is closed (every name it reads is bound inside it or is the
// callee or a leading argument of a sandbox call, every call is a sandbox
// call, no attribute access, subscription, f- or t-string is left, and a `:=`
// only as a lambda's own local outside every comprehension iterable); a text
// with a `:=` anywhere in a comprehension's iterable is refused; every format template and nested
// spec template is one that str.format reads, with one value per field;
// printing it parses back to the same tree; safe_eval prints the same text;
// the template parser's simple reading agrees with it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/line_index.hpp"
#include "base/utf8.hpp"
#include "platform/python/python.hpp"
#include "sandbox/rewrite.hpp"
#include "sandbox/sandbox.hpp"
#include "template/lang/python_provider.hpp"

using namespace zelto::platform::python;
using namespace zelto::sandbox;

namespace {

[[noreturn]] void fail() { __builtin_trap(); }
void require(bool ok) {
    if (!ok) fail();
}

constexpr std::string_view sandbox_functions[] = {"variable", "call",     "attribute", "subscript",    "assign",
                                                  "slice",    "format",   "template",  "interpolation"};

bool is_sandbox_function(std::string_view id) {
    for (std::string_view f : sandbox_functions)
        if (f == id) return true;
    return false;
}

// The number of fields of a str.format template whose fields are all numbered
// automatically, or nothing where str.format refuses it: literal braces
// doubled, a field running to its matching brace with an optional conversion
// and an optional spec, expanded as a template of its own when it holds a
// brace, two levels at most.
std::optional<std::size_t> template_fields(std::string_view t, int depth = 2) {
    if (depth <= 0) return std::nullopt;
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < t.size()) {
        const char c = t[i];
        if (c == '}') {
            if (i + 1 == t.size() || t[i + 1] != '}') return std::nullopt;
            i += 2;
            continue;
        }
        if (c != '{') {
            ++i;
            continue;
        }
        if (i + 1 < t.size() && t[i + 1] == '{') {
            i += 2;
            continue;
        }
        std::size_t j = i + 1;
        std::size_t level = 1;
        bool expands = false;
        for (; j < t.size() && level > 0; ++j) {
            if (t[j] == '{') {
                ++level;
                expands = true;
            } else if (t[j] == '}') {
                --level;
            }
        }
        if (level > 0) return std::nullopt;
        const std::string_view field = t.substr(i + 1, j - i - 2);
        std::size_t k = 0;
        if (k < field.size() && field[k] == '!') {
            if (k + 1 == field.size() || std::string_view("sra").find(field[k + 1]) == std::string_view::npos)
                return std::nullopt;
            k += 2;
        }
        if (k < field.size() && field[k] != ':') return std::nullopt;  // a field name, or text after the conversion
        ++count;
        if (expands) {
            auto inner = template_fields(field.substr(k + 1), depth - 1);
            if (!inner) return std::nullopt;
            count += *inner;
        }
        i = j;
    }
    return count;
}

std::string_view string_value(const Expr* e) {
    require(e->kind == ExprKind::StringLiteral);
    return as<StringLiteralExpr>(*e).value;
}

// A generated template and the number of values given for it.
void check_template(const Expr* text, std::size_t values) {
    auto fields = template_fields(string_value(text));
    require(fields.has_value() && *fields == values);
}

// The (expression, conversion, spec) tuple of an f-string field.
void check_field_tuple(const Expr* e) {
    require(e->kind == ExprKind::Tuple);
    const auto& items = as<SequenceExpr>(*e).elts;
    require(items.size() == 3);
    if (items[1]->kind != ExprKind::NoneLiteral) {
        const std::string_view conversion = string_value(items[1]);
        require(conversion == "s" || conversion == "r" || conversion == "a");
    }
    if (items[2]->kind == ExprKind::Tuple) {
        const auto& spec = as<SequenceExpr>(*items[2]).elts;
        require(spec.size() >= 2);
        check_template(spec[0], spec.size() - 1);
    } else {
        string_value(items[2]);
    }
}

// Whether a `:=` stands anywhere inside a comprehension's iterable.
bool walrus_in_iterable(Expr* e, bool in_iterable) {
    if (e == nullptr) return false;
    if (e->kind == ExprKind::NamedExpr && in_iterable) return true;
    std::span<Comprehension> gens;
    if (e->kind == ExprKind::ListComp || e->kind == ExprKind::SetComp || e->kind == ExprKind::GeneratorExp)
        gens = as<ComprehensionExpr>(*e).generators;
    else if (e->kind == ExprKind::DictComp)
        gens = as<DictCompExpr>(*e).generators;
    bool found = false;
    for (Comprehension& c : gens) found = found || walrus_in_iterable(c.iter, true);
    for_each_child(*e, [&](Expr*& child) { found = found || walrus_in_iterable(child, in_iterable); });
    return found;
}

class ClosedCheck {
public:
    explicit ClosedCheck(std::size_t text_size) : size_(text_size) {}

    void expr(const Expr* e) {
        switch (e->kind) {
        case ExprKind::Name: require(is_bound(as<NameExpr>(*e).id)); return;
        case ExprKind::Call: return call(as<CallExpr>(*e));
        case ExprKind::Lambda: {
            const auto& n = as<LambdaExpr>(*e);
            std::size_t mark = bound_.size();
            if (n.parameters) {
                const Parameters& ps = *n.parameters;
                for (auto list : {ps.posonly, ps.args, ps.kwonly})
                    for (const Parameter& p : list)
                        if (p.default_value) expr(p.default_value);
                for (auto list : {ps.posonly, ps.args, ps.kwonly})
                    for (const Parameter& p : list) bound_.push_back(p.name.id);
                if (ps.vararg) bound_.push_back(ps.vararg->name.id);
                if (ps.kwarg) bound_.push_back(ps.kwarg->name.id);
            }
            // A `:=` in the lambda's own scope binds a local of the lambda.
            own_walrus_targets(n.body);
            ++lambdas_;
            expr(n.body);
            --lambdas_;
            bound_.resize(mark);
            return;
        }
        case ExprKind::NamedExpr: {
            const auto& n = as<NamedExpr>(*e);
            require(lambdas_ > 0 && n.target->kind == ExprKind::Name && is_bound(as<NameExpr>(*n.target).id));
            // The host compiles no `:=` inside a comprehension's iterable.
            require(iterables_ == 0);
            expr(n.value);
            return;
        }
        case ExprKind::ListComp:
        case ExprKind::SetComp:
        case ExprKind::GeneratorExp: {
            const auto& n = as<ComprehensionExpr>(*e);
            return comprehension(n.generators, n.elt, nullptr);
        }
        case ExprKind::DictComp: {
            const auto& n = as<DictCompExpr>(*e);
            return comprehension(n.generators, n.key, n.value);
        }
        case ExprKind::Attribute:
        case ExprKind::Subscript:
        case ExprKind::Slice:
        case ExprKind::FString:
        case ExprKind::TString:
        case ExprKind::Await:
        case ExprKind::Yield:
        case ExprKind::YieldFrom: fail();
        default: for_each_child(const_cast<Expr&>(*e), [&](Expr*& c) { expr(c); }); return;
        }
    }

private:
    void own_walrus_targets(const Expr* e) {
        if (e->kind == ExprKind::NamedExpr) {
            const auto& n = as<NamedExpr>(*e);
            if (n.target->kind == ExprKind::Name) bound_.push_back(as<NameExpr>(*n.target).id);
            own_walrus_targets(n.value);
            return;
        }
        if (e->kind == ExprKind::Lambda) {
            if (const Parameters* ps = as<LambdaExpr>(*e).parameters)
                for (auto list : {ps->posonly, ps->args, ps->kwonly})
                    for (const Parameter& p : list)
                        if (p.default_value) own_walrus_targets(p.default_value);
            return;
        }
        for_each_child(const_cast<Expr&>(*e), [&](Expr*& c) { own_walrus_targets(c); });
    }

    bool is_bound(std::string_view id) const {
        for (std::string_view b : bound_)
            if (b == id) return true;
        return false;
    }

    void comprehension(std::span<Comprehension> gens, const Expr* first, const Expr* second) {
        require(!gens.empty());
        // The first iterable runs in the enclosing scope.
        iterable(gens[0].iter);
        std::size_t mark = bound_.size();
        for (const Comprehension& c : gens) targets(c.target);
        for (std::size_t i = 0; i < gens.size(); ++i) {
            if (i > 0) iterable(gens[i].iter);
            for (const Expr* cond : gens[i].ifs) expr(cond);
        }
        if (first) expr(first);
        if (second) expr(second);
        bound_.resize(mark);
    }

    void iterable(const Expr* e) {
        ++iterables_;
        expr(e);
        --iterables_;
    }

    void targets(const Expr* t) {
        if (t->kind == ExprKind::Name) {
            bound_.push_back(as<NameExpr>(*t).id);
            return;
        }
        require(t->kind == ExprKind::Tuple);
        for (const Expr* x : as<SequenceExpr>(*t).elts) targets(x);
    }

    // Every call is a sandbox call: no value is converted or formatted by a
    // call of its own, a t-string's spec included.
    void call(const CallExpr& c) {
        require(c.func->kind == ExprKind::Name && is_sandbox_function(as<NameExpr>(*c.func).id));
        require(c.args.size() >= 3);
        require(c.args[0]->kind == ExprKind::Name && as<NameExpr>(*c.args[0]).id == "context");
        require(c.args[1]->kind == ExprKind::Name && as<NameExpr>(*c.args[1]).id == "source");
        require(c.args[2]->kind == ExprKind::Tuple);
        const auto& pos = as<SequenceExpr>(*c.args[2]);
        require(pos.elts.size() == 2 && pos.elts[0]->kind == ExprKind::NumberLiteral &&
                pos.elts[1]->kind == ExprKind::NumberLiteral);
        std::size_t s = std::stoull(std::string(as<NumberLiteralExpr>(*pos.elts[0]).text));
        std::size_t e = std::stoull(std::string(as<NumberLiteralExpr>(*pos.elts[1]).text));
        require(s <= e && e <= size_);
        const std::string_view function = as<NameExpr>(*c.func).id;
        require(function == "call" || c.keywords.empty());
        // The host compiles no `:=` inside a comprehension's iterable.
        require(function != "assign" || iterables_ == 0);
        if (function == "format") {
            require(c.args.size() >= 4);
            check_template(c.args[3], c.args.size() - 4);
            for (std::size_t i = 4; i < c.args.size(); ++i) check_field_tuple(c.args[i]);
        } else if (function == "interpolation") {
            require(c.args.size() == 7);
            // A spec with fields is a `format` call (checked as the walk reaches it).
            const Expr* spec = c.args[6];
            if (spec->kind == ExprKind::Call) {
                const auto& f = as<CallExpr>(*spec);
                require(f.func->kind == ExprKind::Name && as<NameExpr>(*f.func).id == "format");
            } else {
                string_value(spec);
            }
        }
        for (std::size_t i = 3; i < c.args.size(); ++i) expr(c.args[i]);
        for (const Keyword& k : c.keywords) expr(k.value);
    }

    std::size_t size_;
    std::vector<std::string_view> bound_;
    std::size_t lambdas_ = 0;    // lambda bodies around the expression checked
    std::size_t iterables_ = 0;  // comprehension iterables around it
};

void check_located(const NameOccurrence& n, std::string_view text) {
    require(n.start <= n.end && n.end <= text.size());
    auto lc = zelto::base::line_col_at(text, n.start, zelto::base::LineBreaks::lf_crlf_cr);
    require(lc.line == n.line && lc.column == n.column);
}

void check_names(const std::vector<NameOccurrence>& names, std::string_view text) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        check_located(names[i], text);
        require(names[i].text == text.substr(names[i].start, names[i].end - names[i].start));
        if (i > 0) require(names[i - 1].start <= names[i].start);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto r = transform_expression(text);
    // The names-only reading agrees with the rewrite: the same failure, or the
    // same names and comments.
    auto analyzed = analyze_expression(text);
    require(analyzed.has_value() == r.has_value());
    if (!r) {
        require(analyzed.error().kind == r.error().kind && analyzed.error().message == r.error().message);
    } else {
        require(analyzed->used_variables == r->used_variables &&
                analyzed->assigned_variables == r->assigned_variables && analyzed->comments == r->comments);
    }
    // The template parser's reading of simple expressions, which skips the
    // parse, takes only texts the sandbox reads, and reads the same names.
    std::vector<zelto::template_::PythonLanguage::Span> reads;
    if (zelto::template_::PythonLanguage::simple_reads(text, reads)) {
        require(r.has_value() && r->assigned_variables.empty() && r->comments.empty() &&
                r->used_variables.size() == reads.size());
        for (std::size_t i = 0; i < reads.size(); ++i)
            require(r->used_variables[i].start == reads[i].start && r->used_variables[i].end == reads[i].end);
    }
    // No `:=` in a comprehension's iterable passes, at any depth; and that
    // refusal is met only there.
    if (auto input = parse_template_expression(text)) {
        const bool walrus = walrus_in_iterable(input->expr, false);
        if (walrus) require(!r);
        if (!r && r.error().message == walrus_in_iterable_message) require(walrus);
    }
    auto printed = safe_eval(text);
    // safe_eval also refuses output nested deeper than the host compiles.
    if (r && !printed) {
        require(printed.error().message.rfind("Validation Error: Expression nests too deeply", 0) == 0);
        return 0;
    }
    require(r.has_value() == printed.has_value());
    if (!r) {
        const std::string& m = r.error().message;
        require(m.rfind("Parse error: ", 0) == 0 || m.rfind("Validation Error: ", 0) == 0 ||
                m.rfind("SyntaxError: ", 0) == 0);
        require(r.error().message == printed.error().message);
        if (zelto::base::is_valid_utf8(text)) require(zelto::base::is_valid_utf8(m));
        return 0;
    }
    check_names(r->used_variables, text);
    check_names(r->assigned_variables, text);
    for (const ExpressionComment& c : r->comments) {
        check_located(c.token, text);
        check_located(c.value, text);
        require(text[c.token.start] == '#' && c.value.start == c.token.start + 1 && c.value.end == c.token.end);
        require(c.token.text == "#" + c.value.text);
    }
    ClosedCheck(size).expr(r->rewritten.expr);
    PrintFacts facts;
    std::string out = print_expression(*r->rewritten.expr, PrintOptions{}, facts);
    require(!facts.too_deep);
    // The printer counts the brackets its output opens as the tokenizer does.
    if (facts.bracket_count_exact) {
        if (auto tokens = tokenize(out)) {
            std::size_t depth = 0, deepest = 0;
            for (const Token& t : *tokens) {
                if (t.kind == TokenKind::Lpar || t.kind == TokenKind::Lsqb || t.kind == TokenKind::Lbrace)
                    deepest = std::max(deepest, ++depth);
                else if ((t.kind == TokenKind::Rpar || t.kind == TokenKind::Rsqb || t.kind == TokenKind::Rbrace) &&
                         depth > 0)
                    --depth;
            }
            require(deepest == facts.deepest_bracket);
        } else {
            require(facts.deepest_bracket >= max_bracket_depth);
        }
    }
    require(out == *printed);
    auto again = parse_expression(out);
    if (!again) {
        // Every attribute, call or subscription becomes a call, so a long
        // chain such as a.b.c... prints nested deeper than the parser takes.
        const std::string why = error_text(again.error());
        if (why.find("nested too deeply") != std::string::npos || why.find("too many nested") != std::string::npos)
            return 0;
        // An identifier written with compatibility characters can normalise
        // to a keyword, which no printed form can spell.
        require(!zelto::base::is_ascii(text));
        return 0;
    }
    require(comparison_form(*again->expr) == comparison_form(*r->rewritten.expr));
    return 0;
}
