// Printer: Python source of an expression tree, with the fewest parentheses
// that keep the same tree. Literals parsed from source print as written. The
// same walk measures the output as the host's tokenizer, parser and compiler
// count its nesting (PrintFacts).
#include <algorithm>
#include <cstdio>

#include "base/char_props.hpp"
#include "base/depth_guard.hpp"
#include "base/utf8.hpp"
#include "platform/python/host_nesting.hpp"
#include "platform/python/lexer.hpp"
#include "platform/python/python.hpp"

namespace zelto::platform::python {

namespace {

// Binding strength, weakest first.
enum Prec : int {
    // Each place passes expr() the weakest strength it accepts, and a weaker node gets
    // parentheses. `my + 1` stands for "one step tighter", so the values must stay consecutive and
    // in this order.
    P_TUPLE = 0, P_YIELD, P_TEST, P_OR, P_AND, P_NOT, P_CMP, P_BOR, P_BXOR, P_BAND, P_SHIFT, P_ARITH,
    P_TERM, P_FACTOR, P_POWER, P_AWAIT, P_ATOM,
};

// The default takes the operators not listed, Mult, MatMult, Div, Mod and FloorDiv, which share
// one strength.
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
    // Reached only by a value that is no enumerator. With no default in the switch, compilers can
    // warn when a new operator lacks its text.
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
    // The preferred quote gives way to the other one only when that saves escapes: `it's` with
    // single quotes preferred comes out as "it's". When both kinds occur, the preferred quote
    // stays and its own occurrences are escaped. force_single overrides the choice.
    bool has_single = value.find('\'') != std::string_view::npos;
    bool has_double = value.find('"') != std::string_view::npos;
    char q = prefer_double ? '"' : '\'';
    if (force_single) q = '\'';
    else if (q == '\'' && has_single && !has_double) q = '"';
    else if (q == '"' && has_double && !has_single) q = '\'';
    out.push_back(q);
    // The header has no increment because a step may consume one byte or a whole sequence; each
    // branch must advance i itself before it continues.
    for (std::size_t i = 0; i < value.size();) {
        unsigned char c = static_cast<unsigned char>(value[i]);
        switch (c) {
        case '\\': out.append("\\\\"); ++i; continue;
        case '\n': out.append("\\n"); ++i; continue;
        case '\r': out.append("\\r"); ++i; continue;
        case '\t': out.append("\\t"); ++i; continue;
        default: break;
        }
        // Only the quote chosen as delimiter is escaped; the other kind passes through as plain
        // ASCII below.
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
        // A bytes literal may hold only ASCII characters, so each high byte is escaped by itself.
        // This must come before the UTF-8 steps, which would join several bytes into one
        // character.
        if (is_bytes) {
            append_escaped_cp(out, c);
            ++i;
            continue;
        }
        // Lone surrogate: ED A0..BF xx.
        if (c == 0xED && i + 2 < value.size() && (static_cast<unsigned char>(value[i + 1]) & 0xE0) == 0xA0) {
            // The two low six-bit groups are put back under 0xD000. For ED A0 80: 0xA0 & 0x3F is
            // 0x20, shifted by six is 0x800, so the result is U+D800; ED BF BF gives U+DFFF.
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
        // Printable characters are copied in their UTF-8 form; others, which could be invisible or
        // confusing in source, go out as escapes of their code point.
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
    // The bound keeps raw[i + 1] in range. Escapes are read in pairs from the left: in `\\N{` the
    // two backslashes form one escape, so the N after them is ordinary text and the answer is
    // false.
    for (std::size_t i = 0; i + 1 < raw.size(); ++i) {
        if (raw[i] != '\\') continue;
        if (raw[i + 1] == 'N') return true;
        ++i;  // the escaped character, a backslash included
    }
    return false;
}

// Where a comprehension's members lie, from the place of the comprehension
// (of the call, for a call's sole generator).
struct ComprehensionLevels {
    // Each value is added to the current level by child() while that member prints; the members do
    // not add up with one another.
    std::size_t element, target, iterable, condition;
};
// The three tables let one piece of code print each form. A parenthesised generator differs from
// the other comprehensions only in its element's place, while a sole generator argument has its
// own value for all four.
constexpr ComprehensionLevels comprehension_levels{host::comprehension_element, host::comprehension_target,
                                                   host::comprehension_iterable, host::comprehension_condition};
constexpr ComprehensionLevels generator_levels{host::generator_element, host::comprehension_target,
                                               host::comprehension_iterable, host::comprehension_condition};
constexpr ComprehensionLevels sole_generator_levels{host::sole_generator_element, host::sole_generator_target,
                                                    host::sole_generator_iterable, host::sole_generator_condition};

// A member's place from its bracket's, by the member's index.
using MemberLevels = std::size_t (*)(std::size_t) noexcept;

// One instance prints one tree: the text and the facts only accumulate, and nothing resets them.
// The walk raises the level, the node depth and the bracket count on the way down and lowers them
// on the way back, while facts_ keeps the peaks.
class Printer {
public:
    // Only a reference to the options is kept, so they must outlive the printer.
    explicit Printer(const PrintOptions& o) : o_(o) {}

    // `prec` is the weakest strength the surrounding place accepts. For `(a + b) * c` the product
    // prints its left side with P_TERM; the sum has P_ARITH, which is weaker, so it opens
    // parentheses. In `a * b + c` the product is stronger than P_ARITH and stays bare.
    void expr(const Expr& e, int prec) {
        base::DepthGuard guard(depth_, SIZE_MAX);
        if (!guard) {
            // The refused node and everything under it print nothing, so once too_deep is set the
            // text is incomplete and the other facts cover only the nodes that were reached.
            facts_.too_deep = true;
            return;
        }
        facts_.deepest_node = std::max(facts_.deepest_node, depth_);
        // What this node's parentheses add ends with it.
        const RestoreLevel restore{level_, level_};
        // The flag is meant for this node alone and is cleared before any child prints. Otherwise,
        // in `f((x for x in y) for z in w)`, the inner generator would lose parentheses that it
        // needs.
        bool sole = sole_argument_;
        sole_argument_ = false;
        switch (e.kind) {
        case ExprKind::BoolOp: {
            const auto& n = as<BoolOpExpr>(e);
            int my = n.op == BoolOperator::And ? P_AND : P_OR;
            open(prec > my);
            for (std::size_t i = 0; i < n.values.size(); ++i) {
                if (i) out_.append(n.op == BoolOperator::And ? " and " : " or ");
                // Operands need one step more than the operator itself. Python reads `a or b or c`
                // as one node with three values, so an `or` nested in an `or` must keep its
                // parentheses to stay a separate node.
                child(*n.values[i], my + 1, i ? host::later_bool_operand : 0);
            }
            close(prec > my);
            return;
        }
        case ExprKind::NamedExpr: {
            const auto& n = as<NamedExpr>(e);
            // The parentheses are written whatever `prec` is, because a bare `:=` is not accepted
            // at every place an expression can stand.
            open_bracket('(');
            child(*n.target, P_ATOM, host::named_target);
            out_.append(" := ");
            child(*n.value, P_TEST, host::named_value);
            close_bracket(')');
            return;
        }
        case ExprKind::BinOp: {
            const auto& n = as<BinOpExpr>(e);
            int my = binop_prec(n.op);
            open(prec > my);
            if (n.op == Operator::Pow) {
                // Power groups to the right and binds tighter than a sign on its left. So `(-a) **
                // b` and `(a ** b) ** c` keep parentheses, while `a ** -b` and `a ** b ** c` need
                // none on the right.
                expr(*n.left, P_AWAIT);
                out_.append(binop_text(n.op));
                child(*n.right, P_FACTOR, host::power_exponent);
            } else {
                // The other operators group to the left: `a - b - c` prints bare for a left-nested
                // tree, and the stricter right side turns a right-nested one into `a - (b - c)`.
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
            // The operand may be as weak as the operator, so `not not a` and `--a` print bare.
            // `-(not a)` gets parentheses, since P_NOT is weaker than P_FACTOR.
            child(*n.operand, my, host::unary_operand);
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
            child(*n.body, P_TEST, host::lambda_body);
            close(prec > P_TEST);
            return;
        }
        case ExprKind::IfExp: {
            const auto& n = as<IfExpExpr>(e);
            open(prec > P_TEST);
            // The body and the test must be stronger than a conditional, so one nested there is
            // parenthesised. Only the last branch takes P_TEST, which lets `a if b else c if d
            // else e` chain to the right without parentheses.
            expr(*n.body, P_OR);
            out_.append(" if ");
            expr(*n.test, P_OR);
            out_.append(" else ");
            child(*n.orelse, P_TEST, host::conditional_orelse);
            close(prec > P_TEST);
            return;
        }
        case ExprKind::Dict: {
            const auto& n = as<DictExpr>(e);
            open_bracket('{');
            for (std::size_t i = 0; i < n.items.size(); ++i) {
                if (i) out_.append(", ");
                // An item with no key is a `**` unpacking. Its operand needs at least the strength
                // of `|`, so `{**(a or b)}` keeps its parentheses.
                if (n.items[i].key) {
                    child(*n.items[i].key, P_TEST, host::list_element(i));
                    out_.append(": ");
                    child(*n.items[i].value, P_TEST, host::list_element(i));
                } else {
                    out_.append("**");
                    child(*n.items[i].value, P_BOR, host::dict_unpacking(i));
                }
            }
            if (n.items.empty()) retry(host::list_element(0));
            close_bracket('}');
            return;
        }
        case ExprKind::Set:
        case ExprKind::List: {
            const auto& n = as<SequenceExpr>(e);
            bool is_set = e.kind == ExprKind::Set;
            open_bracket(is_set ? '{' : '[');
            elements(n.elts, host::list_element);
            if (n.elts.empty()) retry(host::list_element(0));
            close_bracket(is_set ? '}' : ']');
            return;
        }
        case ExprKind::Tuple: {
            const auto& n = as<SequenceExpr>(e);
            // A starred element needs the parentheses at the top of an expression.
            bool starred = false;
            for (const Expr* x : n.elts) starred |= x->kind == ExprKind::Starred;
            // An empty tuple has no other spelling than `()`. A non-empty one without stars stays
            // bare only where the place accepts P_TUPLE, such as the top of the expression or a
            // comprehension's target.
            bool parens = n.elts.empty() || prec > P_TUPLE || starred;
            // The parentheses are the tuple's own, not a group's.
            if (parens) open_bracket('(');
            const auto levels = parens ? host::tuple_element : host::bare_tuple_element;
            elements(n.elts, levels);
            // Without the comma `(x)` would be just x in parentheses. After that comma the host's
            // parser looks for a second member, so the retry below uses index 1; for an empty
            // tuple it uses index 0. Longer tuples print no trailing comma and need no retry.
            if (n.elts.size() == 1) out_.push_back(',');
            if (n.elts.size() <= 1) retry(levels(n.elts.size()));
            if (parens) close_bracket(')');
            return;
        }
        case ExprKind::ListComp:
        case ExprKind::SetComp:
        case ExprKind::GeneratorExp: {
            const auto& n = as<ComprehensionExpr>(e);
            char o = e.kind == ExprKind::ListComp ? '[' : e.kind == ExprKind::SetComp ? '{' : '(';
            char c = e.kind == ExprKind::ListComp ? ']' : e.kind == ExprKind::SetComp ? '}' : ')';
            // As the only argument, the generator borrows the call's own brackets: `f(x for x in
            // y)`. Both conditions are needed, since the flag says nothing about the node's kind.
            bool bare = e.kind == ExprKind::GeneratorExp && sole;
            if (!bare) open_bracket(o);
            const ComprehensionLevels& levels = bare                                 ? sole_generator_levels
                                                : e.kind == ExprKind::GeneratorExp ? generator_levels
                                                                                   : comprehension_levels;
            child(*n.elt, P_TEST, levels.element);
            generators(n.generators, levels);
            if (!bare) close_bracket(c);
            return;
        }
        case ExprKind::DictComp: {
            const auto& n = as<DictCompExpr>(e);
            open_bracket('{');
            child(*n.key, P_TEST, comprehension_levels.element);
            out_.append(": ");
            child(*n.value, P_TEST, comprehension_levels.element);
            generators(n.generators, comprehension_levels);
            close_bracket('}');
            return;
        }
        case ExprKind::Await: {
            open(prec > P_AWAIT);
            out_.append("await ");
            // The operand must be an atom or a primary, so a nested await prints as `await (await
            // x)`. An await itself may stand bare on the left of `**`.
            child(*as<ValueExpr>(e).value, P_ATOM, host::await_operand);
            close(prec > P_AWAIT);
            return;
        }
        case ExprKind::Yield:
        case ExprKind::YieldFrom: {
            const auto& n = as<ValueExpr>(e);
            // A yield is parenthesised at every place, whatever `prec` is. Inside, a plain yield
            // may take a bare tuple, `(yield a, b)`, while `yield from` takes a single expression
            // and so parenthesises a tuple.
            open_bracket('(');
            out_.append(e.kind == ExprKind::Yield ? "yield" : "yield from");
            if (n.value) {
                out_.push_back(' ');
                child(*n.value, e.kind == ExprKind::Yield ? P_TUPLE : P_TEST, host::yield_operand);
            }
            close_bracket(')');
            return;
        }
        case ExprKind::Compare: {
            const auto& n = as<CompareExpr>(e);
            open(prec > P_CMP);
            // Operands must be stronger than a comparison: `a < b < c` is one chained node, so a
            // comparison nested on the left has to print as `(a < b) < c`.
            expr(*n.left, P_CMP + 1);
            for (std::size_t i = 0; i < n.ops.size(); ++i) {
                out_.append(cmp_text(n.ops[i]));
                child(*n.comparators[i], P_CMP + 1, host::comparator);
            }
            close(prec > P_CMP);
            return;
        }
        case ExprKind::Call: {
            const auto& n = as<CallExpr>(e);
            expr(*n.func, P_ATOM);
            open_bracket('(');
            // Python accepts a generator without its own parentheses only when it is the single
            // argument. With a second argument or a keyword, as in `f((x for x in y), 1)`, they
            // must stay.
            bool sole = n.args.size() == 1 && n.keywords.empty() && n.args[0]->kind == ExprKind::GeneratorExp;
            for (std::size_t i = 0; i < n.args.size(); ++i) {
                if (i) out_.append(", ");
                sole_argument_ = sole;
                // A sole generator's members count from the call's place.
                const bool starred = n.args[i]->kind == ExprKind::Starred;
                child(*n.args[i], P_TEST, sole ? 0 : starred ? host::call_starred(i) : host::call_argument(i));
                // The child normally clears the flag itself, but not when the depth guard turns it
                // away. Clearing it here keeps it from reaching a later generator.
                sole_argument_ = false;
            }
            // The parser reads a first keyword argument's name, or fails at
            // its `**`, as one more positional argument before it reads it so.
            if (!n.args.empty() && !n.keywords.empty())
                reach(level_ + host::call_argument(n.args.size()) +
                      (n.keywords[0].arg.id.empty() ? host::retry : host::name_leaf));
            bool after_unpacking = false;
            for (std::size_t i = 0; i < n.keywords.size(); ++i) {
                if (i || !n.args.empty()) out_.append(", ");
                const Keyword& k = n.keywords[i];
                // A keyword with an empty name stands for a `**` unpacking.
                const bool unpacking = k.arg.id.empty();
                if (unpacking) {
                    out_.append("**");
                } else {
                    identifier(k.arg.id);
                    out_.push_back('=');
                }
                const bool after_positional = !n.args.empty();
                child(*k.value, P_TEST,
                      unpacking ? host::call_unpacking(after_positional, after_unpacking)
                                : host::call_keyword(after_positional, i > 0));
                // Updated only after the value has printed, so the first unpacking is measured as
                // not following another one.
                after_unpacking |= unpacking;
            }
            if (n.args.empty() && n.keywords.empty()) retry(host::call_argument(0));
            close_bracket(')');
            return;
        }
        case ExprKind::FString:
        case ExprKind::TString: {
            const auto& n = as<InterpolatedStringExpr>(e);
            leaf(host::string_leaf);
            for (std::size_t i = 0; i < n.parts.size(); ++i) {
                // Parts of an implicit concatenation stay separate literals, with a blank between
                // them so that a closing quote never runs into the next part's prefix or quote.
                if (i) out_.push_back(' ');
                interpolated_part(n.parts[i]);
            }
            return;
        }
        case ExprKind::StringLiteral:
        case ExprKind::BytesLiteral: {
            const auto& n = as<StringLiteralExpr>(e);
            leaf(host::string_leaf);
            for (std::size_t i = 0; i < n.parts.size(); ++i) {
                if (i) out_.push_back(' ');
                string_part(n.parts[i], e.kind == ExprKind::BytesLiteral);
            }
            return;
        }
        case ExprKind::NumberLiteral: {
            const auto& n = as<NumberLiteralExpr>(e);
            leaf(host::number_leaf);
            out_.append(n.text);
            return;
        }
        case ExprKind::BooleanLiteral:
            leaf(host::name_leaf);
            out_.append(as<BooleanLiteralExpr>(e).value ? "True" : "False");
            return;
        case ExprKind::NoneLiteral:
            leaf(host::name_leaf);
            out_.append("None");
            return;
        case ExprKind::EllipsisLiteral:
            leaf(host::number_leaf);
            out_.append("...");
            return;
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
                // This branch prints the elements without passing the tuple through expr(), so the
                // count that expr() would have made is done by hand here and must be undone after
                // the elements.
                ++depth_;  // the tuple, a node of its own to the host's compiler
                facts_.deepest_node = std::max(facts_.deepest_node, depth_);
                elements(t.elts, host::subscript_element);
                --depth_;
                // As with any tuple of one, `x[a,]` needs its comma to differ from `x[a]`.
                if (t.elts.size() == 1) {
                    out_.push_back(',');
                    retry(host::subscript_element(1));
                }
            } else {
                // P_TUPLE keeps slices and plain expressions bare. A tuple that comes here is
                // either empty, `x[()]`, or has a star, and its own case adds the parentheses:
                // `x[(*a, b)]`.
                child(*n.slice, P_TUPLE, host::subscript);
            }
            close_bracket(']');
            return;
        }
        case ExprKind::Starred: {
            out_.push_back('*');
            expr(*as<StarredExpr>(e).value, P_BOR);  // at the place that the starred item has
            return;
        }
        case ExprKind::Name:
            leaf(host::name_leaf);
            identifier(as<NameExpr>(e).id);
            return;
        case ExprKind::Slice: {
            const auto& n = as<SliceExpr>(e);
            // Either bound may be missing; the first colon is what makes it a slice. The second
            // colon appears only with a step, so a step alone prints as `::2`.
            if (n.lower) expr(*n.lower, P_TEST);
            out_.push_back(':');
            if (n.upper) expr(*n.upper, P_TEST);
            if (n.step) {
                out_.push_back(':');
                child(*n.step, P_TEST, host::slice_step);
            }
            return;
        }
        }
    }

    // Moves the text out, so call it once, after the walk has ended.
    std::string take() { return std::move(out_); }
    [[nodiscard]] const PrintFacts& facts() const noexcept { return facts_; }

private:
    static bool starred_index_in_parentheses(std::span<Expr* const> elts) {
        auto is = [](ExprKind k) { return [k](const Expr* x) { return x->kind == k; }; };
        // Needs a star and no slice: `x[*a, b]` prints as `x[(*a, b)]`, while `x[*a, 1:2]` stays
        // bare because a slice is not legal inside parentheses.
        return std::ranges::any_of(elts, is(ExprKind::Starred)) && std::ranges::none_of(elts, is(ExprKind::Slice));
    }
    // True for `1` and `1_000`. A point, an exponent or a base prefix such as in `0x10` makes it
    // false, since a dot after those cannot be taken for the number's own decimal point.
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
        // For `if` the first letter is 8 past `a`, giving U+FF49 followed by a plain `f`. The
        // second branch serves the capitalised keywords: the `T` of `True` is 19 past `A`, giving
        // U+FF34.
        base::append_utf8(out_, c >= 'a' ? U'\uFF41' + (c - 'a') : U'\uFF21' + (c - 'A'));
        out_.append(id.substr(1));
    }
    // Parentheses of a group: what follows counts from the place inside them.
    void open(bool b) {
        // The level raised here is not lowered by close() but by the RestoreLevel in expr(), so
        // open() belongs only inside a node's own case. close() must get the same condition, or
        // the bracket count drifts.
        if (!b) return;
        open_bracket('(');
        level_ += host::group;
    }
    // Puts the level back when the scope ends, so the early returns in expr() need no clean-up of
    // their own.
    struct RestoreLevel {
        std::size_t& level;
        std::size_t place;
        ~RestoreLevel() { level = place; }
    };
    // Prints `c` at a place `levels` below this node's.
    void child(const Expr& c, int prec, std::size_t levels) {
        // The level is raised only for the child; the next sibling starts again from the parent's
        // place.
        const RestoreLevel restore{level_, level_};
        level_ += levels;
        expr(c, prec);
    }
    void reach(std::size_t level) { facts_.deepest_parser_level = std::max(facts_.deepest_parser_level, level); }
    void leaf(std::size_t levels) { reach(level_ + levels); }
    // The host's parser looking for one more member, at `member` levels below here.
    void retry(std::size_t member) { reach(level_ + member + host::retry); }
    void close(bool b) {
        if (b) close_bracket(')');
    }
    void open_bracket(char c) {
        out_.push_back(c);
        // Keeps the peak as well as the running count. Every bracket written by the printer goes
        // through here and close_bracket(), whatever its shape.
        if (++open_brackets_ > facts_.deepest_bracket) facts_.deepest_bracket = open_brackets_;
    }
    // Source text copied as it is: its brackets are read from its own tokens,
    // inside one pair of parentheses so its line breaks stay inside brackets.
    // Gives how deep they nest (the tokenizer's bound when it refuses the text).
    std::size_t copied_brackets(std::string_view text) {
        std::string inside;
        inside.reserve(text.size() + 2);
        inside += '(';
        inside += text;
        inside += ')';
        // The added outer pair is taken off again. For `f(a[0])` the wrapped text nests 3 deep, so
        // the result is 2 and the peak is at least two above the brackets already open.
        if (auto deepest = deepest_bracket(inside); deepest && *deepest > 0) {
            facts_.deepest_bracket = std::max(facts_.deepest_bracket, open_brackets_ + *deepest - 1);
            return *deepest - 1;
        }
        // With no count to be had, the fact is marked inexact and the recorded peak stays as it
        // was. Returning the bound makes the caller assume the deepest nesting rather than none.
        facts_.bracket_count_exact = false;
        return max_bracket_depth;
    }
    // The nesting facts of `e` at a place `levels` below here, its text and
    // brackets left out: copied text stands in its place.
    void measure(const Expr& e, int prec, std::size_t levels) {
        // Prints the expression for real, then cuts the text back and restores both bracket
        // figures. What survives is the node depth, the parser level and the too_deep mark. The
        // saved peak already includes the brackets that copied_brackets() counted, so that call
        // has to come first.
        const std::size_t mark = out_.size(), open = open_brackets_, deepest = facts_.deepest_bracket;
        child(e, prec, levels);
        out_.resize(mark);
        open_brackets_ = open;
        facts_.deepest_bracket = deepest;
    }
    void close_bracket(char c) {
        out_.push_back(c);
        --open_brackets_;
    }
    // Starred members count as plain ones, which lie as deep or deeper.
    void elements(std::span<Expr* const> elts, MemberLevels levels) {
        // P_TEST makes a tuple nested among the members take its own parentheses; printed bare,
        // its commas would merge it into the outer list.
        for (std::size_t i = 0; i < elts.size(); ++i) {
            if (i) out_.append(", ");
            child(*elts[i], P_TEST, levels(i));
        }
    }
    void generators(std::span<const Comprehension> gens, const ComprehensionLevels& levels) {
        for (const Comprehension& c : gens) {
            out_.append(c.is_async ? " async for " : " for ");
            // A target may be a bare tuple, `for a, b in c`. The iterable and the conditions need
            // P_OR, so a conditional there is parenthesised; otherwise its ` if ` would read as
            // the comprehension's own filter.
            child(*c.target, P_TUPLE, levels.target);
            out_.append(" in ");
            child(*c.iter, P_OR, levels.iterable);
            for (const Expr* cond : c.ifs) {
                out_.append(" if ");
                child(*cond, P_OR, levels.condition);
            }
        }
    }
    void parameter(const Parameter& p) {
        identifier(p.name.id);
        if (p.default_value) {
            out_.push_back('=');
            child(*p.default_value, P_TEST, host::lambda_default);
        }
    }
    void parameters(const Parameters& ps) {
        bool first = true;
        // Writes the comma before every entry but the first. The `/` and `*` markers are entries
        // too, so they call it like the parameters do.
        auto sep = [&] {
            if (!first) out_.append(", ");
            first = false;
        };
        for (const auto& p : ps.posonly) {
            sep();
            parameter(p);
        }
        // The slash closes the positional-only group and is written only when that group has
        // members. All groups together print as `a, /, b, *, c=1, **k`.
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
            // Without a `*args` parameter, a bare star has to mark where the keyword-only ones
            // begin. It is left out when there are none, since Python rejects a star with nothing
            // after it.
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
        // In raw and bytes literals `\N` is not an escape but two ordinary characters, so those
        // are never rewritten on its account.
        const bool named = !p.flags.raw && !is_bytes && has_named_escape(p.raw);
        // The written text is kept unless there is none, it has a named escape, or single quotes
        // are forced on a double-quoted literal. A raw literal keeps its double quotes even then,
        // because its backslashes mean something else once the `r` is gone.
        if (!p.raw.empty() && !named && !(o_.force_single_quotes && p.flags.double_quote && !p.flags.raw)) {
            out_.append(p.raw);
            return;
        }
        if (is_bytes) out_.push_back('b');
        if (named && p.flags.unicode) out_.append(p.flags.prefix);  // the host's tree keeps the `u`
        // The rebuilt literal has plain one-character quotes even if the source used triple ones;
        // quote_into() escapes line breaks, so it stays on one line.
        quote_into(out_, p.value, p.flags.double_quote, is_bytes, o_.force_single_quotes);
    }

    void interpolated_part(const InterpolatedPart& p) {
        out_.append(p.flags.prefix);
        // The quotes must be those of the source, because the literal pieces are copied raw and
        // were escaped for exactly this delimiter. The option to force single quotes is therefore
        // not applied here.
        std::string_view q = p.flags.double_quote ? (p.flags.triple ? "\"\"\"" : "\"") : (p.flags.triple ? "'''" : "'");
        out_.append(q);
        interpolated_elements(p.elements, host::fstring_field);
        out_.append(q);
    }

    // Fields lie `levels` below the current place; each is a node of the
    // host's tree (a formatted value) above its expression, and a format
    // spec one more (the string it is).
    void interpolated_elements(std::span<const InterpolatedElement> els, std::size_t levels) {
        for (const InterpolatedElement& el : els) {
            // An element without a field is literal text between fields. It is copied with its
            // doubled braces and escapes as they stand.
            if (!el.field) {
                out_.append(el.raw);
                continue;
            }
            const Interpolation& f = *el.field;
            const std::size_t place = level_;
            level_ += levels;
            ++depth_;
            open_bracket('{');
            // In the `{x = }` form the text before the value is part of the string's result, so it
            // must be copied exactly, blanks included. The expression is then only measured, each
            // copied bracket level counting as a tuple member's place.
            if (!f.debug_text.empty()) {
                out_.append(f.debug_text);
                const std::size_t copied = copied_brackets(f.debug_text);
                measure(*f.expression, P_OR, copied * host::tuple_element(2));
            } else {
                std::size_t mark = out_.size();
                // Above the level of lambdas, conditionals and tuples, so no
                // ':' of theirs ends the field.
                expr(*f.expression, P_OR);
                // A field that starts with a dict, set or comprehension would give `{{`, which
                // reads as an escaped brace. The blank makes it `{ {1: 2}[1]}`.
                if (out_.size() > mark && out_[mark] == '{') out_.insert(out_.begin() + mark, ' ');
            }
            if (f.conversion) {
                out_.push_back('!');
                out_.push_back(f.conversion);
            }
            if (f.format_spec) {
                out_.push_back(':');
                ++depth_;
                // A format spec can hold fields of its own, as in `{x:{w}}`. They are measured
                // from this field's place, because level_ still includes `levels` here.
                interpolated_elements(f.format_spec->elements, host::format_spec_field);
                --depth_;
            }
            close_bracket('}');
            --depth_;
            // Undoes the raise for this field, so sibling fields all start from the same place.
            level_ = place;
        }
    }

    const PrintOptions& o_;
    std::string out_;
    // Set by a call just before it prints a sole generator argument and consumed by the next
    // expr().
    bool sole_argument_ = false;
    // Expression nodes open, as the host's compiler counts them.
    std::size_t depth_ = 0;
    // Brackets of every shape that are open at this point of the output.
    std::size_t open_brackets_ = 0;
    // The place being printed, in the host parser's levels (host_nesting.hpp).
    std::size_t level_ = 0;
    PrintFacts facts_;
};

}  // namespace

std::string print_expression(const Expr& e, const PrintOptions& options, PrintFacts& facts) {
    Printer p(options);
    // P_TUPLE is the weakest strength, so nothing at the top is parenthesised for its strength: a
    // tuple prints as `a, b`.
    p.expr(e, P_TUPLE);
    // Replaces whatever the caller's facts held. Check too_deep before using the text, which is
    // cut short when it is set.
    facts = p.facts();
    return p.take();
}

// For callers that need only the text. The facts are dropped, so use the other overload where the
// nesting or too_deep matters.
std::string print_expression(const Expr& e, const PrintOptions& options) {
    PrintFacts facts;
    return print_expression(e, options, facts);
}

// Gives the quoted body without the `b` prefix, which is left to the caller. Bytes outside ASCII
// come out as `\x` escapes: 0xFF gives `\xff`.
std::string detail::quote_bytes(std::string_view value) {
    std::string out;
    quote_into(out, value, false, true);
    return out;
}

// prefer_double is only a preference: a value with double quotes and no single ones still comes
// out in single quotes, which spares the escapes.
std::string quote_string(std::string_view value, bool prefer_double) {
    std::string out;
    quote_into(out, value, prefer_double, false);
    return out;
}

}  // namespace zelto::platform::python
