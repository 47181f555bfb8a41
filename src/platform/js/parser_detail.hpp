// The JavaScript parser's own declarations (private to src/platform/js): the
// Parser with its token cursor, error and context helpers. Its grammar is
// read in parse_*.cpp, one file per area; callers use parser.hpp.
#pragma once

#include "base/depth_guard.hpp"
#include "platform/js/lexer.hpp"
#include "platform/js/parser.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelto::platform::js::detail {

inline constexpr std::uint16_t dup_proto = 32768;  // object literal with "__proto__" twice

inline bool is_reserved_word(std::string_view s) { return is_reserved(keyword_of(s)); }

struct Label {
    std::string_view name;
    bool is_loop;
};

// The words that may open a class member or an object literal property:
// `async`, `*`, `get` or `set`.
struct MemberModifiers {
    bool is_async = false;
    bool is_gen = false;
    PropKind kind = PropKind::init;
};

inline bool is_one_of(T t, std::span<const T> set) { return std::find(set.begin(), set.end(), t) != set.end(); }

// Tokens after which a modifier word is the member's own name ("get() {}",
// "async: 1", "static = 2").
inline constexpr T class_member_follow[] = {T::lparen, T::assign, T::semicolon, T::rbrace};
inline constexpr T object_member_follow[] = {T::lparen, T::comma, T::colon, T::rbrace, T::assign};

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
    // Reports the nesting error when `guard` refuses to go deeper.
    bool too_deep(const base::DepthGuard& guard) {
        if (guard) return false;
        error_tok("nesting too deep");
        return true;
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
        if (t.escaped ? is_reserved_word(t.value) : is_reserved(t.kw)) error_at(t.start, t.end, "reserved word used as identifier");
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
    // Parameters and body of `fn` (async and generator flags set), with
    // `kind` init for a plain function, the method's kind otherwise.
    Node* parse_function_rest(Node* fn, PropKind kind, bool super_call);
    void parse_params(Node* fn);
    Node* parse_function_body(const Node* fn);
    Node* parse_method_function(std::uint32_t start, bool is_async, bool is_gen, PropKind kind, bool super_call);
    Node* parse_class(std::uint32_t start, bool is_decl, bool name_optional);
    Node* parse_class_member(bool has_super, bool& seen_constructor);
    void parse_class_initializer(Node* owner, bool is_block);
    // The modifier words before a member's key; a word followed by one of
    // `name_follow` is the key itself.
    MemberModifiers parse_member_modifiers(std::span<const T> name_follow, PropKind plain);
    Node* parse_property_key(bool& computed, bool allow_private);
    Node* parse_arrow_body(Node* fn, bool is_async);

    // ---- expressions ----
    // The ones declared `inline` have one caller, in the file that defines
    // them: folded into it, they save a call on every expression.
    Node* parse_expression(bool no_in = false);
    Node* parse_assign(bool no_in = false, bool keep_cover = false);
    inline Node* parse_conditional(bool no_in);
    Node* parse_binary(int min_prec, bool no_in);
    Node* parse_binary_operand(bool no_in);
    Node* parse_unary();
    inline Node* parse_update();
    Node* parse_lhs(bool& is_call_or_member);
    Node* parse_call_tail(Node* callee, std::uint32_t start, bool no_call, bool& chained);
    // The calls and members after `expr`, in a chain_expression when optional.
    Node* parse_call_chain(Node* expr, std::uint32_t start);
    Node* parse_primary();
    inline Node* parse_paren_or_arrow();
    // "[a, , ...b]": an array literal (a cover), or an array binding pattern;
    // holes are nulls.
    Node* parse_array(bool binding);
    // A string, number or bigint literal; a private name, declared or used;
    // the name after "." or "?.".
    Node* parse_literal();
    Node* parse_private_name(bool is_use);
    Node* parse_member_name();
    inline Node* parse_object_literal();
    Node* parse_object_member(bool& has_proto);
    Node* parse_template(Node* tag, std::uint32_t start);
    std::vector<Node*> parse_arguments(bool keep_cover);
    Node* parse_yield();
    Node* parse_new();
    Node* parse_async_arrow_or_call(std::uint32_t start, const Token& async_tok);
    // An arrow whose parameters were read as a cover (a parenthesised list
    // or the arguments of "async(...)"), with the await and yield counts from
    // before them.
    Node* arrow_from_cover(std::uint32_t start, std::vector<Node*>& params, bool is_async, std::uint32_t awaits,
                           std::uint32_t yields);
    // "...expression" in an array or object literal or the arguments of a call.
    Node* parse_spread(bool keep_cover);

    // ---- patterns ----
    Node* parse_binding_target();
    Node* parse_binding_element();
    // "...target" as the last item of a list closed by `close`: a binding
    // target, or only a name (`name_only`, object patterns).
    Node* parse_rest(NodeKind kind, T close, bool name_only = false);
    // "target = value" as an assignment pattern from `start`, at the "=".
    Node* parse_default(Node* target, std::uint32_t start);
    void to_pattern(Node* n, bool binding);
    bool spread_to_rest(Node* spread, bool is_last);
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

}  // namespace zelto::platform::js::detail
