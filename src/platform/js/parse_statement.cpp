// Statements and declarations of the JavaScript parser: blocks, variable
// declarations, control flow, labels, switch and try.
#include "platform/js/parser_detail.hpp"

#include "base/depth_guard.hpp"

namespace zelto::platform::js::detail {

// Reads statements and declarations, each into one node. Statement lists enter through
// parse_statement_list_item, which accepts declarations and passes the rest to parse_statement;
// single-statement positions, such as the branches of an if, call parse_statement directly, and it
// refuses lexical, class and function declarations. Jumps are checked while parsing against shared
// state: labels_ holds the enclosing labels, and in_iteration_, in_switch_ and in_function_ tell
// what surrounds the statement. That state must therefore be set before a body is read and
// restored after it.
Node* Parser::parse_statement_list_item() {
    if (tok_.type == T::name && !tok_.escaped) {
        Kw w = tok_.kw;
        if (w == Kw::k_function) return parse_function(tok_.start, false, true, false);
        if (w == Kw::k_class) return parse_class(tok_.start, true, false);
        if (w == Kw::k_const) return parse_var_declaration(VarKind::const_, false);
        if (w == Kw::k_let) {
            Token p = peek();
            // The word opens a declaration when a name, "[" or "{" follows; otherwise it is left
            // to parse_statement.
            if (p.type == T::name || p.type == T::lbracket || p.type == T::lbrace)
                return parse_var_declaration(VarKind::let_, false);
        }
        if (w == Kw::k_async) {
            Token p = peek();
            if (p.kw == Kw::k_function && !p.nl_before) {
                // Saved before async is skipped, so the function node begins at async.
                std::uint32_t start = tok_.start;
                next();
                return parse_function(start, true, true, false);
            }
        }
    }
    return parse_statement();
}

Node* Parser::parse_statement() {
    base::DepthGuard guard(depth_, max_depth_);
    if (too_deep(guard)) return dummy();
    std::uint32_t start = tok_.start;
    // Cleared on entry, so the mark reaches just the statement directly after a label. In "a: {
    // for (;;) {} }" the block takes it and the loop inside does not turn a into a loop label.
    bool labeled = std::exchange(just_labeled_, false);
    if (labeled && (at_kw(Kw::k_for) || at_kw(Kw::k_while) || at_kw(Kw::k_do))) {
        // "a: b: for (;;) continue a;" - every label of the run names the loop.
        for (std::size_t i = label_run_; i < labels_.size(); ++i) labels_[i].is_loop = true;
    }
    switch (tok_.type) {
    case T::lbrace: return parse_block();
    case T::semicolon: {
        Node* n = node(NodeKind::empty_statement, start);
        next();
        return finish(n);
    }
    case T::name:
        if (!tok_.escaped) {
            Kw w = tok_.kw;
            if (w == Kw::k_var) return parse_var_declaration(VarKind::var_, false);
            if (w == Kw::k_if) return parse_if();
            if (w == Kw::k_for) return parse_for();
            if (w == Kw::k_while) return parse_while();
            if (w == Kw::k_do) return parse_do_while();
            if (w == Kw::k_return) return parse_return();
            if (w == Kw::k_break) return parse_break_continue(true);
            if (w == Kw::k_continue) return parse_break_continue(false);
            if (w == Kw::k_throw) {
                Node* n = node(NodeKind::throw_statement, start);
                next();
                // A line break ends a return early, but a throw needs its operand, so here it is
                // an error.
                if (tok_.nl_before) {
                    error_tok("line break after throw");
                    return dummy();
                }
                n->a = parse_expression();
                semicolon();
                return finish(n);
            }
            if (w == Kw::k_try) return parse_try();
            if (w == Kw::k_switch) return parse_switch();
            if (w == Kw::k_debugger) {
                Node* n = node(NodeKind::debugger_statement, start);
                next();
                semicolon();
                return finish(n);
            }
            if (w == Kw::k_with) {
                error_tok("'with' in strict code");
                return dummy();
            }
            // Statement lists take functions, classes and const before coming here, so these are
            // found in single-statement positions, as in "if (a) const b = 1;".
            if (w == Kw::k_function || w == Kw::k_class || w == Kw::k_const || w == Kw::k_import || w == Kw::k_export) {
                if (w == Kw::k_import) {
                    Token p = peek();
                    // import(x) and import.meta are expressions; the break leaves the switch for
                    // the expression statement at the end.
                    if (p.type == T::lparen || p.type == T::dot) break;
                }
                error_tok("declaration not allowed here");
                return dummy();
            }
            if (w == Kw::k_let) {
                Token p = peek();
                // The same lookahead as in parse_statement_list_item, here to refuse: "if (a) let
                // b;" has no scope for b.
                if (p.type == T::lbracket || p.type == T::name || p.type == T::lbrace) {
                    error_tok("lexical declaration not allowed here");
                    return dummy();
                }
            }
            if (w == Kw::k_async) {
                Token p = peek();
                if (p.kw == Kw::k_function && !p.nl_before) {
                    error_tok("declaration not allowed here");
                    return dummy();
                }
            }
        }
        return parse_labeled_or_expression(labeled);
    default: break;
    }
    // Reached by tokens that are not names, and by the import expressions above.
    Node* n = node(NodeKind::expression_statement, start);
    n->a = parse_expression();
    semicolon();
    return finish(n);
}

// The loop also stops at the end of input, where expect then reports the missing brace, and after
// an error, since a failing item can return without consuming its token.
std::vector<Node*> Parser::parse_block_body() {
    std::vector<Node*> body;
    expect(T::lbrace);
    while (!at(T::rbrace) && !at(T::eof) && ok()) body.push_back(parse_statement_list_item());
    expect(T::rbrace);
    return body;
}

Node* Parser::parse_block() {
    Node* n = node(NodeKind::block_statement, tok_.start);
    auto body = parse_block_body();
    set_items(n, body);
    return finish(n);
}

// With in_for set the declaration is the head of a for: the closing semicolon is left to
// parse_for, and a declarator directly before "of" or "in" may lack its initializer.
Node* Parser::parse_var_declaration(VarKind kind, bool in_for) {
    Node* n = node(NodeKind::variable_declaration, tok_.start);
    n->op = static_cast<std::uint8_t>(kind);
    next();
    std::vector<Node*> decls;
    while (ok()) {
        Node* d = node(NodeKind::variable_declarator, tok_.start);
        d->a = parse_binding_target();
        if (kind != VarKind::var_ && d->a->kind == NodeKind::identifier && d->a->str == "let")
            error_at(d->a->start, d->a->end, "'let' as lexical binding");
        if (eat(T::assign)) {
            d->b = parse_assign(in_for);
        } else if (!in_for || !(at_kw(Kw::k_of) || at_kw(Kw::k_in))) {
            // "let a;" is fine, while "const a;" and "let {a};" are not. In "for (const a of b)"
            // the word after the declarator skips this check.
            if (kind == VarKind::const_) error_tok("missing initializer in const declaration");
            else if (d->a->kind != NodeKind::identifier) error_tok("missing initializer in destructuring declaration");
        }
        decls.push_back(finish(d));
        if (!eat(T::comma)) break;
    }
    set_items(n, decls);
    if (!in_for) semicolon();
    return finish(n);
}

Node* Parser::parse_if() {
    Node* n = node(NodeKind::if_statement, tok_.start);
    next();
    n->a = parse_condition();
    n->b = parse_statement();
    // The innermost if sees the else first, so in "if (a) if (b) x; else y;" it belongs to the
    // test of b.
    if (at_kw(Kw::k_else)) {
        next();
        n->c = parse_statement();
    }
    return finish(n);
}

// "(" Expression ")" of if, while, do-while and switch.
Node* Parser::parse_condition() {
    expect(T::lparen);
    Node* e = parse_expression();
    expect(T::rparen);
    return e;
}

Node* Parser::parse_while() {
    Node* n = node(NodeKind::while_statement, tok_.start);
    next();
    n->a = parse_condition();
    n->b = parse_loop_body();
    return finish(n);
}

// The fields follow source order: a is the body and b the condition, the reverse of a
// while_statement.
Node* Parser::parse_do_while() {
    Node* n = node(NodeKind::do_while_statement, tok_.start);
    next();
    n->a = parse_loop_body();
    expect_kw(Kw::k_while);
    n->b = parse_condition();
    // A semicolon after do-while is always optional.
    eat(T::semicolon);
    return finish(n);
}

// The kind of loop is unknown until the first part of the head is read. That part is parsed as a
// declaration or an expression, and the next token then decides: "of" or "in" makes it a target, a
// semicolon makes it the initializer of a plain loop.
Node* Parser::parse_for() {
    std::uint32_t start = tok_.start;
    next();
    bool is_await = false;
    if (at_kw(Kw::k_await)) {
        if (!in_async_) {
            error_tok("'for await' outside async code");
            return dummy();
        }
        is_await = true;
        next();
    }
    expect(T::lparen);
    Node* init = nullptr;
    bool init_is_decl = false;
    bool init_starts_let = false;
    bool init_starts_async = false;
    std::uint32_t init_start = tok_.start;
    // An empty first part leaves init null; "for await" cannot have one because it must be a
    // for-of.
    if (at(T::semicolon)) {
        if (is_await) unexpected();
    } else if (at_kw(Kw::k_var) || at_kw(Kw::k_const) ||
               (at_kw(Kw::k_let) && [&] {
                   Token p = peek();
                   return p.type == T::name || p.type == T::lbracket || p.type == T::lbrace;
               }())) {
        VarKind k = at_kw(Kw::k_var) ? VarKind::var_ : at_kw(Kw::k_let) ? VarKind::let_ : VarKind::const_;
        init = parse_var_declaration(k, true);
        init_is_decl = true;
    } else {
        // Both are noted before parsing, because the for-of checks below depend on the first word
        // of the head.
        init_starts_let = at_name("let");
        init_starts_async = at_kw(Kw::k_async) && !tok_.escaped;
        std::size_t mark = pending_cover_.size();
        init = parse_assign(true, true);
        // Outside for-of and for-in the head is a real expression and its covers must be settled
        // now, so "for ({a = 1};;)" fails. In "for ({a = 1} of b)" they are left for to_pattern.
        if (at(T::comma) || at(T::semicolon) || !(at_kw(Kw::k_of) || at_kw(Kw::k_in))) {
            verify_cover(mark);
            if (at(T::comma)) {
                // A sequence before "of" or "in" still gets caught: "for (a, b of c)" reaches
                // check_simple_target with a sequence_expression and is refused.
                Node* seq = node(NodeKind::sequence_expression, init->start);
                std::vector<Node*> items{init};
                while (eat(T::comma) && ok()) items.push_back(parse_assign(true));
                set_items(seq, items);
                init = finish(seq);
            }
        }
    }
    if (ok() && (at_kw(Kw::k_of) || at_kw(Kw::k_in))) {
        bool is_of = at_kw(Kw::k_of);
        if (is_await && !is_of) unexpected();
        if (init_is_decl) {
            // One declarator without a value is allowed, so "for (var a, b in c)" and "for (var a
            // = 1 in c)" are errors.
            if (init->count != 1) error_at(init->start, init->end, "one binding expected in for-in/of");
            else if (init->items[0]->b) error_at(init->start, init->end, "initializer in for-in/of head");
        } else {
            // The range covers the three letters of let.
            if (is_of && init_starts_let) error_at(init_start, init_start + 3, "'let' at start of for-of head");
            // "for (async of x)" is refused, but "for await (async of x)" and "for (async.p of x)"
            // pass, the last because init is then a member expression.
            if (is_of && !is_await && init_starts_async && init->kind == NodeKind::identifier)
                error_at(init_start, init->end, "'async' at start of for-of head");
            if (init->kind == NodeKind::object_expression || init->kind == NodeKind::array_expression) {
                to_pattern(init, false);
            } else {
                check_simple_target(init);
            }
        }
        Node* n = node(is_of ? NodeKind::for_of_statement : NodeKind::for_in_statement, start);
        if (is_await) n->flags |= flag::is_await;
        next();
        n->a = init;
        // for-in accepts a comma expression on the right and for-of does not: "for (a of b, c)"
        // stops at the comma, where ")" is expected.
        n->b = is_of ? parse_assign() : parse_expression();
        expect(T::rparen);
        n->c = parse_loop_body();
        return finish(n);
    }
    if (is_await) {
        unexpected();
        return dummy();
    }
    if (init_is_decl) {
        for (std::uint32_t i = 0; i < init->count; ++i) {
            Node* d = init->items[i];
            if (!d->b && (init->op == static_cast<std::uint8_t>(VarKind::const_) || d->a->kind != NodeKind::identifier))
                error_at(d->start, d->end, "missing initializer");
        }
    }
    // a, b, c and d are initializer, test, update and body. A part left out stays null, so "for
    // (;;)" has just d.
    Node* n = node(NodeKind::for_statement, start);
    n->a = init;
    expect(T::semicolon);
    if (!at(T::semicolon)) n->b = parse_expression();
    expect(T::semicolon);
    if (!at(T::rparen)) n->c = parse_expression();
    expect(T::rparen);
    n->d = parse_loop_body();
    return finish(n);
}

Node* Parser::parse_switch() {
    Node* n = node(NodeKind::switch_statement, tok_.start);
    next();
    n->a = parse_condition();
    expect(T::lbrace);
    std::vector<Node*> cases;
    bool seen_default = false;
    // Raised after the switch value is read and lowered after the last clause, which makes an
    // unlabelled break legal in the clauses. A continue still needs an enclosing loop.
    ++in_switch_;
    while (!at(T::rbrace) && !at(T::eof) && ok()) {
        Node* c = node(NodeKind::switch_case, tok_.start);
        if (at_kw(Kw::k_case)) {
            next();
            c->a = parse_expression();
        } else if (at_kw(Kw::k_default)) {
            if (seen_default) error_tok("more than one default clause");
            seen_default = true;
            next();
        } else {
            unexpected();
            // Leaves the loop instead of returning, so that in_switch_ is lowered again.
            break;
        }
        expect(T::colon);
        std::vector<Node*> body;
        while (!at(T::rbrace) && !at(T::eof) && !at_kw(Kw::k_case) && !at_kw(Kw::k_default) && ok())
            body.push_back(parse_statement_list_item());
        // A clause directly followed by another has no items: in "case 1: case 2: f();" the first
        // is empty and the second holds the call.
        set_items(c, body);
        cases.push_back(finish(c));
    }
    --in_switch_;
    expect(T::rbrace);
    set_items(n, cases);
    return finish(n);
}

Node* Parser::parse_try() {
    Node* n = node(NodeKind::try_statement, tok_.start);
    next();
    n->a = parse_block();
    if (at_kw(Kw::k_catch)) {
        Node* c = node(NodeKind::catch_clause, tok_.start);
        next();
        // The parameter is optional; "catch {}" leaves a null.
        if (eat(T::lparen)) {
            c->a = parse_binding_target();
            expect(T::rparen);
        }
        c->b = parse_block();
        n->b = finish(c);
    }
    if (at_kw(Kw::k_finally)) {
        next();
        n->c = parse_block();
    }
    // A try block needs a catch, a finally or both.
    if (!n->b && !n->c) unexpected();
    return finish(n);
}

// Reads a whole expression and looks for the colon afterwards, so a label needs no lookahead.
// labeled is true when this statement itself directly follows a label.
Node* Parser::parse_labeled_or_expression(bool labeled) {
    std::uint32_t start = tok_.start;
    Token first = tok_;
    Node* expr = parse_expression();
    // A label is a lone name followed by a colon; the name was checked as a reference.
    if (at(T::colon) && first.type == T::name && expr->kind == NodeKind::identifier && expr->start == first.start &&
        expr->end == first.end && ok()) {
        Node* n = node(NodeKind::labeled_statement, start);
        // A label is not a use of a variable, so the reference role given by the expression parser
        // is replaced.
        expr->op = static_cast<std::uint8_t>(IdentRole::name);
        n->a = expr;
        // labels_ holds enclosing labels alone, so "a: a: x;" is an error while "a: x; a: y;" is
        // not.
        for (auto& l : labels_)
            if (l.name == first.value) error_at(first.start, first.end, "duplicate label");
        next();
        if (at_kw(Kw::k_function)) {
            error_tok("labelled function in strict code");
            return dummy();
        }
        // The first label of a run records its index. In "a: { b: c: for (;;) {} }" the labels are
        // a, b, c and the run starts at 1, so b and c are marked as loops and a is not.
        if (!labeled) label_run_ = labels_.size();
        labels_.push_back({first.value, false});
        // Set right before parse_statement, which takes and clears it on entry.
        just_labeled_ = true;
        n->b = parse_statement();
        // Popped once the body is read, so later statements cannot jump to the label. The early
        // return above comes before the push and leaves the stack balanced.
        labels_.pop_back();
        return finish(n);
    }
    Node* n = node(NodeKind::expression_statement, start);
    n->a = expr;
    semicolon();
    return finish(n);
}

Node* Parser::parse_break_continue(bool is_break) {
    Node* n = node(is_break ? NodeKind::break_statement : NodeKind::continue_statement, tok_.start);
    next();
    // A label must stand on the same line; a name on the next line begins a new statement.
    if (at(T::name) && !tok_.nl_before) {
        Token lt = tok_;
        check_reference_name(lt);
        n->a = ident_from(lt, IdentRole::name);
        next();
        bool found = false;
        // A labelled break may leave any labelled statement, as in "a: { break a; }", but continue
        // needs a label that parse_statement marked as a loop before reading its body.
        for (auto it = labels_.rbegin(); it != labels_.rend(); ++it) {
            if (it->name == lt.value) {
                found = true;
                if (!is_break && !it->is_loop) error_at(lt.start, lt.end, "continue target is not a loop");
                break;
            }
        }
        if (!found) error_at(lt.start, lt.end, "undefined label");
    } else if (is_break ? (in_iteration_ == 0 && in_switch_ == 0) : in_iteration_ == 0) {
        // Without a label, break needs a surrounding loop or switch and continue a loop.
        error_at(n->start, prev_end_, is_break ? "illegal break" : "illegal continue");
    }
    semicolon();
    return finish(n);
}

Node* Parser::parse_return() {
    Node* n = node(NodeKind::return_statement, tok_.start);
    if (!in_function_) {
        error_tok("return outside function");
        return dummy();
    }
    next();
    // A line break ends the statement: with x on the line after return, nothing is returned, a
    // stays null and x is a statement of its own.
    if (!at(T::semicolon) && !at(T::rbrace) && !at(T::eof) && !tok_.nl_before) n->a = parse_expression();
    semicolon();
    return finish(n);
}

}  // namespace zelto::platform::js::detail
