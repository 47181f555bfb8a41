// Internal to the template parser: the context every builder receives, tokens
// in source coordinates, positioned errors and the builders' entry points.
// Other layers use parser.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "base/text_hash.hpp"
#include "template/grammar/grammar.hpp"
#include "template/parse_error.hpp"
#include "template/lang/expression_language.hpp"
#include "template/syntax_tree.hpp"
#include "template/tag_rules.hpp"

namespace zelto::template_::parser {

template <class T>
using ParseResult = Result<T, TemplateParseError>;

using NestedVariables = std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<Token>>;
// An attribute's key in NestedVariables: where the whole attribute lies.
[[nodiscard]] inline NestedVariables::key_type nested_key(const HtmlAttr& a) noexcept { return a.token_span(); }

// Line and column of offsets in one text, reported as though the text began
// at a given line and column (where a nested text sits in the template).
// Cheap for offsets met in rising order (the walk's order): each line is
// scanned once, on reaching it, and on an ASCII line a column is a
// subtraction, so a one-line template of a megabyte does not recount its line
// for every token.
class Locator {
public:
    Locator(std::string_view text, std::uint64_t line, std::uint64_t column) noexcept
        : text_(text), first_line_(line), first_column_(column) {
        enter_line(0, 0);
    }
    [[nodiscard]] std::pair<std::uint64_t, std::uint64_t> line_col(std::size_t offset) {
        if (offset >= line_start_ && offset < next_start_ && ascii_line_) [[likely]]
            return {first_line_ + line_index_, column_base() + (offset - line_start_)};
        return line_col_slow(offset);
    }

private:
    [[nodiscard]] std::pair<std::uint64_t, std::uint64_t> line_col_slow(std::size_t offset);
    void enter_line(std::size_t index, std::size_t start) noexcept;
    [[nodiscard]] std::uint64_t column_base() const noexcept { return line_index_ == 0 ? first_column_ : 1; }

    std::string_view text_;
    std::uint64_t first_line_;
    std::uint64_t first_column_;
    // The current line: its index, where it starts and where the next starts
    // (one past the text's end for the last line), whether it is all ASCII.
    std::size_t line_index_ = 0;
    std::size_t line_start_ = 0;
    std::size_t next_start_ = 0;
    bool ascii_line_ = true;
    // The last offset located on a line with other characters, and its column.
    std::size_t last_offset_ = 0;
    std::uint64_t last_column_ = 0;
    // Line starts (offset 0 and after every "\n"); built on the first step
    // back past the current line, which only tags with comments take.
    std::vector<std::size_t> starts_;
};

using NameHash = base::TextHash;

// Where each name (NFKC form) first occurs in the buffers of used-name lists
// that nodes filtered. A node's list is a prefix of such a buffer, so whether
// it holds a name is one lookup: nested loops do not rescan their bodies'
// names level by level. Each buffer is indexed once, as far as it has grown;
// the index keeps the buffers it read, so their items stay as indexed.
class UsedNameIndex {
public:
    // Whether `list` holds one of `names` (NFKC forms).
    [[nodiscard]] bool holds_any(const SharedList<Token>& list, std::span<const std::string_view> names);

private:
    struct Entry {
        SharedList<Token>::BufferRef buffer;
        std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> first;
        std::size_t indexed = 0;
    };
    std::unordered_map<const void*, Entry> entries_;
};

// Shared between a parse and its nested parses; the source outlives all of them.
struct SharedState {
    SharedTagRulesMap user_rules;
    ExpressionLanguageHandle provider;
    // The provider's shortest text refused for its depth: shorter ones are not asked about.
    std::size_t shortest_too_deep = SIZE_MAX;
    TextRef root_source;  // tokens view it
    NestedVariables nested_variables;
    UsedNameIndex used_names;
};

struct ParserContext {
    SharedState* shared = nullptr;
    std::uint64_t base_line = 0;
    std::uint64_t base_column = 0;
    std::uint64_t base_offset = 0;
    // Elements and attribute templates open around the text being parsed.
    std::size_t depth = 0;

    [[nodiscard]] std::string_view root_source() const noexcept { return shared->root_source.text(); }
    [[nodiscard]] const ExpressionLanguage& provider() const noexcept { return *shared->provider; }
};

// One run of the tree builder over one text: its context and its locator.
struct Walk {
    const ParserContext& ctx;
    std::string_view text;
    Locator locator;  // in root coordinates
    // The root source when `text` lies inside it (tokens then view it), else
    // null (tokens copy their text).
    const TextRef* root = nullptr;
    // Whether no offset of the text moved to the root overflows (always, but
    // for contexts made by hand).
    bool exact_offsets = false;
    // Whether the text lies in the root source where the context says it
    // does, at the line and column it says (always, but for contexts made by
    // hand): its tokens then take their numbers from the source.
    bool at_source = false;
    // Elements open in this walk, for the nesting bound of attribute templates.
    std::size_t open_count = 0;
    // A stack of matches that the builders set aside (the parts of a tag other
    // than its comments), reused so that no tag allocates a list of its own.
    std::vector<RuleMatch> scratch;
    // Name buffers that bodies and expressions extend in place (see
    // SharedList::tail), sealed when the walk's template is done.
    std::vector<SharedList<Token>::BufferRef> growing;
    // A list at the end of `list`'s buffer, whose appends extend it in place.
    [[nodiscard]] SharedList<Token> tail_of(const SharedList<Token>& list) {
        SharedList<Token>::BufferRef opened;
        SharedList<Token> tail = list.tail(&opened);
        if (opened) growing.push_back(std::move(opened));
        return tail;
    }
    Walk(const ParserContext& c, std::string_view t)
        : ctx(c),
          text(t),
          locator(t, c.base_line + 1, c.base_column + 1),
          root(c.shared->root_source.holds(t) ? &c.shared->root_source : nullptr),
          exact_offsets(c.base_offset <= UINT64_MAX - t.size()),
          at_source(root && root_places(c, t)) {}

    // The token of a match of this walk's text, or of the part [start, end)
    // of that text, in root coordinates.
    [[nodiscard, gnu::always_inline]] Token token_of(const RuleMatch& m) { return token_at(m.start(), m.end()); }
    // In the header, with the rare clamped case out of line, so that callers
    // may fold it in: the builders make a few tokens per tag.
    [[nodiscard]] Token token_at(std::size_t start, std::size_t end) {
        const std::string_view part(text.data() + start, end - start);
        if (at_source) [[likely]]
            return Token::at_source(TokenText(*root, part));
        if (!exact_offsets) [[unlikely]]
            return clamped_token_at(start, end);
        return Token{text_of(part), start + ctx.base_offset, end + ctx.base_offset, locator.line_col(start)};
    }

private:
    [[nodiscard]] TokenText text_of(std::string_view part) const {
        return part.empty() ? TokenText() : root ? TokenText(*root, part) : TokenText(part);
    }
    [[nodiscard]] static bool root_places(const ParserContext& c, std::string_view t);
    [[nodiscard]] Token clamped_token_at(std::size_t start, std::size_t end);
};

// --- errors --------------------------------------------------------------
[[nodiscard]] TemplateParseError error_from_grammar(const GrammarError& error);
[[nodiscard]] TemplateParseError error_at_source_range(const ParserContext& ctx, std::string message,
                                                       std::uint64_t start, std::uint64_t end);
[[nodiscard]] TemplateParseError error_at_span(const ParserContext& ctx, std::string message, std::uint64_t start,
                                               std::uint64_t end);
[[nodiscard]] TemplateParseError error_at_match(const ParserContext& ctx, std::string message, const RuleMatch& m);
// Over the token's place in the template.
[[nodiscard]] TemplateParseError at_token(const ParserContext& ctx, std::string message, const Token& t);
[[nodiscard]] TemplateParseError grammar_failure(const ParserContext& ctx, const GrammarError& error);
// `text` is the text being parsed. The checks pass on every match the grammar
// yields: the error is made out of line.
[[nodiscard]] TemplateParseError rule_mismatch(std::string_view text, const RuleMatch& m, TemplateRule rule);
[[nodiscard]] TemplateParseError rule_mismatch(std::string_view text, const RuleMatch& m,
                                               std::span<const TemplateRule> rules);
[[nodiscard, gnu::always_inline]] inline std::optional<TemplateParseError> expect_rule(std::string_view text,
                                                                                     const RuleMatch& m,
                                                                                     TemplateRule rule) {
    if (m.rule() == rule) [[likely]]
        return std::nullopt;
    return rule_mismatch(text, m, rule);
}
[[nodiscard]] inline std::optional<TemplateParseError> expect_one_of_rules(std::string_view text, const RuleMatch& m,
                                                                           std::span<const TemplateRule> rules) {
    for (TemplateRule r : rules)
        if (m.rule() == r) return std::nullopt;
    return rule_mismatch(text, m, rules);
}

// --- tokens --------------------------------------------------------------
[[nodiscard]] Token narrow_token(const Token& token, std::int64_t start, std::int64_t end_delta);
[[nodiscard]] ParseResult<Comment> comment_of_match(Walk& w, const RuleMatch& m);

// --- builders ------------------------------------------------------------
[[nodiscard]] ParseResult<Template> build_template(std::string_view text, const ParserContext& ctx);

// Appends the attributes among `matches` to `attrs`, and the static slots of
// their nested templates to `slots`.
[[nodiscard]] std::optional<TemplateParseError> build_attributes(Walk& w, std::span<const RuleMatch> matches,
                                                                 TreeList<HtmlAttr>& attrs,
                                                                 std::vector<StaticNamedSlot>& slots);

struct TemplateFragment {
    std::string_view inner;
    std::size_t start;
    std::size_t end;
};
[[nodiscard]] std::optional<TemplateFragment> parse_template_fragment(std::string_view text);
[[nodiscard]] bool is_void_element(std::string_view name) noexcept;

[[nodiscard]] ParseResult<std::vector<Token>> process_directive_attributes(const ParserContext& ctx,
                                                                          std::string_view tag_name,
                                                                          std::uint64_t tag_start,
                                                                          std::uint64_t tag_end,
                                                                          TreeList<HtmlAttr>& attrs);

struct GrammarSpan {
    std::size_t start;
    std::size_t end;
};
// Appends the names the expression `value` reads to `used` and its comments
// to `comments`, in source coordinates; on failure appends nothing.
// `Names` is TreeList<Token> or std::vector<Token>. The attribute form
// appends to the attribute's names and comments.
template <class Names>
[[nodiscard]] std::optional<TemplateParseError> parse_template_expression(const ParserContext& ctx, const Token& value,
                                                                         std::optional<GrammarSpan> span, Names& used,
                                                                         TreeList<Comment>& comments);
[[nodiscard]] std::optional<TemplateParseError> parse_attribute_expression(const ParserContext& ctx, HtmlAttr& attr);

// Moves provider entries (offsets into `value`'s text) to their place in the
// source; lines and columns come from the offsets by the template's line rule.
// Cheapest for offsets given in rising order. Keeps a view of `value`.
class ValuePlacer {
public:
    explicit ValuePlacer(const Token& value);
    void place(Token& t);
    [[nodiscard]] std::pair<std::uint64_t, std::uint64_t> line_col(std::size_t offset);

private:
    const TokenText* value_;
    std::string_view text_;
    std::uint64_t base_offset_;
    bool at_source_;
    bool lines_ready_ = false;  // base_ read from the source (when at_source_)
    std::pair<std::uint64_t, std::uint64_t> base_{};
    std::pair<std::uint64_t, std::uint64_t> here_{};
    std::size_t pos_ = 0;
};

// A z-for clause in source coordinates: the names it binds and reads.
struct ForClause {
    std::vector<Token> loop_variables;
    std::vector<Token> used_variables;
    std::vector<Comment> comments;
};
[[nodiscard]] ParseResult<ForClause> parse_for_clause(const ParserContext& ctx, const Token& value);
// One name of a z-fill data binding must be a plain Python identifier.
[[nodiscard]] std::optional<TemplateParseError> check_fill_identifier(const ParserContext& ctx, const Token& name);

// --- nodes and names -------------------------------------------------------
// The names a node reads: its body's and its attributes', less the names it
// introduces (an element's own control-flow attributes beside `z-for` excepted).
[[nodiscard]] SharedList<Token> node_used_variables(const ParserContext& ctx, const HtmlStartTag& tag,
                                                     SharedList<Token> body_used,
                                                     std::span<const Token> introduced);
// Moves the parts into the node (each once).
[[nodiscard]] Node build_node_with_body(const ParserContext& ctx, HtmlStartTag&& start_tag, HtmlEndTag&& end_tag,
                                        Template&& body, TreeList<Token>&& introduced);
[[nodiscard]] std::vector<Token> collect_attribute_used_variables(std::span<const HtmlAttr> attrs);
void append_attribute_comments(TreeList<Comment>& comments, const TreeList<HtmlAttr>& attrs);
[[nodiscard]] std::vector<Token> collect_introduced_variables(const ParserContext& ctx,
                                                              std::span<const TemplateElement> elements);
// The names that the template in `attr`'s value introduces, under its key.
void record_nested_variables(const ParserContext& ctx, const HtmlAttr& attr, std::vector<Token> variables);

// One entry of the tree builder's stack of open elements. Its node is built
// where it stays, in the tree's storage: the start tag when it opens, the body
// while it is open, the rest when it closes; no record is moved.
struct OpenTag {
    explicit OpenTag(Shared<Node> made)
        : node(std::move(made)), with_body(&std::get<NodeWithBody>(node.make_mut())), body(&with_body->body.make_mut()) {}
    Shared<Node> node;  // not yet shared: written through the pointers below
    NodeWithBody* with_body;
    Template* body;  // its elements wait on the builder's element stack, from `first_element` on
    std::size_t first_element = 0;
    std::vector<StaticNamedSlot> nested_slots;
    bool body_has_fill = false;  // some element of the body is a z-fill node
    // A z-fill node is in the body or under its control flow: only then is
    // the body searched for fills.
    bool body_reaches_fill = false;
    [[nodiscard]] const HtmlStartTag& start_tag() const noexcept { return with_body->start_tag; }
};

// Gives a node with a body whose parts are in place its lists (used variables,
// comments), from its body's and its tags'.
void finish_node_with_body(const ParserContext& ctx, NodeWithBody& node);

[[nodiscard]] std::string nesting_too_deep_message();

// Validates a finished node and places it, with what it contributes, in
// `owner` (the innermost open body, or the root; `owner_has_fill` tells whether
// one of its elements is a z-fill node). The owner's elements so far are
// `elements` from `first` on, where the node is pushed too. `open` lists the
// open elements, outermost first. `body_reaches_fill` is false when the node's
// body holds no z-fill node, not even under control flow. On failure nothing
// is placed.
[[nodiscard]] std::optional<TemplateParseError> validate_and_append_node(
    const ParserContext& ctx, Shared<Node>&& node, std::vector<StaticNamedSlot> slots, const std::vector<OpenTag>& open,
    Template& owner, std::vector<TemplateElement>& elements, std::size_t first, bool& owner_has_fill,
    bool body_reaches_fill);
// The checks a z-raw element passes instead (it skips the rest of validation).
[[nodiscard]] std::optional<TemplateParseError> check_raw_node_attributes(const ParserContext& ctx, const Node& node);

class NameForms;
[[nodiscard]] bool needs_scope_check(const ParserContext& ctx, const Node& node);

// The placed nodes that the scope check must see: those that introduce names,
// or that have an attribute holding a template that does. What the check reads
// of a node is taken when it is placed, while the builder has it at hand: the
// names' forms go into one text of the check's own, so that the check, which
// runs once the tree has left the caches, reads none of the tree but for an
// error.
class ScopedNodes {
public:
    void add(const ParserContext& ctx, const Node& node);
    [[nodiscard]] bool empty() const noexcept { return nodes_.empty(); }
    // Checks the nodes of a finished tree whose root reads the names `used`
    // from its caller: the first fault in source order.
    [[nodiscard]] std::optional<TemplateParseError> check(const ParserContext& ctx, const NameForms& used);

private:
    struct Name {
        std::uint32_t form_at;  // in forms_
        std::uint32_t form_size;
        Token token;
    };
    struct Entry {
        std::uint64_t start;  // the node's span in the source
        std::uint64_t end;
        std::string_view tag;  // its name
        std::uint32_t first_name;  // in names_: its introduced names, then its attribute templates' names
        std::uint32_t introduced;
        std::uint32_t nested;
        std::uint32_t twice;  // the first introduced name that the node defines again, if any
        bool has_body;
        // Its own names are in scope for its attribute templates (control
        // flow beside `z-for` on an element).
        bool loop_attribute;
    };
    static constexpr std::uint32_t none = UINT32_MAX;
    void add_name(std::string_view form, const Token& token);
    [[nodiscard]] std::string_view form_of(const Name& name) const noexcept {
        return std::string_view(forms_).substr(name.form_at, name.form_size);
    }

    std::vector<Entry> nodes_;  // in the order they were placed
    std::vector<Name> names_;
    std::string forms_;
};

}  // namespace zelto::template_::parser
