// Patterns of the JavaScript parser: binding patterns read as such, the
// conversion of an expression parsed as a cover into an assignment or binding
// pattern, and the checks of simple assignment targets.
#include "platform/js/parser_detail.hpp"

#include "base/depth_guard.hpp"

namespace zelto::platform::js::detail {

// Builds binding and assignment patterns by two routes. Where the grammar already demands a
// binding, parse_binding_target and its helpers read the pattern straight from the tokens. Where
// the text could still be an expression, to_pattern later walks the finished tree and changes node
// kinds in place, so both routes end in the same object, array, default and rest nodes. Targets
// that are not patterns go through is_simple_target. After the first error ok() turns false, and
// the loops and conversions here stop.
Node* Parser::parse_binding_target() {
    base::DepthGuard guard(depth_, max_depth_);
    if (too_deep(guard)) return dummy();
    if (at(T::lbracket)) return parse_array(true);
    if (at(T::lbrace)) {
        Node* n = node(NodeKind::object_pattern, tok_.start);
        next();
        std::vector<Node*> props;
        while (!at(T::rbrace) && ok()) {
            if (at(T::ellipsis)) {
                props.push_back(parse_rest(NodeKind::rest_element, T::rbrace, true));
                break;
            }
            Node* prop = node(NodeKind::property, tok_.start);
            // Kept because parse_property_key moves past the key, and a shorthand such as {a}
            // needs that token again for its name check and its identifier.
            Token key_tok = tok_;
            bool computed = false;
            prop->a = parse_property_key(computed, false);
            if (computed) prop->flags |= flag::computed;
            if (eat(T::colon)) {
                prop->b = parse_binding_element();
            } else {
                // Without a colon the key must double as the bound name, so {"a"} and {[k]} are
                // rejected here.
                if (key_tok.type != T::name || computed) {
                    unexpected();
                    break;
                }
                check_binding_name(key_tok.value, key_tok.start, key_tok.end);
                prop->flags |= flag::shorthand;
                Node* id = ident_from(key_tok, IdentRole::binding);
                // {a = 1} gives a property whose key is a and whose value is an assignment_pattern
                // with a on its left; {a} gets the bare identifier.
                prop->b = at(T::assign) ? parse_default(id, key_tok.start) : id;
            }
            props.push_back(finish(prop));
            if (at(T::rbrace)) break;
            expect(T::comma);
        }
        expect(T::rbrace);
        set_items(n, props);
        return finish(n);
    }
    return parse_binding_ident();
}

Node* Parser::parse_binding_element() {
    std::uint32_t start = tok_.start;
    Node* target = parse_binding_target();
    return at(T::assign) ? parse_default(target, start) : target;
}

// The current token must be "=": it is skipped without a test. The caller passes start because the
// target has been read by now and the new node has to begin where the target does.
Node* Parser::parse_default(Node* target, std::uint32_t start) {
    Node* ap = node(NodeKind::assignment_pattern, start);
    next();
    ap->a = target;
    ap->b = parse_assign();
    return finish(ap);
}

// The closing token is tested but left for the caller to consume, so a comma or an initializer
// after the target is an error: [...a,] and [...a = 1] both stop here. With name_only the target
// is a single identifier, as object patterns need; otherwise it may nest, as in [...[a, b]].
Node* Parser::parse_rest(NodeKind kind, T close, bool name_only) {
    Node* r = node(kind, tok_.start);
    next();
    r->a = name_only ? parse_binding_ident() : parse_binding_target();
    finish(r);
    if (!at(close)) unexpected();
    return r;
}

bool Parser::is_simple_target(const Node* n, bool allow_call) const {
    while (n->kind == NodeKind::parenthesized_expression) n = n->a;
    if (n->kind == NodeKind::identifier) return n->str != "eval" && n->str != "arguments";
    // Web compatibility: a call is a valid target for the parser (it fails
    // when it runs), except in patterns and logical assignments.
    if (allow_call && n->kind == NodeKind::call_expression) return n->a->kind != NodeKind::super_expression;
    return n->kind == NodeKind::member_expression;  // an optional chain is a chain_expression
}

void Parser::check_simple_target(Node* n, bool allow_call) {
    if (!ok()) return;
    if (!is_simple_target(n, allow_call)) {
        error_at(n->start, n->end, "invalid assignment target");
        return;
    }
}

// A spread of a literal read as a pattern becomes its rest element, which must
// come last with no comma after it.
bool Parser::spread_to_rest(Node* spread, bool is_last) {
    // The comma after a spread leaves no node, so the literal parsers record it as a flag. In
    // [...a, b] the spread has index 0 of 2 and fails is_last; in [...a,] it is last of 1 and the
    // flag catches it.
    if (!is_last || spread->has(flag::trailing_comma)) {
        error_at(spread->start, spread->end, "rest element must be last");
        return false;
    }
    spread->kind = NodeKind::rest_element;
    return true;
}

// Converts an expression parsed as a cover into a pattern, in place.
void Parser::to_pattern(Node* n, bool binding) {
    base::DepthGuard guard(depth_, max_depth_);
    if (!guard) {
        error_at(n->start, n->end, "nesting too deep");
        return;
    }
    if (!ok()) return;
    switch (n->kind) {
    case NodeKind::identifier:
        if (binding) check_binding_name(n->str, n->start, n->end);
        else if (n->str == "eval" || n->str == "arguments") error_at(n->start, n->end, "invalid assignment target");
        // The name was read as a reference; as a parameter or declaration it now introduces a
        // variable.
        if (binding) n->op = static_cast<std::uint8_t>(IdentRole::binding);
        return;
    case NodeKind::member_expression:
        if (binding) error_at(n->start, n->end, "invalid binding target");
        return;
    case NodeKind::parenthesized_expression: {
        Node* inner = n->a;
        while (inner->kind == NodeKind::parenthesized_expression) inner = inner->a;
        // Parentheses may wrap a name or member in an assignment, as in [(a)] = x, but not a
        // nested pattern, as in [({a})] = x, and never a binding.
        if (binding || (inner->kind != NodeKind::identifier && inner->kind != NodeKind::member_expression)) {
            error_at(n->start, n->end, "invalid destructuring target");
            return;
        }
        to_pattern(inner, false);
        return;
    }
    case NodeKind::object_expression:
        n->kind = NodeKind::object_pattern;
        // A repeated __proto__ key is an error in an object literal but not in a pattern.
        n->flags &= static_cast<std::uint16_t>(~dup_proto);
        for (std::uint32_t i = 0; i < n->count && ok(); ++i) {
            Node* p = n->items[i];
            if (p->kind == NodeKind::spread_element) {
                if (!spread_to_rest(p, i + 1 == n->count)) return;
                Node* arg = p->a;
                // An object rest takes no nested pattern: a binding needs a plain name, an
                // assignment a name or member.
                if (binding ? arg->kind != NodeKind::identifier : !is_simple_target(arg, false)) {
                    error_at(arg->start, arg->end, "invalid rest target");
                    return;
                }
                to_pattern(arg, binding);
                continue;
            }
            // Both tests are needed: parse_object_member marks methods by flag, but getters and
            // setters by op alone.
            if (p->has(flag::method) || p->op != static_cast<std::uint8_t>(PropKind::init)) {
                error_at(p->start, p->end, "invalid destructuring target");
                return;
            }
            p->flags &= static_cast<std::uint16_t>(~flag::cover_init);
            to_pattern(p->b, binding);
        }
        return;
    case NodeKind::array_expression:
        n->kind = NodeKind::array_pattern;
        for (std::uint32_t i = 0; i < n->count && ok(); ++i) {
            Node* el = n->items[i];
            // A null item is a hole, as in [a,,b], and stays one in the pattern.
            if (!el) continue;
            if (el->kind == NodeKind::spread_element) {
                if (!spread_to_rest(el, i + 1 == n->count)) return;
                // Must come before the recursion, which would turn [...a = 1] into a rest with a
                // default.
                if (el->a->kind == NodeKind::assignment_expression) {
                    error_at(el->start, el->end, "rest element with initializer");
                    return;
                }
                to_pattern(el->a, binding);
                continue;
            }
            to_pattern(el, binding);
        }
        return;
    case NodeKind::assignment_expression:
        // Plain "=" turns into a default, so [a = 1] is accepted and [a += 1] is not. The right
        // side stays an ordinary expression.
        if (n->op != static_cast<std::uint8_t>(AssignOp::assign)) {
            error_at(n->start, n->end, "invalid destructuring target");
            return;
        }
        n->kind = NodeKind::assignment_pattern;
        to_pattern(n->a, binding);
        return;
    case NodeKind::assignment_pattern:  // shorthand "a = 1" of an object literal
        to_pattern(n->a, binding);
        return;
    case NodeKind::object_pattern:
    case NodeKind::array_pattern:
        return;
    default: error_at(n->start, n->end, "invalid destructuring target"); return;
    }
}

}  // namespace zelto::platform::js::detail
