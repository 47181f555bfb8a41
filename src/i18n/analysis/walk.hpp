// The one walk order of Fluent patterns that every catalog analysis shares:
// elements in order, a select's selector before its variants (in source
// order), a call's positional arguments before the values of its named
// arguments, nested placeables followed into their expression. Recursion
// depth is that of the tree, which the Fluent parser bounds.
#pragma once

#include "platform/fluent/syntax.hpp"

namespace zelto::i18n::analysis {

namespace fluent = platform::fluent;

// Calls `visit(expr)` for each inline expression that is not a nested
// placeable (literals, variables, message, term and function references), a
// reference before its call arguments. `visit` returns false to stop the walk;
// the walk then returns false.
template <class Visit>
bool walk_expression(const fluent::Expression& e, Visit& visit);

template <class Visit>
bool walk_pattern(const fluent::Pattern& p, Visit& visit) {
    for (const fluent::PatternElement& el : p.elements)
        if (el.expression && !walk_expression(*el.expression, visit)) return false;
    return true;
}

template <class Visit>
bool walk_expression(const fluent::Expression& e, Visit& visit) {
    using K = fluent::ExpressionKind;
    switch (e.kind) {
        case K::select:
            if (e.inner && !walk_expression(*e.inner, visit)) return false;
            for (const fluent::Variant& v : e.variants)
                if (v.value && !walk_pattern(*v.value, visit)) return false;
            return true;
        case K::placeable: return e.inner == nullptr || walk_expression(*e.inner, visit);
        default: break;
    }
    if (!visit(e)) return false;
    if ((e.kind == K::function_reference || e.kind == K::term_reference) && e.arguments) {
        for (const fluent::Expression* arg : e.arguments->positional)
            if (arg && !walk_expression(*arg, visit)) return false;
        for (const fluent::NamedArgument& arg : e.arguments->named)
            if (arg.value && !walk_expression(*arg.value, visit)) return false;
    }
    return true;
}

}  // namespace zelto::i18n::analysis
