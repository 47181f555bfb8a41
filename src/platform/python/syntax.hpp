// Syntax tree of Python expressions: node kinds, node records and the arena
// that owns them. Parsing, printing and the comparison form live in python.hpp.
// Nodes are plain records allocated in an Arena; they point at each other and
// hold string_views into text the arena owns, so a tree stays valid exactly as
// long as its Arena (and every view handed out dies with it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/range.hpp"

namespace zelto::platform::python {

using base::ByteRange;

// Bump allocator for nodes and their texts. Only trivially destructible
// records go in, so dropping the arena frees everything at once.
class Arena {
public:
    Arena() = default;
    // A moved-from arena starts afresh rather than writing into blocks it gave away.
    Arena(Arena&& o) noexcept
        : blocks_(std::move(o.blocks_)), cursor_(std::exchange(o.cursor_, nullptr)), left_(std::exchange(o.left_, 0)),
          next_block_(o.next_block_) {}
    Arena& operator=(Arena&& o) noexcept {
        blocks_ = std::move(o.blocks_);
        cursor_ = std::exchange(o.cursor_, nullptr);
        left_ = std::exchange(o.left_, 0);
        next_block_ = o.next_block_;
        return *this;
    }

    void* allocate(std::size_t size, std::size_t align);

    template <class T, class... A>
    T* make(A&&... args) {
        static_assert(std::is_trivially_destructible_v<T>);
        return new (allocate(sizeof(T), alignof(T))) T{std::forward<A>(args)...};
    }
    template <class T>
    std::span<T> copy_span(std::span<const T> items) {
        static_assert(std::is_trivially_destructible_v<T>);
        if (items.empty()) return {};
        T* p = static_cast<T*>(allocate(sizeof(T) * items.size(), alignof(T)));
        for (std::size_t i = 0; i < items.size(); ++i) new (p + i) T(items[i]);
        return {p, items.size()};
    }
    template <class T>
    std::span<T> copy_span(const std::vector<T>& items) {
        return copy_span(std::span<const T>(items.data(), items.size()));
    }
    std::string_view copy_text(std::string_view text);

private:
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
    std::byte* cursor_ = nullptr;
    std::size_t left_ = 0;
    std::size_t next_block_ = 4096;
};

// Expression kinds. The numbering is fixed: messages show it as
// "Discriminant(N)" (see expression_kind_number), so new kinds go at the end.
enum class ExprKind : std::uint8_t {
    BoolOp = 0,
    NamedExpr,
    BinOp,
    UnaryOp,
    Lambda,
    IfExp,
    Dict,
    Set,
    ListComp,
    SetComp,
    DictComp,
    GeneratorExp,
    Await,
    Yield,
    YieldFrom,
    Compare,
    Call,
    FString,  // JoinedStr
    TString,  // TemplateStr
    StringLiteral,
    BytesLiteral,
    NumberLiteral,
    BooleanLiteral,
    NoneLiteral,
    EllipsisLiteral,
    Attribute,
    Subscript,
    Starred,
    Name,
    List,
    Tuple,
    Slice,
};

enum class BoolOperator : std::uint8_t { And, Or };
enum class Operator : std::uint8_t { Add, Sub, Mult, MatMult, Div, Mod, Pow, LShift, RShift, BitOr, BitXor, BitAnd, FloorDiv };
enum class UnaryOperator : std::uint8_t { Invert, Not, UAdd, USub };
enum class CmpOperator : std::uint8_t { Eq, NotEq, Lt, LtE, Gt, GtE, Is, IsNot, In, NotIn };
enum class NumberKind : std::uint8_t { Int, Float, Complex };

struct Expr {
    ExprKind kind;
    ByteRange range;
};

// A name as written in a place that is not an expression (attribute names,
// keyword names, parameters): `id` is NFKC-normalised like every identifier.
struct Identifier {
    std::string_view id;
    ByteRange range;
};

struct BoolOpExpr : Expr {
    BoolOperator op;
    std::span<Expr*> values;  // two or more
};
struct NamedExpr : Expr {
    Expr* target;  // a NameExpr after a successful parse
    Expr* value;
};
struct BinOpExpr : Expr {
    Expr* left;
    Operator op;
    Expr* right;
};
struct UnaryOpExpr : Expr {
    UnaryOperator op;
    Expr* operand;
};

struct Parameter {
    Identifier name;
    ByteRange range;       // the name and its default
    Expr* default_value;   // null when absent
};
struct Parameters {
    ByteRange range;
    std::span<Parameter> posonly;
    std::span<Parameter> args;
    Parameter* vararg;     // `*name`, null when absent
    std::span<Parameter> kwonly;
    Parameter* kwarg;      // `**name`, null when absent
};
struct LambdaExpr : Expr {
    Parameters* parameters;  // null for `lambda: ...`
    Expr* body;
};
struct IfExpExpr : Expr {
    Expr* test;
    Expr* body;
    Expr* orelse;
};
struct DictItem {
    Expr* key;  // null for `**value`
    Expr* value;
};
struct DictExpr : Expr {
    std::span<DictItem> items;
};
// Set, List and Tuple displays.
struct SequenceExpr : Expr {
    std::span<Expr*> elts;
    bool parenthesized;  // tuples only: written inside its own parentheses
};
struct Comprehension {
    ByteRange range;  // from `for` (or `async`) to the end of the last condition
    Expr* target;
    Expr* iter;
    std::span<Expr*> ifs;
    bool is_async;
};
// ListComp, SetComp and GeneratorExp.
struct ComprehensionExpr : Expr {
    Expr* elt;
    std::span<Comprehension> generators;
    bool parenthesized;  // generator expressions: false only as a sole call argument
};
struct DictCompExpr : Expr {
    Expr* key;
    Expr* value;
    std::span<Comprehension> generators;
};
// Await, Yield and YieldFrom.
struct ValueExpr : Expr {
    Expr* value;  // null only for a bare `yield`
};
struct CompareExpr : Expr {
    Expr* left;
    std::span<CmpOperator> ops;
    std::span<Expr*> comparators;
};
struct Keyword {
    ByteRange range;
    Identifier arg;  // empty id for `**value`
    Expr* value;
};
struct CallExpr : Expr {
    Expr* func;
    std::span<Expr*> args;
    std::span<Keyword> keywords;
};

// How a string literal was written: prefix letters, quote and triple quotes.
struct StringFlags {
    bool raw = false;
    bool raw_upper = false;  // `R` rather than `r`
    bool bytes = false;
    bool unicode = false;    // `u`
    bool fstring = false;
    bool tstring = false;
    bool double_quote = false;
    bool triple = false;
    std::string_view prefix;  // as written, e.g. "Rb"
};

// One literal of an implicit concatenation that is not an f- or t-string.
struct StringPart {
    ByteRange range;
    StringFlags flags;
    std::string_view value;  // decoded; bytes for bytes literals
    std::string_view raw;    // the literal as written; empty when generated
};
struct StringLiteralExpr : Expr {  // StringLiteral and BytesLiteral
    std::span<StringPart> parts;
    std::string_view value;  // all parts joined
};

struct Interpolation;
struct InterpolatedElement {
    ByteRange range;
    Interpolation* field;     // null for a literal element
    std::string_view literal; // decoded text of a literal element
    std::string_view raw;     // literal element as written ("{{" doubled, escapes kept)
};
struct FormatSpec {
    ByteRange range;
    std::span<InterpolatedElement> elements;
};
// A replacement field `{expression=!r:spec}`.
struct Interpolation {
    ByteRange range;
    Expr* expression;
    // Self-documenting `=`: the text from after `{` to after `=` (blanks kept);
    // empty when the field has none.
    std::string_view debug_text;
    char conversion;  // 0, 's', 'r' or 'a'
    FormatSpec* format_spec;  // null when absent
};
// One literal of an f- or t-string concatenation; plain string literals may
// stand among f-string parts, their value then being one literal element.
struct InterpolatedPart {
    ByteRange range;
    StringFlags flags;
    std::span<InterpolatedElement> elements;
};
struct InterpolatedStringExpr : Expr {  // FString and TString
    std::span<InterpolatedPart> parts;
};

struct NumberLiteralExpr : Expr {
    NumberKind number_kind;
    std::string_view text;  // as written, underscores kept
};
struct BooleanLiteralExpr : Expr {
    bool value;
};
struct AttributeExpr : Expr {
    Expr* value;
    Identifier attr;
};
struct SubscriptExpr : Expr {
    Expr* value;
    Expr* slice;
};
struct StarredExpr : Expr {
    Expr* value;
};
struct NameExpr : Expr {
    std::string_view id;  // NFKC-normalised; the text as written is range.slice(source)
};
struct SliceExpr : Expr {
    Expr* lower;  // each null when absent
    Expr* upper;
    Expr* step;
};

// Kind-checked downcasts.
template <class T>
T& as(Expr& e) {
    return static_cast<T&>(e);
}
template <class T>
const T& as(const Expr& e) {
    return static_cast<const T&>(e);
}

// The fixed number of a kind, and its rendering "Discriminant(N)".
[[nodiscard]] constexpr unsigned expression_kind_number(ExprKind k) noexcept { return static_cast<unsigned>(k); }
[[nodiscard]] std::string kind_discriminant(ExprKind k);
[[nodiscard]] std::string_view kind_name(ExprKind k);  // "BoolOp", "Name", ...

// Builders for trees made by hand (rewrites); the nodes go into `arena`,
// texts are copied there. make_string_literal is in python.hpp.
[[nodiscard]] Expr* deep_copy(Arena& arena, const Expr& e);
[[nodiscard]] Expr* make_name(Arena& arena, std::string_view id, ByteRange range);
[[nodiscard]] Expr* make_int_literal(Arena& arena, std::size_t value, ByteRange range);
[[nodiscard]] Expr* make_none(Arena& arena, ByteRange range);
[[nodiscard]] Expr* make_tuple(Arena& arena, std::span<Expr* const> elts, ByteRange range);
[[nodiscard]] Expr* make_call(Arena& arena, Expr* func, std::span<Expr* const> args, std::span<const Keyword> keywords,
                              ByteRange range);

// Calls f(Expr*&) for every direct child expression in source order, so a
// walk can replace children in place. Comprehensions give the element (or
// key and value) first, then per clause its target, iterable and conditions;
// f- and t-strings give each field's expression, then the fields of its spec.
template <class F>
void for_each_child(Expr& e, F&& f);

namespace detail {
template <class F>
void for_each_field(std::span<InterpolatedElement> elements, F& f) {
    for (auto& el : elements) {
        if (!el.field) continue;
        f(el.field->expression);
        if (el.field->format_spec) for_each_field(el.field->format_spec->elements, f);
    }
}
template <class F>
void for_each_generator(std::span<Comprehension> gens, F& f) {
    for (auto& c : gens) {
        f(c.target);
        f(c.iter);
        for (auto& x : c.ifs) f(x);
    }
}
}  // namespace detail

template <class F>
void for_each_child(Expr& e, F&& f) {
    switch (e.kind) {
    case ExprKind::BoolOp: for (auto& x : as<BoolOpExpr>(e).values) f(x); break;
    case ExprKind::NamedExpr: f(as<NamedExpr>(e).target); f(as<NamedExpr>(e).value); break;
    case ExprKind::BinOp: f(as<BinOpExpr>(e).left); f(as<BinOpExpr>(e).right); break;
    case ExprKind::UnaryOp: f(as<UnaryOpExpr>(e).operand); break;
    case ExprKind::Lambda: {
        auto& n = as<LambdaExpr>(e);
        if (n.parameters) {
            for (auto& p : n.parameters->posonly) if (p.default_value) f(p.default_value);
            for (auto& p : n.parameters->args) if (p.default_value) f(p.default_value);
            for (auto& p : n.parameters->kwonly) if (p.default_value) f(p.default_value);
        }
        f(n.body);
        break;
    }
    case ExprKind::IfExp: f(as<IfExpExpr>(e).body); f(as<IfExpExpr>(e).test); f(as<IfExpExpr>(e).orelse); break;
    case ExprKind::Dict:
        for (auto& it : as<DictExpr>(e).items) {
            if (it.key) f(it.key);
            f(it.value);
        }
        break;
    case ExprKind::Set:
    case ExprKind::List:
    case ExprKind::Tuple: for (auto& x : as<SequenceExpr>(e).elts) f(x); break;
    case ExprKind::ListComp:
    case ExprKind::SetComp:
    case ExprKind::GeneratorExp:
        f(as<ComprehensionExpr>(e).elt);
        detail::for_each_generator(as<ComprehensionExpr>(e).generators, f);
        break;
    case ExprKind::DictComp:
        f(as<DictCompExpr>(e).key);
        f(as<DictCompExpr>(e).value);
        detail::for_each_generator(as<DictCompExpr>(e).generators, f);
        break;
    case ExprKind::Await:
    case ExprKind::Yield:
    case ExprKind::YieldFrom:
        if (as<ValueExpr>(e).value) f(as<ValueExpr>(e).value);
        break;
    case ExprKind::Compare:
        f(as<CompareExpr>(e).left);
        for (auto& x : as<CompareExpr>(e).comparators) f(x);
        break;
    case ExprKind::Call: {
        auto& n = as<CallExpr>(e);
        f(n.func);
        for (auto& x : n.args) f(x);
        for (auto& k : n.keywords) f(k.value);
        break;
    }
    case ExprKind::FString:
    case ExprKind::TString:
        for (auto& p : as<InterpolatedStringExpr>(e).parts) detail::for_each_field(p.elements, f);
        break;
    case ExprKind::Attribute: f(as<AttributeExpr>(e).value); break;
    case ExprKind::Subscript: f(as<SubscriptExpr>(e).value); f(as<SubscriptExpr>(e).slice); break;
    case ExprKind::Starred: f(as<StarredExpr>(e).value); break;
    case ExprKind::Slice: {
        auto& n = as<SliceExpr>(e);
        if (n.lower) f(n.lower);
        if (n.upper) f(n.upper);
        if (n.step) f(n.step);
        break;
    }
    case ExprKind::StringLiteral:
    case ExprKind::BytesLiteral:
    case ExprKind::NumberLiteral:
    case ExprKind::BooleanLiteral:
    case ExprKind::NoneLiteral:
    case ExprKind::EllipsisLiteral:
    case ExprKind::Name: break;
    }
}

}  // namespace zelto::platform::python
