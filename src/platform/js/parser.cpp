// Recursive-descent parser of JavaScript modules. Expressions that may turn
// out to be patterns (destructuring assignment, arrow parameters) are parsed
// as expressions first and converted; shorthand initialisers and similar
// pattern-only forms stay pending until the conversion or the end of the
// enclosing expression. Binding-level early errors (redeclarations, unknown
// exports) belong to the semantic analysis.
#include "platform/js/parser.hpp"

#include "base/depth_guard.hpp"
#include "platform/js/lexer.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zelto::platform::js {

namespace {

using detail::Lexer;
using detail::T;
using detail::Token;
using detail::Kw;

constexpr std::uint16_t dup_proto = 32768;  // object literal with "__proto__" twice

bool is_reserved_word(std::string_view s) { return detail::is_reserved(detail::keyword_of(s)); }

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

struct Label {
    std::string_view name;
    bool is_loop;
};

struct ClassPrivate {
    // (name, kind) with kind 0 field/method, 1 getter, 2 setter, 3 getter+setter; static bit 4
    std::vector<std::pair<std::string_view, int>> declared;
    std::vector<std::pair<std::string_view, std::uint32_t>> used;
};

class Parser {
public:
    Parser(std::string_view src, Arena& arena, std::vector<SyntaxError>& errors, std::size_t max_depth)
        : src_(src), ar_(arena), lx_(src, arena), errors_(errors), max_depth_(max_depth) {}

    Node* parse_program();

private:
    // ---- tokens and errors ----
    bool ok() const { return !failed_; }
    void error_at(std::uint32_t start, std::uint32_t end, std::string msg) {
        if (failed_) return;
        failed_ = true;
        errors_.push_back({start, std::max(start, end), std::move(msg)});
        tok_.type = T::eof;
    }
    void error_tok(std::string msg) { error_at(tok_.start, tok_.end, std::move(msg)); }
    void unexpected() {
        if (tok_.type == T::eof) error_tok("unexpected end of input");
        else error_tok("unexpected token");
    }
    void take_lexer_error() {
        if (!lx_.error.empty()) {
            auto msg = lx_.error;
            error_at(lx_.error_pos, lx_.error_pos, msg);
        }
    }
    void next() {
        if (failed_) return;
        prev_end_ = tok_.end;
        tok_ = lx_.next();
        if (tok_.type == T::invalid) take_lexer_error();
    }
    bool at(T t) const { return tok_.type == t; }
    bool eat(T t) {
        if (tok_.type != t) return false;
        next();
        return true;
    }
    void expect(T t) {
        if (!eat(t)) unexpected();
    }
    // A contextual keyword written without escapes.
    bool at_kw(Kw k) const { return tok_.kw == k; }
    bool at_name(std::string_view w) const { return tok_.type == T::name && tok_.value == w; }
    void expect_kw(Kw k) {
        if (at_kw(k)) next();
        else unexpected();
    }
    // Looks at the token after the current one without consuming anything.
    Token peek() {
        std::uint32_t save = lx_.pos();
        std::string err = lx_.error;
        Token t = lx_.next();
        lx_.reset(save);
        lx_.error = err;
        return t;
    }
    void semicolon() {
        if (eat(T::semicolon)) return;
        if (at(T::rbrace) || at(T::eof) || tok_.nl_before) return;
        unexpected();
    }
    Node* node(NodeKind k, std::uint32_t start) { return ar_.node(k, start); }
    Node* finish(Node* n) {
        n->end = std::max(prev_end_, n->start);
        return n;
    }
    Node* dummy() {
        Node* n = node(NodeKind::identifier, tok_.start);
        n->end = tok_.start;
        return n;
    }
    Node** list(const std::vector<Node*>& v, Node* owner) {
        owner->count = static_cast<std::uint32_t>(v.size());
        if (v.empty()) return nullptr;
        auto** p = static_cast<Node**>(ar_.allocate(sizeof(Node*) * v.size(), alignof(Node*)));
        std::copy(v.begin(), v.end(), p);
        owner->items = p;
        return p;
    }
    void set_items(Node* n, const std::vector<Node*>& v) { list(v, n); }

    // ---- names ----
    void check_reference_name(const Token& t) {
        if (t.escaped ? is_reserved_word(t.value) : detail::is_reserved(t.kw)) error_at(t.start, t.end, "reserved word used as identifier");
        else if (in_class_field_ && t.value == "arguments") error_at(t.start, t.end, "'arguments' in class field");
    }
    void check_binding_name(std::string_view name, std::uint32_t start, std::uint32_t end) {
        if (is_reserved_word(name)) error_at(start, end, "reserved word used as binding");
        else if (name == "eval" || name == "arguments") error_at(start, end, "invalid binding name in strict code");
    }
    Node* ident_from(const Token& t, IdentRole role) {
        Node* n = node(NodeKind::identifier, t.start);
        n->end = t.end;
        n->str = t.value;
        n->op = static_cast<std::uint8_t>(role);
        if (t.escaped) n->flags |= flag::escaped;
        return n;
    }
    Node* parse_binding_ident() {
        if (!at(T::name)) {
            unexpected();
            return dummy();
        }
        check_binding_name(tok_.value, tok_.start, tok_.end);
        Node* n = ident_from(tok_, IdentRole::binding);
        next();
        return n;
    }
    Node* parse_ident_name() {  // any IdentifierName, keywords included
        if (!at(T::name)) {
            unexpected();
            return dummy();
        }
        Node* n = ident_from(tok_, IdentRole::name);
        next();
        return n;
    }

    // ---- program and statements ----
    Node* parse_module_item();
    Node* parse_statement_list_item();
    Node* parse_statement();
    Node* parse_block();
    std::vector<Node*> parse_block_body();
    Node* parse_var_declaration(VarKind kind, bool in_for);
    Node* parse_condition();
    Node* parse_if();
    Node* parse_for();
    Node* parse_while();
    Node* parse_do_while();
    Node* parse_switch();
    Node* parse_try();
    Node* parse_labeled_or_expression(bool labeled);
    Node* parse_break_continue(bool is_break);
    Node* parse_return();
    Node* parse_import_declaration();
    Node* parse_export_declaration();
    Node* parse_module_export_name(bool& is_string);
    Node* parse_module_source();
    Node* parse_import_attributes();
    void add_export_name(std::string_view name, const Node* at_node);
    Node* parse_loop_body() {
        ++in_iteration_;
        Node* body = parse_statement();
        --in_iteration_;
        return body;
    }

    // ---- functions and classes ----
    Node* parse_function(std::uint32_t start, bool is_async, bool is_decl, bool name_optional);
    void parse_params(Node* fn);
    Node* parse_function_body(bool simple_params);
    Node* parse_method_function(std::uint32_t start, bool is_async, bool is_gen, PropKind kind, bool super_call);
    Node* parse_class(std::uint32_t start, bool is_decl, bool name_optional);
    Node* parse_class_member(bool has_super, bool& seen_constructor);
    Node* parse_property_key(bool& computed, bool allow_private);
    Node* parse_arrow_body(Node* fn, bool is_async);

    // ---- expressions ----
    Node* parse_expression(bool no_in = false);
    Node* parse_assign(bool no_in = false, bool keep_cover = false);
    Node* parse_conditional(bool no_in);
    Node* parse_binary(int min_prec, bool no_in);
    Node* parse_binary_operand(bool no_in);
    Node* parse_unary();
    Node* parse_update();
    Node* parse_lhs(bool& is_call_or_member);
    Node* parse_call_tail(Node* callee, std::uint32_t start, bool no_call, bool& chained);
    Node* parse_primary();
    Node* parse_paren_or_arrow();
    Node* parse_array_literal();
    Node* parse_object_literal();
    Node* parse_object_member(bool& has_proto);
    Node* parse_template(Node* tag, std::uint32_t start);
    std::vector<Node*> parse_arguments(bool keep_cover);
    Node* parse_yield();
    Node* parse_new();
    Node* parse_async_arrow_or_call(std::uint32_t start, const Token& async_tok);
    Node* make_arrow(std::uint32_t start, std::vector<Node*>& params, bool is_async);

    // ---- patterns ----
    Node* parse_binding_target();
    Node* parse_binding_element();
    void to_pattern(Node* n, bool binding);
    bool is_simple_target(const Node* n, bool allow_call) const;
    void check_simple_target(Node* n, bool allow_call = true);
    void verify_cover(std::size_t mark);

    void check_private_declared(std::string_view name, int kind, std::uint32_t start, std::uint32_t end);
    void use_private(std::string_view name, std::uint32_t start) {
        if (classes_.empty()) {
            error_at(start, start + static_cast<std::uint32_t>(name.size()) + 1, "private name outside class");
            return;
        }
        classes_.back().used.emplace_back(name, start);
    }

    std::string_view src_;
    Arena& ar_;
    Lexer lx_;
    Token tok_;
    std::uint32_t prev_end_ = 0;
    std::vector<SyntaxError>& errors_;
    bool failed_ = false;
    std::size_t depth_ = 0;
    std::size_t max_depth_;

    // context of the innermost function, class member or module
    bool in_function_ = false;
    bool in_async_ = true;  // top-level await
    bool in_generator_ = false;
    bool in_class_field_ = false;
    bool arrow_no_in_ = false;  // the no-`in` rule of the innermost assignment expression
    bool allow_super_prop_ = false;
    bool allow_super_call_ = false;
    bool allow_new_target_ = false;
    int in_iteration_ = 0;
    int in_switch_ = 0;
    std::vector<Label> labels_;
    bool just_labeled_ = false;     // the next statement is the body of a label
    std::size_t label_run_ = 0;     // first label of the run that labels the current statement
    std::uint32_t await_count_ = 0;  // await/yield expressions of the current function so far
    std::uint32_t yield_count_ = 0;
    std::vector<Node*> pending_cover_;
    std::vector<ClassPrivate> classes_;
    std::vector<std::pair<std::string_view, std::uint32_t>> exported_;

    struct FunctionContext {
        bool in_function, in_async, in_generator, in_class_field, allow_super_prop, allow_super_call,
            allow_new_target;
        int in_iteration, in_switch;
        std::vector<Label> labels;
        std::uint32_t await_count, yield_count;
    };
    FunctionContext save_context() {
        FunctionContext c{in_function_,      in_async_,         in_generator_, in_class_field_,
                          allow_super_prop_, allow_super_call_, allow_new_target_, in_iteration_,
                          in_switch_,        std::move(labels_), await_count_, yield_count_};
        labels_.clear();
        in_iteration_ = 0;
        in_switch_ = 0;
        await_count_ = 0;
        yield_count_ = 0;
        return c;
    }
    void restore_context(FunctionContext& c) {
        in_function_ = c.in_function;
        in_async_ = c.in_async;
        in_generator_ = c.in_generator;
        in_class_field_ = c.in_class_field;
        allow_super_prop_ = c.allow_super_prop;
        allow_super_call_ = c.allow_super_call;
        allow_new_target_ = c.allow_new_target;
        in_iteration_ = c.in_iteration;
        in_switch_ = c.in_switch;
        labels_ = std::move(c.labels);
        await_count_ = c.await_count;
        yield_count_ = c.yield_count;
    }
};

// ===================================================================== program

Node* Parser::parse_program() {
    Node* prog = node(NodeKind::program, 0);
    // A hashbang line is a comment at the very start.
    if (src_.size() >= 2 && src_[0] == '#' && src_[1] == '!') {
        std::uint32_t p = 2;
        while (p < src_.size() && src_[p] != '\n' && src_[p] != '\r') {
            if (static_cast<unsigned char>(src_[p]) == 0xE2 && p + 2 < src_.size() &&
                static_cast<unsigned char>(src_[p + 1]) == 0x80 &&
                (static_cast<unsigned char>(src_[p + 2]) == 0xA8 || static_cast<unsigned char>(src_[p + 2]) == 0xA9))
                break;
            ++p;
        }
        lx_.reset(p);
    }
    tok_ = lx_.next();
    if (tok_.type == T::invalid) take_lexer_error();
    std::vector<Node*> body;
    while (!at(T::eof) && ok()) body.push_back(parse_module_item());
    set_items(prog, body);
    prog->end = static_cast<std::uint32_t>(src_.size());
    return prog;
}

Node* Parser::parse_module_item() {
    if (at_kw(Kw::k_import)) {
        Token p = peek();
        if (p.type != T::lparen && p.type != T::dot) return parse_import_declaration();
    } else if (at_kw(Kw::k_export)) {
        return parse_export_declaration();
    }
    return parse_statement_list_item();
}

Node* Parser::parse_statement_list_item() {
    if (tok_.type == T::name && !tok_.escaped) {
        Kw w = tok_.kw;
        if (w == Kw::k_function) return parse_function(tok_.start, false, true, false);
        if (w == Kw::k_class) return parse_class(tok_.start, true, false);
        if (w == Kw::k_const) return parse_var_declaration(VarKind::const_, false);
        if (w == Kw::k_let) {
            Token p = peek();
            if (p.type == T::name || p.type == T::lbracket || p.type == T::lbrace)
                return parse_var_declaration(VarKind::let_, false);
        }
        if (w == Kw::k_async) {
            Token p = peek();
            if (p.kw == Kw::k_function && !p.nl_before) {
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
    if (!guard) {
        error_tok("nesting too deep");
        return dummy();
    }
    std::uint32_t start = tok_.start;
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
            if (w == Kw::k_function || w == Kw::k_class || w == Kw::k_const || w == Kw::k_import || w == Kw::k_export) {
                if (w == Kw::k_import) {
                    Token p = peek();
                    if (p.type == T::lparen || p.type == T::dot) break;
                }
                error_tok("declaration not allowed here");
                return dummy();
            }
            if (w == Kw::k_let) {
                Token p = peek();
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
    Node* n = node(NodeKind::expression_statement, start);
    n->a = parse_expression();
    semicolon();
    return finish(n);
}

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
        init_starts_let = at_name("let");
        init_starts_async = at_kw(Kw::k_async) && !tok_.escaped;
        std::size_t mark = pending_cover_.size();
        init = parse_assign(true, true);
        if (at(T::comma) || at(T::semicolon) || !(at_kw(Kw::k_of) || at_kw(Kw::k_in))) {
            verify_cover(mark);
            if (at(T::comma)) {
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
            if (init->count != 1) error_at(init->start, init->end, "one binding expected in for-in/of");
            else if (init->items[0]->b) error_at(init->start, init->end, "initializer in for-in/of head");
        } else {
            if (is_of && init_starts_let) error_at(init_start, init_start + 3, "'let' at start of for-of head");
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
            break;
        }
        expect(T::colon);
        std::vector<Node*> body;
        while (!at(T::rbrace) && !at(T::eof) && !at_kw(Kw::k_case) && !at_kw(Kw::k_default) && ok())
            body.push_back(parse_statement_list_item());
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
    if (!n->b && !n->c) unexpected();
    return finish(n);
}

Node* Parser::parse_labeled_or_expression(bool labeled) {
    std::uint32_t start = tok_.start;
    Token first = tok_;
    Node* expr = parse_expression();
    // A label is a lone name followed by a colon; the name was checked as a reference.
    if (at(T::colon) && first.type == T::name && expr->kind == NodeKind::identifier && expr->start == first.start &&
        expr->end == first.end && ok()) {
        Node* n = node(NodeKind::labeled_statement, start);
        expr->op = static_cast<std::uint8_t>(IdentRole::name);
        n->a = expr;
        for (auto& l : labels_)
            if (l.name == first.value) error_at(first.start, first.end, "duplicate label");
        next();
        if (at_kw(Kw::k_function)) {
            error_tok("labelled function in strict code");
            return dummy();
        }
        if (!labeled) label_run_ = labels_.size();
        labels_.push_back({first.value, false});
        just_labeled_ = true;
        n->b = parse_statement();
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
    if (at(T::name) && !tok_.nl_before) {
        Token lt = tok_;
        check_reference_name(lt);
        n->a = ident_from(lt, IdentRole::name);
        next();
        bool found = false;
        for (auto it = labels_.rbegin(); it != labels_.rend(); ++it) {
            if (it->name == lt.value) {
                found = true;
                if (!is_break && !it->is_loop) error_at(lt.start, lt.end, "continue target is not a loop");
                break;
            }
        }
        if (!found) error_at(lt.start, lt.end, "undefined label");
    } else if (is_break ? (in_iteration_ == 0 && in_switch_ == 0) : in_iteration_ == 0) {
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
    if (!at(T::semicolon) && !at(T::rbrace) && !at(T::eof) && !tok_.nl_before) n->a = parse_expression();
    semicolon();
    return finish(n);
}

// ===================================================================== modules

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
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) error_at(a->a->start, a->a->end, "duplicate attribute");
        keys.push_back(key);
        expect(T::colon);
        a->b = parse_module_source();
        attrs.push_back(finish(a));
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
                    Token first = tok_;
                    s->a = parse_module_export_name(is_string);
                    if (at_kw(Kw::k_as)) {
                        next();
                        s->b = parse_binding_ident();
                    } else {
                        if (is_string) {
                            unexpected();
                            break;
                        }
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
            n->a = parse_assign();
            semicolon();
        }
        return finish(n);
    }
    if (at(T::star)) {
        Node* n = node(NodeKind::export_all_declaration, start);
        next();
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
    if (!ok()) return finish(n);
    // Collect the exported binding names.
    if (decl->kind == NodeKind::variable_declaration) {
        std::vector<Node*> stack;
        for (std::uint32_t i = 0; i < decl->count; ++i) stack.push_back(decl->items[i]->a);
        std::vector<Node*> names;
        while (!stack.empty()) {
            Node* p = stack.back();
            stack.pop_back();
            if (!p) continue;
            switch (p->kind) {
            case NodeKind::identifier: names.push_back(p); break;
            case NodeKind::object_pattern:
            case NodeKind::array_pattern:
                for (std::uint32_t i = 0; i < p->count; ++i) stack.push_back(p->items[i]);
                break;
            case NodeKind::property: stack.push_back(p->b); break;
            case NodeKind::assignment_pattern: stack.push_back(p->a); break;
            case NodeKind::rest_element: stack.push_back(p->a); break;
            default: break;
            }
        }
        std::sort(names.begin(), names.end(), [](Node* x, Node* y) { return x->start < y->start; });
        for (Node* id : names) add_export_name(id->str, id);
    } else if (decl->a) {
        add_export_name(decl->a->str, decl->a);
    }
    return finish(n);
}

// ===================================================================== functions

Node* Parser::parse_function(std::uint32_t start, bool is_async, bool is_decl, bool name_optional) {
    base::DepthGuard guard(depth_, max_depth_);
    if (!guard) {
        error_tok("nesting too deep");
        return dummy();
    }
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
    auto ctx = save_context();
    in_function_ = true;
    in_async_ = is_async;
    in_generator_ = is_gen;
    in_class_field_ = false;
    allow_super_prop_ = false;
    allow_super_call_ = false;
    allow_new_target_ = true;
    parse_params(fn);
    bool simple = true;
    for (std::uint32_t i = 0; i < fn->count; ++i)
        if (fn->items[i]->kind != NodeKind::identifier) simple = false;
    fn->b = parse_function_body(simple);
    restore_context(ctx);
    return finish(fn);
}

void Parser::parse_params(Node* fn) {
    expect(T::lparen);
    std::vector<Node*> params;
    // Parameters may not hold await or yield expressions.
    bool was_async = in_async_;
    bool was_gen = in_generator_;
    in_async_ = false;
    in_generator_ = false;
    while (!at(T::rparen) && ok()) {
        if (at(T::ellipsis)) {
            Node* r = node(NodeKind::rest_element, tok_.start);
            next();
            r->a = parse_binding_target();
            params.push_back(finish(r));
            if (!at(T::rparen)) unexpected();
            break;
        }
        params.push_back(parse_binding_element());
        if (!eat(T::comma)) break;
    }
    in_async_ = was_async;
    in_generator_ = was_gen;
    expect(T::rparen);
    set_items(fn, params);
}

Node* Parser::parse_function_body(bool simple_params) {
    Node* body = node(NodeKind::block_statement, tok_.start);
    if (!at(T::lbrace)) {
        unexpected();
        return dummy();
    }
    auto stmts = parse_block_body();
    set_items(body, stmts);
    // A "use strict" directive needs a simple parameter list.
    if (!simple_params) {
        for (Node* s : stmts) {
            if (s->kind != NodeKind::expression_statement || s->a->kind != NodeKind::literal ||
                s->a->op != static_cast<std::uint8_t>(LiteralKind::string))
                break;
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
    if (!guard) {
        error_tok("nesting too deep");
        return dummy();
    }
    Node* fn = node(NodeKind::function_expression, start);
    if (is_async) fn->flags |= flag::is_async;
    if (is_gen) fn->flags |= flag::is_generator;
    auto ctx = save_context();
    in_function_ = true;
    in_async_ = is_async;
    in_generator_ = is_gen;
    in_class_field_ = false;
    allow_super_prop_ = true;
    allow_super_call_ = super_call;
    allow_new_target_ = true;
    parse_params(fn);
    if (ok()) {
        if (kind == PropKind::get && fn->count != 0) error_at(fn->start, prev_end_, "getter takes no parameters");
        if (kind == PropKind::set && (fn->count != 1 || fn->items[0]->kind == NodeKind::rest_element))
            error_at(fn->start, prev_end_, "setter takes one parameter");
    }
    bool simple = true;
    for (std::uint32_t i = 0; i < fn->count; ++i)
        if (fn->items[i]->kind != NodeKind::identifier) simple = false;
    fn->b = parse_function_body(simple);
    restore_context(ctx);
    return finish(fn);
}

Node* Parser::parse_property_key(bool& computed, bool allow_private) {
    computed = false;
    switch (tok_.type) {
    case T::name: return parse_ident_name();
    case T::string:
    case T::number:
    case T::bigint: {
        if (tok_.legacy_octal) error_tok("octal literal in strict code");
        Node* n = node(NodeKind::literal, tok_.start);
        n->op = static_cast<std::uint8_t>(tok_.type == T::string   ? LiteralKind::string
                                          : tok_.type == T::number ? LiteralKind::number
                                                                   : LiteralKind::bigint);
        n->str = tok_.value;
        if (tok_.escaped) n->flags |= flag::escaped;
        next();
        return finish(n);
    }
    case T::lbracket: {
        computed = true;
        next();
        Node* e = parse_assign();
        expect(T::rbracket);
        return e;
    }
    case T::private_name:
        if (allow_private) {
            Node* n = node(NodeKind::private_identifier, tok_.start);
            n->str = tok_.value;
            next();
            return finish(n);
        }
        [[fallthrough]];
    default: unexpected(); return dummy();
    }
}

Node* Parser::parse_class(std::uint32_t start, bool is_decl, bool name_optional) {
    base::DepthGuard guard(depth_, max_depth_);
    if (!guard) {
        error_tok("nesting too deep");
        return dummy();
    }
    Node* cls = node(is_decl ? NodeKind::class_declaration : NodeKind::class_expression, start);
    next();  // 'class'
    if (at(T::name) && !at_kw(Kw::k_extends)) {
        cls->a = parse_binding_ident();
    } else if (is_decl && !name_optional) {
        unexpected();
        return dummy();
    }
    if (at_kw(Kw::k_extends)) {
        next();
        bool dummy_flag = false;
        cls->b = parse_lhs(dummy_flag);
        // The heritage is a left-hand-side expression, which an arrow function is not.
        if (cls->b->kind == NodeKind::arrow_function_expression)
            error_at(cls->b->start, cls->b->end, "arrow function as class heritage");
    }
    Node* body = node(NodeKind::class_body, tok_.start);
    expect(T::lbrace);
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
    classes_.pop_back();
    for (auto& [name, pos] : done.used) {
        bool found = false;
        for (auto& d : done.declared)
            if (d.first == name) found = true;
        if (found) continue;
        if (classes_.empty()) {
            error_at(pos, pos + static_cast<std::uint32_t>(name.size()) + 1, "undeclared private name");
            break;
        }
        classes_.back().used.emplace_back(name, pos);
    }
    return finish(cls);
}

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
            auto ctx = save_context();
            in_function_ = false;
            in_async_ = false;
            in_generator_ = false;
            in_class_field_ = true;
            allow_super_prop_ = true;
            allow_super_call_ = false;
            allow_new_target_ = true;
            auto body = parse_block_body();
            restore_context(ctx);
            set_items(blk, body);
            return finish(blk);
        }
        if (p.type != T::lparen && p.type != T::assign && p.type != T::semicolon && p.type != T::rbrace) {
            is_static = true;
            next();
        }
    }
    bool is_async = false, is_gen = false;
    PropKind kind = PropKind::method;
    if (at_kw(Kw::k_async)) {
        Token p = peek();
        if (!p.nl_before && p.type != T::lparen && p.type != T::assign && p.type != T::semicolon &&
            p.type != T::rbrace) {
            is_async = true;
            next();
        }
    }
    if (at(T::star)) {
        is_gen = true;
        next();
    }
    if (!is_async && !is_gen && (at_kw(Kw::k_get) || at_kw(Kw::k_set))) {
        Token p = peek();
        if (p.type != T::lparen && p.type != T::assign && p.type != T::semicolon && p.type != T::rbrace) {
            kind = at_kw(Kw::k_get) ? PropKind::get : PropKind::set;
            next();
        }
    }
    bool computed = false;
    Node* key = parse_property_key(computed, true);
    bool is_private = key->kind == NodeKind::private_identifier;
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
        m->b = parse_method_function(tok_.start, is_async, is_gen, kind, is_ctor && has_super);
        return finish(m);
    }
    if (is_async || is_gen || kind != PropKind::method) {
        unexpected();
        return dummy();
    }
    // field
    Node* f = node(NodeKind::property_definition, start);
    f->a = key;
    if (computed) f->flags |= flag::computed;
    if (is_static) f->flags |= flag::is_static;
    if (key_is("constructor") || (is_static && key_is("prototype")))
        error_at(key->start, key->end, "invalid field name");
    if (is_private) check_private_declared(key->str, is_static ? 4 : 0, key->start, key->end);
    if (eat(T::assign)) {
        auto ctx = save_context();
        in_function_ = false;
        in_async_ = false;
        in_generator_ = false;
        in_class_field_ = true;
        allow_super_prop_ = true;
        allow_super_call_ = false;
        allow_new_target_ = true;
        f->b = parse_assign();
        restore_context(ctx);
    }
    semicolon();
    return finish(f);
}

// ===================================================================== expressions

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
    if (!guard) {
        error_tok("nesting too deep");
        return dummy();
    }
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

Node* Parser::parse_binary_operand(bool no_in) {
    if (at(T::private_name)) {
        // "#x in obj" tests for a private name.
        Node* n = node(NodeKind::private_identifier, tok_.start);
        n->str = tok_.value;
        use_private(tok_.value, tok_.start);
        next();
        finish(n);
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
    if (!guard) {
        error_tok("nesting too deep");
        return dummy();
    }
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

std::vector<Node*> Parser::parse_arguments(bool keep_cover) {
    std::vector<Node*> args;
    expect(T::lparen);
    while (!at(T::rparen) && ok()) {
        if (at(T::ellipsis)) {
            Node* s = node(NodeKind::spread_element, tok_.start);
            next();
            s->a = parse_assign(false, keep_cover);
            args.push_back(finish(s));
        } else {
            args.push_back(parse_assign(false, keep_cover));
        }
        if (!eat(T::comma)) break;
        if (keep_cover && at(T::rparen) && !args.empty() && args.back()->kind == NodeKind::spread_element)
            args.back()->flags |= flag::trailing_comma;
    }
    expect(T::rparen);
    return args;
}

Node* Parser::parse_new() {
    base::DepthGuard guard(depth_, max_depth_);
    if (!guard) {
        error_tok("nesting too deep");
        return dummy();
    }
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
    if (!guard) {
        error_tok("nesting too deep");
        return dummy();
    }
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
    bool chained = false;
    Node* out = parse_call_tail(expr, start, false, chained);
    is_call_or_member = out != expr;
    if (chained) {
        Node* c = node(NodeKind::chain_expression, start);
        c->a = out;
        c->end = out->end;
        return c;
    }
    return out;
}

Node* Parser::parse_call_tail(Node* expr, std::uint32_t start, bool no_call, bool& chained) {
    bool is_async_ident = expr->kind == NodeKind::identifier && expr->str == "async" && !expr->has(flag::escaped) &&
                          expr->end - expr->start == 5;
    while (ok()) {
        if (at(T::dot)) {
            next();
            Node* m = node(NodeKind::member_expression, start);
            m->a = expr;
            if (at(T::private_name)) {
                Node* p = node(NodeKind::private_identifier, tok_.start);
                p->str = tok_.value;
                use_private(tok_.value, tok_.start);
                next();
                m->b = finish(p);
            } else {
                m->b = parse_ident_name();
            }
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
                if (at(T::private_name)) {
                    Node* p = node(NodeKind::private_identifier, tok_.start);
                    p->str = tok_.value;
                    use_private(tok_.value, tok_.start);
                    next();
                    m->b = finish(p);
                } else {
                    m->b = parse_ident_name();
                }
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

Node* Parser::parse_async_arrow_or_call(std::uint32_t start, const Token& async_tok) {
    std::size_t mark = pending_cover_.size();
    std::uint32_t awaits = await_count_, yields = yield_count_;
    auto args = parse_arguments(true);
    if (at(T::arrow) && !tok_.nl_before && ok()) {
        if (await_count_ != awaits || yield_count_ != yields)
            error_at(start, prev_end_, "await or yield in arrow parameters");
        for (Node* a : args)
            if (a->kind == NodeKind::spread_element && a->has(flag::trailing_comma))
                error_at(a->start, a->end, "rest parameter must be last");
        return make_arrow(start, args, true);
    }
    verify_cover(mark);
    Node* callee = node(NodeKind::identifier, async_tok.start);
    callee->end = async_tok.end;
    callee->str = "async";
    callee->op = static_cast<std::uint8_t>(IdentRole::reference);
    Node* c = node(NodeKind::call_expression, start);
    c->a = callee;
    set_items(c, args);
    finish(c);
    bool chained = false;
    Node* out = parse_call_tail(c, start, false, chained);
    if (chained) {
        Node* ch = node(NodeKind::chain_expression, start);
        ch->a = out;
        ch->end = out->end;
        return ch;
    }
    return out;
}

Node* Parser::make_arrow(std::uint32_t start, std::vector<Node*>& params, bool is_async) {
    Node* fn = node(NodeKind::arrow_function_expression, start);
    if (is_async) fn->flags |= flag::is_async;
    for (std::size_t i = 0; i < params.size() && ok(); ++i) {
        Node* p = params[i];
        if (p->kind == NodeKind::spread_element) {
            if (i + 1 != params.size()) error_at(p->start, p->end, "rest parameter must be last");
            p->kind = NodeKind::rest_element;
            if (p->a->kind == NodeKind::assignment_expression) error_at(p->start, p->end, "rest with initializer");
            to_pattern(p->a, true);
        } else {
            to_pattern(p, true);
        }
    }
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
    in_generator_ = false;
    in_class_field_ = ctx.in_class_field;
    if (at(T::lbrace)) {
        bool simple = true;
        for (std::uint32_t i = 0; i < fn->count; ++i)
            if (fn->items[i]->kind != NodeKind::identifier) simple = false;
        fn->b = parse_function_body(simple);
    } else {
        fn->flags |= flag::is_expression;
        in_function_ = ctx.in_function;  // a concise body holds no return statement anyway
        fn->b = parse_assign(arrow_no_in_);
    }
    restore_context(ctx);
    return finish(fn);
}

Node* Parser::parse_template(Node* tag, std::uint32_t start) {
    Node* tpl = node(NodeKind::template_literal, tok_.start);
    std::vector<Node*> parts;
    while (ok()) {
        Token t = tok_;
        if (t.cooked_invalid && !tag) {
            error_at(t.start, t.end, "invalid escape in template");
            break;
        }
        Node* el = node(NodeKind::template_element, t.start);
        el->end = t.end;
        el->str = t.value;
        if (t.cooked_invalid) el->flags |= flag::cooked_invalid;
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
                if (!p.nl_before && p.kw == Kw::k_function) {
                    next();
                    return parse_function(start, true, false, true);
                }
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
        Node* n = node(NodeKind::literal, start);
        n->op = static_cast<std::uint8_t>(tok_.type == T::string   ? LiteralKind::string
                                          : tok_.type == T::number ? LiteralKind::number
                                                                   : LiteralKind::bigint);
        n->str = tok_.value;
        if (tok_.escaped) n->flags |= flag::escaped;
        next();
        return finish(n);
    }
    case T::slash:
    case T::slash_assign: {
        tok_ = lx_.regexp(tok_.start);
        if (tok_.type == T::invalid) {
            take_lexer_error();
            return dummy();
        }
        std::string_view raw = tok_.value;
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
    case T::lbracket: return parse_array_literal();
    case T::lbrace: return parse_object_literal();
    default: unexpected(); return dummy();
    }
}

Node* Parser::parse_paren_or_arrow() {
    std::uint32_t start = tok_.start;
    next();
    std::size_t mark = pending_cover_.size();
    std::uint32_t awaits = await_count_, yields = yield_count_;
    std::vector<Node*> items;
    bool must_be_arrow = false;  // "()", "(...a)" and "(a,)" are only arrow parameters
    while (!at(T::rparen) && ok()) {
        if (at(T::ellipsis)) {
            Node* s = node(NodeKind::spread_element, tok_.start);
            next();
            s->a = parse_binding_target();
            items.push_back(finish(s));
            must_be_arrow = true;
            if (!at(T::rparen)) unexpected();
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
    if (at(T::arrow) && !tok_.nl_before) {
        if (await_count_ != awaits || yield_count_ != yields)
            error_at(start, prev_end_, "await or yield in arrow parameters");
        // The rest element was parsed as a binding already.
        for (Node* p : items)
            if (p->kind == NodeKind::spread_element) p->kind = NodeKind::rest_element;
        Node* fn = node(NodeKind::arrow_function_expression, start);
        for (Node* p : items)
            if (p->kind != NodeKind::rest_element) to_pattern(p, true);
        set_items(fn, items);
        return parse_arrow_body(fn, false);
    }
    if (must_be_arrow) {
        unexpected();
        return dummy();
    }
    verify_cover(mark);
    Node* inner;
    if (items.size() == 1) {
        inner = items[0];
    } else {
        inner = node(NodeKind::sequence_expression, items[0]->start);
        set_items(inner, items);
        inner->end = items.back()->end;
    }
    Node* p = node(NodeKind::parenthesized_expression, start);
    p->a = inner;
    return finish(p);
}

Node* Parser::parse_array_literal() {
    Node* n = node(NodeKind::array_expression, tok_.start);
    next();
    std::vector<Node*> items;
    while (!at(T::rbracket) && ok()) {
        if (at(T::comma)) {
            next();
            items.push_back(nullptr);
            continue;
        }
        Node* el;
        if (at(T::ellipsis)) {
            el = node(NodeKind::spread_element, tok_.start);
            next();
            el->a = parse_assign(false, true);
            finish(el);
        } else {
            el = parse_assign(false, true);
        }
        items.push_back(el);
        if (at(T::rbracket)) break;
        expect(T::comma);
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
    if (dup) {
        n->flags |= dup_proto;
        pending_cover_.push_back(n);
    }
    return n;
}

Node* Parser::parse_object_member(bool& has_proto) {
    std::uint32_t start = tok_.start;
    if (at(T::ellipsis)) {
        Node* s = node(NodeKind::spread_element, start);
        next();
        s->a = parse_assign(false, true);
        return finish(s);
    }
    bool is_async = false, is_gen = false;
    PropKind kind = PropKind::init;
    if (at_kw(Kw::k_async)) {
        Token p = peek();
        if (!p.nl_before && p.type != T::lparen && p.type != T::comma && p.type != T::colon && p.type != T::rbrace &&
            p.type != T::assign) {
            is_async = true;
            next();
        }
    }
    if (at(T::star)) {
        is_gen = true;
        next();
    }
    if (!is_async && !is_gen && (at_kw(Kw::k_get) || at_kw(Kw::k_set))) {
        Token p = peek();
        if (p.type != T::lparen && p.type != T::comma && p.type != T::colon && p.type != T::rbrace &&
            p.type != T::assign) {
            kind = at_kw(Kw::k_get) ? PropKind::get : PropKind::set;
            next();
        }
    }
    Token key_tok = tok_;
    bool computed = false;
    Node* key = parse_property_key(computed, false);
    Node* prop = node(NodeKind::property, start);
    prop->a = key;
    if (computed) prop->flags |= flag::computed;
    if (at(T::lparen) || kind != PropKind::init || is_async || is_gen) {
        prop->op = static_cast<std::uint8_t>(kind);
        if (kind == PropKind::init) prop->flags |= flag::method;
        prop->b = parse_method_function(tok_.start, is_async, is_gen, kind == PropKind::init ? PropKind::method : kind,
                                        false);
        return finish(prop);
    }
    if (eat(T::colon)) {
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
        Node* ap = node(NodeKind::assignment_pattern, key_tok.start);
        next();
        ap->a = value;
        ap->b = parse_assign();
        prop->b = finish(ap);
        finish(prop);
        prop->flags |= flag::cover_init;
        pending_cover_.push_back(prop);
        return prop;
    }
    check_reference_name(key_tok);
    prop->b = value;
    return finish(prop);
}

// ===================================================================== patterns

Node* Parser::parse_binding_target() {
    base::DepthGuard guard(depth_, max_depth_);
    if (!guard) {
        error_tok("nesting too deep");
        return dummy();
    }
    std::uint32_t start = tok_.start;
    if (at(T::lbracket)) {
        Node* n = node(NodeKind::array_pattern, start);
        next();
        std::vector<Node*> items;
        while (!at(T::rbracket) && ok()) {
            if (at(T::comma)) {
                next();
                items.push_back(nullptr);
                continue;
            }
            if (at(T::ellipsis)) {
                Node* r = node(NodeKind::rest_element, tok_.start);
                next();
                r->a = parse_binding_target();
                items.push_back(finish(r));
                if (!at(T::rbracket)) unexpected();
                break;
            }
            items.push_back(parse_binding_element());
            if (at(T::rbracket)) break;
            expect(T::comma);
        }
        expect(T::rbracket);
        set_items(n, items);
        return finish(n);
    }
    if (at(T::lbrace)) {
        Node* n = node(NodeKind::object_pattern, start);
        next();
        std::vector<Node*> props;
        while (!at(T::rbrace) && ok()) {
            if (at(T::ellipsis)) {
                Node* r = node(NodeKind::rest_element, tok_.start);
                next();
                r->a = parse_binding_ident();
                props.push_back(finish(r));
                if (!at(T::rbrace)) unexpected();
                break;
            }
            Node* prop = node(NodeKind::property, tok_.start);
            Token key_tok = tok_;
            bool computed = false;
            prop->a = parse_property_key(computed, false);
            if (computed) prop->flags |= flag::computed;
            if (eat(T::colon)) {
                prop->b = parse_binding_element();
            } else {
                if (key_tok.type != T::name || computed) {
                    unexpected();
                    break;
                }
                check_binding_name(key_tok.value, key_tok.start, key_tok.end);
                prop->flags |= flag::shorthand;
                Node* id = ident_from(key_tok, IdentRole::binding);
                if (at(T::assign)) {
                    Node* ap = node(NodeKind::assignment_pattern, key_tok.start);
                    next();
                    ap->a = id;
                    ap->b = parse_assign();
                    prop->b = finish(ap);
                } else {
                    prop->b = id;
                }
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
    if (!at(T::assign)) return target;
    Node* ap = node(NodeKind::assignment_pattern, start);
    next();
    ap->a = target;
    ap->b = parse_assign();
    return finish(ap);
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
        if (binding) n->op = static_cast<std::uint8_t>(IdentRole::binding);
        return;
    case NodeKind::member_expression:
        if (binding) error_at(n->start, n->end, "invalid binding target");
        return;
    case NodeKind::parenthesized_expression: {
        Node* inner = n->a;
        while (inner->kind == NodeKind::parenthesized_expression) inner = inner->a;
        if (binding || (inner->kind != NodeKind::identifier && inner->kind != NodeKind::member_expression)) {
            error_at(n->start, n->end, "invalid destructuring target");
            return;
        }
        to_pattern(inner, false);
        return;
    }
    case NodeKind::object_expression:
        n->kind = NodeKind::object_pattern;
        n->flags &= static_cast<std::uint16_t>(~dup_proto);
        for (std::uint32_t i = 0; i < n->count && ok(); ++i) {
            Node* p = n->items[i];
            if (p->kind == NodeKind::spread_element) {
                if (i + 1 != n->count || p->has(flag::trailing_comma)) {
                    error_at(p->start, p->end, "rest element must be last");
                    return;
                }
                p->kind = NodeKind::rest_element;
                Node* arg = p->a;
                if (binding ? arg->kind != NodeKind::identifier : !is_simple_target(arg, false)) {
                    error_at(arg->start, arg->end, "invalid rest target");
                    return;
                }
                to_pattern(arg, binding);
                continue;
            }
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
            if (!el) continue;
            if (el->kind == NodeKind::spread_element) {
                if (i + 1 != n->count || el->has(flag::trailing_comma)) {
                    error_at(el->start, el->end, "rest element must be last");
                    return;
                }
                el->kind = NodeKind::rest_element;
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

}  // namespace

ParseResult parse_module(std::string_view source, const ParseOptions& options) {
    ParseResult r;
    // About 20 bytes of tree per byte of source.
    r.arena = std::make_unique<Arena>();
    if (source.size() >= 0xFFFFFFF0u) {
        r.errors.push_back({0, 0, "source too large"});
        return r;
    }
    Parser p(source, *r.arena, r.errors, options.max_depth);
    r.program = p.parse_program();
    return r;
}

}  // namespace zelto::platform::js
