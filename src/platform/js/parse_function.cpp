// Functions and classes of the JavaScript parser: declarations and
// expressions, parameter lists and bodies, methods, property keys, class
// members with their private names, and arrow functions.
#include "platform/js/parser_detail.hpp"

#include "base/depth_guard.hpp"

namespace zelto::platform::js::detail {

// Turns the tokens of functions, classes, methods and arrows into tree nodes, starting from the
// token the parser currently holds. Functions and methods both end in parse_function_rest, which
// sets the context flags that govern await, yield, super and new.target, reads parameters and
// body, then puts the flags back. A class reads its members one by one, each as modifiers, a key
// and then a method or field, and settles its private names after the closing brace. Async arrows
// work backwards: the parentheses are read as call arguments first and become parameters once "=>"
// follows.
Node* Parser::parse_function(std::uint32_t start, bool is_async, bool is_decl, bool name_optional) {
    base::DepthGuard guard(depth_, max_depth_);
    if (too_deep(guard)) return dummy();
    Node* fn = node(is_decl ? NodeKind::function_declaration : NodeKind::function_expression, start);
    next();  // 'function'
    bool is_gen = eat(T::star);
    if (is_async) fn->flags |= flag::is_async;
    if (is_gen) fn->flags |= flag::is_generator;
    if (at(T::name)) {
        // The name of a declaration is checked in the enclosing context, that of
        // an expression in its own; both are reserved in strict code anyway.
        fn->a = parse_binding_ident();
    } else if (is_decl && !name_optional) {
        unexpected();
        return dummy();
    }
    // PropKind::init marks a plain function: no super property, no super call and no accessor
    // checks.
    return parse_function_rest(fn, PropKind::init, false);
}

// Shared tail of functions and methods, entered at the "(". The async and generator flags must
// already be on `fn`, because the context is derived from them here.
Node* Parser::parse_function_rest(Node* fn, PropKind kind, bool super_call) {
    bool is_method = kind != PropKind::init;
    auto ctx = save_context();
    in_function_ = true;
    in_async_ = fn->has(flag::is_async);
    in_generator_ = fn->has(flag::is_generator);
    in_class_field_ = false;
    // Each kind other than init may use super.x. super() is the caller's decision:
    // parse_class_member grants it only to a constructor whose class has an extends clause.
    allow_super_prop_ = is_method;
    allow_super_call_ = super_call;
    allow_new_target_ = true;
    parse_params(fn);
    if (ok()) {
        // The count is known only once parse_params has stored the list. `set x(a = 1)` passes
        // with one item, `set x(a, b)` fails with two, and `set x(...a)` fails although its count
        // is one.
        if (kind == PropKind::get && fn->count != 0) error_at(fn->start, prev_end_, "getter takes no parameters");
        if (kind == PropKind::set && (fn->count != 1 || fn->items[0]->kind == NodeKind::rest_element))
            error_at(fn->start, prev_end_, "setter takes one parameter");
    }
    fn->b = parse_function_body(fn);
    restore_context(ctx);
    return finish(fn);
}

void Parser::parse_params(Node* fn) {
    expect(T::lparen);
    std::vector<Node*> params;
    // Parameters may not hold await or yield expressions.
    bool was_async = in_async_;
    bool was_gen = in_generator_;
    // With both flags off, parse_assign and parse_unary build no yield or await expression in a
    // default value. The flags return before the body is read, which needs the function's own
    // values.
    in_async_ = false;
    in_generator_ = false;
    while (!at(T::rparen) && ok()) {
        if (at(T::ellipsis)) {
            params.push_back(parse_rest(NodeKind::rest_element, T::rparen));
            // Nothing may follow a rest element, so the loop ends and only ")" is accepted next.
            break;
        }
        params.push_back(parse_binding_element());
        // A trailing comma is harmless: after `(a, b,` the loop sees ")" and stops with two
        // parameters.
        if (!eat(T::comma)) break;
    }
    in_async_ = was_async;
    in_generator_ = was_gen;
    expect(T::rparen);
    set_items(fn, params);
}

// Also serves arrows with a braced body. The parameters must already be stored in `fn`, since one
// that is not a bare identifier (a default, pattern or rest) makes the list non-simple.
Node* Parser::parse_function_body(const Node* fn) {
    bool simple_params = true;
    for (std::uint32_t i = 0; i < fn->count; ++i)
        if (fn->items[i]->kind != NodeKind::identifier) simple_params = false;
    Node* body = node(NodeKind::block_statement, tok_.start);
    if (!at(T::lbrace)) {
        unexpected();
        return dummy();
    }
    auto stmts = parse_block_body();
    set_items(body, stmts);
    // A "use strict" directive needs a simple parameter list.
    if (!simple_params) {
        // Directives are the unbroken run of string statements at the top of the body, so the
        // first statement of another form ends the search.
        for (Node* s : stmts) {
            if (s->kind != NodeKind::expression_statement || s->a->kind != NodeKind::literal ||
                s->a->op != static_cast<std::uint8_t>(LiteralKind::string))
                break;
            // Compares the source text between the quotes rather than the cooked value, because a
            // directive written with escapes does not count. The 12 characters of 'use strict'
            // with its quotes leave 10 to compare.
            std::string_view raw = src_.substr(s->a->start + 1, s->a->end - s->a->start - 2);
            if (raw == "use strict") {
                error_at(s->start, s->end, "'use strict' with non-simple parameters");
                break;
            }
        }
    }
    return finish(body);
}

Node* Parser::parse_method_function(std::uint32_t start, bool is_async, bool is_gen, PropKind kind, bool super_call) {
    base::DepthGuard guard(depth_, max_depth_);
    if (too_deep(guard)) return dummy();
    Node* fn = node(NodeKind::function_expression, start);
    if (is_async) fn->flags |= flag::is_async;
    if (is_gen) fn->flags |= flag::is_generator;
    return parse_function_rest(fn, kind, super_call);
}

// `computed` is overwritten on each call and is true only for the bracketed form. Callers must
// consult it, since `[a]` and `a` can both yield an identifier node.
Node* Parser::parse_property_key(bool& computed, bool allow_private) {
    computed = false;
    switch (tok_.type) {
    case T::name: return parse_ident_name();
    case T::string:
    case T::number:
    case T::bigint: {
        if (tok_.legacy_octal) error_tok("octal literal in strict code");
        return parse_literal();
    }
    case T::lbracket: {
        computed = true;
        next();
        Node* e = parse_assign();
        expect(T::rbracket);
        return e;
    }
    case T::private_name:
        if (allow_private) return parse_private_name(false);
        [[fallthrough]];
    default: unexpected(); return dummy();
    }
}

Node* Parser::parse_class(std::uint32_t start, bool is_decl, bool name_optional) {
    base::DepthGuard guard(depth_, max_depth_);
    if (too_deep(guard)) return dummy();
    Node* cls = node(is_decl ? NodeKind::class_declaration : NodeKind::class_expression, start);
    next();  // 'class'
    // `extends` arrives as a name token too, so without this test `class extends B {}` would take
    // it for the class name.
    if (at(T::name) && !at_kw(Kw::k_extends)) {
        cls->a = parse_binding_ident();
    } else if (is_decl && !name_optional) {
        unexpected();
        return dummy();
    }
    if (at_kw(Kw::k_extends)) {
        next();
        bool dummy_flag = false;
        // parse_lhs reads members and calls such as `extends f().B` but no binary operators, and
        // leaves the "{" for the class body.
        cls->b = parse_lhs(dummy_flag);
        // The heritage is a left-hand-side expression, which an arrow function is not.
        if (cls->b->kind == NodeKind::arrow_function_expression)
            error_at(cls->b->start, cls->b->end, "arrow function as class heritage");
    }
    Node* body = node(NodeKind::class_body, tok_.start);
    expect(T::lbrace);
    // check_private_declared writes to the top entry, so it must exist before the first member is
    // read. The heritage comes earlier because it lies outside this class's private scope.
    classes_.emplace_back();
    std::vector<Node*> members;
    bool seen_constructor = false;
    while (!at(T::rbrace) && !at(T::eof) && ok()) {
        if (eat(T::semicolon)) continue;
        members.push_back(parse_class_member(cls->b != nullptr, seen_constructor));
    }
    expect(T::rbrace);
    set_items(body, members);
    cls->c = finish(body);
    // Private names used here must be declared here or in an enclosing class.
    ClassPrivate done = std::move(classes_.back());
    // Popped before the names are resolved, so that classes_ below means the enclosing classes
    // only.
    classes_.pop_back();
    // Resolved after the whole body, so a method may use a private name that is declared further
    // down.
    for (auto& [name, pos] : done.used) {
        bool found = false;
        for (auto& d : done.declared)
            if (d.first == name) found = true;
        if (found) continue;
        // No enclosing class is left to declare the name. The extra 1 covers the "#", which the
        // stored name lacks: `#ab` at 10 is marked from 10 to 13.
        if (classes_.empty()) {
            error_at(pos, pos + static_cast<std::uint32_t>(name.size()) + 1, "undeclared private name");
            break;
        }
        // Passed outward and checked again when the enclosing class ends, as that class may
        // declare the name after this one.
        classes_.back().used.emplace_back(name, pos);
    }
    return finish(cls);
}

// The low two bits of `kind` are 1 for a getter, 2 for a setter and 0 for a method or field; bit 4
// means static. A getter and setter of equal staticness may share a name: 1 then 2 merges to 3,
// and a third use of the name fails. A static getter (5) and an instance setter (2) differ in bit
// 4 and are duplicates.
void Parser::check_private_declared(std::string_view name, int kind, std::uint32_t start, std::uint32_t end) {
    auto& declared = classes_.back().declared;
    for (auto& d : declared) {
        if (d.first != name) continue;
        int prev = d.second & 3;
        bool same_static = (d.second & 4) == (kind & 4);
        if (same_static && ((prev == 1 && (kind & 3) == 2) || (prev == 2 && (kind & 3) == 1))) {
            d.second |= 3;
            return;
        }
        error_at(start, end, "duplicate private name");
        return;
    }
    declared.emplace_back(name, kind);
}

Node* Parser::parse_class_member(bool has_super, bool& seen_constructor) {
    std::uint32_t start = tok_.start;
    bool is_static = false;
    if (at_kw(Kw::k_static)) {
        Token p = peek();
        if (p.type == T::lbrace) {
            // static initialisation block
            next();
            Node* blk = node(NodeKind::static_block, start);
            parse_class_initializer(blk, true);
            return finish(blk);
        }
        // `static` is a modifier only if the next token does not show it to be the member's own
        // name. Otherwise it stays current and parse_property_key reads it as the key.
        if (!is_one_of(p.type, class_member_follow)) {
            is_static = true;
            next();
        }
    }
    auto [is_async, is_gen, kind] = parse_member_modifiers(class_member_follow, PropKind::method);
    bool computed = false;
    Node* key = parse_property_key(computed, true);
    bool is_private = key->kind == NodeKind::private_identifier;
    // Matches plain and string keys, so `'constructor'() {}` is the constructor, while
    // `['constructor']() {}` and private names are not.
    auto key_is = [&](std::string_view s) {
        if (computed || is_private) return false;
        if (key->kind == NodeKind::identifier || (key->kind == NodeKind::literal &&
                                                  key->op == static_cast<std::uint8_t>(LiteralKind::string)))
            return key->str == s;
        return false;
    };
    if (is_private && key->str == "constructor") error_at(key->start, key->end, "'#constructor' is reserved");
    if (at(T::lparen)) {
        Node* m = node(NodeKind::method_definition, start);
        m->a = key;
        if (computed) m->flags |= flag::computed;
        if (is_static) m->flags |= flag::is_static;
        // `static constructor() {}` is an ordinary method and may appear beside the real
        // constructor.
        bool is_ctor = !is_static && key_is("constructor");
        if (is_ctor) {
            if (kind != PropKind::method || is_async || is_gen)
                error_at(key->start, key->end, "constructor may not be special");
            if (seen_constructor) error_at(key->start, key->end, "duplicate constructor");
            seen_constructor = true;
            kind = PropKind::constructor;
        }
        if (is_static && key_is("prototype")) error_at(key->start, key->end, "static 'prototype' method");
        if (is_private)
            check_private_declared(key->str, (kind == PropKind::get ? 1 : kind == PropKind::set ? 2 : 0) |
                                                 (is_static ? 4 : 0),
                                   key->start, key->end);
        m->op = static_cast<std::uint8_t>(kind);
        // The function node starts at the "(", while the key and modifiers belong to the method
        // node around it.
        m->b = parse_method_function(tok_.start, is_async, is_gen, kind, is_ctor && has_super);
        return finish(m);
    }
    // Without a "(" the member can only be a field, and a field takes no async, "*", get or set.
    if (is_async || is_gen || kind != PropKind::method) {
        unexpected();
        return dummy();
    }
    // field
    Node* f = node(NodeKind::property_definition, start);
    f->a = key;
    if (computed) f->flags |= flag::computed;
    if (is_static) f->flags |= flag::is_static;
    // Stricter than for methods: a field named constructor is refused even when static.
    if (key_is("constructor") || (is_static && key_is("prototype")))
        error_at(key->start, key->end, "invalid field name");
    // A field counts as 0 in the low bits, like a method, so it cannot share its name with an
    // accessor.
    if (is_private) check_private_declared(key->str, is_static ? 4 : 0, key->start, key->end);
    if (eat(T::assign)) parse_class_initializer(f, false);
    semicolon();
    return finish(f);
}

// A static block, or a field's initialiser (into owner->b): class code that
// sees super properties and new.target but is no function body, so it holds
// no await, yield or return, and may not read `arguments`.
void Parser::parse_class_initializer(Node* owner, bool is_block) {
    auto ctx = save_context();
    in_function_ = false;
    in_async_ = false;
    in_generator_ = false;
    // An arrow in the initialiser inherits this flag through parse_arrow_body, whereas an ordinary
    // function clears it in parse_function_rest.
    in_class_field_ = true;
    allow_super_prop_ = true;
    allow_super_call_ = false;
    allow_new_target_ = true;
    if (is_block) set_items(owner, parse_block_body());
    else owner->b = parse_assign();
    restore_context(ctx);
}

// `name_follow` lists the tokens that show a word such as `get` to be the member's name instead of
// a modifier. `plain` is the kind returned when neither get nor set applies.
MemberModifiers Parser::parse_member_modifiers(std::span<const T> name_follow, PropKind plain) {
    MemberModifiers m{.kind = plain};
    if (at_kw(Kw::k_async)) {
        Token p = peek();
        // A line break after `async` also makes it a name: `async`, then `x() {}` on the next
        // line, is a field followed by a method.
        if (!p.nl_before && !is_one_of(p.type, name_follow)) {
            m.is_async = true;
            next();
        }
    }
    if (at(T::star)) {
        m.is_gen = true;
        next();
    }
    // After async or "*", get and set are only names, as in `*get() {}`. Unlike async, they may be
    // separated from the key by a line break.
    if (!m.is_async && !m.is_gen && (at_kw(Kw::k_get) || at_kw(Kw::k_set))) {
        Token p = peek();
        if (!is_one_of(p.type, name_follow)) {
            m.kind = at_kw(Kw::k_get) ? PropKind::get : PropKind::set;
            next();
        }
    }
    return m;
}

// Called at the "(" after a bare `async`, before it is known whether a call or an arrow follows.
// Arguments are read with their cover forms kept pending: `async({a = 1}) => a` is valid, but
// without the arrow verify_cover rejects the `a = 1`.
Node* Parser::parse_async_arrow_or_call(std::uint32_t start, const Token& async_tok) {
    std::size_t mark = pending_cover_.size();
    std::uint32_t awaits = await_count_, yields = yield_count_;
    auto args = parse_arguments(true);
    if (at(T::arrow) && !tok_.nl_before && ok()) return arrow_from_cover(start, args, true, awaits, yields);
    verify_cover(mark);
    // `async_tok` carries only offsets, so the callee identifier is rebuilt from them.
    Node* callee = node(NodeKind::identifier, async_tok.start);
    callee->end = async_tok.end;
    callee->str = "async";
    callee->op = static_cast<std::uint8_t>(IdentRole::reference);
    Node* c = node(NodeKind::call_expression, start);
    c->a = callee;
    set_items(c, args);
    finish(c);
    // parse_call_tail returns this result directly, so anything after the call, such as
    // `.then(f)`, has to be read here.
    return parse_call_chain(c, start);
}

Node* Parser::arrow_from_cover(std::uint32_t start, std::vector<Node*>& params, bool is_async, std::uint32_t awaits,
                               std::uint32_t yields) {
    if (await_count_ != awaits || yield_count_ != yields)
        error_at(start, prev_end_, "await or yield in arrow parameters");
    // `f(...a,)` is a valid call but `(...a,) =>` is not, so parse_arguments flags the comma and
    // it is judged only now.
    for (Node* p : params)
        if (p->kind == NodeKind::spread_element && p->has(flag::trailing_comma))
            error_at(p->start, p->end, "rest parameter must be last");
    Node* fn = node(NodeKind::arrow_function_expression, start);
    if (is_async) fn->flags |= flag::is_async;
    for (std::size_t i = 0; i < params.size() && ok(); ++i) {
        Node* p = params[i];
        // The spread node is retyped in place as a rest element. In `(...a, b)` it sits at index 0
        // of 2 and is refused, and `...a = 1`, fine as an argument, may not be a parameter.
        if (p->kind == NodeKind::spread_element) {
            if (i + 1 != params.size()) error_at(p->start, p->end, "rest parameter must be last");
            p->kind = NodeKind::rest_element;
            if (p->a->kind == NodeKind::assignment_expression) error_at(p->start, p->end, "rest with initializer");
            to_pattern(p->a, true);
        } else {
            to_pattern(p, true);
        }
    }
    // Stored before the body is parsed, because parse_function_body inspects the list.
    set_items(fn, params);
    return parse_arrow_body(fn, is_async);
}

Node* Parser::parse_arrow_body(Node* fn, bool is_async) {
    if (!at(T::arrow) || tok_.nl_before) {
        unexpected();
        return dummy();
    }
    next();
    auto ctx = save_context();
    // Arrows keep the enclosing function's super, new.target and arguments.
    in_function_ = true;
    in_async_ = is_async;
    // yield stays off even when the arrow stands inside a generator.
    in_generator_ = false;
    in_class_field_ = ctx.in_class_field;
    if (at(T::lbrace)) {
        fn->b = parse_function_body(fn);
    } else {
        // Tells users of the node that fn->b is an expression and not a block.
        fn->flags |= flag::is_expression;
        in_function_ = ctx.in_function;  // a concise body holds no return statement anyway
        // The flag holds the no-`in` rule of the parse_assign call the arrow began in. In `for (f
        // = () => a in o;;)` the body therefore stops before `in`.
        fn->b = parse_assign(arrow_no_in_);
    }
    restore_context(ctx);
    return finish(fn);
}

}  // namespace zelto::platform::js::detail
