// Recursive-descent parser over the token list: one expression (eval mode) or
// a module of expression statements. Follows the host grammar's acceptance,
// including its checks on targets, call arguments and string concatenation.
#include <cstdio>
#include <cstring>

#include "base/depth_guard.hpp"
#include "base/format.hpp"
#include "base/unicode_text.hpp"
#include "base/utf8.hpp"
#include "platform/python/lexer.hpp"
#include "platform/python/python.hpp"

namespace zelto::platform::python {

namespace {

using K = TokenKind;

// OR-ing in 0x20 folds upper-case letters onto lower case ('A' is 0x41, 'a' is 0x61), so one range
// test covers both cases.
bool is_hex(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
// The character must already have passed is_hex, because nothing is checked here. Letters sort
// after '9' in ASCII, which is why one comparison separates them from digits: 'F' folds to 'f' and
// gives 'f' - 'a' + 10 = 15.
unsigned hex_value(char c) { return c <= '9' ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10); }

// UTF-8 with lone surrogates written as three-byte sequences, as the host
// keeps them in str values.
void append_code_point(std::string& out, char32_t cp) {
    // Surrogates take the ordinary three-byte pattern by hand instead of going through
    // base::append_utf8. For 0xD800 the bytes are 0xE0 | 0xD = 0xED, 0x80 | 0x20 = 0xA0 and 0x80.
    // Two escapes that form a surrogate pair are not joined; each one becomes its own three bytes.
    if (cp >= 0xD800 && cp <= 0xDFFF) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        return;
    }
    base::append_utf8(out, cp);
}

// The grammar methods share one convention: each starts at the first token of its construct,
// leaves the cursor on the token after it, and returns null (or false) once an error has been
// recorded. Callers pass a null straight up without adding a message. Precedence lies in the call
// chain from expression() through disjunction(), comparison() and binary() down to primary() and
// atom().
class Parser {
public:
    // The parser works on its own filtered copy, so a lookahead such as kind(1) never meets a
    // comment or a line break inside brackets. The copy does not change after construction, which
    // keeps a Token reference from tok() valid across advance(). The source and the arena are only
    // referred to and must outlive the parser.
    Parser(std::string_view src, Arena& arena, const std::vector<Token>& all) : s_(src), a_(arena) {
        toks_.reserve(all.size());
        for (const Token& t : all)
            if (t.kind != K::Comment && t.kind != K::NonLogicalNewline) toks_.push_back(t);
    }

    // Accepts one expression or a tuple without parentheses, then requires the end of input.
    // Leftovers such as the `b` in `a b` are caught by the last check, because the expression
    // methods simply stop at a token they can't use.
    Expr* eval_input() {
        if (kind() == K::Indent) return fail_here("unexpected indent");
        Expr* e = expressions_top();
        if (!e) return nullptr;
        while (kind() == K::Newline) advance();
        // Eval input reads the indentation of a last line of blanks too.
        if (kind() == K::Indent) return fail_here("unexpected indent");
        if (kind() != K::EndOfFile) return fail_here("invalid syntax");
        return e;
    }

    // As eval_input, but the expression may stand indented: an attribute value
    // keeps the blanks and lines that surround it in the template.
    Expr* lenient_input() {
        while (kind() == K::Newline || kind() == K::Indent) advance();
        // Every leading Newline and Indent has been skipped by now, so the first token here has to
        // start the expression. Input made only of blanks therefore fails inside atom() as an
        // unexpected end of input.
        Expr* e = expressions_top();
        if (!e) return nullptr;
        // A last line of blanks deeper than the expression (the indent of a
        // closing "}}") reads as an indent: only blank tokens may follow.
        while (kind() == K::Newline || kind() == K::Indent || kind() == K::Dedent) advance();
        if (kind() != K::EndOfFile) return fail_here("invalid syntax");
        return e;
    }

    // Appends one entry to body for each expression statement. On failure the entries parsed so
    // far stay in body, so a caller must look at the result before using it.
    bool module_input(std::vector<Expr*>& body) {
        while (true) {
            while (kind() == K::Newline) advance();
            if (kind() == K::EndOfFile) return true;
            if (kind() == K::Indent) {
                // Unlike eval input, a module may end in a line of blanks.
                if (kind(1) == K::Dedent && kind(2) == K::EndOfFile) return true;
                fail_here("unexpected indent");
                return false;
            }
            // One round per statement on a logical line. `a; b` appends two entries and `a;` one:
            // a semicolon may close the line, but `a;;` fails because the second semicolon can't
            // start an expression.
            while (true) {
                Expr* e = star_expressions();
                if (!e) return false;
                body.push_back(e);
                if (kind() == K::Semi) {
                    advance();
                    if (kind() == K::Newline || kind() == K::EndOfFile) break;
                    continue;
                }
                break;
            }
            if (kind() == K::EndOfFile) return true;
            if (kind() != K::Newline) {
                fail_here("invalid syntax");
                return false;
            }
        }
    }

    // Holds a meaningful value only once failed is true, which is the case whenever an input
    // method has returned null or false.
    ParseError error;
    // Set together with error by fail_at and never cleared, so a parser instance serves a single
    // parse.
    bool failed = false;

private:
    // ---- token access ----
    const Token& tok(std::size_t k = 0) const {
        // Reading past the end yields the last token again, so lookahead needs no bounds check.
        // This requires a non-empty list, and its last token must be EndOfFile: loops that skip
        // Newline tokens stop only when another kind turns up.
        std::size_t i = i_ + k;
        return i < toks_.size() ? toks_[i] : toks_.back();
    }
    K kind(std::size_t k = 0) const { return tok(k).kind; }
    std::string_view text(const Token& t) const { return t.range.slice(s_); }
    // Records the end of the token being left before moving on. node() takes that value as the end
    // of a new range. On the last token the cursor stays where it is.
    void advance() {
        last_end_ = tok().range.end;
        if (i_ + 1 < toks_.size()) ++i_;
    }
    std::size_t start() const { return tok().range.start; }

    // Only the first error is kept, so a more general complaint raised later can't replace the
    // precise one. It returns null as an Expr*, which lets expression methods write `return
    // fail_at(...)`; methods that return bool or another pointer type need their own return
    // statement.
    Expr* fail_at(std::string description, ByteRange r, bool too_deep = false) {
        if (!failed) {
            failed = true;
            error = ParseError{std::move(description), r, too_deep};
        }
        return nullptr;
    }
    // Reports at the current token, so call it before advancing past the culprit. The generic
    // "invalid syntax" turns into "unexpected end of input" when the tokens have run out; more
    // specific messages, such as those from expect(), are kept even there.
    Expr* fail_here(std::string_view description) {
        if (kind() == K::EndOfFile && description == "invalid syntax")
            return fail_at("unexpected end of input", tok().range);
        return fail_at(std::string(description), tok().range);
    }
    // Consumes the token only when it matches. On a mismatch the cursor stays put and the error
    // points at the token found instead.
    bool expect(K k, std::string_view what) {
        if (kind() != k) {
            fail_here(base::format("expected {}", what));
            return false;
        }
        advance();
        return true;
    }
    // Marks the error with the too_deep flag, which tells a refusal because of the nesting limit
    // apart from a real syntax error.
    Expr* too_deep() { return fail_at("expression nested too deeply", tok().range, true); }

    // The range runs from `from` to the end of the last consumed token, so call this after all
    // parts of the construct have been consumed. Calling it earlier gives a range that is too
    // short, and the caller must then set the range again, as call() does for a bare generator.
    template <class T>
    T* node(ExprKind k, std::size_t from) {
        T* n = a_.make<T>();
        n->kind = k;
        n->range = {from, last_end_};
        return n;
    }
    std::span<Expr*> list(const std::vector<Expr*>& v) { return a_.copy(v); }

    // ASCII names are returned as a slice of the source without a copy. Others are normalised, so
    // that two spellings Python treats as the same name compare equal; `ﬁ` written as a ligature
    // becomes `fi`. The normalised text is a temporary and goes into the arena, while token ranges
    // still point at the original spelling.
    std::string_view identifier(const Token& t) {
        std::string_view raw = text(t);
        if (base::is_ascii(raw)) return raw;
        return a_.store(base::nfkc(raw));
    }

    // Decides whether a comma was a trailing one and whether a `yield` has a value. Star is
    // included, so callers that don't allow unpacking must exclude it themselves. Yield is absent
    // because it is accepted only directly inside parentheses or a replacement field.
    static bool starts_expression(K k) {
        switch (k) {
        case K::Name: case K::Int: case K::Float: case K::Complex: case K::String:
        case K::FStringStart: case K::TStringStart: case K::Lpar: case K::Lsqb: case K::Lbrace:
        case K::Minus: case K::Plus: case K::Tilde: case K::Not: case K::Lambda: case K::Await:
        case K::Star: case K::Ellipsis: case K::None: case K::True: case K::False:
            return true;
        default: return false;
        }
    }

    // ---- expression lists ----
    // first (',' item)* [','] from `from` on: `first` alone, or a tuple without
    // parentheses. `ends(k)` says that the token after a comma closes the list.
    template <class Ends>
    Expr* comma_list(std::size_t from, Expr* first, Expr* (Parser::*item)(), Ends ends) {
        // Without a comma the first item is returned unwrapped, and a null from a failed first
        // item passes through the same way. One comma is enough to make a tuple: `a,` yields a
        // tuple of one element whose range includes the comma.
        if (!first || kind() != K::Comma) return first;
        std::vector<Expr*> elts{first};
        while (kind() == K::Comma) {
            advance();
            if (ends(kind())) break;
            Expr* e = (this->*item)();
            if (!e) return nullptr;
            elts.push_back(e);
        }
        auto t = node<SequenceExpr>(ExprKind::Tuple, from);
        t->elts = list(elts);
        t->parenthesized = false;
        return t;
    }

    // eval: expression (',' expression)* [',']
    Expr* expressions_top() {
        // The list ends at a star as well, since eval input has no unpacking at this level. For
        // `a, *b` the tuple `a,` is returned with the cursor on the star, and the caller's
        // end-of-input check then rejects it.
        std::size_t from = start();
        Expr* first = expression();
        return comma_list(from, first, &Parser::expression,
                          [](K k) { return !starts_expression(k) || k == K::Star; });
    }

    // star_expression (',' star_expression)* [',']
    Expr* star_expressions() {
        std::size_t from = start();
        Expr* first = star_expression();
        return comma_list(from, first, &Parser::star_expression, [](K k) { return !starts_expression(k); });
    }

    // The flag selects how much the star covers. Call arguments and subscripts take a full
    // expression, so `f(*a or b)` unpacks `a or b`. Displays and bare lists take only a
    // bitwise_or: in `[*a or b]` the operand ends at `a`, and the `or` is then an error.
    Expr* starred(bool full_expression) {
        std::size_t from = start();
        advance();
        Expr* v = full_expression ? expression() : bitwise_or();
        if (!v) return nullptr;
        auto n = node<StarredExpr>(ExprKind::Starred, from);
        n->value = v;
        return n;
    }
    Expr* star_expression() { return kind() == K::Star ? starred(false) : expression(); }
    Expr* star_named_expression() { return kind() == K::Star ? starred(false) : named_expression(); }

    // Needs two tokens of lookahead, because a name alone could also begin an ordinary expression.
    bool at_walrus() const { return kind() == K::Name && kind(1) == K::ColonEqual; }

    // Used where an unparenthesised `:=` is allowed. Places that call expression() directly leave
    // the `:=` unread, so a top-level `x := 1` ends in a syntax error while `(x := 1)` parses.
    Expr* named_expression() {
        if (at_walrus()) {
            std::size_t from = start();
            Expr* target = name_atom();
            advance();  // :=
            Expr* value = expression();
            if (!value) return nullptr;
            auto n = node<NamedExpr>(ExprKind::NamedExpr, from);
            n->target = target;
            n->value = value;
            return n;
        }
        Expr* e = expression();
        if (!e) return nullptr;
        // Anything other than a plain name before `:=`, as in `a.b := 1`, has been parsed as a
        // full expression by now. That is what allows the message to say which kind of expression
        // stands there.
        if (kind() == K::ColonEqual)
            return fail_at(base::format("cannot use assignment expressions with {}", describe_target(*e)), e->range);
        return e;
    }

    // Supplies the noun for two messages: the one for a bad `:=` target and the "cannot assign to"
    // of valid_target(). The wording is part of what users see.
    static std::string_view describe_target(const Expr& e) {
        switch (e.kind) {
        case ExprKind::Attribute: return "attribute";
        case ExprKind::Subscript: return "subscript";
        case ExprKind::Call: return "function call";
        case ExprKind::Tuple: return "tuple";
        case ExprKind::List: return "list";
        case ExprKind::Starred: return "starred";
        case ExprKind::Lambda: return "lambda";
        case ExprKind::IfExp: return "conditional expression";
        case ExprKind::Compare: return "comparison";
        case ExprKind::NamedExpr: return "named expression";
        case ExprKind::Yield: case ExprKind::YieldFrom: return "yield expression";
        case ExprKind::Await: return "await expression";
        case ExprKind::GeneratorExp: return "generator expression";
        case ExprKind::ListComp: return "list comprehension";
        case ExprKind::SetComp: return "set comprehension";
        case ExprKind::DictComp: return "dict comprehension";
        case ExprKind::Dict: return "dict literal";
        case ExprKind::Set: return "set display";
        case ExprKind::FString: case ExprKind::TString: return "f-string expression";
        case ExprKind::StringLiteral: case ExprKind::BytesLiteral: case ExprKind::NumberLiteral:
        case ExprKind::EllipsisLiteral: return "literal";
        case ExprKind::BooleanLiteral: return "True or False";
        case ExprKind::NoneLiteral: return "None";
        default: return "expression";
        }
    }

    // ---- expression ----
    Expr* expression() {
        // The guard has to stay in scope while the operands are parsed, because the nested calls
        // compare the same depth_ with the limit. Returning through too_deep() ends the parse with
        // an error before the recursion goes further.
        base::DepthGuard guard(depth_, max_nesting_depth);
        if (!guard) return too_deep();
        if (kind() == K::Lambda) return lambdef();
        std::size_t from = start();
        Expr* body = disjunction();
        if (!body) return nullptr;
        if (kind() != K::If) return body;
        advance();
        // The condition is a disjunction and only the else branch is a full expression, so
        // conditionals group to the right: `a if b else c if d else e` holds `c if d else e` as
        // its orelse.
        Expr* test = disjunction();
        if (!test) return nullptr;
        if (kind() != K::Else) return fail_here("expected 'else' after 'if' expression");
        advance();
        Expr* orelse = expression();
        if (!orelse) return nullptr;
        auto n = node<IfExpExpr>(ExprKind::IfExp, from);
        n->test = test;
        n->body = body;
        n->orelse = orelse;
        return n;
    }

    // A lambda without parameters keeps a null parameters pointer instead of an empty Parameters
    // object, so code that walks the tree must test it.
    Expr* lambdef() {
        std::size_t from = start();
        advance();
        Parameters* params = nullptr;
        if (kind() != K::Colon) {
            params = lambda_parameters();
            if (!params) return nullptr;
        }
        if (!expect(K::Colon, "':'")) return nullptr;
        Expr* body = expression();
        if (!body) return nullptr;
        auto n = node<LambdaExpr>(ExprKind::Lambda, from);
        n->parameters = params;
        n->body = body;
        return n;
    }

    // Reads a name and, where allowed, its default. For `*args` and `**kw` defaults are not
    // allowed: an `=` is left unread there, and lambda_parameters() rejects it because it expects
    // a comma or the colon next.
    bool parameter(Parameter& p, bool allow_default) {
        if (kind() != K::Name) {
            fail_here("invalid syntax");
            return false;
        }
        std::size_t from = start();
        p.name = Identifier{identifier(tok()), tok().range};
        advance();
        p.default_value = nullptr;
        if (allow_default && kind() == K::Equal) {
            advance();
            p.default_value = expression();
            if (!p.default_value) return false;
        }
        p.range = {from, last_end_};
        return true;
    }

    // Called only when at least one token stands before the colon. Plain parameters collect in
    // args until a marker is met; a slash moves them to posonly, and a star sends later ones to
    // kwonly. The lists are built in vectors and copied to the arena at the end.
    Parameters* lambda_parameters() {
        std::size_t from = start();
        std::vector<Parameter> posonly, args, kwonly;
        Parameter* vararg = nullptr;
        Parameter* kwarg = nullptr;
        bool seen_slash = false, seen_star = false, seen_default = false, bare_star = false;
        while (kind() != K::Colon) {
            if (kwarg) {
                fail_here("arguments cannot follow var-keyword argument");
                return nullptr;
            }
            if (kind() == K::Slash) {
                // A slash needs at least one parameter before it, may occur once and must precede
                // any star. So `lambda /: 0` and `lambda *a, /: 0` are both rejected.
                if (seen_slash || seen_star || args.empty()) {
                    fail_here("invalid syntax");
                    return nullptr;
                }
                advance();
                seen_slash = true;
                // args is empty again after the swap, since posonly was empty before it. For `a,
                // b, /, c` this leaves posonly = {a, b}, and `c` then starts the new args.
                posonly.swap(args);
            } else if (kind() == K::Star) {
                if (seen_star) {
                    fail_here("* argument may appear only once");
                    return nullptr;
                }
                advance();
                seen_star = true;
                if (kind() == K::Name) {
                    vararg = a_.make<Parameter>();
                    if (!parameter(*vararg, false)) return nullptr;
                } else {
                    bare_star = true;
                }
            } else if (kind() == K::DoubleStar) {
                advance();
                kwarg = a_.make<Parameter>();
                if (!parameter(*kwarg, false)) return nullptr;
            } else {
                Parameter p{};
                if (!parameter(p, true)) return nullptr;
                if (seen_star) {
                    kwonly.push_back(p);
                } else {
                    // seen_default is not reset at the slash, so the rule spans both positional
                    // groups: `lambda a=1, /, b: 0` fails at `b`. Keyword-only parameters never
                    // reach this test and may mix defaults freely.
                    if (p.default_value) {
                        seen_default = true;
                    } else if (seen_default) {
                        fail_at("non-default argument follows default argument", p.range);
                        return nullptr;
                    }
                    args.push_back(p);
                }
            }
            if (kind() == K::Comma) {
                advance();
                continue;
            }
            if (kind() != K::Colon) {
                fail_here("invalid syntax");
                return nullptr;
            }
        }
        // Can be judged only after the whole list is read, as the names may follow later. `lambda
        // *, k: 0` passes; `lambda *: 0` and `lambda *, **kw: 0` don't, because `**kw` does not
        // count as a named argument.
        if (bare_star && kwonly.empty()) {
            fail_here("named arguments must follow bare *");
            return nullptr;
        }
        Parameters* p = a_.make<Parameters>();
        p->range = {from, last_end_};
        p->posonly = a_.copy(posonly);
        p->args = a_.copy(args);
        p->vararg = vararg;
        p->kwonly = a_.copy(kwonly);
        p->kwarg = kwarg;
        return p;
    }

    Expr* disjunction() { return bool_op(K::Or); }
    Expr* conjunction() { return bool_op(K::And); }

    // Serves both operators; the operand of `or` is an `and` chain, and the operand of `and` is an
    // inversion, which gives `and` the tighter binding. A run of one operator becomes a single
    // flat node: `a or b or c` has three values, not two nested nodes.
    Expr* bool_op(K op) {
        std::size_t from = start();
        Expr* first = op == K::Or ? conjunction() : inversion();
        if (!first || kind() != op) return first;
        std::vector<Expr*> values{first};
        while (kind() == op) {
            advance();
            Expr* e = op == K::Or ? conjunction() : inversion();
            if (!e) return nullptr;
            values.push_back(e);
        }
        auto n = node<BoolOpExpr>(ExprKind::BoolOp, from);
        n->op = op == K::Or ? BoolOperator::Or : BoolOperator::And;
        n->values = list(values);
        return n;
    }

    Expr* inversion() {
        if (kind() != K::Not) return comparison();
        // The guard is taken only when a `not` is present, since each further `not` is one more
        // recursive call. Operands without it go straight to comparison() and cost no depth.
        base::DepthGuard guard(depth_, max_nesting_depth);
        if (!guard) return too_deep();
        std::size_t from = start();
        advance();
        Expr* operand = inversion();
        if (!operand) return nullptr;
        auto n = node<UnaryOpExpr>(ExprKind::UnaryOp, from);
        n->op = UnaryOperator::Not;
        n->operand = operand;
        return n;
    }

    // Consumes the operator, one or two tokens, only when it returns true. A `not` that isn't
    // followed by `in` is left unread for the caller.
    bool comparison_operator(CmpOperator& op) {
        switch (kind()) {
        case K::EqEqual: op = CmpOperator::Eq; break;
        case K::NotEqual: op = CmpOperator::NotEq; break;
        case K::Less: op = CmpOperator::Lt; break;
        case K::LessEqual: op = CmpOperator::LtE; break;
        case K::Greater: op = CmpOperator::Gt; break;
        case K::GreaterEqual: op = CmpOperator::GtE; break;
        case K::In: op = CmpOperator::In; break;
        case K::Is:
            // `is not` is read as one operator whenever the two tokens meet, so `a is not b` never
            // becomes `a is (not b)`.
            if (kind(1) == K::Not) {
                advance();
                op = CmpOperator::IsNot;
            } else {
                op = CmpOperator::Is;
            }
            break;
        case K::Not:
            if (kind(1) != K::In) return false;
            advance();
            op = CmpOperator::NotIn;
            break;
        default: return false;
        }
        advance();
        return true;
    }

    // A chain stays in one node, because Python evaluates it as a whole. `a < b <= c` gives left =
    // a, ops = {Lt, LtE} and comparators = {b, c}; ops and comparators have equal length and match
    // by index.
    Expr* comparison() {
        std::size_t from = start();
        Expr* left = bitwise_or();
        if (!left) return nullptr;
        std::vector<CmpOperator> ops;
        std::vector<Expr*> rights;
        CmpOperator op;
        while (comparison_operator(op)) {
            Expr* r = bitwise_or();
            if (!r) return nullptr;
            ops.push_back(op);
            rights.push_back(r);
        }
        if (ops.empty()) return left;
        auto n = node<CompareExpr>(ExprKind::Compare, from);
        n->left = left;
        n->ops = a_.copy(ops);
        n->comparators = list(rights);
        return n;
    }

    // Binary levels from `|` (0) to the multiplicative operators (5).
    static bool binary_operator(K k, int level, Operator& op) {
        switch (level) {
        case 0: if (k == K::Vbar) { op = Operator::BitOr; return true; } return false;
        case 1: if (k == K::CircumFlex) { op = Operator::BitXor; return true; } return false;
        case 2: if (k == K::Amper) { op = Operator::BitAnd; return true; } return false;
        case 3:
            if (k == K::LeftShift) { op = Operator::LShift; return true; }
            if (k == K::RightShift) { op = Operator::RShift; return true; }
            return false;
        case 4:
            if (k == K::Plus) { op = Operator::Add; return true; }
            if (k == K::Minus) { op = Operator::Sub; return true; }
            return false;
        default:
            switch (k) {
            case K::Star: op = Operator::Mult; return true;
            case K::Slash: op = Operator::Div; return true;
            case K::DoubleSlash: op = Operator::FloorDiv; return true;
            case K::Percent: op = Operator::Mod; return true;
            case K::At: op = Operator::MatMult; return true;
            default: return false;
            }
        }
    }

    Expr* bitwise_or() { return binary(0); }

    // Each level parses its operands at the next tighter level, and level 5 falls through to
    // factor(). In `a + b * c`, level 4 reads `a`, sees the plus, and its right operand at level 5
    // takes in `b * c`.
    Expr* binary(int level) {
        std::size_t from = start();
        Expr* left = level == 5 ? factor() : binary(level + 1);
        if (!left) return nullptr;
        Operator op;
        // A chain builds a left-deep tree: each link counts as one level.
        std::size_t links = 0;
        while (binary_operator(kind(), level, op)) {
            // links counts this chain only and leaves depth_ unchanged. With depth_ at 3, the
            // fifth operator of a chain is tested as 3 + 5 = 8. The test comes before the operator
            // is consumed, so the error points at that operator.
            if (depth_ + ++links > max_nesting_depth) return too_deep();
            advance();
            Expr* right = level == 5 ? factor() : binary(level + 1);
            if (!right) return nullptr;
            auto n = node<BinOpExpr>(ExprKind::BinOp, from);
            n->left = left;
            n->op = op;
            n->right = right;
            // The finished node becomes the left operand of the next one, so `a - b - c` is built
            // as `(a - b) - c`. All nodes of the chain start at the same `from`.
            left = n;
        }
        return left;
    }

    Expr* factor() {
        UnaryOperator op;
        switch (kind()) {
        case K::Plus: op = UnaryOperator::UAdd; break;
        case K::Minus: op = UnaryOperator::USub; break;
        case K::Tilde: op = UnaryOperator::Invert; break;
        default: return power();
        }
        base::DepthGuard guard(depth_, max_nesting_depth);
        if (!guard) return too_deep();
        std::size_t from = start();
        advance();
        // The operand goes through factor() again and then power(), so a sign binds more loosely
        // than an exponent: `-a ** b` negates the result of `a ** b`.
        Expr* operand = factor();
        if (!operand) return nullptr;
        auto n = node<UnaryOpExpr>(ExprKind::UnaryOp, from);
        n->op = op;
        n->operand = operand;
        return n;
    }

    Expr* power() {
        std::size_t from = start();
        Expr* base_ = await_primary();
        if (!base_ || kind() != K::DoubleStar) return base_;
        base::DepthGuard guard(depth_, max_nesting_depth);
        if (!guard) return too_deep();
        advance();
        // The exponent is read by factor(), which permits a sign, as in `2 ** -1`, and makes the
        // operator group to the right: `2 ** 3 ** 2` is 2 ** 9. Each further `**` recurses, hence
        // the guard above.
        Expr* exp = factor();
        if (!exp) return nullptr;
        auto n = node<BinOpExpr>(ExprKind::BinOp, from);
        n->left = base_;
        n->op = Operator::Pow;
        n->right = exp;
        return n;
    }

    // The await covers the whole chain of attributes, calls and subscripts after it, but no
    // exponent: `await a.b() ** 2` squares the awaited value. A second `await` directly after the
    // first is refused by atom().
    Expr* await_primary() {
        if (kind() != K::Await) return primary();
        std::size_t from = start();
        advance();
        Expr* v = primary();
        if (!v) return nullptr;
        auto n = node<ValueExpr>(ExprKind::Await, from);
        n->value = v;
        return n;
    }

    Expr* primary() {
        std::size_t from = start();
        Expr* e = atom();
        if (!e) return nullptr;
        // Suffixes nest to the left, so each one adds a level to the tree although the parser
        // itself only loops. They are counted against the limit like the links in binary().
        std::size_t links = 0;
        while (kind() == K::Dot || kind() == K::Lpar || kind() == K::Lsqb) {
            if (depth_ + ++links > max_nesting_depth) return too_deep();
            if (kind() == K::Dot) {
                advance();
                if (kind() != K::Name) return fail_here("invalid syntax");
                Identifier attr{identifier(tok()), tok().range};
                advance();
                auto n = node<AttributeExpr>(ExprKind::Attribute, from);
                n->value = e;
                n->attr = attr;
                e = n;
            } else if (kind() == K::Lpar) {
                // `from` is the start of the whole chain. In `a.b(c)` the call node must begin at
                // `a`, not at the parenthesis, so the helpers can't take the start from the
                // current token.
                e = call(e, from);
            } else {
                e = subscript(e, from);
            }
            if (!e) return nullptr;
        }
        return e;
    }

    // Enforces Python's order of arguments while reading. Unpacking with `*` may follow keywords
    // but not `**`; a plain positional argument may follow neither; keywords and further `**` may
    // come at any point.
    Expr* call(Expr* func, std::size_t from) {
        std::size_t lpar = start();
        advance();
        std::vector<Expr*> args;
        std::vector<Keyword> keywords;
        bool seen_keyword = false, seen_double_star = false;
        while (kind() != K::Rpar) {
            std::size_t arg_from = start();
            if (kind() == K::Star) {
                if (seen_double_star)
                    return fail_here("iterable argument unpacking follows keyword argument unpacking");
                Expr* s = starred(true);
                if (!s) return nullptr;
                args.push_back(s);
            } else if (kind() == K::DoubleStar) {
                advance();
                Expr* v = expression();
                if (!v) return nullptr;
                // An empty name with a zero-width range marks a `**` argument in the keyword list.
                // Code that reads keywords tells the two forms apart by that.
                keywords.push_back(Keyword{{arg_from, last_end_}, Identifier{{}, {arg_from, arg_from}}, v});
                seen_double_star = true;
            } else if (kind() == K::Name && kind(1) == K::Equal) {
                Identifier name{identifier(tok()), tok().range};
                advance();
                advance();
                Expr* v = expression();
                if (!v) return nullptr;
                keywords.push_back(Keyword{{arg_from, last_end_}, name, v});
                seen_keyword = true;
            } else {
                Expr* e = named_expression();
                if (!e) return nullptr;
                if (kind() == K::For || kind() == K::Async) {
                    // A generator without parentheses of its own must be the only argument. `f(a,
                    // x for x in y)` fails here, and `f(x for x in y, a)` fails at the check for
                    // the closing parenthesis below, which refuses even a trailing comma.
                    if (!args.empty() || !keywords.empty())
                        return fail_at("Generator expression must be parenthesized", e->range);
                    // The node is created before its clauses are read, so the range it gets here
                    // is provisional. It is set again after the closing parenthesis, and the
                    // generator then shares the parentheses of the call; parenthesized = false
                    // records that.
                    auto g = node<ComprehensionExpr>(ExprKind::GeneratorExp, lpar);
                    g->elt = e;
                    if (!generators(g->generators)) return nullptr;
                    if (kind() != K::Rpar) return fail_at("Generator expression must be parenthesized", {arg_from, last_end_});
                    advance();
                    g->range = {lpar, last_end_};
                    g->parenthesized = false;
                    args.push_back(g);
                    auto n = node<CallExpr>(ExprKind::Call, from);
                    n->func = func;
                    n->args = list(args);
                    return n;
                }
                // A name followed by `=` was taken as a keyword earlier, so what stands before
                // this `=` is something else, as in `f(a.b=1)`.
                if (kind() == K::Equal)
                    return fail_at("expression cannot contain assignment, perhaps you meant \"==\"?", e->range);
                if (seen_double_star)
                    return fail_at("positional argument follows keyword argument unpacking", e->range);
                if (seen_keyword) return fail_at("positional argument follows keyword argument", e->range);
                args.push_back(e);
            }
            if (kind() == K::Comma) {
                advance();
                continue;
            }
            if (kind() != K::Rpar) return fail_here("invalid syntax");
        }
        advance();
        auto n = node<CallExpr>(ExprKind::Call, from);
        n->func = func;
        n->args = list(args);
        n->keywords = a_.copy(keywords);
        return n;
    }

    // Collects the comma-separated items first and decides afterwards whether they form a tuple.
    // `a[b]` is indexed by `b` itself, `a[b,]` by a tuple of one.
    Expr* subscript(Expr* value, std::size_t from) {
        advance();
        std::size_t items_from = start();
        std::vector<Expr*> items;
        bool comma = false;
        while (true) {
            Expr* item = kind() == K::Star ? starred(true) : slice_item();
            if (!item) return nullptr;
            items.push_back(item);
            if (kind() != K::Comma) break;
            comma = true;
            advance();
            if (kind() == K::Rsqb) break;
        }
        // Taken before the bracket is consumed, because expect() moves last_end_ past it. The
        // tuple's range is meant to cover the items and a trailing comma but not the `]`, which is
        // also why the tuple is built without node().
        std::size_t items_end = last_end_;
        if (!expect(K::Rsqb, "']'")) return nullptr;
        Expr* index = items[0];
        // A lone starred index still indexes by a tuple, as `a[*b,]` does.
        if (comma || index->kind == ExprKind::Starred) {
            auto t = a_.make<SequenceExpr>();
            t->kind = ExprKind::Tuple;
            t->range = {items_from, items_end};
            t->elts = list(items);
            t->parenthesized = false;
            index = t;
        }
        auto n = node<SubscriptExpr>(ExprKind::Subscript, from);
        n->value = value;
        n->slice = index;
        return n;
    }

    Expr* slice_item() {
        std::size_t from = start();
        Expr* lower = nullptr;
        if (kind() != K::Colon) {
            // Remembered before parsing, since the resulting node no longer tells whether it had
            // parentheses. `a[x := 1]` is accepted, `a[x := 1:2]` is not, and `a[(x := 1):2]` is,
            // because it starts with a parenthesis.
            bool walrus = at_walrus();
            lower = named_expression();
            if (!lower) return nullptr;
            if (kind() != K::Colon) return lower;
            if (walrus) return fail_here("invalid syntax");
        }
        advance();
        Expr* upper = nullptr;
        Expr* step = nullptr;
        // Each of the three parts may be missing and then stays null: `a[:]` has none, and
        // `a[::2]` has only a step. A second colon with nothing after it gives the same tree as no
        // second colon, apart from the range.
        if (kind() != K::Colon && kind() != K::Comma && kind() != K::Rsqb) {
            upper = expression();
            if (!upper) return nullptr;
        }
        if (kind() == K::Colon) {
            advance();
            if (kind() != K::Comma && kind() != K::Rsqb) {
                step = expression();
                if (!step) return nullptr;
            }
        }
        auto n = node<SliceExpr>(ExprKind::Slice, from);
        n->lower = lower;
        n->upper = upper;
        n->step = step;
        return n;
    }

    // ---- comprehensions ----
    bool generators(std::span<Comprehension>& out) {
        std::vector<Comprehension> gens;
        while (kind() == K::For || kind() == K::Async) {
            Comprehension c{};
            std::size_t from = start();
            if (kind() == K::Async) {
                c.is_async = true;
                advance();
                if (!expect(K::For, "'for'")) return false;
            } else {
                advance();
            }
            c.target = star_targets();
            if (!c.target) return false;
            if (!expect(K::In, "'in'")) return false;
            // The iterable and the filters are disjunctions, not full expressions. Otherwise the
            // `if` in `[x for x in a if b]` would be taken as the start of a conditional
            // expression that lacks its else.
            c.iter = disjunction();
            if (!c.iter) return false;
            std::vector<Expr*> ifs;
            while (kind() == K::If) {
                advance();
                Expr* cond = disjunction();
                if (!cond) return false;
                ifs.push_back(cond);
            }
            c.ifs = list(ifs);
            c.range = {from, last_end_};
            gens.push_back(c);
        }
        out = a_.copy(gens);
        return true;
    }

    // Targets are read as primaries, which never consume `in`. With expression() instead, `x in y`
    // would be swallowed as a comparison.
    Expr* star_targets() {
        std::size_t from = start();
        Expr* first = star_target();
        return comma_list(from, first, &Parser::star_target, [](K k) { return k == K::In; });
    }

    Expr* star_target() {
        if (kind() == K::Star) {
            base::DepthGuard guard(depth_, max_nesting_depth);
            if (!guard) return too_deep();
            std::size_t from = start();
            advance();
            // A star directly under a star is refused here, so the recursive call below goes one
            // level deep at most.
            if (kind() == K::Star) return fail_here("invalid syntax");
            Expr* inner = star_target();
            if (!inner) return nullptr;
            auto n = node<StarredExpr>(ExprKind::Starred, from);
            n->value = inner;
            return n;
        }
        Expr* t = primary();
        if (!t) return nullptr;
        if (!valid_target(*t)) return nullptr;
        return t;
    }

    // Checks an expression that has already been parsed, because `(a, b)` and `[a, *b]` look like
    // ordinary displays until their role is known. It descends into tuples, lists and starred
    // items and reports the innermost offending part: for `(a, 1)` the error range covers the `1`.
    bool valid_target(const Expr& e) {
        switch (e.kind) {
        case ExprKind::Name:
        case ExprKind::Attribute:
        case ExprKind::Subscript: return true;
        case ExprKind::Starred: return valid_target(*as<StarredExpr>(e).value);
        case ExprKind::Tuple:
        case ExprKind::List:
            for (const Expr* x : as<SequenceExpr>(e).elts)
                if (!valid_target(*x)) return false;
            return true;
        default:
            fail_at(base::format("cannot assign to {}", describe_target(e)), e.range);
            return false;
        }
    }

    // ---- atoms ----
    Expr* name_atom() {
        // Made without node(), since the name token has not been consumed yet and last_end_ still
        // belongs to the token before it. Also called by named_expression() for the target of
        // `:=`.
        auto n = a_.make<NameExpr>();
        n->kind = ExprKind::Name;
        n->range = tok().range;
        n->id = identifier(tok());
        advance();
        return n;
    }

    Expr* atom() {
        std::size_t from = start();
        switch (kind()) {
        case K::Name: return name_atom();
        case K::True:
        case K::False: {
            bool v = kind() == K::True;
            advance();
            auto n = node<BooleanLiteralExpr>(ExprKind::BooleanLiteral, from);
            n->value = v;
            return n;
        }
        case K::None: advance(); return node<Expr>(ExprKind::NoneLiteral, from);
        case K::Ellipsis: advance(); return node<Expr>(ExprKind::EllipsisLiteral, from);
        case K::Int:
        case K::Float:
        case K::Complex: {
            NumberKind nk = kind() == K::Int ? NumberKind::Int : kind() == K::Float ? NumberKind::Float : NumberKind::Complex;
            std::string_view t = text(tok());
            // Underscores are not digits for the limit: `1_000` counts as 4. Literals longer than
            // one character that begin with 0, such as `0x1F`, skip the check. It runs before
            // advance(), so the error covers the literal.
            if (nk == NumberKind::Int && !(t.size() > 1 && t[0] == '0')) {
                // The host refuses to convert longer decimal literals (its
                // default limit), so code printed from the tree would not run.
                std::size_t digits = 0;
                for (char c : t) digits += c != '_';
                if (digits > max_int_digits)
                    return fail_here(base::format("Exceeds the limit ({} digits) for integer string conversion: value has {} digits",
                                                  max_int_digits, digits));
            }
            advance();
            auto n = node<NumberLiteralExpr>(ExprKind::NumberLiteral, from);
            n->number_kind = nk;
            n->text = t;
            return n;
        }
        case K::String:
        case K::FStringStart:
        case K::TStringStart: return strings();
        case K::Lpar: return paren();
        case K::Lsqb: return bracket();
        case K::Lbrace: return brace();
        default: return fail_here("invalid syntax");
        }
    }

    // Reached only from paren() and replacement_field(), so a bare `yield` elsewhere fails in
    // atom(). The value is null for a plain `yield`, while `yield from` always has one and takes a
    // single expression, no bare tuple.
    Expr* yield_expr() {
        std::size_t from = start();
        advance();
        if (kind() == K::From) {
            advance();
            Expr* v = expression();
            if (!v) return nullptr;
            auto n = node<ValueExpr>(ExprKind::YieldFrom, from);
            n->value = v;
            return n;
        }
        Expr* v = nullptr;
        if (starts_expression(kind())) {
            v = star_expressions();
            if (!v) return nullptr;
        }
        auto n = node<ValueExpr>(ExprKind::Yield, from);
        n->value = v;
        return n;
    }

    // The caller has already read the opening bracket and the element, and `from` is the position
    // of that bracket, so the range covers both brackets. The element had to be parsed before it
    // was known to belong to a comprehension, which is why a starred one is rejected only here.
    Expr* comprehension(ExprKind k, Expr* elt, std::size_t from, K close) {
        if (elt->kind == ExprKind::Starred) return fail_at("iterable unpacking cannot be used in comprehension", elt->range);
        std::span<Comprehension> gens;
        if (!generators(gens)) return nullptr;
        if (!expect(close, close == K::Rpar ? "')'" : close == K::Rsqb ? "']'" : "'}'")) return nullptr;
        auto n = node<ComprehensionExpr>(k, from);
        n->elt = elt;
        n->generators = gens;
        n->parenthesized = true;
        return n;
    }

    // Elements after the first of a tuple, list or set display.
    bool more_elements(std::vector<Expr*>& elts, K close) {
        while (kind() == K::Comma) {
            advance();
            if (kind() == close) break;
            Expr* e = star_named_expression();
            if (!e) return false;
            elts.push_back(e);
        }
        return true;
    }

    Expr* paren() {
        std::size_t from = start();
        advance();
        if (kind() == K::Rpar) {
            advance();
            auto t = node<SequenceExpr>(ExprKind::Tuple, from);
            t->parenthesized = true;
            return t;
        }
        if (kind() == K::Yield) {
            Expr* y = yield_expr();
            if (!y) return nullptr;
            if (!expect(K::Rpar, "')'")) return nullptr;
            return y;
        }
        Expr* first = star_named_expression();
        if (!first) return nullptr;
        if (kind() == K::For || kind() == K::Async) return comprehension(ExprKind::GeneratorExp, first, from, K::Rpar);
        if (kind() == K::Rpar) {
            // `(*a)` is refused while `(*a,)` is a tuple, so this can't be decided before the
            // token after the element is seen. A valid grouped expression is returned as it is:
            // its own range excludes the parentheses, though an enclosing node that starts there
            // includes them.
            if (first->kind == ExprKind::Starred) return fail_at("cannot use starred expression here", first->range);
            advance();
            return first;
        }
        if (kind() != K::Comma) return fail_here("invalid syntax");
        std::vector<Expr*> elts{first};
        if (!more_elements(elts, K::Rpar)) return nullptr;
        if (!expect(K::Rpar, "')'")) return nullptr;
        auto t = node<SequenceExpr>(ExprKind::Tuple, from);
        t->elts = list(elts);
        t->parenthesized = true;
        return t;
    }

    Expr* bracket() {
        std::size_t from = start();
        advance();
        std::vector<Expr*> elts;
        if (kind() != K::Rsqb) {
            Expr* first = star_named_expression();
            if (!first) return nullptr;
            if (kind() == K::For || kind() == K::Async) return comprehension(ExprKind::ListComp, first, from, K::Rsqb);
            elts.push_back(first);
            if (!more_elements(elts, K::Rsqb)) return nullptr;
        }
        if (!expect(K::Rsqb, "']'")) return nullptr;
        auto n = node<SequenceExpr>(ExprKind::List, from);
        n->elts = list(elts);
        n->parenthesized = false;
        return n;
    }

    Expr* brace() {
        std::size_t from = start();
        advance();
        // Empty braces are a dict in Python, so this case must be settled before the code below
        // starts looking for set elements.
        if (kind() == K::Rbrace) {
            advance();
            return node<DictExpr>(ExprKind::Dict, from);
        }
        std::vector<DictItem> items;
        if (kind() == K::DoubleStar) {
            advance();
            Expr* v = bitwise_or();
            if (!v) return nullptr;
            // A null key stands for `**` unpacking, here and in dict_rest(). Code that walks the
            // items must test the key before following it.
            items.push_back({nullptr, v});
            if (kind() == K::For || kind() == K::Async)
                return fail_here("dict unpacking cannot be used in dict comprehension");
            return dict_rest(items, from);
        }
        bool walrus = at_walrus();
        Expr* first = star_named_expression();
        if (!first) return nullptr;
        // The token after the first element decides: a colon means a dict or dict comprehension,
        // `for` or `async` a set comprehension, anything else a set. A starred element or a bare
        // `x := 1` is fine in a set but can't be a key.
        if (kind() == K::Colon) {
            if (first->kind == ExprKind::Starred || walrus) return fail_here("invalid syntax");
            advance();
            Expr* v = expression();
            if (!v) return nullptr;
            if (kind() == K::For || kind() == K::Async) {
                std::span<Comprehension> gens;
                if (!generators(gens)) return nullptr;
                if (!expect(K::Rbrace, "'}'")) return nullptr;
                auto n = node<DictCompExpr>(ExprKind::DictComp, from);
                n->key = first;
                n->value = v;
                n->generators = gens;
                return n;
            }
            items.push_back({first, v});
            return dict_rest(items, from);
        }
        if (kind() == K::For || kind() == K::Async) return comprehension(ExprKind::SetComp, first, from, K::Rbrace);
        std::vector<Expr*> elts{first};
        if (!more_elements(elts, K::Rbrace)) return nullptr;
        if (!expect(K::Rbrace, "'}'")) return nullptr;
        auto n = node<SequenceExpr>(ExprKind::Set, from);
        n->elts = list(elts);
        n->parenthesized = false;
        return n;
    }

    // Continues after the first item, which the caller has pushed, and consumes the closing brace.
    // A comprehension is possible only after a first pair, so in `{a: b, c: d for x in y}` the
    // `for` fails as a missing brace.
    Expr* dict_rest(std::vector<DictItem>& items, std::size_t from) {
        while (kind() == K::Comma) {
            advance();
            if (kind() == K::Rbrace) break;
            if (kind() == K::DoubleStar) {
                advance();
                Expr* v = bitwise_or();
                if (!v) return nullptr;
                items.push_back({nullptr, v});
                continue;
            }
            Expr* k = expression();
            if (!k) return nullptr;
            if (!expect(K::Colon, "':'")) return nullptr;
            Expr* v = expression();
            if (!v) return nullptr;
            items.push_back({k, v});
        }
        if (!expect(K::Rbrace, "'}'")) return nullptr;
        auto n = node<DictExpr>(ExprKind::Dict, from);
        n->items = a_.copy(items);
        return n;
    }

    // ---- strings ----
    StringFlags flags_of(std::string_view t, std::size_t& body_offset) {
        StringFlags f;
        std::size_t q = 0;
        while (q < t.size() && t[q] != '\'' && t[q] != '"') {
            char c = static_cast<char>(t[q] | 0x20);
            if (c == 'r') {
                f.raw = true;
                f.raw_upper = t[q] == 'R';
            }
            f.bytes |= c == 'b';
            f.unicode |= c == 'u';
            f.fstring |= c == 'f';
            f.tstring |= c == 't';
            ++q;
        }
        f.prefix = t.substr(0, q);
        f.double_quote = q < t.size() && t[q] == '"';
        // The strict bound keeps an empty literal from passing as triple-quoted: `""` has q = 0
        // and size 2, so 0 + 2 < 2 is false and the body starts at 1.
        f.triple = q + 2 < t.size() && t[q + 1] == t[q] && t[q + 2] == t[q];
        body_offset = q + (f.triple ? 3 : 1);
        return f;
    }

    // Decodes a literal's text; false (error set) on a bad escape.
    bool decode(std::string_view body, std::size_t body_at, bool raw, bool bytes, bool braces, std::string& out) {
        out.clear();
        out.reserve(body.size());
        for (std::size_t i = 0; i < body.size();) {
            char c = body[i];
            if (bytes && static_cast<unsigned char>(c) >= 0x80) {
                fail_at("bytes can only contain ASCII literal characters", {body_at + i, body_at + i + 1});
                return false;
            }
            if (braces && (c == '{' || c == '}') && i + 1 < body.size() && body[i + 1] == c) {
                out.push_back(c);
                i += 2;
                continue;
            }
            // Stands before the raw test because Python reads every line ending as a single
            // newline, in raw literals too. `\r\n` counts as one ending, not two.
            if (c == '\r') {
                out.push_back('\n');
                i += (i + 1 < body.size() && body[i + 1] == '\n') ? 2 : 1;
                continue;
            }
            if (c != '\\' || raw) {
                out.push_back(c);
                ++i;
                continue;
            }
            std::size_t at = i;
            // A piece of f-string text can end in a backslash right before a replacement field, so
            // there may be no character to look at. The backslash is then kept.
            if (i + 1 >= body.size()) {
                out.push_back('\\');
                ++i;
                continue;
            }
            char e = body[i + 1];
            i += 2;
            switch (e) {
            case '\n': break;
            case '\r':
                if (i < body.size() && body[i] == '\n') ++i;
                break;
            case '\\': out.push_back('\\'); break;
            case '\'': out.push_back('\''); break;
            case '"': out.push_back('"'); break;
            case 'a': out.push_back('\a'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'v': out.push_back('\v'); break;
            case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
                unsigned v = unsigned(e - '0');
                // Takes up to two more octal digits, three in all. The largest, `\777`, is 511:
                // text gets that code point, and bytes keep the low eight bits, 255.
                for (int k = 0; k < 2 && i < body.size() && body[i] >= '0' && body[i] <= '7'; ++k) v = v * 8 + unsigned(body[i++] - '0');
                if (bytes)
                    out.push_back(static_cast<char>(v & 0xFF));
                else
                    append_code_point(out, v);
                break;
            }
            case 'x': {
                if (i + 2 > body.size() || !is_hex(body[i]) || !is_hex(body[i + 1])) {
                    fail_at(base::format("(unicode error) truncated \\xXX escape"), {body_at + at, body_at + std::min(i + 2, body.size())});
                    return false;
                }
                unsigned v = hex_value(body[i]) * 16 + hex_value(body[i + 1]);
                i += 2;
                if (bytes)
                    out.push_back(static_cast<char>(v));
                else
                    append_code_point(out, v);
                break;
            }
            case 'u':
            case 'U': {
                if (bytes) {
                    out.push_back('\\');
                    out.push_back(e);
                    break;
                }
                std::size_t n = e == 'u' ? 4 : 8;
                unsigned long v = 0;
                for (std::size_t k = 0; k < n; ++k) {
                    // Exactly four or eight digits are needed. The error range runs from the
                    // backslash through the first character that isn't a hex digit, cut off at the
                    // end of the body.
                    if (i + k >= body.size() || !is_hex(body[i + k])) {
                        fail_at(base::format("(unicode error) truncated \\{}{} escape", e, e == 'u' ? "XXXX" : "XXXXXXXX"),
                                {body_at + at, body_at + std::min(i + k + 1, body.size())});
                        return false;
                    }
                    v = v * 16 + hex_value(body[i + k]);
                }
                i += n;
                if (v > 0x10FFFF) {
                    fail_at("(unicode error) illegal Unicode character", {body_at + at, body_at + i});
                    return false;
                }
                append_code_point(out, static_cast<char32_t>(v));
                break;
            }
            case 'N': {
                if (bytes) {
                    out.push_back('\\');
                    out.push_back(e);
                    break;
                }
                // Consumes the braces along with the name, so in f-string text they are not
                // mistaken for a doubled brace. An empty name, a missing `{` and a missing `}` all
                // count as malformed.
                std::size_t close = body.find('}', i);
                if (i >= body.size() || body[i] != '{' || close == std::string_view::npos || close == i + 1) {
                    fail_at("(unicode error) malformed \\N character escape", {body_at + at, body_at + std::min(i + 1, body.size())});
                    return false;
                }
                long cp = detail::char_from_name(body.substr(i + 1, close - i - 1));
                if (cp < 0) {
                    fail_at("(unicode error) unknown Unicode character name", {body_at + at, body_at + close + 1});
                    return false;
                }
                append_code_point(out, static_cast<char32_t>(cp));
                i = close + 1;
                break;
            }
            default:
                // Unknown escapes keep their backslash, as the host does.
                out.push_back('\\');
                // Steps back to the character after the backslash, so the loop handles it like any
                // other. That way a non-ASCII character in bytes is still refused after a
                // backslash, and a doubled brace there is still reduced to one.
                i = at + 1;
                break;
            }
        }
        return true;
    }

    // Reads a whole run of adjacent literals and joins them. Two lists grow side by side, because
    // whether the run is a plain string or an f-string may be known only at the last literal: `"a"
    // f"{b}"` needs `"a"` as an interpolated part.
    Expr* strings() {
        std::size_t from = start();
        std::vector<StringPart> plain;
        std::vector<InterpolatedPart> parts;
        bool any_bytes = false, any_text = false, any_f = false, any_t = false, any_plain = false;
        std::string buf;
        while (kind() == K::String || kind() == K::FStringStart || kind() == K::TStringStart) {
            if (kind() == K::String) {
                const Token& t = tok();
                std::string_view tt = text(t);
                std::size_t body_off = 0;
                StringFlags f = flags_of(tt, body_off);
                std::size_t quote_len = f.triple ? 3 : 1;
                // Relies on the token including its closing quotes; without them the subtraction
                // would cut off text or wrap around.
                std::string_view body = tt.substr(body_off, tt.size() - body_off - quote_len);
                if (!decode(body, t.range.start + body_off, f.raw, f.bytes, false, buf)) return nullptr;
                (f.bytes ? any_bytes : any_text) = true;
                any_plain = true;
                // The decoded text goes through the arena because buf is overwritten by the next
                // literal. The raw token text is kept beside it, so the original spelling stays
                // available.
                StringPart p{t.range, f, a_.store(buf), tt};
                plain.push_back(p);
                // As one literal element, should an f-string join it.
                InterpolatedElement el{{t.range.start + body_off, t.range.end - quote_len}, nullptr, p.value, body};
                parts.push_back(InterpolatedPart{t.range, f, a_.copy(std::span<const InterpolatedElement>(&el, 1))});
                advance();
            } else {
                bool is_t = kind() == K::TStringStart;
                (is_t ? any_t : any_f) = true;
                any_text = true;
                InterpolatedPart part{};
                if (!interpolated_part(part, 0)) return nullptr;
                parts.push_back(part);
            }
        }
        std::size_t to = last_end_;
        // The mixing rules are tested after the run is complete, so the error range covers all the
        // literals. An f-string or t-string counts as text, so `b"a" t"b"` gets the bytes message,
        // not the one about t-strings.
        if (any_bytes && any_text) return fail_at("cannot mix bytes and nonbytes literals", {from, to});
        if (any_t && (any_f || any_plain))
            return fail_at("cannot mix t-string literals with string or bytes literals", {from, to});
        if (any_f || any_t) {
            auto n = node<InterpolatedStringExpr>(any_t ? ExprKind::TString : ExprKind::FString, from);
            n->parts = a_.copy(parts);
            return n;
        }
        std::string joined;
        for (const auto& p : plain) joined.append(p.value);
        auto n = node<StringLiteralExpr>(any_bytes ? ExprKind::BytesLiteral : ExprKind::StringLiteral, from);
        n->parts = a_.copy(plain);
        // A single literal reuses its decoded value; only a run of two or more needs the joined
        // copy in the arena.
        n->value = plain.size() == 1 ? plain[0].value : a_.store(joined);
        return n;
    }

    // Handles one f-string or t-string from its opening to its closing token. The prefix selects
    // the token kinds for both text and end, so the two sorts of string can't close each other.
    bool interpolated_part(InterpolatedPart& part, int spec_depth) {
        const Token& st = tok();
        std::size_t body_off = 0;
        part.flags = flags_of(text(st), body_off);
        advance();
        K middle = part.flags.tstring ? K::TStringMiddle : K::FStringMiddle;
        K end = part.flags.tstring ? K::TStringEnd : K::FStringEnd;
        std::vector<InterpolatedElement> elements;
        if (!interpolated_elements(elements, middle, end, part.flags, spec_depth)) return false;
        if (kind() != end) {
            fail_here("invalid syntax");
            return false;
        }
        advance();
        part.range = {st.range.start, last_end_};
        part.elements = a_.copy(elements);
        return true;
    }

    // Shared by the body of the string and by format specs, where fields may nest again as in
    // `{x:{w}}`. It stops at the first token that is neither text nor `{` and returns true; the
    // caller checks that this token is the right terminator. A text element has a null field, and
    // a field element has empty text.
    bool interpolated_elements(std::vector<InterpolatedElement>& elements, K middle, K end, const StringFlags& f,
                               int spec_depth) {
        std::string buf;
        while (true) {
            if (kind() == middle) {
                const Token& t = tok();
                std::string_view raw = text(t);
                if (!decode(raw, t.range.start, f.raw, false, true, buf)) return false;
                elements.push_back(InterpolatedElement{t.range, nullptr, a_.store(buf), raw});
                advance();
            } else if (kind() == K::Lbrace) {
                Interpolation* field = replacement_field(middle, end, f, spec_depth);
                if (!field) return false;
                elements.push_back(InterpolatedElement{field->range, field, {}, {}});
            } else {
                return true;
            }
        }
    }

    // Parses one field in the fixed order expression, `=`, conversion, format spec. Each part
    // after the expression is optional and leaves its default when absent: empty debug text,
    // conversion 0 and a null spec.
    Interpolation* replacement_field(K middle, K end, const StringFlags& f, int spec_depth) {
        char letter = f.tstring ? 't' : 'f';
        std::size_t from = start();
        std::size_t expr_from = tok().range.end;
        advance();
        if (kind() == K::Rbrace || kind() == K::Exclamation || kind() == K::Colon || kind() == K::Equal) {
            fail_here(base::format("{}-string: valid expression required before '{}'", letter, text(tok())));
            return nullptr;
        }
        Expr* e = kind() == K::Yield ? yield_expr() : star_expressions();
        if (!e) return nullptr;
        Interpolation* field = a_.make<Interpolation>();
        field->expression = e;
        field->conversion = 0;
        field->format_spec = nullptr;
        if (kind() == K::Equal) {
            advance();
            // Cut from the source and not rebuilt from tokens, so that blanks survive. It runs
            // from just after the `{` to the token after the `=`: `{x = }` gives "x = ", including
            // the last blank.
            field->debug_text = s_.substr(expr_from, tok().range.start - expr_from);
        }
        if (kind() == K::Exclamation) {
            std::size_t bang_end = tok().range.end;
            advance();
            std::string_view conv = kind() == K::Name ? text(tok()) : std::string_view{};
            // The letter must touch the `!`, so `{x! r}` is refused. Comparing the positions is
            // the only way to notice, since blanks leave no token behind.
            if (kind() != K::Name || tok().range.start != bang_end) {
                fail_here(base::format("{}-string: missing conversion character", letter));
                return nullptr;
            }
            if (conv != "s" && conv != "r" && conv != "a") {
                fail_here(base::format("{}-string: invalid conversion character {}: expected 's', 'r', or 'a'", letter, conv));
                return nullptr;
            }
            field->conversion = conv[0];
            advance();
        }
        if (kind() == K::Colon) {
            std::size_t spec_from = tok().range.end;
            advance();
            std::vector<InterpolatedElement> elements;
            if (!interpolated_elements(elements, middle, end, f, spec_depth + 1)) return nullptr;
            FormatSpec* spec = a_.make<FormatSpec>();
            // Covers the text between the colon and the closing brace. It is taken while the
            // cursor is still on the token that ended the spec, and the check that this is a `}`
            // follows below.
            spec->range = {spec_from, tok().range.start};
            spec->elements = a_.copy(elements);
            field->format_spec = spec;
        }
        if (kind() != K::Rbrace) {
            fail_here(base::format("{}-string: expecting '}}'", letter));
            return nullptr;
        }
        advance();
        field->range = {from, last_end_};
        return field;
    }

    // The source text that all token ranges index into. Many views in the tree are slices of it,
    // so it has to live as long as the tree.
    std::string_view s_;
    Arena& a_;
    std::vector<Token> toks_;
    std::size_t i_ = 0;
    // End of the token consumed last, which serves as the end position of nodes. It differs from
    // the start of the current token whenever blanks lie between the two.
    std::size_t last_end_ = 0;
    // Current nesting, shared by all the depth guards and read directly by the chain limits in
    // binary() and primary().
    std::size_t depth_ = 0;
};

}  // namespace

namespace {

// Copies the source into the result's arena, tokenizes it and lets `run` parse
// the tokens into `out`; `run` answers whether the parse succeeded.
template <class Parsed, class Run>
zelto::expected<Parsed, ParseError> parse_into(std::string_view source, Run run) {
    Parsed out;
    // The copy must come first: tokens, names and literal texts refer to positions or slices in
    // the source, and the result may outlive the caller's buffer. From here on only out.source is
    // used.
    out.source = out.arena.store(source);
    auto toks = tokenize(out.source);
    if (!toks) return zelto::unexpected(std::move(toks.error()));
    // The full token list, comments included, stays in the result. The parser filters a copy for
    // itself.
    out.tokens = std::move(*toks);
    Parser p(out.source, out.arena, out.tokens);
    // On failure out is dropped together with its arena. The error can leave on its own, as it
    // carries its description as a string and its place as a range of positions.
    if (!run(p, out)) return zelto::unexpected(std::move(p.error));
    return out;
}

}  // namespace

// Strict form: leading indentation is an error here, while parse_expression_lenient() accepts it.
zelto::expected<ParsedExpression, ParseError> parse_expression(std::string_view source) {
    return parse_into<ParsedExpression>(source, [](Parser& p, ParsedExpression& out) {
        out.expr = p.eval_input();
        return out.expr != nullptr;
    });
}

// Differs from parse_expression() only in the indentation and blank lines allowed around the
// expression; the expression itself follows the same grammar.
zelto::expected<ParsedExpression, ParseError> parse_expression_lenient(std::string_view source) {
    return parse_into<ParsedExpression>(source, [](Parser& p, ParsedExpression& out) {
        out.expr = p.lenient_input();
        return out.expr != nullptr;
    });
}

// Success is the boolean from module_input() and not the content of body, because a source without
// statements is a valid module with an empty body.
zelto::expected<ParsedModule, ParseError> parse_module(std::string_view source) {
    return parse_into<ParsedModule>(source, [](Parser& p, ParsedModule& out) { return p.module_input(out.body); });
}

}  // namespace zelto::platform::python
