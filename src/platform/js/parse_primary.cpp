// Primary expressions of the JavaScript parser: names, literals, regular
// expressions, templates, parenthesised expressions and arrow heads, array
// and object literals.
#include "platform/js/parser_detail.hpp"


namespace zelto::platform::js::detail {

// Turns the token at the start of an operand into a node, with parse_primary choosing the reader
// by token type. Slashes and the braces that close template substitutions are scanned again by the
// lexer, since their meaning depends on the parser's position. Parentheses, arrays and objects may
// turn out to be patterns or arrow parameters, so they are read as expressions first. Object forms
// that are valid in just one of the two readings are put in pending_cover_, to be settled once the
// following tokens show which reading holds.
Node* Parser::parse_template(Node* tag, std::uint32_t start) {
    Node* tpl = node(NodeKind::template_literal, tok_.start);
    std::vector<Node*> parts;
    while (ok()) {
        Token t = tok_;
        // A tagged template may hold an invalid escape, since its tag can still read the raw text;
        // the element then carries a flag. Without a tag it is an error.
        if (t.cooked_invalid && !tag) {
            error_at(t.start, t.end, "invalid escape in template");
            break;
        }
        Node* el = node(NodeKind::template_element, t.start);
        el->end = t.end;
        el->str = t.value;
        if (t.cooked_invalid) el->flags |= flag::cooked_invalid;
        // Text and expressions alternate, beginning and ending with text: `a${x}b` gives three
        // items, the text a, the expression x and the text b.
        parts.push_back(el);
        if (t.template_tail) {
            next();
            break;
        }
        next();
        parts.push_back(parse_expression());
        if (!ok()) break;
        if (!at(T::rbrace)) {
            unexpected();
            break;
        }
        // The brace was scanned as ordinary punctuation. Scanning again from its start reads what
        // follows as template text; calling next() here would split that text into tokens.
        tok_ = lx_.template_continue(tok_.start);
        if (tok_.type == T::invalid) take_lexer_error();
    }
    set_items(tpl, parts);
    finish(tpl);
    if (!tag) return tpl;
    Node* tt = node(NodeKind::tagged_template, start);
    tt->a = tag;
    tt->b = tpl;
    return finish(tt);
}

Node* Parser::parse_primary() {
    std::uint32_t start = tok_.start;
    switch (tok_.type) {
    case T::name: {
        Kw w = tok_.kw;
        // A keyword written with an escape skips these branches and is handled as a name below.
        if (!tok_.escaped) {
            if (w == Kw::k_function) return parse_function(start, false, false, true);
            if (w == Kw::k_class) return parse_class(start, false, true);
            if (w == Kw::k_this) {
                Node* n = node(NodeKind::this_expression, start);
                next();
                return finish(n);
            }
            if (w == Kw::k_null || w == Kw::k_true || w == Kw::k_false) {
                Node* n = node(NodeKind::literal, start);
                n->op = static_cast<std::uint8_t>(w == Kw::k_null ? LiteralKind::null : LiteralKind::boolean);
                n->str = tok_.value;
                next();
                return finish(n);
            }
            if (w == Kw::k_new) return parse_new();
            if (w == Kw::k_async) {
                Token p = peek();
                // A line break after async makes it a plain name, with the function on the next
                // line a separate statement.
                if (!p.nl_before && p.kw == Kw::k_function) {
                    next();
                    return parse_function(start, true, false, true);
                }
                // "async in x" and "async instanceof x" are binary expressions on a variable named
                // async, so these two words do not count as a parameter.
                if (!p.nl_before && p.type == T::name && p.kw != Kw::k_in && p.kw != Kw::k_instanceof) {
                    // async x => ...
                    next();
                    Token param = tok_;
                    check_binding_name(param.value, param.start, param.end);
                    Node* id = ident_from(param, IdentRole::binding);
                    next();
                    Node* fn = node(NodeKind::arrow_function_expression, start);
                    fn->flags |= flag::is_async;
                    std::vector<Node*> params{id};
                    set_items(fn, params);
                    return parse_arrow_body(fn, true);
                }
            }
        }
        Token id = tok_;
        next();
        // The name is checked after the next token is known: before "=>" it is a parameter,
        // otherwise a reference. An arrow on a new line does not count.
        if (at(T::arrow) && !tok_.nl_before) {
            check_binding_name(id.value, id.start, id.end);
            Node* fn = node(NodeKind::arrow_function_expression, start);
            std::vector<Node*> params{ident_from(id, IdentRole::binding)};
            set_items(fn, params);
            return parse_arrow_body(fn, false);
        }
        check_reference_name(id);
        return ident_from(id, IdentRole::reference);
    }
    case T::number:
    case T::bigint:
    case T::string: {
        if (tok_.legacy_octal) {
            error_tok("octal literal in strict code");
            return dummy();
        }
        return parse_literal();
    }
    case T::slash:
    case T::slash_assign: {
        // No division can begin an operand, so the slash opens a regular expression. The scan
        // restarts at the slash, which puts the "=" of "/=" back into the pattern.
        tok_ = lx_.regexp(tok_.start);
        if (tok_.type == T::invalid) {
            take_lexer_error();
            return dummy();
        }
        std::string_view raw = tok_.value;
        // flags_at is the offset of the flags in the raw text. For /ab+/gi it is 5, so the pattern
        // is substr(1, 3), "ab+", and the flags are substr(5), "gi".
        std::string why = check_regexp(raw.substr(1, tok_.flags_at - 2), raw.substr(tok_.flags_at));
        if (!why.empty()) {
            error_tok("invalid regular expression: " + why);
            return dummy();
        }
        Node* n = node(NodeKind::literal, start);
        n->op = static_cast<std::uint8_t>(LiteralKind::regexp);
        n->str = tok_.value;
        next();
        return finish(n);
    }
    case T::template_part: return parse_template(nullptr, start);
    case T::lparen: return parse_paren_or_arrow();
    case T::lbracket: return parse_array(false);
    case T::lbrace: return parse_object_literal();
    default: unexpected(); return dummy();
    }
}

// One pass serves both a parenthesised expression and arrow parameters; the token after ")"
// decides. An arrow hands the collected items to arrow_from_cover, anything else wraps them in a
// parenthesized_expression.
Node* Parser::parse_paren_or_arrow() {
    std::uint32_t start = tok_.start;
    next();
    // Entries already pending belong to enclosing constructs; the mark shows where those of this
    // group begin.
    std::size_t mark = pending_cover_.size();
    // Taken before any item is read, so arrow_from_cover gets the counts as they stood at the
    // opening parenthesis.
    std::uint32_t awaits = await_count_, yields = yield_count_;
    std::vector<Node*> items;
    bool must_be_arrow = false;  // "()", "(...a)" and "(a,)" are only arrow parameters
    while (!at(T::rparen) && ok()) {
        if (at(T::ellipsis)) {
            // Only arrow parameters hold a rest element: read it as a binding.
            items.push_back(parse_rest(NodeKind::spread_element, T::rparen));
            must_be_arrow = true;
            break;
        }
        items.push_back(parse_assign(false, true));
        if (!at(T::comma)) break;
        next();
        if (at(T::rparen)) must_be_arrow = true;
    }
    if (items.empty()) must_be_arrow = true;
    expect(T::rparen);
    if (!ok()) return dummy();
    if (at(T::arrow) && !tok_.nl_before) return arrow_from_cover(start, items, false, awaits, yields);
    if (must_be_arrow) {
        unexpected();
        return dummy();
    }
    // Has to wait until the arrow case has returned: ({a = 1}) => a is valid, while ({a = 1})
    // alone is not.
    verify_cover(mark);
    Node* inner;
    if (items.size() == 1) {
        inner = items[0];
    } else {
        inner = node(NodeKind::sequence_expression, items[0]->start);
        set_items(inner, items);
        // The end comes from the last item because ")" has been consumed and belongs to the outer
        // node.
        inner->end = items.back()->end;
    }
    // The parentheses stay in the tree because to_pattern must tell [({a})] from [{a}].
    Node* p = node(NodeKind::parenthesized_expression, start);
    p->a = inner;
    return finish(p);
}

// The token must be a string, number or bigint, since whatever is not one of the first two is
// marked bigint. Legacy octal forms are refused in parse_primary, not here.
Node* Parser::parse_literal() {
    Node* n = node(NodeKind::literal, tok_.start);
    n->op = static_cast<std::uint8_t>(tok_.type == T::string   ? LiteralKind::string
                                      : tok_.type == T::number ? LiteralKind::number
                                                               : LiteralKind::bigint);
    n->str = tok_.value;
    if (tok_.escaped) n->flags |= flag::escaped;
    next();
    return finish(n);
}

Node* Parser::parse_private_name(bool is_use) {
    Node* n = node(NodeKind::private_identifier, tok_.start);
    n->str = tok_.value;
    if (is_use) use_private(tok_.value, tok_.start);
    next();
    return finish(n);
}

Node* Parser::parse_member_name() { return at(T::private_name) ? parse_private_name(true) : parse_ident_name(); }

// Reads literals and binding patterns with the same loop. A comma where an element should start
// stands for a hole and adds null: [a,,b] has three items, [,] has one, and [a,] has one because
// the comma after an element is consumed with it.
Node* Parser::parse_array(bool binding) {
    Node* n = node(binding ? NodeKind::array_pattern : NodeKind::array_expression, tok_.start);
    next();
    std::vector<Node*> items;
    while (!at(T::rbracket) && ok()) {
        if (at(T::comma)) {
            next();
            items.push_back(nullptr);
            continue;
        }
        Node* el;
        if (at(T::ellipsis)) el = binding ? parse_rest(NodeKind::rest_element, T::rbracket) : parse_spread(true);
        else el = binding ? parse_binding_element() : parse_assign(false, true);
        items.push_back(el);
        if (el->kind == NodeKind::rest_element || at(T::rbracket)) break;
        expect(T::comma);
        // Remembered for spread_to_rest, which must refuse [...a,] as a pattern although it is a
        // valid literal.
        if (el->kind == NodeKind::spread_element) el->flags |= flag::trailing_comma;
    }
    expect(T::rbracket);
    set_items(n, items);
    return finish(n);
}

Node* Parser::parse_object_literal() {
    Node* n = node(NodeKind::object_expression, tok_.start);
    next();
    std::vector<Node*> props;
    bool has_proto = false;
    bool dup = false;
    while (!at(T::rbrace) && ok()) {
        bool before = has_proto;
        Node* p = parse_object_member(has_proto);
        // has_proto stays true once set, so the key has to be looked at again. In {__proto__: x,
        // a: y, __proto__: z} the second member also sees it true before and after, but only the
        // third has the key and sets dup.
        if (before && has_proto && p->kind == NodeKind::property && p->has(flag::method) == false &&
            p->op == static_cast<std::uint8_t>(PropKind::init) && !p->has(flag::shorthand) && !p->has(flag::computed) &&
            ((p->a->kind == NodeKind::identifier || p->a->kind == NodeKind::literal) && p->a->str == "__proto__"))
            dup = true;
        props.push_back(p);
        if (at(T::rbrace)) break;
        expect(T::comma);
        if (p->kind == NodeKind::spread_element) p->flags |= flag::trailing_comma;
    }
    expect(T::rbrace);
    set_items(n, props);
    finish(n);
    // Not reported yet, because the literal may still become a pattern, where to_pattern clears
    // the mark.
    if (dup) {
        n->flags |= dup_proto;
        pending_cover_.push_back(n);
    }
    return n;
}

Node* Parser::parse_object_member(bool& has_proto) {
    std::uint32_t start = tok_.start;
    if (at(T::ellipsis)) return parse_spread(true);
    auto [is_async, is_gen, kind] = parse_member_modifiers(object_member_follow, PropKind::init);
    Token key_tok = tok_;
    bool computed = false;
    Node* key = parse_property_key(computed, false);
    Node* prop = node(NodeKind::property, start);
    prop->a = key;
    if (computed) prop->flags |= flag::computed;
    // An accessor, async or generator prefix commits the member to being a function even when no
    // parenthesis follows.
    if (at(T::lparen) || kind != PropKind::init || is_async || is_gen) {
        prop->op = static_cast<std::uint8_t>(kind);
        // Methods keep the init kind and are told apart by this flag; accessors are told apart by
        // op.
        if (kind == PropKind::init) prop->flags |= flag::method;
        prop->b = parse_method_function(tok_.start, is_async, is_gen, kind == PropKind::init ? PropKind::method : kind,
                                        false);
        return finish(prop);
    }
    if (eat(T::colon)) {
        // Just the colon form with a plain or string key counts as setting the prototype;
        // computed, shorthand and method members do not.
        if (!computed && key->str == "__proto__" &&
            (key->kind == NodeKind::identifier || key->kind == NodeKind::literal) &&
            (key->kind != NodeKind::literal || key->op == static_cast<std::uint8_t>(LiteralKind::string)))
            has_proto = true;
        prop->b = parse_assign(false, true);
        return finish(prop);
    }
    // shorthand
    if (key_tok.type != T::name || computed) {
        unexpected();
        return dummy();
    }
    prop->flags |= flag::shorthand;
    Node* value = ident_from(key_tok, IdentRole::reference);
    if (at(T::assign)) {
        // "{ a = 1 }" is valid only as a pattern.
        check_binding_name(key_tok.value, key_tok.start, key_tok.end);
        prop->b = parse_default(value, key_tok.start);
        finish(prop);
        prop->flags |= flag::cover_init;
        // The property stays pending until a pattern conversion clears cover_init or the cover is
        // verified as an expression.
        pending_cover_.push_back(prop);
        return prop;
    }
    check_reference_name(key_tok);
    prop->b = value;
    return finish(prop);
}

}  // namespace zelto::platform::js::detail
