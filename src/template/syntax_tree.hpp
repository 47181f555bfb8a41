// The template syntax tree: plain records built by the parser, read by the
// compiler and the formatter, and wrapped by the Python classes of
// `template_parser`. Values are immutable once built; nodes and node bodies sit
// behind Shared<> so that copies share them (use make_mut() to change one).
// Deep trees are safe: equality and destruction of a Template walk nested
// bodies with an explicit work list instead of the C stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "template/shared.hpp"
#include "template/token_text.hpp"
#include "template/tree_list.hpp"

namespace zelto::template_ {

// A located piece of the template source. Offsets are UTF-8 bytes into the whole
// source, half-open; line_col is (line, column), both from 1, the column in
// characters. Nothing checks that the four agree. A parsed token's content views
// the template's source.
//
// 16 bytes: the text alone. A parsed token lies where its text lies in the
// source it views, so its offsets follow from the view and its line and column
// from the source's line index; a token whose numbers do not follow from its
// text (one built by hand, or one past 32 bits) keeps a copy of its text with
// the four numbers (a placed text); a token of four zeros keeps a plain text.
// `content` is read-only outside: a new text comes with new numbers (Token(...))
// or through set_content.
class Token {
public:
    using LineCol = std::pair<std::uint64_t, std::uint64_t>;

    // The text of a token, readable as a TokenText; only its token writes it.
    class Content : public TokenText {
    public:
        Content() noexcept = default;
        Content(TokenText text) noexcept : TokenText(std::move(text)) {}  // NOLINT: implicit by design
        Content(const Content&) = default;
        Content(Content&&) noexcept = default;

    private:
        friend class Token;
        friend class OptionalToken;
        Content& operator=(const Content&) = default;
        Content& operator=(Content&&) noexcept = default;
    };

    Token() noexcept = default;
    Token(TokenText text, std::uint64_t start, std::uint64_t end, LineCol line_col)
        : content(placed(std::move(text), start, end, line_col)) {}
    Token(const Token&) = default;
    Token(Token&&) noexcept = default;
    Token& operator=(const Token& o) {
        content = o.content;
        return *this;
    }
    Token& operator=(Token&& o) noexcept {
        content = std::move(o.content);
        return *this;
    }

    // The token where `text` lies in the template source it views (a view of a
    // source text, see TextRef::make_source): for the parser, which knows this
    // of its tokens and need not work out their numbers.
    [[nodiscard]] static Token at_source(TokenText text) noexcept {
        Token t;
        t.content = Content(std::move(text));
        return t;
    }

    Content content;

    // Whether the numbers follow from where the text lies in a source.
    [[nodiscard]] bool follows_source() const noexcept {
        const SharedText* s = content.shared();
        return s && s->is_source();
    }
    [[nodiscard]] std::uint64_t start_index() const noexcept {
        const SharedText* s = content.shared();
        if (!s || s->is_plain()) return 0;
        return s->is_source() ? content.offset() : s->place()->start;
    }
    [[nodiscard]] std::uint64_t end_index() const noexcept {
        const SharedText* s = content.shared();
        if (!s || s->is_plain()) return 0;
        return s->is_source() ? std::uint64_t{content.offset()} + content.size() : s->place()->end;
    }
    [[nodiscard]] LineCol line_col() const {
        const SharedText* s = content.shared();
        if (!s || s->is_plain()) return {0, 0};
        if (s->is_source()) return s->line_col(content.offset());
        return {s->place()->line, s->place()->column};
    }

    // New numbers for the same text, or a new text with new numbers.
    void set_place(std::uint64_t start, std::uint64_t end, LineCol line_col) {
        content = placed(content, start, end, line_col);
    }
    void set_line_col(LineCol line_col) { set_place(start_index(), end_index(), line_col); }
    void set_content(TokenText text, std::uint64_t start, std::uint64_t end, LineCol line_col) {
        content = placed(std::move(text), start, end, line_col);
    }

    friend bool operator==(const Token& a, const Token& b) {
        if (a.content.shared() == b.content.shared() && a.follows_source())
            return a.content.offset() == b.content.offset() && a.content.size() == b.content.size();
        return a.content == b.content && a.start_index() == b.start_index() && a.end_index() == b.end_index() &&
               a.line_col() == b.line_col();
    }

private:
    friend class OptionalToken;
    // A Content's offset that no token's text of its own has (those are at
    // 0): marks the token of an empty OptionalToken.
    static constexpr std::uint32_t absent_mark = 1;

    // `text` as a token's content with these numbers: the view itself when
    // they follow from it, else a copy that keeps them (see above).
    static Content placed(TokenText text, std::uint64_t start, std::uint64_t end, LineCol line_col);
};

// std::optional<Token> in the 16 bytes of a token: an empty one holds an
// empty token marked absent. Reads and writes are as for the optional.
class OptionalToken {
public:
    using value_type = Token;

    OptionalToken() noexcept { t_.content.place_empty_at(Token::absent_mark); }
    OptionalToken(std::nullopt_t) noexcept : OptionalToken() {}           // NOLINT: implicit by design
    OptionalToken(const Token& t) : t_(t) {}                              // NOLINT
    OptionalToken(Token&& t) noexcept : t_(std::move(t)) {}               // NOLINT
    OptionalToken& operator=(std::nullopt_t) noexcept {
        reset();
        return *this;
    }
    OptionalToken& operator=(const Token& t) {
        t_ = t;
        return *this;
    }
    OptionalToken& operator=(Token&& t) noexcept {
        t_ = std::move(t);
        return *this;
    }

    [[nodiscard]] bool has_value() const noexcept {
        return t_.content.shared() != nullptr || t_.content.offset() != Token::absent_mark;
    }
    explicit operator bool() const noexcept { return has_value(); }
    const Token& operator*() const noexcept { return t_; }
    Token& operator*() noexcept { return t_; }
    const Token* operator->() const noexcept { return &t_; }
    Token* operator->() noexcept { return &t_; }
    [[nodiscard]] const Token& value() const {
        if (!has_value()) throw std::bad_optional_access();
        return t_;
    }
    void reset() noexcept {
        t_ = Token();
        t_.content.place_empty_at(Token::absent_mark);
    }
    [[nodiscard]] std::optional<Token> get() const { return has_value() ? std::optional<Token>(t_) : std::nullopt; }

    friend bool operator==(const OptionalToken& a, const OptionalToken& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || a.t_ == b.t_);
    }

private:
    Token t_;
};

// std::optional<char32_t> in four bytes: no character is above 0x10FFFF.
class OptionalChar {
public:
    using value_type = char32_t;

    OptionalChar() noexcept = default;
    OptionalChar(std::nullopt_t) noexcept {}                                          // NOLINT: implicit by design
    OptionalChar(char32_t c) noexcept : c_(c) {}                                      // NOLINT
    OptionalChar(std::optional<char32_t> c) noexcept : c_(c ? *c : absent) {}         // NOLINT
    [[nodiscard]] bool has_value() const noexcept { return c_ != absent; }
    explicit operator bool() const noexcept { return has_value(); }
    char32_t operator*() const noexcept { return c_; }
    [[nodiscard]] char32_t value() const {
        if (!has_value()) throw std::bad_optional_access();
        return c_;
    }
    void reset() noexcept { c_ = absent; }
    [[nodiscard]] std::optional<char32_t> get() const noexcept {
        return has_value() ? std::optional<char32_t>(c_) : std::nullopt;
    }
    operator std::optional<char32_t>() const noexcept { return get(); }  // NOLINT: implicit by design
    friend bool operator==(OptionalChar a, OptionalChar b) noexcept { return a.c_ == b.c_; }

private:
    static constexpr char32_t absent = 0xFFFFFFFFu;
    char32_t c_ = absent;
};

struct Comment {
    Token token;  // the whole comment, delimiters included
    Token value;  // the text between the delimiters
    friend bool operator==(const Comment&, const Comment&) = default;
};

struct Expr {
    Token token;  // the whole `{{ ... }}`
    Token value;  // the expression text
    SharedList<Token> used_variables;  // parsed: a run of its container's list
    TreeList<Comment> comments;
    friend bool operator==(const Expr&, const Expr&) = default;
};

struct Text {
    Token token;
    friend bool operator==(const Text&, const Text&) = default;
};

enum class HtmlAttrKind : std::uint8_t { Static = 0, Expression = 1, Template = 2, Meta = 3 };

struct FillDataField {
    Token source;
    Token target;
    friend bool operator==(const FillDataField&, const FillDataField&) = default;
};

struct FillDataPattern {
    Token token;
    std::optional<Token> whole;
    TreeList<FillDataField> fields;
    std::optional<Token> rest;
    friend bool operator==(const FillDataPattern&, const FillDataPattern&) = default;
};

// The whole attribute (`token`) and its value with quotes (`value`) are read
// through accessors: a parsed attribute keeps neither, since both lie in its
// source from its key to the end of its inner value and closing quote (see
// place()); any other keeps them apart with its rare fields.
struct HtmlAttr {
    Token key;
    OptionalToken inner_value;  // without quotes
    OptionalChar quote_char;
    HtmlAttrKind kind = HtmlAttrKind::Static;

private:
    bool follows_key_ = false;  // token and value follow from the key, inner value and quote

public:
    TreeList<Token> used_variables;

    [[nodiscard]] Token token() const {
        if (follows_key_) {
            const auto [start, end] = token_span();
            return Token::at_source(
                key.content.at(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start)));
        }
        return rare_ ? rare_->token : Token();
    }
    [[nodiscard]] OptionalToken value() const;
    // Where token() lies (start and end offsets), without making it.
    [[nodiscard]] std::pair<std::uint64_t, std::uint64_t> token_span() const noexcept {
        if (follows_key_) return {key.content.offset(), span_end()};
        if (!rare_) return {0, 0};
        return {rare_->token.start_index(), rare_->token.end_index()};
    }
    void set_token(Token token);
    void set_value(OptionalToken value);
    // Sets both at once, for an attribute whose key, inner value and quote are
    // set: kept only where they do not follow from those.
    void place(const Token& token, const OptionalToken& value);

    // Seldom present, so kept together behind one pointer.
    [[nodiscard]] const TreeList<Comment>& comments() const noexcept { return rare_ ? rare_->comments : no_comments(); }
    [[nodiscard]] TreeList<Comment>& comments_mut() { return rare().comments; }
    // Only on a `<z-fill>` data attribute.
    [[nodiscard]] const Boxed<FillDataPattern>& fill_data_pattern() const noexcept {
        return rare_ ? rare_->fill_data_pattern : no_pattern();
    }
    [[nodiscard]] Boxed<FillDataPattern>& fill_data_pattern_mut() { return rare().fill_data_pattern; }

    friend bool operator==(const HtmlAttr& a, const HtmlAttr& b);

private:
    struct Rare {
        TreeList<Comment> comments;
        Boxed<FillDataPattern> fill_data_pattern;
        Token token;           // when they do not follow from the key
        OptionalToken value;
    };
    Rare& rare() {
        if (!rare_) rare_ = Rare{};
        return *rare_;
    }
    // Where the token ends when it follows from the key: past the closing
    // quote of the inner value, else past the key.
    [[nodiscard]] std::uint64_t span_end() const noexcept {
        if (!inner_value) return std::uint64_t{key.content.offset()} + key.content.size();
        return std::uint64_t{inner_value->content.offset()} + inner_value->content.size() + (quote_char ? 1 : 0);
    }
    static const TreeList<Comment>& no_comments() noexcept {
        static const TreeList<Comment> none;
        return none;
    }
    static const Boxed<FillDataPattern>& no_pattern() noexcept {
        static const Boxed<FillDataPattern> none;
        return none;
    }
    Boxed<Rare> rare_;
};

// The flag last: a node keeps its own flag in the padding after it.
struct HtmlStartTag {
    Token token;
    Token name;
    TreeList<HtmlAttr> attrs;
    TreeList<Comment> comments;
    bool is_self_closing = false;
    friend bool operator==(const HtmlStartTag&, const HtmlStartTag&) = default;
};

struct HtmlEndTag {
    Token token;
    Token name;
    TreeList<Comment> comments;
    friend bool operator==(const HtmlEndTag&, const HtmlEndTag&) = default;
};

struct StaticNamedSlot {
    Token token;
    std::optional<bool> required;  // absent: decided at render time
    friend bool operator==(const StaticNamedSlot&, const StaticNamedSlot&) = default;
};

struct Template;

// A node's flag sits in the padding at the end of its start tag.
struct NodeWithBody {
    [[no_unique_address]] HtmlStartTag start_tag;
    bool contains_fills = false;
    HtmlEndTag end_tag;
    Shared<Template> body;
    SharedList<Token> used_variables;
    TreeList<Token> introduced_variables;
    RareList<Comment> comments;
};

struct NodeSelfClosing {
    [[no_unique_address]] HtmlStartTag start_tag;
    bool contains_fills = false;
    TreeList<Token> used_variables;
    TreeList<Token> introduced_variables;
    TreeList<Comment> comments;
    friend bool operator==(const NodeSelfClosing&, const NodeSelfClosing&) = default;
};
static_assert(offsetof(NodeWithBody, end_tag) == sizeof(HtmlStartTag), "the flag fits after the start tag");

// Variants in this order: WithBody, SelfClosing.
using Node = std::variant<NodeWithBody, NodeSelfClosing>;

// Variants in this order: Node, Expr, Text.
// Expressions sit behind Shared<> too: inline they would make every element
// as large as an Expr.
using TemplateElement = std::variant<Shared<Node>, Shared<Expr>, Text>;

struct Template {
    TreeList<TemplateElement> elements;
    RareList<Comment> comments;
    SharedList<Token> used_variables;
    TreeList<StaticNamedSlot> slots;

    Template() = default;
    Template(TreeList<TemplateElement> elements, RareList<Comment> comments, SharedList<Token> used_variables,
             TreeList<StaticNamedSlot> slots)
        : elements(std::move(elements)),
          comments(std::move(comments)),
          used_variables(std::move(used_variables)),
          slots(std::move(slots)) {}
    Template(const Template&) = default;
    Template(Template&&) noexcept = default;
    Template& operator=(const Template&) = default;
    Template& operator=(Template&&) noexcept = default;
    // Releases nested bodies iteratively, so a tree of any depth is freed
    // without deep recursion.
    ~Template();
};

// Value equality over every field, bodies included. Iterative over nesting.
[[nodiscard]] bool operator==(const Template& a, const Template& b);
[[nodiscard]] bool operator==(const NodeWithBody& a, const NodeWithBody& b);

// The start tag of either variant.
[[nodiscard]] inline const HtmlStartTag& start_tag_of(const Node& node) noexcept {
    return std::visit([](const auto& n) -> const HtmlStartTag& { return n.start_tag; }, node);
}

}  // namespace zelto::template_
