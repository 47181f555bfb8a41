// Arena, kind names and deep copies of expression trees.
#include <cstring>

#include "base/format.hpp"
#include "platform/python/python.hpp"
#include "platform/python/syntax.hpp"

namespace zelto::platform::python {

// Bump allocation: hands out the next aligned bytes of the current block and opens a new block
// when they do not fit, giving up the old block's tail. Earlier pointers stay valid because
// blocks_ keeps each block at its address even when the vector itself grows. align must not be
// zero.
void* Arena::allocate(std::size_t size, std::size_t align) {
    // Distance to the next multiple of align: an address ending at 13 with align 8 leaves 5, so
    // pad becomes 3 and the result starts at 16. An aligned cursor needs no padding.
    std::size_t pad = reinterpret_cast<std::uintptr_t>(cursor_) % align;
    if (pad) pad = align - pad;
    if (cursor_ == nullptr || pad + size > left_) {
        // Padding is at most align - 1, so size + align fits wherever the new block starts. A
        // request larger than next_block_ gets a block of its own size.
        std::size_t want = size + align;
        std::size_t block = next_block_ > want ? next_block_ : want;
        blocks_.push_back(std::unique_ptr<std::byte[]>(new std::byte[block]));  // left uninitialised
        cursor_ = blocks_.back().get();
        left_ = block;
        // Blocks double in size until next_block_ reaches 1 MiB, which keeps the number of blocks
        // low for large trees.
        if (next_block_ < (std::size_t{1} << 20)) next_block_ *= 2;
        // The earlier padding belonged to the old cursor, so it is worked out again for the new
        // block.
        pad = reinterpret_cast<std::uintptr_t>(cursor_) % align;
        if (pad) pad = align - pad;
    }
    std::byte* p = cursor_ + pad;
    cursor_ = p + size;
    left_ -= pad + size;
    return p;
}

std::string_view Arena::copy_text(std::string_view text) {
    // Empty text takes no arena space and comes back as a view with a null data pointer. Other
    // copies have no terminating zero, so use the view's length.
    if (text.empty()) return {};
    char* p = static_cast<char*>(allocate(text.size(), 1));
    std::memcpy(p, text.data(), text.size());
    return {p, text.size()};
}

namespace {
// Indexed by the numeric value of ExprKind in kind_name, without a range check: the order here
// must follow the enumerators, and a new kind needs its name at the same position.
constexpr std::string_view kind_names[] = {
    "BoolOp", "NamedExpr", "BinOp", "UnaryOp", "Lambda", "IfExp", "Dict", "Set", "ListComp",
    "SetComp", "DictComp", "GeneratorExp", "Await", "Yield", "YieldFrom", "Compare", "Call",
    "FString", "TString", "StringLiteral", "BytesLiteral", "NumberLiteral", "BooleanLiteral",
    "NoneLiteral", "EllipsisLiteral", "Attribute", "Subscript", "Starred", "Name", "List", "Tuple",
    "Slice",
};

// Copies a tree by cloning each node whole and then replacing its child pointers and spans with
// copies. Until a field is replaced it still refers to the original tree, so a child field added
// to a node type needs its own line here.
class Copier {
public:
    explicit Copier(Arena& a) : a_(a) {}

    // Null gives null, so optional children such as slice bounds or parameter defaults need no
    // test at the call. Recursion goes as deep as the tree, and a node reachable from two parents
    // is copied twice.
    Expr* copy(const Expr* e) {
        if (e == nullptr) return nullptr;
        switch (e->kind) {
        case ExprKind::BoolOp: {
            auto n = clone(as<BoolOpExpr>(*e));
            n->values = exprs(n->values);
            return n;
        }
        case ExprKind::NamedExpr: {
            auto n = clone(as<NamedExpr>(*e));
            n->target = copy(n->target);
            n->value = copy(n->value);
            return n;
        }
        case ExprKind::BinOp: {
            auto n = clone(as<BinOpExpr>(*e));
            n->left = copy(n->left);
            n->right = copy(n->right);
            return n;
        }
        case ExprKind::UnaryOp: {
            auto n = clone(as<UnaryOpExpr>(*e));
            n->operand = copy(n->operand);
            return n;
        }
        case ExprKind::Lambda: {
            auto n = clone(as<LambdaExpr>(*e));
            if (n->parameters) {
                Parameters* p = a_.make<Parameters>(*n->parameters);
                p->posonly = params(p->posonly);
                p->args = params(p->args);
                p->kwonly = params(p->kwonly);
                // Python allows no default on *args or **kwargs, so copying the Parameter itself
                // is enough here, unlike the three lists above.
                if (p->vararg) p->vararg = a_.make<Parameter>(*p->vararg);
                if (p->kwarg) p->kwarg = a_.make<Parameter>(*p->kwarg);
                n->parameters = p;
            }
            n->body = copy(n->body);
            return n;
        }
        case ExprKind::IfExp: {
            auto n = clone(as<IfExpExpr>(*e));
            n->test = copy(n->test);
            n->body = copy(n->body);
            n->orelse = copy(n->orelse);
            return n;
        }
        case ExprKind::Dict: {
            auto n = clone(as<DictExpr>(*e));
            // The items are duplicated first so that the loop below writes to the new array and
            // leaves the original dict alone.
            n->items = a_.copy_span(std::span<const DictItem>(n->items));
            for (auto& it : n->items) {
                it.key = copy(it.key);
                it.value = copy(it.value);
            }
            return n;
        }
        case ExprKind::Set:
        case ExprKind::List:
        case ExprKind::Tuple: {
            auto n = clone(as<SequenceExpr>(*e));
            n->elts = exprs(n->elts);
            return n;
        }
        case ExprKind::ListComp:
        case ExprKind::SetComp:
        case ExprKind::GeneratorExp: {
            auto n = clone(as<ComprehensionExpr>(*e));
            n->elt = copy(n->elt);
            n->generators = comps(n->generators);
            return n;
        }
        case ExprKind::DictComp: {
            auto n = clone(as<DictCompExpr>(*e));
            n->key = copy(n->key);
            n->value = copy(n->value);
            n->generators = comps(n->generators);
            return n;
        }
        case ExprKind::Await:
        case ExprKind::Yield:
        case ExprKind::YieldFrom:
        case ExprKind::Starred: {
            // Starred is stored in a different struct from the other three kinds. The cast has to
            // name the real one, because clone copies exactly the type it is given.
            if (e->kind == ExprKind::Starred) {
                auto n = clone(as<StarredExpr>(*e));
                n->value = copy(n->value);
                return n;
            }
            auto n = clone(as<ValueExpr>(*e));
            n->value = copy(n->value);
            return n;
        }
        case ExprKind::Compare: {
            auto n = clone(as<CompareExpr>(*e));
            n->left = copy(n->left);
            // Operators are plain values and need only a new array. For a < b < c, left is a, ops
            // holds two operators and comparators holds b and c, so both spans keep their order
            // and length.
            n->ops = a_.copy_span(std::span<const CmpOperator>(n->ops));
            n->comparators = exprs(n->comparators);
            return n;
        }
        case ExprKind::Call: {
            auto n = clone(as<CallExpr>(*e));
            n->func = copy(n->func);
            n->args = exprs(n->args);
            n->keywords = a_.copy_span(std::span<const Keyword>(n->keywords));
            for (auto& k : n->keywords) k.value = copy(k.value);
            return n;
        }
        case ExprKind::FString:
        case ExprKind::TString: {
            auto n = clone(as<InterpolatedStringExpr>(*e));
            n->parts = a_.copy_span(std::span<const InterpolatedPart>(n->parts));
            for (auto& p : n->parts) p.elements = elements(p.elements);
            return n;
        }
        case ExprKind::StringLiteral:
        case ExprKind::BytesLiteral: {
            auto n = clone(as<StringLiteralExpr>(*e));
            // String parts hold a range, flags and text but no child nodes, so copying the array
            // completes them.
            n->parts = a_.copy_span(std::span<const StringPart>(n->parts));
            return n;
        }
        case ExprKind::NumberLiteral: return clone(as<NumberLiteralExpr>(*e));
        case ExprKind::BooleanLiteral: return clone(as<BooleanLiteralExpr>(*e));
        case ExprKind::NoneLiteral:
        case ExprKind::EllipsisLiteral: return a_.make<Expr>(*e);
        case ExprKind::Attribute: {
            auto n = clone(as<AttributeExpr>(*e));
            n->value = copy(n->value);
            return n;
        }
        case ExprKind::Subscript: {
            auto n = clone(as<SubscriptExpr>(*e));
            n->value = copy(n->value);
            n->slice = copy(n->slice);
            return n;
        }
        case ExprKind::Name: return clone(as<NameExpr>(*e));
        case ExprKind::Slice: {
            auto n = clone(as<SliceExpr>(*e));
            n->lower = copy(n->lower);
            n->upper = copy(n->upper);
            n->step = copy(n->step);
            return n;
        }
        }
        // Reached only for a kind with no case above; such a node would silently become null in
        // the copy.
        return nullptr;
    }

private:
    template <class T>
    T* clone(const T& n) {
        return a_.make<T>(n);
    }
    std::span<Expr*> exprs(std::span<Expr*> in) {
        auto out = a_.copy_span(std::span<Expr* const>(in));
        // Replaces pointers in the new array only; writing through the input span would alter the
        // original tree.
        for (auto& x : out) x = copy(x);
        return out;
    }
    std::span<Parameter> params(std::span<Parameter> in) {
        auto out = a_.copy_span(std::span<const Parameter>(in));
        for (auto& p : out) p.default_value = copy(p.default_value);
        return out;
    }
    std::span<Comprehension> comps(std::span<Comprehension> in) {
        auto out = a_.copy_span(std::span<const Comprehension>(in));
        for (auto& c : out) {
            c.target = copy(c.target);
            c.iter = copy(c.iter);
            c.ifs = exprs(c.ifs);
        }
        return out;
    }
    // Calls itself for format specs, which may hold fields of their own: in f"{x:{w}}" the outer
    // field has expression x and a spec whose elements contain the field w.
    std::span<InterpolatedElement> elements(std::span<InterpolatedElement> in) {
        auto out = a_.copy_span(std::span<const InterpolatedElement>(in));
        for (auto& el : out) {
            // An element without a field is literal text and is already complete after the span
            // copy.
            if (!el.field) continue;
            Interpolation* f = a_.make<Interpolation>(*el.field);
            f->expression = copy(f->expression);
            if (f->format_spec) {
                FormatSpec* s = a_.make<FormatSpec>(*f->format_spec);
                s->elements = elements(s->elements);
                f->format_spec = s;
            }
            el.field = f;
        }
        return out;
    }

    Arena& a_;
};
}  // namespace

std::string_view kind_name(ExprKind k) { return kind_names[static_cast<unsigned>(k)]; }

std::string kind_discriminant(ExprKind k) { return base::format("Discriminant({})", expression_kind_number(k)); }

// New nodes and arrays go into arena, but text views are carried over as they are, so the
// characters they point to must outlive the copy.
Expr* deep_copy(Arena& arena, const Expr& e) { return Copier(arena).copy(&e); }

Expr* make_name(Arena& arena, std::string_view id, ByteRange range) {
    auto n = arena.make<NameExpr>();
    n->kind = ExprKind::Name;
    n->range = range;
    n->id = arena.copy_text(id);
    return n;
}

Expr* make_int_literal(Arena& arena, std::size_t value, ByteRange range) {
    auto n = arena.make<NumberLiteralExpr>();
    n->kind = ExprKind::NumberLiteral;
    n->range = range;
    n->number_kind = NumberKind::Int;
    // The string from to_string is a temporary, so its digits must move into the arena before the
    // node can refer to them.
    n->text = arena.copy_text(std::to_string(value));
    return n;
}

Expr* make_none(Arena& arena, ByteRange range) { return arena.make<Expr>(Expr{ExprKind::NoneLiteral, range}); }

// Copies the array of pointers but not the elements, which become children of the new tuple and
// must live as long as it does.
Expr* make_tuple(Arena& arena, std::span<Expr* const> elts, ByteRange range) {
    auto n = arena.make<SequenceExpr>();
    n->kind = ExprKind::Tuple;
    n->range = range;
    n->elts = arena.copy_span(elts);
    n->parenthesized = true;
    return n;
}

// func, the arguments and the keyword values are linked in as given; only the two arrays are
// copied. Use deep_copy first if a node must also stay in another tree that may be changed.
Expr* make_call(Arena& arena, Expr* func, std::span<Expr* const> args, std::span<const Keyword> keywords,
                ByteRange range) {
    auto n = arena.make<CallExpr>();
    n->kind = ExprKind::Call;
    n->range = range;
    n->func = func;
    n->args = arena.copy_span(args);
    n->keywords = arena.copy_span(keywords);
    return n;
}

Expr* make_string_literal(Arena& arena, std::string_view text, ByteRange range) {
    std::string_view value = arena.copy_text(text);
    StringPart part{range, StringFlags{}, value};
    // part is a local variable, so it is copied into the arena as a one-element array. The part
    // and the whole literal share the same copied text.
    auto parts = arena.copy_span(std::span<const StringPart>(&part, 1));
    return arena.make<StringLiteralExpr>(StringLiteralExpr{{ExprKind::StringLiteral, range}, parts, value});
}

}  // namespace zelto::platform::python
