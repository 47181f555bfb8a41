// Printer: Python source of an expression tree, with the fewest parentheses
// that keep the same tree. Literals parsed from source print as written.
#include <algorithm>
#include <cstdio>

#include "base/char_props.hpp"
#include "base/depth_guard.hpp"
#include "base/utf8.hpp"
#include "platform/python/lexer.hpp"
#include "platform/python/python.hpp"

namespace zelto::platform::python {

namespace {

// Binding strength, weakest first.
enum Prec : int {
    P_TUPLE = 0, P_YIELD, P_TEST, P_OR, P_AND, P_NOT, P_CMP, P_BOR, P_BXOR, P_BAND, P_SHIFT, P_ARITH,
    P_TERM, P_FACTOR, P_POWER, P_AWAIT, P_ATOM,
};

int binop_prec(Operator op) {
    switch (op) {
    case Operator::BitOr: return P_BOR;
    case Operator::BitXor: return P_BXOR;
    case Operator::BitAnd: return P_BAND;
    case Operator::LShift:
    case Operator::RShift: return P_SHIFT;
    case Operator::Add:
    case Operator::Sub: return P_ARITH;
    case Operator::Pow: return P_POWER;
    default: return P_TERM;
    }
}

std::string_view binop_text(Operator op) {
    switch (op) {
    case Operator::Add: return " + ";
    case Operator::Sub: return " - ";
    case Operator::Mult: return " * ";
    case Operator::MatMult: return " @ ";
    case Operator::Div: return " / ";
    case Operator::Mod: return " % ";
    case Operator::Pow: return " ** ";
    case Operator::LShift: return " << ";
    case Operator::RShift: return " >> ";
    case Operator::BitOr: return " | ";
    case Operator::BitXor: return " ^ ";
    case Operator::BitAnd: return " & ";
    case Operator::FloorDiv: return " // ";
    }
    return " ? ";
}

std::string_view cmp_text(CmpOperator op) {
    switch (op) {
    case CmpOperator::Eq: return " == ";
    case CmpOperator::NotEq: return " != ";
    case CmpOperator::Lt: return " < ";
    case CmpOperator::LtE: return " <= ";
    case CmpOperator::Gt: return " > ";
    case CmpOperator::GtE: return " >= ";
    case CmpOperator::Is: return " is ";
    case CmpOperator::IsNot: return " is not ";
    case CmpOperator::In: return " in ";
    case CmpOperator::NotIn: return " not in ";
    }
    return " ? ";
}

void append_escaped_cp(std::string& out, char32_t cp) {
    char buf[16];
    if (cp < 0x100)
        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(cp));
    else if (cp < 0x10000)
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
    else
        std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(cp));
    out.append(buf);
}

// Writes `value` (str value, lone surrogates as three-byte sequences) between quotes.
void quote_into(std::string& out, std::string_view value, bool prefer_double, bool is_bytes, bool force_single = false) {
    bool has_single = value.find('\'') != std::string_view::npos;
    bool has_double = value.find('"') != std::string_view::npos;
    char q = prefer_double ? '"' : '\'';
    if (force_single) q = '\'';
    else if (q == '\'' && has_single && !has_double) q = '"';
    else if (q == '"' && has_double && !has_single) q = '\'';
    out.push_back(q);
    for (std::size_t i = 0; i < value.size();) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        switch (c) {
        case '\\': out.append("\\\\"); ++i; continue;
        case '\n': out.append("\\n"); ++i; continue;
        case '\r': out.append("\\r"); ++i; continue;
        case '\t': out.append("\\t"); ++i; continue;
        default: break;
        }
        if (c == static_cast<unsigned char>(q)) {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7F) {
            append_escaped_cp(out, c);
            ++i;
            continue;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        if (is_bytes) {
            append_escaped_cp(out, c);
            ++i;
            continue;
        }
        // Lone surrogate: ED A0..BF xx.
        if (c == 0xED && i + 2 < value.size() && (static_cast<unsigned char>(value[i + 1]) & 0xE0) == 0xA0) {
            char32_t cp = 0xD000 | ((static_cast<unsigned char>(value[i + 1]) & 0x3F) << 6) |
                          (static_cast<unsigned char>(value[i + 2]) & 0x3F);
            append_escaped_cp(out, cp);
            i += 3;
            continue;
        }
        base::Decoded d = base::decode_utf8(value, i);
        if (!d.ok) {
            append_escaped_cp(out, c);
            ++i;
            continue;
        }
        if (base::is_printable(d.cp))
            out.append(value.substr(i, d.len));
        else
            append_escaped_cp(out, d.cp);
        i += d.len;
    }
    out.push_back(q);
}

// True when a literal as written holds a `\N{...}` escape. Hosts know different
// sets of character names (3.11 lacks those of newer Unicode versions), so
// such a literal is written from its value, with the characters themselves.
bool has_named_escape(std::string_view raw) {
    for (std::size_t i = 0; i + 1 < raw.size(); ++i) {
        if (raw[i] != '\\') continue;
        if (raw[i + 1] == 'N') return true;
        ++i;  // the escaped character, a backslash included
    }
    return false;
}

class Printer {
public:
    explicit Printer(const PrintOptions& o) : o_(o) {}

    void expr(const Expr& e, int prec) {
        base::DepthGuard guard(depth_, SIZE_MAX);
        if (!guard) {
            facts_.too_deep = true;
            return;
        }
        bool sole = sole_argument_;
        sole_argument_ = false;
        switch (e.kind) {
        case ExprKind::BoolOp: {
            const auto& n = as<BoolOpExpr>(e);
            int my = n.op == BoolOperator::And ? P_AND : P_OR;
            open(prec > my);
            for (std::size_t i = 0; i < n.values.size(); ++i) {
                if (i) out_.append(n.op == BoolOperator::And ? " and " : " or ");
                expr(*n.values[i], my + 1);
            }
            close(prec > my);
            return;
        }
        case ExprKind::NamedExpr: {
            const auto& n = as<NamedExpr>(e);
            open_bracket('(');
            expr(*n.target, P_ATOM);
            out_.append(" := ");
            expr(*n.value, P_TEST);
            close_bracket(')');
            return;
        }
        case ExprKind::BinOp: {
            const auto& n = as<BinOpExpr>(e);
            int my = binop_prec(n.op);
            open(prec > my);
            if (n.op == Operator::Pow) {
                expr(*n.left, P_AWAIT);
                out_.append(binop_text(n.op));
                expr(*n.right, P_FACTOR);
            } else {
                expr(*n.left, my);
                out_.append(binop_text(n.op));
                expr(*n.right, my + 1);
            }
            close(prec > my);
            return;
        }
        case ExprKind::UnaryOp: {
            const auto& n = as<UnaryOpExpr>(e);
            int my = n.op == UnaryOperator::Not ? P_NOT : P_FACTOR;
            open(prec > my);
            switch (n.op) {
            case UnaryOperator::Not: out_.append("not "); break;
            case UnaryOperator::Invert: out_.push_back('~'); break;
            case UnaryOperator::UAdd: out_.push_back('+'); break;
            case UnaryOperator::USub: out_.push_back('-'); break;
            }
            expr(*n.operand, my);
            close(prec > my);
            return;
        }
        case ExprKind::Lambda: {
            const auto& n = as<LambdaExpr>(e);
            open(prec > P_TEST);
            out_.append("lambda");
            if (n.parameters) {
                out_.push_back(' ');
                parameters(*n.parameters);
            }
            out_.append(": ");
            expr(*n.body, P_TEST);
            close(prec > P_TEST);
            return;
        }
        case ExprKind::IfExp: {
            const auto& n = as<IfExpExpr>(e);
            open(prec > P_TEST);
            expr(*n.body, P_OR);
            out_.append(" if ");
            expr(*n.test, P_OR);
            out_.append(" else ");
            expr(*n.orelse, P_TEST);
            close(prec > P_TEST);
            return;
        }
        case ExprKind::Dict: {
            const auto& n = as<DictExpr>(e);
            open_bracket('{');
            for (std::size_t i = 0; i < n.items.size(); ++i) {
                if (i) out_.append(", ");
                if (n.items[i].key) {
                    expr(*n.items[i].key, P_TEST);
                    out_.append(": ");
                    expr(*n.items[i].value, P_TEST);
                } else {
                    out_.append("**");
                    expr(*n.items[i].value, P_BOR);
                }
            }
            close_bracket('}');
            return;
        }
        case ExprKind::Set:
        case ExprKind::List: {
            const auto& n = as<SequenceExpr>(e);
            bool is_set = e.kind == ExprKind::Set;
            open_bracket(is_set ? '{' : '[');
            elements(n.elts);
            close_bracket(is_set ? '}' : ']');
            return;
        }
        case ExprKind::Tuple: {
            const auto& n = as<SequenceExpr>(e);
            // A starred element needs the parentheses at the top of an expression.
            bool starred = false;
            for (const Expr* x : n.elts) starred |= x->kind == ExprKind::Starred;
            bool parens = n.elts.empty() || prec > P_TUPLE || starred;
            open(parens);
            elements(n.elts);
            if (n.elts.size() == 1) out_.push_back(',');
            close(parens);
            return;
        }
        case ExprKind::ListComp:
        case ExprKind::SetComp:
        case ExprKind::GeneratorExp: {
            const auto& n = as<ComprehensionExpr>(e);
            char o = e.kind == ExprKind::ListComp ? '[' : e.kind == ExprKind::SetComp ? '{' : '(';
            char c = e.kind == ExprKind::ListComp ? ']' : e.kind == ExprKind::SetComp ? '}' : ')';
            bool bare = e.kind == ExprKind::GeneratorExp && sole;
            if (!bare) open_bracket(o);
            expr(*n.elt, P_TEST);
            generators(n.generators);
            if (!bare) close_bracket(c);
            return;
        }
        case ExprKind::DictComp: {
            const auto& n = as<DictCompExpr>(e);
            open_bracket('{');
            expr(*n.key, P_TEST);
            out_.append(": ");
            expr(*n.value, P_TEST);
            generators(n.generators);
            close_bracket('}');
            return;
        }
        case ExprKind::Await: {
            open(prec > P_AWAIT);
            out_.append("await ");
            expr(*as<ValueExpr>(e).value, P_ATOM);
            close(prec > P_AWAIT);
            return;
        }
        case ExprKind::Yield:
        case ExprKind::YieldFrom: {
            const auto& n = as<ValueExpr>(e);
            open_bracket('(');
            out_.append(e.kind == ExprKind::Yield ? "yield" : "yield from");
            if (n.value) {
                out_.push_back(' ');
                expr(*n.value, e.kind == ExprKind::Yield ? P_TUPLE : P_TEST);
            }
            close_bracket(')');
            return;
        }
        case ExprKind::Compare: {
            const auto& n = as<CompareExpr>(e);
            open(prec > P_CMP);
            expr(*n.left, P_CMP + 1);
            for (std::size_t i = 0; i < n.ops.size(); ++i) {
                out_.append(cmp_text(n.ops[i]));
                expr(*n.comparators[i], P_CMP + 1);
            }
            close(prec > P_CMP);
            return;
        }
        case ExprKind::Call: {
            const auto& n = as<CallExpr>(e);
            expr(*n.func, P_ATOM);
            open_bracket('(');
            bool sole = n.args.size() == 1 && n.keywords.empty() && n.args[0]->kind == ExprKind::GeneratorExp;
            for (std::size_t i = 0; i < n.args.size(); ++i) {
                if (i) out_.append(", ");
                sole_argument_ = sole;
                expr(*n.args[i], P_TEST);
                sole_argument_ = false;
            }
            for (std::size_t i = 0; i < n.keywords.size(); ++i) {
                if (i || !n.args.empty()) out_.append(", ");
                const Keyword& k = n.keywords[i];
                if (k.arg.id.empty()) {
                    out_.append("**");
                } else {
                    identifier(k.arg.id);
                    out_.push_back('=');
                }
                expr(*k.value, P_TEST);
            }
            close_bracket(')');
            return;
        }
        case ExprKind::FString:
        case ExprKind::TString: {
            const auto& n = as<InterpolatedStringExpr>(e);
            for (std::size_t i = 0; i < n.parts.size(); ++i) {
                if (i) out_.push_back(' ');
                interpolated_part(n.parts[i]);
            }
            return;
        }
        case ExprKind::StringLiteral:
        case ExprKind::BytesLiteral: {
            const auto& n = as<StringLiteralExpr>(e);
            for (std::size_t i = 0; i < n.parts.size(); ++i) {
                if (i) out_.push_back(' ');
                string_part(n.parts[i], e.kind == ExprKind::BytesLiteral);
            }
            return;
        }
        case ExprKind::NumberLiteral: {
            const auto& n = as<NumberLiteralExpr>(e);
            out_.append(n.text);
            return;
        }
        case ExprKind::BooleanLiteral: out_.append(as<BooleanLiteralExpr>(e).value ? "True" : "False"); return;
        case ExprKind::NoneLiteral: out_.append("None"); return;
        case ExprKind::EllipsisLiteral: out_.append("..."); return;
        case ExprKind::Attribute: {
            const auto& n = as<AttributeExpr>(e);
            expr(*n.value, P_ATOM);
            // `1.x` would read as a float: a decimal integer needs a blank.
            if (n.value->kind == ExprKind::NumberLiteral && is_plain_int(as<NumberLiteralExpr>(*n.value).text))
                out_.push_back(' ');
            out_.push_back('.');
            identifier(n.attr.id);
            return;
        }
        case ExprKind::Subscript: {
            const auto& n = as<SubscriptExpr>(e);
            expr(*n.value, P_ATOM);
            open_bracket('[');
            // A starred item bare between the brackets needs a newer host than
            // the same tuple in parentheses, which every host reads alike; a
            // slice beside it cannot go in parentheses, and needs that host anyway.
            if (n.slice->kind == ExprKind::Tuple && !as<SequenceExpr>(*n.slice).elts.empty() &&
                !starred_index_in_parentheses(as<SequenceExpr>(*n.slice).elts)) {
                const auto& t = as<SequenceExpr>(*n.slice);
                elements(t.elts);
                if (t.elts.size() == 1) out_.push_back(',');
            } else {
                expr(*n.slice, P_TUPLE);
            }
            close_bracket(']');
            return;
        }
        case ExprKind::Starred: {
            out_.push_back('*');
            expr(*as<StarredExpr>(e).value, P_BOR);
            return;
        }
        case ExprKind::Name: identifier(as<NameExpr>(e).id); return;
        case ExprKind::Slice: {
            const auto& n = as<SliceExpr>(e);
            if (n.lower) expr(*n.lower, P_TEST);
            out_.push_back(':');
            if (n.upper) expr(*n.upper, P_TEST);
            if (n.step) {
                out_.push_back(':');
                expr(*n.step, P_TEST);
            }
            return;
        }
        }
    }

    std::string take() { return std::move(out_); }
    [[nodiscard]] const PrintFacts& facts() const noexcept { return facts_; }

private:
    static bool starred_index_in_parentheses(std::span<Expr* const> elts) {
        auto is = [](ExprKind k) { return [k](const Expr* x) { return x->kind == k; }; };
        return std::ranges::any_of(elts, is(ExprKind::Starred)) && std::ranges::none_of(elts, is(ExprKind::Slice));
    }
    static bool is_plain_int(std::string_view t) {
        for (char c : t)
            if (!(c >= '0' && c <= '9') && c != '_') return false;
        return true;
    }
    // An identifier that normalises to a keyword was written with compatibility
    // characters; written back normalised it would read as the keyword. Its
    // first letter goes out fullwidth, which normalises to the same name.
    void identifier(std::string_view id) {
        if (id.empty() || !is_keyword(id)) {
            out_.append(id);
            return;
        }
        char c = id[0];
        base::append_utf8(out_, c >= 'a' ? U'\uFF41' + (c - 'a') : U'\uFF21' + (c - 'A'));
        out_.append(id.substr(1));
    }
    void open(bool b) {
        if (b) open_bracket('(');
    }
    void close(bool b) {
        if (b) close_bracket(')');
    }
    void open_bracket(char c) {
        out_.push_back(c);
        if (++open_brackets_ > facts_.deepest_bracket) facts_.deepest_bracket = open_brackets_;
    }
    // Source text copied as it is: its brackets are read from its own tokens,
    // inside one pair of parentheses so its line breaks stay inside brackets.
    void copied_brackets(std::string_view text) {
        std::string inside;
        inside.reserve(text.size() + 2);
        inside += '(';
        inside += text;
        inside += ')';
        if (auto deepest = deepest_bracket(inside); deepest && *deepest > 0)
            facts_.deepest_bracket = std::max(facts_.deepest_bracket, open_brackets_ + *deepest - 1);
        else
            facts_.bracket_count_exact = false;
    }
    void close_bracket(char c) {
        out_.push_back(c);
        --open_brackets_;
    }
    void elements(std::span<Expr* const> elts) {
        for (std::size_t i = 0; i < elts.size(); ++i) {
            if (i) out_.append(", ");
            expr(*elts[i], P_TEST);
        }
    }
    void generators(std::span<const Comprehension> gens) {
        for (const Comprehension& c : gens) {
            out_.append(c.is_async ? " async for " : " for ");
            expr(*c.target, P_TUPLE);
            out_.append(" in ");
            expr(*c.iter, P_OR);
            for (const Expr* cond : c.ifs) {
                out_.append(" if ");
                expr(*cond, P_OR);
            }
        }
    }
    void parameter(const Parameter& p) {
        identifier(p.name.id);
        if (p.default_value) {
            out_.push_back('=');
            expr(*p.default_value, P_TEST);
        }
    }
    void parameters(const Parameters& ps) {
        bool first = true;
        auto sep = [&] {
            if (!first) out_.append(", ");
            first = false;
        };
        for (const auto& p : ps.posonly) {
            sep();
            parameter(p);
        }
        if (!ps.posonly.empty()) {
            sep();
            out_.push_back('/');
        }
        for (const auto& p : ps.args) {
            sep();
            parameter(p);
        }
        if (ps.vararg) {
            sep();
            out_.push_back('*');
            parameter(*ps.vararg);
        } else if (!ps.kwonly.empty()) {
            sep();
            out_.push_back('*');
        }
        for (const auto& p : ps.kwonly) {
            sep();
            parameter(p);
        }
        if (ps.kwarg) {
            sep();
            out_.append("**");
            parameter(*ps.kwarg);
        }
    }

    void string_part(const StringPart& p, bool is_bytes) {
        const bool named = !p.flags.raw && !is_bytes && has_named_escape(p.raw);
        if (!p.raw.empty() && !named && !(o_.force_single_quotes && p.flags.double_quote && !p.flags.raw)) {
            out_.append(p.raw);
            return;
        }
        if (is_bytes) out_.push_back('b');
        if (named && p.flags.unicode) out_.append(p.flags.prefix);  // the host's tree keeps the `u`
        quote_into(out_, p.value, p.flags.double_quote, is_bytes, o_.force_single_quotes);
    }

    void interpolated_part(const InterpolatedPart& p) {
        out_.append(p.flags.prefix);
        std::string_view q = p.flags.double_quote ? (p.flags.triple ? "\"\"\"" : "\"") : (p.flags.triple ? "'''" : "'");
        out_.append(q);
        interpolated_elements(p.elements);
        out_.append(q);
    }

    void interpolated_elements(std::span<const InterpolatedElement> els) {
        for (const InterpolatedElement& el : els) {
            if (!el.field) {
                out_.append(el.raw);
                continue;
            }
            const Interpolation& f = *el.field;
            open_bracket('{');
            if (!f.debug_text.empty()) {
                out_.append(f.debug_text);
                copied_brackets(f.debug_text);
            } else {
                std::size_t mark = out_.size();
                // Above the level of lambdas, conditionals and tuples, so no
                // ':' of theirs ends the field.
                expr(*f.expression, P_OR);
                if (out_.size() > mark && out_[mark] == '{') out_.insert(out_.begin() + mark, ' ');
            }
            if (f.conversion) {
                out_.push_back('!');
                out_.push_back(f.conversion);
            }
            if (f.format_spec) {
                out_.push_back(':');
                interpolated_elements(f.format_spec->elements);
            }
            close_bracket('}');
        }
    }

    const PrintOptions& o_;
    std::string out_;
    bool sole_argument_ = false;
    std::size_t depth_ = 0;
    std::size_t open_brackets_ = 0;
    PrintFacts facts_;
};

}  // namespace

std::string print_expression(const Expr& e, const PrintOptions& options, PrintFacts& facts) {
    Printer p(options);
    p.expr(e, P_TUPLE);
    facts = p.facts();
    return p.take();
}

std::string print_expression(const Expr& e, const PrintOptions& options) {
    PrintFacts facts;
    return print_expression(e, options, facts);
}

std::string detail::quote_bytes(std::string_view value) {
    std::string out;
    quote_into(out, value, false, true);
    return out;
}

std::string quote_string(std::string_view value, bool prefer_double) {
    std::string out;
    quote_into(out, value, prefer_double, false);
    return out;
}

}  // namespace zelto::platform::python
