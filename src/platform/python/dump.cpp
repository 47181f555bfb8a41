// Text dumps of a tree: the comparison form (by value, without positions) and
// the debug rendering (fields with byte ranges).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/depth_guard.hpp"
#include "base/format.hpp"
#include "platform/python/lexer.hpp"
#include "platform/python/python.hpp"

namespace zelto::platform::python {

namespace {

// Two enumerators are told apart by one test, so a value other than And prints as "Or".
std::string_view boolop_name(BoolOperator op) { return op == BoolOperator::And ? "And" : "Or"; }
std::string_view op_name(Operator op) {
    // Indexed by the enumerator's numeric value with no range check: the order here must follow
    // the declaration of Operator, and a new operator needs its name at the same place. The two
    // tables below depend on their enums in the same way.
    constexpr std::string_view names[] = {"Add", "Sub", "Mult", "MatMult", "Div", "Mod", "Pow",
                                          "LShift", "RShift", "BitOr", "BitXor", "BitAnd", "FloorDiv"};
    return names[static_cast<unsigned>(op)];
}
std::string_view unaryop_name(UnaryOperator op) {
    constexpr std::string_view names[] = {"Invert", "Not", "UAdd", "USub"};
    return names[static_cast<unsigned>(op)];
}
std::string_view cmpop_name(CmpOperator op) {
    constexpr std::string_view names[] = {"Eq", "NotEq", "Lt", "LtE", "Gt", "GtE", "Is", "IsNot", "In", "NotIn"};
    return names[static_cast<unsigned>(op)];
}

// Decimal digits of an integer literal in any base (underscores dropped).
std::string int_value(std::string_view text) {
    // Underscores go first because the digit loop below would otherwise take one for a digit, as
    // in 0x_ff.
    std::string digits;
    for (char c : text)
        if (c != '_') digits.push_back(c);
    unsigned base_ = 10;
    std::size_t i = 0;
    if (digits.size() > 1 && digits[0] == '0') {
        // Setting bit 0x20 folds a capital letter to its small one, so 0X1F and 0x1f take the same
        // path. A second character that is a digit stays as it is and leaves the base at 10.
        char p = static_cast<char>(digits[1] | 0x20);
        if (p == 'x') base_ = 16;
        else if (p == 'o') base_ = 8;
        else if (p == 'b') base_ = 2;
        if (base_ != 10) i = 2;
    }
    // Little-endian limbs of 10^9.
    std::vector<std::uint32_t> limbs{0};
    for (; i < digits.size(); ++i) {
        char c = digits[i];
        // Digits sort before letters in ASCII, so one comparison separates them; the letter branch
        // maps both F and f to 15.
        unsigned d = c <= '9' ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10);
        // Each digit multiplies the whole number by the base and adds itself, from the lowest limb
        // up. For 0x1F the single limb goes 0, 1, then 1 * 16 + 15 = 31.
        std::uint64_t carry = d;
        for (auto& l : limbs) {
            // A limb stays below 10^9, so the product with a base of at most 16 can pass 32 bits
            // but never 64.
            std::uint64_t v = std::uint64_t(l) * base_ + carry;
            l = static_cast<std::uint32_t>(v % 1000000000u);
            carry = v / 1000000000u;
        }
        // The carry left over is smaller than the base, so one new limb is enough. Adding it only
        // when it is nonzero keeps the top limb nonzero for every value but 0.
        if (carry) limbs.push_back(static_cast<std::uint32_t>(carry));
    }
    // The top limb is written without padding and the lower ones with nine digits, or their inner
    // zeros would be lost: 1000000005 is held as {5, 1} and gives "1" followed by "000000005". The
    // value 0 has one limb and gives "0".
    std::string out = std::to_string(limbs.back());
    char buf[16];
    for (std::size_t k = limbs.size() - 1; k-- > 0;) {
        std::snprintf(buf, sizeof buf, "%09u", limbs[k]);
        out.append(buf);
    }
    return out;
}

// Value of a float or imaginary literal. Underscores and the imaginary suffix are dropped because
// strtod would stop at them, so 1_000.0 and 1e3 both give "1000".
std::string float_value(std::string_view text) {
    std::string t;
    for (char c : text)
        if (c != '_' && c != 'j' && c != 'J') t.push_back(c);
    double v = std::strtod(t.c_str(), nullptr);
    char buf[40];
    // Seventeen significant digits are enough to tell any two different doubles apart, so equal
    // text means equal value; 0.1 prints as 0.10000000000000001. The longest result fits the
    // buffer with room to spare.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

std::string bytes_repr(std::string_view v) {
    std::string out = "b";
    out.append(detail::quote_bytes(v));
    return out;
}

// Writes a tree depth first into one string. Nodes are written as open, then field and value
// pairs, then close; the flag given at construction decides whether ranges and source details are
// added. Nested nodes share a single comma flag, so each helper has to leave it right for the
// caller's next field.
class Dumper {
public:
    explicit Dumper(bool positions) : pos_(positions) {}

    // Children are written by calling this again. A null child prints as None, which lets the
    // cases below pass optional children without testing them.
    void expr(const Expr* e) {
        if (!e) {
            out_.append("None");
            return;
        }
        // Too deep for the stack left: the rest of this branch is elided.
        base::DepthGuard guard(depth_, SIZE_MAX);
        if (!guard) {
            out_.append("...");
            return;
        }
        open(kind_name(e->kind), e->range);
        // The order of the fields within a case is part of the output, so changing it changes
        // every comparison form holding that kind. There is no default branch: a kind without a
        // case would print just its name and, with positions, its range.
        switch (e->kind) {
        case ExprKind::BoolOp: {
            const auto& n = as<BoolOpExpr>(*e);
            field("op");
            out_.append(boolop_name(n.op));
            field("values");
            exprs(n.values);
            break;
        }
        case ExprKind::NamedExpr: {
            const auto& n = as<NamedExpr>(*e);
            field("target");
            expr(n.target);
            field("value");
            expr(n.value);
            break;
        }
        case ExprKind::BinOp: {
            const auto& n = as<BinOpExpr>(*e);
            field("left");
            expr(n.left);
            field("op");
            out_.append(op_name(n.op));
            field("right");
            expr(n.right);
            break;
        }
        case ExprKind::UnaryOp: {
            const auto& n = as<UnaryOpExpr>(*e);
            field("op");
            out_.append(unaryop_name(n.op));
            field("operand");
            expr(n.operand);
            break;
        }
        case ExprKind::Lambda: {
            const auto& n = as<LambdaExpr>(*e);
            field("parameters");
            // Parameters are not an expression, so they are opened and closed by hand here, and a
            // lambda without them needs its own None.
            if (n.parameters) {
                const Parameters& p = *n.parameters;
                open("Parameters", p.range);
                field("posonly");
                params(p.posonly);
                field("args");
                params(p.args);
                field("vararg");
                param(p.vararg);
                field("kwonly");
                params(p.kwonly);
                field("kwarg");
                param(p.kwarg);
                close();
            } else {
                out_.append("None");
            }
            field("body");
            expr(n.body);
            break;
        }
        case ExprKind::IfExp: {
            const auto& n = as<IfExpExpr>(*e);
            field("test");
            expr(n.test);
            field("body");
            expr(n.body);
            field("orelse");
            expr(n.orelse);
            break;
        }
        case ExprKind::Dict: {
            const auto& n = as<DictExpr>(*e);
            field("items");
            // The pairs are written with plain brackets rather than open and close, since they
            // have neither a name nor a range. An item with a null key prints as (None, value).
            bracketed(n.items, [&](const DictItem& item) {
                out_.push_back('(');
                expr(item.key);
                out_.append(", ");
                expr(item.value);
                out_.push_back(')');
            });
            break;
        }
        case ExprKind::Set:
        case ExprKind::List:
        case ExprKind::Tuple: {
            field("elts");
            exprs(as<SequenceExpr>(*e).elts);
            // Only the debug rendering shows the brackets, so the tuples a, b and (a, b) have the
            // same comparison form. Sets and lists share the node type but never print this field.
            if (pos_ && e->kind == ExprKind::Tuple) {
                field("parenthesized");
                out_.append(as<SequenceExpr>(*e).parenthesized ? "true" : "false");
            }
            break;
        }
        case ExprKind::ListComp:
        case ExprKind::SetComp:
        case ExprKind::GeneratorExp: {
            const auto& n = as<ComprehensionExpr>(*e);
            field("elt");
            expr(n.elt);
            field("generators");
            generators(n.generators);
            break;
        }
        case ExprKind::DictComp: {
            const auto& n = as<DictCompExpr>(*e);
            field("key");
            expr(n.key);
            field("value");
            expr(n.value);
            field("generators");
            generators(n.generators);
            break;
        }
        case ExprKind::Await:
        case ExprKind::Yield:
        case ExprKind::YieldFrom:
            field("value");
            expr(as<ValueExpr>(*e).value);
            break;
        case ExprKind::Compare: {
            const auto& n = as<CompareExpr>(*e);
            field("left");
            expr(n.left);
            field("ops");
            // Operators and comparators are two parallel lists after the first operand: a < b <= c
            // gives left a, ops [Lt, LtE] and comparators [b, c].
            bracketed(n.ops, [&](CmpOperator op) { out_.append(cmpop_name(op)); });
            field("comparators");
            exprs(n.comparators);
            break;
        }
        case ExprKind::Call: {
            const auto& n = as<CallExpr>(*e);
            field("func");
            expr(n.func);
            field("args");
            exprs(n.args);
            field("keywords");
            bracketed(n.keywords, [&](const Keyword& k) {
                open("Keyword", k.range);
                field("arg");
                // A keyword without a name prints a bare None, which stays distinct from an
                // argument name because names are quoted.
                if (k.arg.id.empty()) out_.append("None");
                else identifier(k.arg);
                field("value");
                expr(k.value);
                close();
            });
            break;
        }
        case ExprKind::FString:
        case ExprKind::TString: interpolated(as<InterpolatedStringExpr>(*e)); break;
        case ExprKind::StringLiteral:
        case ExprKind::BytesLiteral: {
            const auto& n = as<StringLiteralExpr>(*e);
            // Text and bytes share one node type, so the kind alone chooses the quoting and the b
            // in front.
            bool is_bytes = e->kind == ExprKind::BytesLiteral;
            field("value");
            out_.append(is_bytes ? bytes_repr(n.value) : quote_string(n.value));
            // Prefixes, quote style and the division into parts count as spelling, so they stay
            // out of the comparison form.
            if (pos_) {
                field("parts");
                bracketed(n.parts, [&](const StringPart& part) {
                    open("StringPart", part.range);
                    flags(part.flags);
                    close();
                });
            }
            break;
        }
        case ExprKind::NumberLiteral: {
            const auto& n = as<NumberLiteralExpr>(*e);
            // The debug rendering keeps the literal as written, while the comparison form keeps
            // its value: 0x10 and 16 both give "int: 16".
            if (pos_) {
                field("text");
                out_.append(n.text);
            } else {
                // The field name carries the number's type. Without it 1 and 1.0 would look alike,
                // since both values print as "1"; with it they are "int: 1" and "float: 1".
                field(n.number_kind == NumberKind::Int ? "int" : n.number_kind == NumberKind::Float ? "float" : "imag");
                out_.append(n.number_kind == NumberKind::Int ? int_value(n.text) : float_value(n.text));
            }
            break;
        }
        case ExprKind::BooleanLiteral:
            field("value");
            out_.append(as<BooleanLiteralExpr>(*e).value ? "True" : "False");
            break;
        case ExprKind::NoneLiteral:
        case ExprKind::EllipsisLiteral: break;
        case ExprKind::Attribute: {
            const auto& n = as<AttributeExpr>(*e);
            field("value");
            expr(n.value);
            field("attr");
            identifier(n.attr);
            break;
        }
        case ExprKind::Subscript: {
            const auto& n = as<SubscriptExpr>(*e);
            field("value");
            expr(n.value);
            field("slice");
            expr(n.slice);
            break;
        }
        case ExprKind::Starred:
            field("value");
            expr(as<StarredExpr>(*e).value);
            break;
        case ExprKind::Name:
            field("id");
            // Quoted directly rather than through identifier(), because the node's own range
            // already says where the name stands.
            out_.append(quote_string(as<NameExpr>(*e).id));
            break;
        case ExprKind::Slice: {
            // Bounds left out print as None, so the slice 1: has lower 1 and None for both upper
            // and step.
            const auto& n = as<SliceExpr>(*e);
            field("lower");
            expr(n.lower);
            field("upper");
            expr(n.upper);
            field("step");
            expr(n.step);
            break;
        }
        }
        close();
    }

    // Moves the text out, so call it once, after expr() has returned; the Dumper is not meant to
    // go on writing afterwards.
    std::string take() { return std::move(out_); }

private:
    void open(std::string_view name, ByteRange r) {
        out_.append(name);
        out_.push_back('(');
        // The next field is the first one inside this bracket and gets no comma. With positions
        // on, the range takes that place: "Parameter(range: 4..5, name: " against "Parameter(name:
        // " without them.
        first_ = true;
        if (pos_) {
            field("range");
            range(r);
        }
    }
    void close() {
        out_.push_back(')');
        // Back in the enclosing node, which has already written the field holding this one. A
        // child with no fields would otherwise leave the flag set, and the parent's next field
        // would lose its comma.
        first_ = false;
    }
    // Writes the separator and the label; the caller must append exactly one value before the next
    // field or close.
    void field(std::string_view name) {
        if (!first_) out_.append(", ");
        first_ = false;
        out_.append(name);
        out_.append(": ");
    }
    void range(ByteRange r) { out_.append(base::format("{}..{}", r.start, r.end)); }
    void identifier(const Identifier& id) {
        out_.append(quote_string(id.id));
        if (pos_) {
            // An identifier is not a node with a range field of its own, so its position is
            // attached to the quoted name as @start..end.
            out_.push_back('@');
            range(id.range);
        }
    }
    // "[a, b, ...]", `each` writing one item.
    template <class Items, class Each>
    void bracketed(const Items& items, Each each) {
        out_.push_back('[');
        // The commas between items have their own local flag, so a list inside an item cannot
        // disturb the list around it.
        bool any = false;
        for (const auto& item : items) {
            if (any) out_.append(", ");
            any = true;
            each(item);
        }
        out_.push_back(']');
        // Whatever the callback did to the shared flag, the field after the list needs a comma.
        first_ = false;
    }
    void exprs(std::span<Expr* const> es) {
        bracketed(es, [&](const Expr* e) { expr(e); });
    }
    void param(const Parameter* p) {
        if (!p) {
            out_.append("None");
            return;
        }
        // The name and default are always printed, with None for a parameter that has no default.
        open("Parameter", p->range);
        field("name");
        identifier(p->name);
        field("default");
        expr(p->default_value);
        close();
    }
    void params(std::span<const Parameter> ps) {
        // Passes each element's address so that listed parameters and the optional single ones are
        // written by the same code.
        bracketed(ps, [&](const Parameter& p) { param(&p); });
    }
    void generators(std::span<const Comprehension> gens) {
        bracketed(gens, [&](const Comprehension& c) {
            open("Comprehension", c.range);
            field("target");
            expr(c.target);
            field("iter");
            expr(c.iter);
            field("ifs");
            exprs(c.ifs);
            field("is_async");
            out_.append(c.is_async ? "true" : "false");
            close();
        });
    }
    // Writes fields only, so it must run between open and close of the part it describes.
    void flags(const StringFlags& f) {
        field("prefix");
        out_.append(quote_string(f.prefix));
        field("quote");
        out_.append(f.double_quote ? "double" : "single");
        field("triple");
        out_.append(f.triple ? "true" : "false");
    }

    // The comparison form joins neighbouring literal text across parts and
    // turns a self-documenting field into its text plus the field, as the
    // host's tree does; the debug rendering shows parts and elements as they are.
    void interpolated(const InterpolatedStringExpr& n) {
        if (pos_) {
            field("parts");
            bracketed(n.parts, [&](const InterpolatedPart& part) {
                open("Part", part.range);
                flags(part.flags);
                field("elements");
                debug_elements(part.elements);
                close();
            });
            return;
        }
        field("values");
        out_.push_back('[');
        // Literal text waits here until a field or the end of the string is reached, and it
        // outlives each part: "a" f"b{x}" collects "ab" before the field, so the division into
        // parts leaves no trace. bracketed() does not fit, because the number of values written
        // differs from the number of elements read.
        std::string pending;
        bool any = false;
        for (const auto& p : n.parts) compare_elements(p.elements, pending, any);
        // Text after the last field is still waiting and would be lost without this.
        flush(pending, any);
        out_.push_back(']');
        first_ = false;
    }
    void flush(std::string& pending, bool& any) {
        // With nothing waiting, neither a comma nor an empty literal is written, so f"{a}{b}"
        // gives just its two fields.
        if (pending.empty()) return;
        if (any) out_.append(", ");
        out_.append(quote_string(pending));
        pending.clear();
        any = true;
    }
    void compare_elements(std::span<const InterpolatedElement> els, std::string& pending, bool& any) {
        for (const auto& el : els) {
            if (!el.field) {
                pending.append(el.literal);
                continue;
            }
            const Interpolation& f = *el.field;
            // The self-documenting text joins any literal before it and must be flushed ahead of
            // the field to keep the source order: f"n {x=}" gives "n x=" and then the field.
            pending.append(f.debug_text);
            flush(pending, any);
            if (any) out_.append(", ");
            any = true;
            out_.append("Field(");
            // The opening is written by hand here, so the comma flag has to be set as open() would
            // set it.
            first_ = true;
            field("value");
            expr(f.expression);
            char conv = f.conversion;
            // A self-documenting field with neither a conversion nor a format spec uses repr, as
            // Python does: f"{x=}" shows r, f"{x=!s}" keeps s, and f"{x=:>5}" shows None.
            if (!conv && !f.debug_text.empty() && !f.format_spec) conv = 'r';
            field("conversion");
            if (conv) out_.push_back(conv);
            else out_.append("None");
            field("spec");
            if (f.format_spec) {
                out_.push_back('[');
                // The spec gets its own pending text and comma flag, so its literals cannot run
                // into the text around the field. A spec that is present but empty prints as [],
                // unlike an absent one, which prints None.
                std::string inner;
                bool inner_any = false;
                compare_elements(f.format_spec->elements, inner, inner_any);
                flush(inner, inner_any);
                out_.push_back(']');
            } else {
                out_.append("None");
            }
            out_.push_back(')');
            first_ = false;
        }
    }
    void debug_elements(std::span<const InterpolatedElement> els) {
        bracketed(els, [&](const InterpolatedElement& el) {
            // An element without a field is literal text. Unlike the comparison form, neighbouring
            // literals stay separate here, each with its range.
            if (!el.field) {
                open("Literal", el.range);
                field("value");
                out_.append(quote_string(el.literal));
                close();
                return;
            }
            const Interpolation& f = *el.field;
            open("Interpolation", f.range);
            field("expression");
            expr(f.expression);
            field("debug_text");
            if (f.debug_text.empty()) out_.append("None");
            else out_.append(quote_string(f.debug_text));
            field("conversion");
            // Shows only the conversion stored in the tree; the implied r of a self-documenting
            // field is not filled in.
            if (f.conversion) out_.push_back(f.conversion);
            else out_.append("None");
            field("format_spec");
            if (f.format_spec) {
                open("FormatSpec", f.format_spec->range);
                field("elements");
                // A spec can hold fields of its own, so this calls itself, as in f"{x:{width}}".
                debug_elements(f.format_spec->elements);
                close();
            } else {
                out_.append("None");
            }
            close();
        });
    }

    // Set once at construction; switching it halfway would mix the two forms in one string.
    bool pos_;
    // True only between an opening bracket and the first field after it.
    bool first_ = true;
    // Nesting count handed to the guard in expr(), shared by the whole walk.
    std::size_t depth_ = 0;
    std::string out_;
};

}  // namespace

// Two expressions with different spacing, number spelling or tuple brackets can give equal text
// here, because no range or source spelling is written.
ComparisonForm comparison_form(const Expr& e) {
    Dumper d(false);
    d.expr(&e);
    return ComparisonForm{d.take()};
}

// Uses a fresh Dumper for each call, so no text or comma state carries over from an earlier dump.
std::string debug_render(const Expr& e) {
    Dumper d(true);
    d.expr(&e);
    return d.take();
}

}  // namespace zelto::platform::python
