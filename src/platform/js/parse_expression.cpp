// Expressions of the JavaScript parser: sequences, assignments (with the
// cover grammar's pending forms), yield, conditionals, binary operators by
// precedence, unary and update operators, new, calls, members and chains.
#include "platform/js/parser_detail.hpp"

#include "base/depth_guard.hpp"

namespace zelto::platform::js::detail {

namespace {

enum class BinOp : std::uint8_t {
    none, nullish, or_, and_, bit_or, bit_xor, bit_and, eq, ne, eq3, ne3, lt, gt, le, ge, instanceof_, in_,
    shl, sar, shr, add, sub, mul, div, mod, exp,
};

int precedence(BinOp op) {
    switch (op) {
    case BinOp::nullish:
    case BinOp::or_: return 1;
    case BinOp::and_: return 2;
    case BinOp::bit_or: return 3;
    case BinOp::bit_xor: return 4;
    case BinOp::bit_and: return 5;
    case BinOp::eq: case BinOp::ne: case BinOp::eq3: case BinOp::ne3: return 6;
    case BinOp::lt: case BinOp::gt: case BinOp::le: case BinOp::ge: case BinOp::instanceof_: case BinOp::in_: return 7;
    case BinOp::shl: case BinOp::sar: case BinOp::shr: return 8;
    case BinOp::add: case BinOp::sub: return 9;
    case BinOp::mul: case BinOp::div: case BinOp::mod: return 10;
    case BinOp::exp: return 11;
    default: return 0;
    }
}

bool is_assign_op(T t) {
    switch (t) {
    case T::assign: case T::plus_assign: case T::minus_assign: case T::star_assign: case T::slash_assign:
    case T::percent_assign: case T::starstar_assign: case T::shl_assign: case T::sar_assign: case T::shr_assign:
    case T::amp_assign: case T::pipe_assign: case T::caret_assign: case T::and_assign: case T::or_assign:
    case T::nullish_assign: return true;
    default: return false;
    }
}

AssignOp assign_op_of(T t) {
    switch (t) {
    case T::plus_assign: return AssignOp::add;
    case T::minus_assign: return AssignOp::sub;
    case T::star_assign: return AssignOp::mul;
    case T::slash_assign: return AssignOp::div;
    case T::percent_assign: return AssignOp::mod;
    case T::starstar_assign: return AssignOp::exp;
    case T::shl_assign: return AssignOp::shl;
    case T::sar_assign: return AssignOp::sar;
    case T::shr_assign: return AssignOp::shr;
    case T::amp_assign: return AssignOp::bit_and;
    case T::pipe_assign: return AssignOp::bit_or;
    case T::caret_assign: return AssignOp::bit_xor;
    case T::and_assign: return AssignOp::and_;
    case T::or_assign: return AssignOp::or_;
    case T::nullish_assign: return AssignOp::nullish;
    default: return AssignOp::assign;
    }
}

BinOp binop_of(T t, Kw word) {
    switch (t) {
    case T::nullish: return BinOp::nullish;
    case T::or_: return BinOp::or_;
    case T::and_: return BinOp::and_;
    case T::pipe: return BinOp::bit_or;
    case T::caret: return BinOp::bit_xor;
    case T::amp: return BinOp::bit_and;
    case T::eq: return BinOp::eq;
    case T::ne: return BinOp::ne;
    case T::eq3: return BinOp::eq3;
    case T::ne3: return BinOp::ne3;
    case T::lt: return BinOp::lt;
    case T::gt: return BinOp::gt;
    case T::le: return BinOp::le;
    case T::ge: return BinOp::ge;
    case T::shl: return BinOp::shl;
    case T::sar: return BinOp::sar;
    case T::shr: return BinOp::shr;
    case T::plus: return BinOp::add;
    case T::minus: return BinOp::sub;
    case T::star: return BinOp::mul;
    case T::slash: return BinOp::div;
    case T::percent: return BinOp::mod;
    case T::starstar: return BinOp::exp;
    case T::name:
        if (word == Kw::k_instanceof) return BinOp::instanceof_;
        if (word == Kw::k_in) return BinOp::in_;
        return BinOp::none;
    default: return BinOp::none;
    }
}

}  // namespace

Node* Parser::parse_expression(bool no_in) {
    Node* first = parse_assign(no_in);
    if (!at(T::comma)) return first;
    Node* seq = node(NodeKind::sequence_expression, first->start);
    std::vector<Node*> items{first};
    while (eat(T::comma) && ok()) items.push_back(parse_assign(no_in));
    set_items(seq, items);
    return finish(seq);
}

void Parser::verify_cover(std::size_t mark) {
    for (std::size_t i = mark; i < pending_cover_.size(); ++i) {
        Node* n = pending_cover_[i];
        if (n->has(flag::cover_init)) {
            error_at(n->start, n->end, "shorthand initializer outside a pattern");
            break;
        }
        if (n->has(dup_proto)) {
            error_at(n->start, n->end, "duplicate __proto__ property");
            break;
        }
    }
    pending_cover_.resize(mark);
}

Node* Parser::parse_assign(bool no_in, bool keep_cover) {
    base::DepthGuard guard(depth_, max_depth_);
    if (too_deep(guard)) return dummy();
    if (at_kw(Kw::k_yield) && in_generator_) return parse_yield();
    // An arrow function met at the start of this expression takes its concise
    // body under the same no-`in` rule.
    struct RestoreNoIn {
        bool& flag;
        bool saved;
        ~RestoreNoIn() { flag = saved; }
    } restore{arrow_no_in_, arrow_no_in_};
    arrow_no_in_ = no_in;
    std::size_t mark = pending_cover_.size();
    Node* left = parse_conditional(no_in);
    if (!ok()) return left;
    if (left->kind == NodeKind::arrow_function_expression) {
        if (!keep_cover) verify_cover(mark);
        return left;
    }
    if (is_assign_op(tok_.type)) {
        T op = tok_.type;
        if (op == T::assign && (left->kind == NodeKind::object_expression || left->kind == NodeKind::array_expression)) {
            to_pattern(left, false);
        } else {
            check_simple_target(left, op != T::and_assign && op != T::or_assign && op != T::nullish_assign);
        }
        verify_cover(mark);
        Node* n = node(NodeKind::assignment_expression, left->start);
        n->op = static_cast<std::uint8_t>(assign_op_of(op));
        next();
        n->a = left;
        n->b = parse_assign(no_in);
        return finish(n);
    }
    if (!keep_cover) verify_cover(mark);
    return left;
}

Node* Parser::parse_yield() {
    Node* n = node(NodeKind::yield_expression, tok_.start);
    ++yield_count_;
    next();
    if (!tok_.nl_before) {
        if (eat(T::star)) {
            n->flags |= flag::delegate;
            n->a = parse_assign();
        } else {
            switch (tok_.type) {
            case T::rparen: case T::rbracket: case T::rbrace: case T::comma: case T::semicolon: case T::colon:
            case T::eof: case T::question:
                break;
            default:
                if (at_kw(Kw::k_in)) break;
                n->a = parse_assign();
            }
        }
    }
    return finish(n);
}

Node* Parser::parse_conditional(bool no_in) {
    std::uint32_t start = tok_.start;
    Node* test = parse_binary(0, no_in);
    if (!ok() || test->kind == NodeKind::arrow_function_expression) return test;
    if (!at(T::question)) return test;
    next();
    Node* n = node(NodeKind::conditional_expression, start);
    n->a = test;
    n->b = parse_assign(false);
    expect(T::colon);
    n->c = parse_assign(no_in);
    return finish(n);
}

Node* Parser::parse_binary_operand(bool no_in) {
    if (at(T::private_name)) {
        // "#x in obj" tests for a private name.
        Node* n = parse_private_name(true);
        if (!at_kw(Kw::k_in) || no_in) unexpected();
        return n;
    }
    return parse_unary();
}

Node* Parser::parse_binary(int min_prec, bool no_in) {
    std::uint32_t start = tok_.start;
    Node* left = parse_binary_operand(no_in);
    if (left->kind == NodeKind::arrow_function_expression) return left;
    while (ok()) {
        BinOp op = binop_of(tok_.type, tok_.kw);
        if (op == BinOp::none || (op == BinOp::in_ && no_in)) break;
        int prec = precedence(op);
        if (prec <= min_prec) break;
        if (left->kind == NodeKind::private_identifier && op != BinOp::in_) {
            unexpected();
            break;
        }
        if (op == BinOp::exp && (left->kind == NodeKind::unary_expression || left->kind == NodeKind::await_expression)) {
            error_tok("unparenthesized unary operand of '**'");
            break;
        }
        next();
        // '**' is right-associative: its right side may hold another '**'.
        Node* right = op == BinOp::exp ? parse_binary(prec - 1, no_in) : parse_binary(prec, no_in);
        if (right->kind == NodeKind::arrow_function_expression) error_at(right->start, right->end, "unexpected arrow function");
        bool logical = op == BinOp::or_ || op == BinOp::and_ || op == BinOp::nullish;
        Node* n = node(logical ? NodeKind::logical_expression : NodeKind::binary_expression, start);
        n->op = static_cast<std::uint8_t>(op);
        n->a = left;
        n->b = right;
        finish(n);
        // '??' may not meet '||' or '&&' without parentheses.
        auto is_andor = [](Node* x) {
            return x->kind == NodeKind::logical_expression &&
                   (x->op == static_cast<std::uint8_t>(BinOp::or_) || x->op == static_cast<std::uint8_t>(BinOp::and_));
        };
        auto is_nullish = [](Node* x) {
            return x->kind == NodeKind::logical_expression && x->op == static_cast<std::uint8_t>(BinOp::nullish);
        };
        if (op == BinOp::nullish ? (is_andor(left) || is_andor(right)) : (logical && (is_nullish(left) || is_nullish(right))))
            error_at(n->start, n->end, "nullish operator mixed with '||' or '&&'");
        left = n;
    }
    // "#x in o" is valid only as a whole relational expression, never as the
    // operand of a tighter operator ("a < #x in o", "1 + #x in o").
    if (left->kind == NodeKind::private_identifier && ok()) unexpected();
    return left;
}

Node* Parser::parse_unary() {
    base::DepthGuard guard(depth_, max_depth_);
    if (too_deep(guard)) return dummy();
    std::uint32_t start = tok_.start;
    std::uint8_t op = 0;
    switch (tok_.type) {
    case T::bang: case T::tilde: case T::plus: case T::minus: op = static_cast<std::uint8_t>(tok_.type); break;
    case T::name:
        if (!tok_.escaped) {
            if (tok_.kw == Kw::k_typeof || tok_.kw == Kw::k_void || tok_.kw == Kw::k_delete) {
                op = tok_.kw == Kw::k_typeof ? 1 : tok_.kw == Kw::k_void ? 2 : 3;
            } else if (tok_.kw == Kw::k_await && in_async_) {
                Node* n = node(NodeKind::await_expression, start);
                ++await_count_;
                next();
                n->a = parse_unary();
                if (n->a->kind == NodeKind::arrow_function_expression)
                    error_at(n->a->start, n->a->end, "unexpected arrow function");
                return finish(n);
            }
        }
        break;
    default: break;
    }
    if (op != 0) {
        Node* n = node(NodeKind::unary_expression, start);
        n->op = op;
        next();
        n->a = parse_unary();
        finish(n);
        if (n->a->kind == NodeKind::arrow_function_expression) error_at(n->a->start, n->a->end, "unexpected arrow function");
        if (op == 3 && ok()) {
            Node* arg = n->a;
            while (arg->kind == NodeKind::parenthesized_expression) arg = arg->a;
            if (arg->kind == NodeKind::identifier) error_at(n->start, n->end, "delete of an unqualified name");
            Node* m = arg->kind == NodeKind::chain_expression ? arg->a : arg;
            if (m->kind == NodeKind::member_expression && m->b->kind == NodeKind::private_identifier)
                error_at(n->start, n->end, "delete of a private field");
        }
        return n;
    }
    return parse_update();
}

Node* Parser::parse_update() {
    std::uint32_t start = tok_.start;
    if (at(T::inc) || at(T::dec)) {
        Node* n = node(NodeKind::update_expression, start);
        n->op = static_cast<std::uint8_t>(tok_.type);
        n->flags |= flag::prefix;
        next();
        n->a = parse_unary();
        check_simple_target(n->a);
        return finish(n);
    }
    bool dummy_flag = false;
    Node* expr = parse_lhs(dummy_flag);
    if (expr->kind == NodeKind::arrow_function_expression) return expr;
    if ((at(T::inc) || at(T::dec)) && !tok_.nl_before) {
        check_simple_target(expr);
        Node* n = node(NodeKind::update_expression, start);
        n->op = static_cast<std::uint8_t>(tok_.type);
        next();
        n->a = expr;
        return finish(n);
    }
    return expr;
}

Node* Parser::parse_spread(bool keep_cover) {
    Node* s = node(NodeKind::spread_element, tok_.start);
    next();
    s->a = parse_assign(false, keep_cover);
    return finish(s);
}

std::vector<Node*> Parser::parse_arguments(bool keep_cover) {
    std::vector<Node*> args;
    expect(T::lparen);
    while (!at(T::rparen) && ok()) {
        args.push_back(at(T::ellipsis) ? parse_spread(keep_cover) : parse_assign(false, keep_cover));
        if (!eat(T::comma)) break;
        if (keep_cover && at(T::rparen) && !args.empty() && args.back()->kind == NodeKind::spread_element)
            args.back()->flags |= flag::trailing_comma;
    }
    expect(T::rparen);
    return args;
}

Node* Parser::parse_new() {
    base::DepthGuard guard(depth_, max_depth_);
    if (too_deep(guard)) return dummy();
    std::uint32_t start = tok_.start;
    Token new_tok = tok_;
    next();
    if (at(T::dot)) {
        next();
        if (!at_name("target") || tok_.escaped) {
            unexpected();
            return dummy();
        }
        if (!allow_new_target_) {
            error_at(start, tok_.end, "new.target outside function");
            return dummy();
        }
        Node* m = node(NodeKind::meta_property, start);
        m->a = ident_from(new_tok, IdentRole::name);
        m->b = ident_from(tok_, IdentRole::name);
        next();
        return finish(m);
    }
    if (at_kw(Kw::k_import) && peek().type != T::dot) {
        error_tok("cannot construct import");
        return dummy();
    }
    Node* n = node(NodeKind::new_expression, start);
    std::uint32_t callee_start = tok_.start;
    Node* callee;
    if (at_kw(Kw::k_new)) {
        callee = parse_new();
    } else if (at_kw(Kw::k_import)) {
        Token it = tok_;
        next();
        expect(T::dot);
        if (!at_name("meta") || tok_.escaped) {
            unexpected();
            return dummy();
        }
        callee = node(NodeKind::meta_property, it.start);
        callee->a = ident_from(it, IdentRole::name);
        callee->b = ident_from(tok_, IdentRole::name);
        next();
        finish(callee);
    } else if (at_kw(Kw::k_super)) {
        callee = node(NodeKind::super_expression, tok_.start);
        next();
        finish(callee);
        if (!allow_super_prop_ || !(at(T::dot) || at(T::lbracket))) error_at(callee->start, callee->end, "unexpected 'super'");
    } else {
        callee = parse_primary();
        if (callee->kind == NodeKind::arrow_function_expression) error_at(callee->start, callee->end, "arrow function as constructor");
    }
    bool chained = false;
    callee = parse_call_tail(callee, callee_start, true, chained);
    if (chained) error_at(start, prev_end_, "optional chain in new expression");
    n->a = callee;
    if (at(T::lparen)) {
        auto args = parse_arguments(false);
        set_items(n, args);
    }
    return finish(n);
}

Node* Parser::parse_lhs(bool& is_call_or_member) {
    base::DepthGuard guard(depth_, max_depth_);
    if (too_deep(guard)) return dummy();
    std::uint32_t start = tok_.start;
    Node* expr;
    if (at_kw(Kw::k_new)) {
        expr = parse_new();
    } else if (at_kw(Kw::k_super)) {
        Node* s = node(NodeKind::super_expression, start);
        next();
        finish(s);
        if (at(T::lparen)) {
            if (!allow_super_call_) error_at(s->start, s->end, "'super' call outside derived constructor");
        } else if (at(T::dot) || at(T::lbracket)) {
            if (!allow_super_prop_) error_at(s->start, s->end, "'super' outside method");
        } else {
            unexpected();
        }
        expr = s;
    } else if (at_kw(Kw::k_import)) {
        Token it = tok_;
        next();
        if (at(T::dot)) {
            next();
            if (!at_name("meta") || tok_.escaped) {
                unexpected();
                return dummy();
            }
            Node* m = node(NodeKind::meta_property, start);
            m->a = ident_from(it, IdentRole::name);
            m->b = ident_from(tok_, IdentRole::name);
            next();
            expr = finish(m);
        } else if (at(T::lparen)) {
            next();
            Node* m = node(NodeKind::import_expression, start);
            if (at(T::rparen)) {
                unexpected();
                return dummy();
            }
            m->a = parse_assign();
            if (eat(T::comma) && !at(T::rparen)) {
                m->b = parse_assign();
                eat(T::comma);
            }
            expect(T::rparen);
            expr = finish(m);
        } else {
            unexpected();
            return dummy();
        }
    } else {
        expr = parse_primary();
        if (expr->kind == NodeKind::arrow_function_expression) return expr;
    }
    Node* out = parse_call_chain(expr, start);
    is_call_or_member = out != expr;
    return out;
}

Node* Parser::parse_call_chain(Node* expr, std::uint32_t start) {
    bool chained = false;
    Node* out = parse_call_tail(expr, start, false, chained);
    if (!chained) return out;
    Node* c = node(NodeKind::chain_expression, start);
    c->a = out;
    c->end = out->end;
    return c;
}

Node* Parser::parse_call_tail(Node* expr, std::uint32_t start, bool no_call, bool& chained) {
    bool is_async_ident = expr->kind == NodeKind::identifier && expr->str == "async" && !expr->has(flag::escaped) &&
                          expr->end - expr->start == 5;
    while (ok()) {
        if (at(T::dot)) {
            next();
            Node* m = node(NodeKind::member_expression, start);
            m->a = expr;
            m->b = parse_member_name();
            if (expr->kind == NodeKind::super_expression && m->b->kind == NodeKind::private_identifier)
                error_at(m->b->start, m->b->end, "private name on super");
            expr = finish(m);
        } else if (at(T::qdot)) {
            if (no_call) {
                chained = true;
                break;
            }
            chained = true;
            next();
            if (at(T::lparen)) {
                Node* c = node(NodeKind::call_expression, start);
                c->flags |= flag::optional;
                c->a = expr;
                auto args = parse_arguments(false);
                set_items(c, args);
                expr = finish(c);
            } else if (at(T::lbracket)) {
                next();
                Node* m = node(NodeKind::member_expression, start);
                m->flags |= flag::optional | flag::computed;
                m->a = expr;
                m->b = parse_expression();
                expect(T::rbracket);
                expr = finish(m);
            } else if (at(T::template_part)) {
                error_tok("tagged template in optional chain");
                break;
            } else {
                Node* m = node(NodeKind::member_expression, start);
                m->flags |= flag::optional;
                m->a = expr;
                m->b = parse_member_name();
                expr = finish(m);
            }
        } else if (at(T::lbracket)) {
            next();
            Node* m = node(NodeKind::member_expression, start);
            m->flags |= flag::computed;
            m->a = expr;
            m->b = parse_expression();
            expect(T::rbracket);
            expr = finish(m);
        } else if (at(T::template_part)) {
            if (chained) {
                error_tok("tagged template in optional chain");
                break;
            }
            expr = parse_template(expr, start);
        } else if (at(T::lparen) && !no_call) {
            bool async_call = is_async_ident && expr->kind == NodeKind::identifier && !tok_.nl_before;
            if (async_call) {
                Token async_tok;
                async_tok.start = expr->start;
                async_tok.end = expr->end;
                return parse_async_arrow_or_call(start, async_tok);
            }
            Node* c = node(NodeKind::call_expression, start);
            c->a = expr;
            auto args = parse_arguments(false);
            set_items(c, args);
            expr = finish(c);
        } else {
            break;
        }
        is_async_ident = false;
    }
    return expr;
}

}  // namespace zelto::platform::js::detail
