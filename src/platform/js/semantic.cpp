// Scope analysis: one walk declares every binding (hoisting var declarations
// to their function and checking redeclarations as it goes) and records every
// reference with its scope; references are resolved by name once all
// declarations are known.
#include "platform/js/semantic.hpp"

#include "base/depth_guard.hpp"
#include "base/format.hpp"

#include <unordered_map>

namespace zelto::platform::js {

namespace {

// The name is a view and not a copy, so the text behind the tree has to outlive the table.
struct Key {
    std::uint32_t scope;
    std::string_view name;
    bool operator==(const Key& o) const noexcept { return scope == o.scope && name == o.name; }
};
struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
        // Multiplying spreads the small scope numbers over the whole word, so one name declared in
        // many scopes does not land on neighbouring hashes.
        return std::hash<std::string_view>{}(k.name) ^ (static_cast<std::size_t>(k.scope) * 0x9E3779B97F4A7C15ull);
    }
};

// An entry can exist without a symbol, when only a var passed through. Finding one is therefore
// not enough; lookups also test symbol against no_index.
struct Entry {
    std::uint32_t symbol = no_index;
    bool var_through = false;     // a var declaration of this name passes through the scope
    bool simple_catch = false;    // the symbol is a catch parameter written as a plain name
    bool lexical = false;         // declared by let, const, class, import, or a function in a block or the module
};

class Analyzer {
public:
    Analyzer(SemanticModel& m, std::size_t max_depth) : m_(m), max_depth_(max_depth) {}

    // The module scope is made first and so has index 0, which resolve() uses to check exports.
    // Resolving waits until the walk is over, so a use may come before its declaration.
    void run(Node* program) {
        std::uint32_t s = new_scope(ScopeKind::module);
        for (std::uint32_t i = 0; i < program->count; ++i) visit_statement(program->items[i], s, true);
        resolve();
    }

private:
    // Scopes are named by index because the vector may move its elements as it grows.
    std::uint32_t new_scope(ScopeKind k, std::uint32_t parent = no_index) {
        m_.scopes.push_back({k, parent});
        return static_cast<std::uint32_t>(m_.scopes.size() - 1);
    }
    // Only the first error is kept. The walk goes on after it, so later findings are dropped here.
    void error(const Node* at, std::string msg) {
        if (!m_.errors.empty()) return;
        m_.errors.push_back({at->start, at->end, std::move(msg)});
    }
    // The scopes where a hoisted var comes to rest. The parameter scope of an ordinary function is
    // not among them, since its body has a scope of its own below it.
    bool is_var_target(std::uint32_t s) const {
        ScopeKind k = m_.scopes[s].kind;
        return k == ScopeKind::module || k == ScopeKind::function_body || k == ScopeKind::arrow ||
               k == ScopeKind::static_block;
    }
    // A null id stands for the implicit "arguments" object, which has no declaring node.
    std::uint32_t add_symbol(Node* id, SymbolKind kind, std::uint32_t scope) {
        m_.symbols.push_back({id ? id->str : std::string_view("arguments"), kind, scope, id});
        return static_cast<std::uint32_t>(m_.symbols.size() - 1);
    }

    void redeclared(Node* id) { error(id, base::format("Identifier '{}' has already been declared", id->str)); }

    // The parameter symbol of this name when `scope` is a function body.
    std::uint32_t parameter_of(std::uint32_t scope, std::string_view name) const {
        if (m_.scopes[scope].kind != ScopeKind::function_body) return no_index;
        auto it = table_.find({m_.scopes[scope].parent, name});
        return it == table_.end() ? no_index : it->second.symbol;
    }

    void declare_lexical(Node* id, SymbolKind kind, std::uint32_t scope) {
        Entry& e = table_[{scope, id->str}];
        // Three clashes are refused: a binding in the same scope, a var hoisted through it, as in
        // "{ { var x; } let x; }", and a parameter when the scope is the function body.
        if (e.symbol != no_index || e.var_through || parameter_of(scope, id->str) != no_index) {
            redeclared(id);
            return;
        }
        e.symbol = add_symbol(id, kind, scope);
        e.simple_catch = false;
        e.lexical = true;
        bind(id, e.symbol);
    }

    // var declarations and functions at the top of a function body.
    void declare_var(Node* id, SymbolKind kind, std::uint32_t scope) {
        std::uint32_t s = scope;
        while (true) {
            auto it = table_.find({s, id->str});
            if (it != table_.end() && it->second.symbol != no_index) {
                SymbolKind k = m_.symbols[it->second.symbol].kind;
                // Bindings that are not lexical may be declared again. The one lexical exception
                // is a catch parameter written as a plain name, which a var may repeat but a
                // function may not.
                bool allowed = !it->second.lexical || (k == SymbolKind::catch_parameter && it->second.simple_catch &&
                                                       kind == SymbolKind::var_);
                if (!allowed) {
                    redeclared(id);
                    return;
                }
            }
            if (is_var_target(s)) break;
            // Leaves a mark for declarations still to come: a later let of this name in the scope
            // passed through has to fail, though the var's symbol lives further out.
            table_[{s, id->str}].var_through = true;
            s = m_.scopes[s].parent;
        }
        Entry& e = table_[{s, id->str}];
        // A repeated var keeps the first symbol and its kind, so the nodes in "var x; var x;" are
        // bound to one symbol.
        if (e.symbol == no_index) {
            // A var or function named like a parameter is that parameter's binding.
            std::uint32_t param = parameter_of(s, id->str);
            e.symbol = param != no_index ? param : add_symbol(id, kind, s);
        }
        bind(id, e.symbol);
    }

    void declare_param(Node* id, std::uint32_t scope) {
        Entry& e = table_[{scope, id->str}];
        // Duplicates are refused for all functions alike. The entry is not marked lexical; clashes
        // between a parameter and a let in the body are found through parameter_of().
        if (e.symbol != no_index) {
            error(id, base::format("Duplicate parameter name '{}'", id->str));
            return;
        }
        e.symbol = add_symbol(id, SymbolKind::parameter, scope);
        bind(id, e.symbol);
    }
    static void bind(Node* id, std::uint32_t symbol) { id->symbol = symbol; }

    enum class DeclMode : std::uint8_t { var_, let_, const_, param, catch_, catch_simple };

    void declare(Node* id, DeclMode mode, std::uint32_t scope) {
        switch (mode) {
        case DeclMode::var_: declare_var(id, SymbolKind::var_, scope); break;
        case DeclMode::let_: declare_lexical(id, SymbolKind::let_, scope); break;
        case DeclMode::const_: declare_lexical(id, SymbolKind::const_, scope); break;
        case DeclMode::param: declare_param(id, scope); break;
        case DeclMode::catch_:
        case DeclMode::catch_simple:
            declare_lexical(id, SymbolKind::catch_parameter, scope);
            // Has to follow declare_lexical(), which clears the mark.
            if (mode == DeclMode::catch_simple) table_[{scope, id->str}].simple_catch = true;
            break;
        }
    }

    // Declares the names of a binding pattern; default values and computed
    // keys are visited as expressions in `scope`.
    void declare_pattern(Node* p, DeclMode mode, std::uint32_t scope) {
        base::DepthGuard guard(depth_, max_depth_);
        if (!guard) return too_deep(p);
        if (!p) return;
        switch (p->kind) {
        case NodeKind::identifier: declare(p, mode, scope); return;
        case NodeKind::object_pattern:
            for (std::uint32_t i = 0; i < p->count; ++i) {
                Node* prop = p->items[i];
                if (prop->kind == NodeKind::rest_element) {
                    declare_pattern(prop->a, mode, scope);
                    continue;
                }
                // Only a computed key is an expression; a plain key such as "a" in "{a: b}" names
                // a property and is no reference.
                if (prop->has(flag::computed)) visit_expr(prop->a, scope);
                declare_pattern(prop->b, mode, scope);
            }
            return;
        case NodeKind::array_pattern:
            for (std::uint32_t i = 0; i < p->count; ++i) declare_pattern(p->items[i], mode, scope);
            return;
        case NodeKind::assignment_pattern:
            declare_pattern(p->a, mode, scope);
            // The default may mention names declared later or in the same pattern, since
            // references are resolved only after the walk.
            visit_expr(p->b, scope);
            return;
        case NodeKind::rest_element: declare_pattern(p->a, mode, scope); return;
        default: visit_expr(p, scope); return;
        }
    }

    void too_deep(const Node* at) { error(at, "nesting too deep"); }

    // The node and its record point at each other: ref is the index in the list, and the record's
    // symbol stays no_index until resolve() fills it in.
    void reference(Node* id, std::uint32_t scope) {
        id->ref = static_cast<std::uint32_t>(m_.references.size());
        m_.references.push_back({id, scope, no_index});
    }

    // Builds up to three nested scopes: the function's own name, the parameters, then the body.
    // Each inner one may shadow the one outside it.
    void visit_function(Node* fn, std::uint32_t scope) {
        std::uint32_t outer = scope;
        // The name of a function expression is visible only inside it, so it gets a scope of its
        // own. The name of a declaration was already declared by visit_statement().
        if (fn->kind == NodeKind::function_expression && fn->a) {
            outer = new_scope(ScopeKind::function_name, scope);
            Entry& e = table_[{outer, fn->a->str}];
            e.symbol = add_symbol(fn->a, SymbolKind::function_name, outer);
            bind(fn->a, e.symbol);
        }
        // Arrows get their own scope kind because they have no "arguments"; resolve() walks past
        // them to the enclosing function.
        bool arrow = fn->kind == NodeKind::arrow_function_expression;
        std::uint32_t fs = new_scope(arrow ? ScopeKind::arrow : ScopeKind::function, outer);
        // Default values are visited in the parameter scope and cannot see the body: in "function
        // f(a = x) { var x; }" the default refers to an outer x.
        for (std::uint32_t i = 0; i < fn->count; ++i) declare_pattern(fn->items[i], DeclMode::param, fs);
        if (!fn->b) return;
        // An arrow with an expression as its body declares nothing there, so no body scope is
        // made.
        if (fn->has(flag::is_expression)) {
            visit_expr(fn->b, fs);
            return;
        }
        std::uint32_t bs = new_scope(ScopeKind::function_body, fs);
        for (std::uint32_t i = 0; i < fn->b->count; ++i) visit_statement(fn->b->items[i], bs, true);
    }

    void visit_class(Node* cls, std::uint32_t scope) {
        std::uint32_t cs = new_scope(ScopeKind::class_, scope);
        // The name of a class expression is bound inside the class scope alone. A class
        // declaration has its name declared in the surrounding scope by visit_statement().
        if (cls->kind == NodeKind::class_expression && cls->a) {
            Entry& e = table_[{cs, cls->a->str}];
            e.symbol = add_symbol(cls->a, SymbolKind::class_name, cs);
            bind(cls->a, e.symbol);
        }
        // Visited in the class scope, so the name of a class expression is in reach of its own
        // extends clause.
        if (cls->b) visit_expr(cls->b, cs);
        Node* body = cls->c;
        if (!body) return;
        for (std::uint32_t i = 0; i < body->count; ++i) {
            Node* m = body->items[i];
            switch (m->kind) {
            case NodeKind::method_definition:
                if (m->has(flag::computed)) visit_expr(m->a, cs);
                visit_function(m->b, cs);
                break;
            case NodeKind::property_definition:
                if (m->has(flag::computed)) visit_expr(m->a, cs);
                if (m->b) visit_expr(m->b, cs);
                break;
            case NodeKind::static_block: {
                // A static block stops var declarations, so those inside it do not leak into the
                // scope around the class.
                std::uint32_t ss = new_scope(ScopeKind::static_block, cs);
                for (std::uint32_t j = 0; j < m->count; ++j) visit_statement(m->items[j], ss, true);
                break;
            }
            default: break;
            }
        }
    }

    void visit_block_items(Node* const* items, std::uint32_t count, std::uint32_t scope) {
        // Passing false makes functions inside blocks lexical, so repeating one in the same block
        // is an error.
        for (std::uint32_t i = 0; i < count; ++i) visit_statement(items[i], scope, false);
    }

    void visit_var_declaration(Node* d, std::uint32_t scope) {
        // A kind other than var or let is handled as const.
        DeclMode mode = d->op == static_cast<std::uint8_t>(VarKind::var_)   ? DeclMode::var_
                        : d->op == static_cast<std::uint8_t>(VarKind::let_) ? DeclMode::let_
                                                                            : DeclMode::const_;
        for (std::uint32_t i = 0; i < d->count; ++i) {
            Node* decl = d->items[i];
            // The names are declared before the initial value is visited, but the order does not
            // affect lookup: in "let x = x" the right side refers to the new x.
            declare_pattern(decl->a, mode, scope);
            if (decl->b) visit_expr(decl->b, scope);
        }
    }

    // `top` is true for the statements directly in a function body or the
    // module, where function declarations are var-like (functions) or lexical (module).
    void visit_statement(Node* n, std::uint32_t scope, bool top) {
        base::DepthGuard guard(depth_, max_depth_);
        if (!guard) return too_deep(n);
        if (!n) return;
        switch (n->kind) {
        case NodeKind::expression_statement: visit_expr(n->a, scope); return;
        case NodeKind::block_statement: {
            std::uint32_t bs = new_scope(ScopeKind::block, scope);
            visit_block_items(n->items, n->count, bs);
            return;
        }
        case NodeKind::variable_declaration: visit_var_declaration(n, scope); return;
        case NodeKind::function_declaration: {
            if (n->a) {
                ScopeKind k = m_.scopes[scope].kind;
                // Two functions of one name may stand at the top of a function body, where they
                // share a symbol. In the module, as in a block, the second is an error.
                if (top && k != ScopeKind::module) declare_var(n->a, SymbolKind::function, scope);
                else declare_lexical(n->a, SymbolKind::function, scope);
            }
            visit_function(n, scope);
            return;
        }
        case NodeKind::class_declaration:
            if (n->a) declare_lexical(n->a, SymbolKind::class_, scope);
            visit_class(n, scope);
            return;
        case NodeKind::return_statement:
        case NodeKind::throw_statement:
            if (n->a) visit_expr(n->a, scope);
            return;
        case NodeKind::labeled_statement: visit_statement(n->b, scope, false); return;
        case NodeKind::if_statement:
            visit_expr(n->a, scope);
            visit_statement(n->b, scope, false);
            visit_statement(n->c, scope, false);
            return;
        case NodeKind::switch_statement: {
            visit_expr(n->a, scope);
            // All cases share one block scope, so a let of the same name in two cases clashes. The
            // switched value was visited outside and cannot see those names.
            std::uint32_t bs = new_scope(ScopeKind::block, scope);
            for (std::uint32_t i = 0; i < n->count; ++i) {
                Node* c = n->items[i];
                if (c->a) visit_expr(c->a, bs);
                visit_block_items(c->items, c->count, bs);
            }
            return;
        }
        case NodeKind::try_statement: {
            visit_statement(n->a, scope, false);
            if (Node* h = n->b) {
                // The parameter and the body share this scope, so "catch (e) { let e; }" is
                // refused, while a var e is let through for a plain parameter.
                std::uint32_t cs = new_scope(ScopeKind::catch_, scope);
                if (h->a) declare_pattern(h->a, h->a->kind == NodeKind::identifier ? DeclMode::catch_simple : DeclMode::catch_, cs);
                if (h->b) visit_block_items(h->b->items, h->b->count, cs);
            }
            visit_statement(n->c, scope, false);
            return;
        }
        case NodeKind::while_statement:
            visit_expr(n->a, scope);
            visit_statement(n->b, scope, false);
            return;
        case NodeKind::do_while_statement:
            visit_statement(n->a, scope, false);
            visit_expr(n->b, scope);
            return;
        case NodeKind::for_statement: {
            std::uint32_t ls = scope;
            // A let or const in the header gets a scope around the whole loop. A block body adds
            // its own below, so it may declare the same name again. A var needs no scope, being
            // hoisted anyway.
            if (n->a && n->a->kind == NodeKind::variable_declaration &&
                n->a->op != static_cast<std::uint8_t>(VarKind::var_))
                ls = new_scope(ScopeKind::block, scope);
            if (n->a) {
                if (n->a->kind == NodeKind::variable_declaration) visit_var_declaration(n->a, ls);
                else visit_expr(n->a, ls);
            }
            if (n->b) visit_expr(n->b, ls);
            if (n->c) visit_expr(n->c, ls);
            visit_statement(n->d, ls, false);
            return;
        }
        case NodeKind::for_in_statement:
        case NodeKind::for_of_statement: {
            std::uint32_t ls = scope;
            bool lexical = n->a->kind == NodeKind::variable_declaration &&
                           n->a->op != static_cast<std::uint8_t>(VarKind::var_);
            if (lexical) ls = new_scope(ScopeKind::block, scope);
            if (n->a->kind == NodeKind::variable_declaration) visit_var_declaration(n->a, ls);
            else visit_expr(n->a, ls);
            // The value being iterated is visited in the loop scope: in "for (let x of x)" the
            // second x is the loop variable and not an outer one.
            visit_expr(n->b, ls);
            visit_statement(n->c, ls, false);
            return;
        }
        case NodeKind::import_declaration:
            for (std::uint32_t i = 0; i < n->count; ++i) declare_lexical(n->items[i]->b, SymbolKind::import, scope);
            return;
        case NodeKind::export_named_declaration:
            if (n->a) {
                // top is passed on, so an exported declaration follows the same rules as one
                // without export.
                visit_statement(n->a, scope, top);
            } else if (!n->b) {
                for (std::uint32_t i = 0; i < n->count; ++i) {
                    Node* local = n->items[i]->a;
                    reference(local, scope);
                    // Whether the name exists in the module can be told only after resolving,
                    // because "export { x }; let x;" is valid.
                    exported_locals_.push_back(local);
                }
            }
            return;
        case NodeKind::export_default_declaration: {
            Node* d = n->a;
            // A declaration also binds its name, if it has one, in the module; other defaults are
            // plain expressions.
            if (d->kind == NodeKind::function_declaration || d->kind == NodeKind::class_declaration) {
                visit_statement(d, scope, top);
            } else {
                visit_expr(d, scope);
            }
            return;
        }
        default: return;  // empty, debugger, break, continue, export all
        }
    }

    void visit_expr(Node* n, std::uint32_t scope) {
        base::DepthGuard guard(depth_, max_depth_);
        if (!guard) return too_deep(n);
        if (!n) return;
        switch (n->kind) {
        case NodeKind::identifier:
            // Only identifiers marked as references are recorded, so those with another role do
            // not end up as unresolved names.
            if (n->op == static_cast<std::uint8_t>(IdentRole::reference)) reference(n, scope);
            return;
        case NodeKind::function_expression:
        case NodeKind::arrow_function_expression: visit_function(n, scope); return;
        case NodeKind::class_expression: visit_class(n, scope); return;
        case NodeKind::member_expression:
            visit_expr(n->a, scope);
            // In "a.b" the "b" is a property name; only "a[b]" reads a variable.
            if (n->has(flag::computed)) visit_expr(n->b, scope);
            return;
        case NodeKind::property:
            if (n->has(flag::computed)) visit_expr(n->a, scope);
            // Methods and accessors hold their function in b, so it goes straight to
            // visit_function().
            if (n->has(flag::method) || n->op == static_cast<std::uint8_t>(PropKind::get) ||
                n->op == static_cast<std::uint8_t>(PropKind::set))
                visit_function(n->b, scope);
            else
                visit_expr(n->b, scope);
            return;
        case NodeKind::meta_property:
        case NodeKind::private_identifier:
        case NodeKind::this_expression:
        case NodeKind::super_expression:
        case NodeKind::literal:
        case NodeKind::template_element: return;
        default: break;
        }
        // Generic expression: children in order.
        if (n->a) visit_expr(n->a, scope);
        if (n->b) visit_expr(n->b, scope);
        if (n->c) visit_expr(n->c, scope);
        for (std::uint32_t i = 0; i < n->count; ++i)
            if (n->items[i]) visit_expr(n->items[i], scope);
    }

    // Works in three steps whose order matters: bind the references, check the exports against the
    // result, then group the references by symbol. The first step may still add "arguments"
    // symbols, which the grouping has to count.
    void resolve() {
        std::unordered_map<std::string_view, std::uint32_t> unresolved_index;
        // One slot for each scope, filled on first use, so the references within one function
        // share a single implicit symbol. No scopes are added from here on.
        std::vector<std::uint32_t> arguments_symbol(m_.scopes.size(), no_index);
        for (std::uint32_t r = 0; r < m_.references.size(); ++r) {
            Reference& ref = m_.references[r];
            std::string_view name = ref.identifier->str;
            std::uint32_t s = ref.scope;
            while (s != no_index) {
                auto it = table_.find({s, name});
                // Entries left only by a var passing through have no symbol and are skipped, so
                // the search goes on to the scope that holds it.
                if (it != table_.end() && it->second.symbol != no_index) {
                    ref.symbol = it->second.symbol;
                    break;
                }
                // Tested after the table, so a parameter or variable really named "arguments"
                // wins. Arrow scopes do not match, and outside a function the name ends up
                // unresolved.
                if (name == "arguments" && m_.scopes[s].kind == ScopeKind::function) {
                    if (arguments_symbol[s] == no_index) arguments_symbol[s] = add_symbol(nullptr, SymbolKind::arguments, s);
                    ref.symbol = arguments_symbol[s];
                    break;
                }
                s = m_.scopes[s].parent;
            }
            if (ref.symbol == no_index) {
                // The size before the push is the index the new element will get. Names keep the
                // order in which they were first met, and further uses join the existing group.
                auto [it, fresh] = unresolved_index.try_emplace(name, static_cast<std::uint32_t>(m_.unresolved.size()));
                if (fresh) m_.unresolved.push_back({name, {}});
                m_.unresolved[it->second].references.push_back(r);
            }
        }
        for (const Node* local : exported_locals_) {
            // Scope 0 is the module, so an export must name a binding of the module itself.
            std::uint32_t sym = m_.references[local->ref].symbol;
            if (sym == no_index || m_.symbols[sym].scope != 0)
                error(local, base::format("Export '{}' is not defined in module", local->str));
        }
        // References of each symbol, grouped by counting.
        std::vector<std::uint32_t>& start = m_.symbol_ref_offsets;
        // Counts of 2, 0 and 1 are stored one place on as 0 2 0 1, and the running sum makes them
        // 0 2 2 3. The references of symbol i then occupy start[i] up to but not including start[i
        // + 1].
        start.assign(m_.symbols.size() + 1, 0);
        for (auto& ref : m_.references)
            if (ref.symbol != no_index) ++start[ref.symbol + 1];
        for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
        m_.symbol_ref_list.assign(start.back(), 0);
        // A copy serves as write positions, because the offsets are part of the result and must
        // stay as they are.
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (std::uint32_t r = 0; r < m_.references.size(); ++r) {
            std::uint32_t sym = m_.references[r].symbol;
            // r only rises, so the references of each symbol are listed in the order the walk met
            // them.
            if (sym != no_index) m_.symbol_ref_list[fill[sym]++] = r;
        }
    }

    SemanticModel& m_;
    std::size_t max_depth_;
    // Shared by patterns, statements and expressions, so mixed nesting counts against one limit.
    std::size_t depth_ = 0;
    // Filled during the walk and only read by resolve().
    std::unordered_map<Key, Entry, KeyHash> table_;
    std::vector<const Node*> exported_locals_;
};

}  // namespace

// The program must not be null. Besides the model, the tree itself is written to, through the
// symbol and ref of its identifiers. The model keeps pointers to nodes and views of names, so the
// tree must outlive it.
SemanticModel analyze_scopes(Node* program, std::size_t max_depth) {
    SemanticModel m;
    Analyzer a(m, max_depth);
    a.run(program);
    return m;
}

}  // namespace zelto::platform::js
