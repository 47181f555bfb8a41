// Recursive-descent parser of JavaScript modules. Expressions that may turn
// out to be patterns (destructuring assignment, arrow parameters) are parsed
// as expressions first and converted; shorthand initialisers and similar
// pattern-only forms stay pending until the conversion or the end of the
// enclosing expression. Binding-level early errors (redeclarations, unknown
// exports) belong to the semantic analysis. This file reads the module level
// (program, imports, exports); parse_*.cpp the rest, by grammar area.
#include "platform/js/parser.hpp"

#include "platform/js/parser_detail.hpp"

#include <memory>

namespace zelto::platform::js {

namespace detail {

// Primes the cursor by hand, since `next()` would first copy the end of a token that does not
// exist yet. An error ends the loop by itself: `error_at` sets the failed flag and turns the
// current token into eof, so the items read so far still end up in the program node.
Node* Parser::parse_program() {
    Node* prog = node(NodeKind::program, 0);
    lx_.skip_hashbang();
    tok_ = lx_.next();
    if (tok_.type == T::invalid) take_lexer_error();
    std::vector<Node*> body;
    while (!at(T::eof) && ok()) body.push_back(parse_module_item());
    set_items(prog, body);
    // Set from the source size instead of through `finish`, so that the program also covers
    // trailing blanks and comments. The cast loses nothing because `parse_module` refuses sources
    // near the 32-bit limit.
    prog->end = static_cast<std::uint32_t>(src_.size());
    return prog;
}

Node* Parser::parse_module_item() {
    if (at_kw(Kw::k_import)) {
        // `import(...)` and `import.meta` are expressions, so the token after the keyword decides;
        // `peek` rewinds the lexer and both forms go on to the statement parser.
        Token p = peek();
        if (p.type != T::lparen && p.type != T::dot) return parse_import_declaration();
    } else if (at_kw(Kw::k_export)) {
        return parse_export_declaration();
    }
    return parse_statement_list_item();
}

// Reads any string literal of the module grammar: sources, attribute keys and values, and string
// export names. On another token it reports the error and returns a placeholder, so callers can go
// on without a null check.
Node* Parser::parse_module_source() {
    if (!at(T::string)) {
        unexpected();
        return dummy();
    }
    if (tok_.legacy_octal) error_tok("octal escape in strict code");
    Node* s = node(NodeKind::literal, tok_.start);
    s->op = static_cast<std::uint8_t>(LiteralKind::string);
    s->str = tok_.value;
    next();
    return finish(s);
}

Node* Parser::parse_import_attributes() {
    // `assert` is an ordinary name too: on a new line it starts the next statement, as in `import
    // "a"` followed by `assert(x)`. `with` needs no such test because strict code has no with
    // statement. Null means that there is no clause.
    if (!(at_kw(Kw::k_with) || (at_kw(Kw::k_assert) && !tok_.nl_before))) return nullptr;
    Node* obj = node(NodeKind::object_expression, tok_.start);
    next();
    expect(T::lbrace);
    std::vector<Node*> attrs;
    std::vector<std::string_view> keys;
    while (!at(T::rbrace) && ok()) {
        Node* a = node(NodeKind::import_attribute, tok_.start);
        if (at(T::string)) {
            a->a = parse_module_source();
        } else {
            a->a = parse_ident_name();
        }
        std::string_view key = a->a->str;
        // Compares the values, not the spelling, so `type` and `"type"` count as the same key.
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) error_at(a->a->start, a->a->end, "duplicate attribute");
        keys.push_back(key);
        expect(T::colon);
        a->b = parse_module_source();
        attrs.push_back(finish(a));
        // A trailing comma is fine: the loop condition then sees the brace. Without a comma the
        // list must end here, which the `expect` below checks.
        if (!eat(T::comma)) break;
    }
    expect(T::rbrace);
    set_items(obj, attrs);
    return finish(obj);
}

Node* Parser::parse_module_export_name(bool& is_string) {
    is_string = at(T::string);
    if (is_string) {
        // Export names given as strings must be well-formed Unicode.
        Node* s = parse_module_source();
        for (std::size_t i = 0; i < s->str.size(); ++i) {
            if (s->str.substr(i).starts_with("\xEF\xBF\xBD")) {
                std::string_view raw = src_.substr(s->start, s->end - s->start);
                if (raw.find("\\u") != std::string_view::npos || raw.find("\xEF\xBF\xBD") == std::string_view::npos) {
                    error_at(s->start, s->end, "export name is not well-formed");
                }
                break;
            }
        }
        return s;
    }
    return parse_ident_name();
}

// Keeps a view of the name, whose text must outlive the list. `at_node` gives the range to report,
// which puts the error on the second export of a name.
void Parser::add_export_name(std::string_view name, const Node* at_node) {
    for (auto& e : exported_) {
        if (e.first == name) {
            error_at(at_node->start, at_node->end, "duplicate export");
            return;
        }
    }
    exported_.emplace_back(name, at_node->start);
}

Node* Parser::parse_import_declaration() {
    Node* n = node(NodeKind::import_declaration, tok_.start);
    next();
    std::vector<Node*> specs;
    if (at(T::string)) {
        n->a = parse_module_source();
    } else {
        // Tells whether `*` or `{` must follow, not whether `from` does: `from` is required either
        // way. It stays true after `import a,`, so `import a, from "m"` is an error.
        bool need_from = true;
        if (at(T::name)) {
            Node* s = node(NodeKind::import_default_specifier, tok_.start);
            s->b = parse_binding_ident();
            specs.push_back(finish(s));
            if (!eat(T::comma)) need_from = false;
        }
        if (need_from) {
            if (at(T::star)) {
                Node* s = node(NodeKind::import_namespace_specifier, tok_.start);
                next();
                expect_kw(Kw::k_as);
                s->b = parse_binding_ident();
                specs.push_back(finish(s));
            } else if (at(T::lbrace)) {
                next();
                while (!at(T::rbrace) && ok()) {
                    Node* s = node(NodeKind::import_specifier, tok_.start);
                    bool is_string = false;
                    // Kept because reading the name moves past it, and without `as` the same token
                    // also supplies the local binding.
                    Token first = tok_;
                    s->a = parse_module_export_name(is_string);
                    if (at_kw(Kw::k_as)) {
                        next();
                        s->b = parse_binding_ident();
                    } else {
                        if (is_string) {
                            // A string cannot name a local binding, so `as` is required after it;
                            // the error falls on the token found in its place.
                            unexpected();
                            break;
                        }
                        // The imported name may be any word, but a binding may not: `{default as
                        // d}` passes while `{default}` fails here.
                        check_binding_name(first.value, first.start, first.end);
                        s->b = ident_from(first, IdentRole::binding);
                    }
                    specs.push_back(finish(s));
                    if (!eat(T::comma)) break;
                }
                expect(T::rbrace);
            } else {
                unexpected();
            }
        }
        expect_kw(Kw::k_from);
        n->a = parse_module_source();
    }
    n->b = parse_import_attributes();
    set_items(n, specs);
    semicolon();
    return finish(n);
}

Node* Parser::parse_export_declaration() {
    std::uint32_t start = tok_.start;
    next();
    if (at_kw(Kw::k_default)) {
        Node* n = node(NodeKind::export_default_declaration, start);
        // Serves as the position for a duplicate error and is not linked into the tree. It must be
        // built before `next()` replaces the token.
        Node* kw = ident_from(tok_, IdentRole::name);
        next();
        add_export_name("default", kw);
        if (at_kw(Kw::k_function)) {
            n->a = parse_function(tok_.start, false, true, true);
        } else if (at_kw(Kw::k_class)) {
            n->a = parse_class(tok_.start, true, true);
        } else if (at_kw(Kw::k_async) && [&] {
                       Token p = peek();
                       return p.kw == Kw::k_function && !p.nl_before;
                   }()) {
            std::uint32_t s = tok_.start;
            next();
            n->a = parse_function(s, true, true, true);
        } else {
            // Unlike the declarations above, an expression needs a semicolon or a place where one
            // may be left out.
            n->a = parse_assign();
            semicolon();
        }
        return finish(n);
    }
    if (at(T::star)) {
        Node* n = node(NodeKind::export_all_declaration, start);
        next();
        // A bare `export *` records no name, so it cannot clash with other exports at this level.
        if (at_kw(Kw::k_as)) {
            next();
            bool is_string = false;
            n->a = parse_module_export_name(is_string);
            add_export_name(n->a->str, n->a);
        }
        expect_kw(Kw::k_from);
        n->b = parse_module_source();
        n->c = parse_import_attributes();
        semicolon();
        return finish(n);
    }
    Node* n = node(NodeKind::export_named_declaration, start);
    if (at(T::lbrace)) {
        next();
        std::vector<Node*> specs;
        // Whether the local names are references is known once the token after `}` is seen, so
        // their tokens wait here: `export {default} from "m"` is valid, `export {default}` is not.
        std::vector<Token> locals;
        std::vector<bool> local_strings;
        while (!at(T::rbrace) && ok()) {
            Node* s = node(NodeKind::export_specifier, tok_.start);
            bool is_string = false;
            Token first = tok_;
            s->a = parse_module_export_name(is_string);
            locals.push_back(first);
            local_strings.push_back(is_string);
            if (at_kw(Kw::k_as)) {
                next();
                bool exp_string = false;
                s->b = parse_module_export_name(exp_string);
            } else {
                // Both fields share one node, so the role set on `a` further down shows through
                // `b` as well.
                s->b = s->a;
            }
            add_export_name(s->b->str, s->b);
            specs.push_back(finish(s));
            if (!eat(T::comma)) break;
        }
        expect(T::rbrace);
        set_items(n, specs);
        if (at_kw(Kw::k_from)) {
            next();
            n->b = parse_module_source();
            n->c = parse_import_attributes();
        } else {
            // Without a source the local names are references to module bindings.
            for (std::size_t i = 0; i < locals.size() && ok(); ++i) {
                if (local_strings[i]) {
                    error_at(locals[i].start, locals[i].end, "string as local export name");
                    break;
                }
                check_reference_name(locals[i]);
                // The names were read with the plain name role. `items[i]` belongs to `locals[i]`
                // because the loop above adds to both lists once per specifier.
                n->items[i]->a->op = static_cast<std::uint8_t>(IdentRole::reference);
            }
        }
        semicolon();
        return finish(n);
    }
    // export declaration
    Node* decl = nullptr;
    if (at_kw(Kw::k_var) || at_kw(Kw::k_let) || at_kw(Kw::k_const)) {
        VarKind k = at_kw(Kw::k_var) ? VarKind::var_ : at_kw(Kw::k_let) ? VarKind::let_ : VarKind::const_;
        decl = parse_var_declaration(k, false);
    } else if (at_kw(Kw::k_function)) {
        decl = parse_function(tok_.start, false, true, false);
    } else if (at_kw(Kw::k_class)) {
        decl = parse_class(tok_.start, true, false);
    } else if (at_kw(Kw::k_async)) {
        std::uint32_t s = tok_.start;
        next();
        // No lookahead is needed here, as no expression may follow `export`. After `next()`,
        // `nl_before` tells of a line break between `async` and `function`.
        if (!at_kw(Kw::k_function) || tok_.nl_before) {
            unexpected();
            return dummy();
        }
        decl = parse_function(s, true, true, false);
    } else {
        unexpected();
        return dummy();
    }
    n->a = decl;
    // After an error the declaration may be a placeholder or incomplete, so its names are not
    // collected.
    if (!ok()) return finish(n);
    // Collect the exported binding names.
    if (decl->kind == NodeKind::variable_declaration) {
        std::vector<Node*> stack;
        for (std::uint32_t i = 0; i < decl->count; ++i) stack.push_back(decl->items[i]->a);
        std::vector<Node*> names;
        while (!stack.empty()) {
            Node* p = stack.back();
            stack.pop_back();
            // Holes in array patterns are nulls, as in `[a, , b]`.
            if (!p) continue;
            switch (p->kind) {
            case NodeKind::identifier: names.push_back(p); break;
            case NodeKind::object_pattern:
            case NodeKind::array_pattern:
                for (std::uint32_t i = 0; i < p->count; ++i) stack.push_back(p->items[i]);
                break;
            // The value side holds the binding: `{k: v}` exports `v`, not `k`.
            case NodeKind::property: stack.push_back(p->b); break;
            case NodeKind::assignment_pattern: stack.push_back(p->a); break;
            case NodeKind::rest_element: stack.push_back(p->a); break;
            default: break;
            }
        }
        // The stack yields names from the back: `const a = 1, [b, c] = d` gives c, b, a. Sorting
        // by position restores source order, so a duplicate is reported at its later occurrence.
        std::sort(names.begin(), names.end(), [](Node* x, Node* y) { return x->start < y->start; });
        for (Node* id : names) add_export_name(id->str, id);
    } else if (decl->a) {
        // Functions and classes keep their name node in `a`.
        add_export_name(decl->a->str, decl->a);
    }
    return finish(n);
}

}  // namespace detail

// The parser borrows the arena and the error list from the result, which therefore owns all that
// remains once the parser is gone.
ParseResult parse_module(std::string_view source, const ParseOptions& options) {
    ParseResult r;
    // About 20 bytes of tree per byte of source.
    r.arena = std::make_unique<Arena>();
    // Node and token offsets are 32-bit; the limit stays 16 bytes below 2^32, so the largest
    // source accepted has 4294967279 bytes. The program stays null on this path.
    if (source.size() >= 0xFFFFFFF0u) {
        r.errors.push_back({0, 0, "source too large"});
        return r;
    }
    detail::Parser p(source, *r.arena, r.errors, options.max_depth);
    r.program = p.parse_program();
    return r;
}

}  // namespace zelto::platform::js
