// Parser entry, source coordinates of tokens and the positioned errors.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/format.hpp"
#include "base/utf8.hpp"
#include "template/parser/context.hpp"
#include "template/parser/parser.hpp"

namespace zelto::template_ {

namespace {

// One parse of `source` into the arena current on this thread. The parser's
// state is gone when this returns.
Result<Template, TemplateParseError> parse_source(TextRef source, TemplateLanguage language,
                                                  SharedTagRulesMap user_rules) {
    parser::SharedState shared;
    shared.provider = select_expression_language(language);
    shared.shortest_too_deep = shared.provider->shortest_too_deep();
    // A null map from the caller is replaced by one empty map, built once and shared by later
    // parses, so the builders get a map either way.
    static const SharedTagRulesMap no_rules = std::make_shared<const TagRulesMap>();
    shared.user_rules = user_rules ? std::move(user_rules) : no_rules;
    shared.root_source = std::move(source);
    // Its base line, column and offset stay zero: the text is the whole root source, so offsets in
    // it are already root offsets.
    parser::ParserContext ctx;
    ctx.shared = &shared;
    // The text must come from the shared state: `source` has been moved from, and Walk tests the
    // text against this same root to decide whether tokens view it or copy.
    return parser::build_template(shared.root_source.text(), ctx);
}

}  // namespace

Result<Template, TemplateParseError> parse_template(std::string_view source, TemplateLanguage language,
                                                    SharedTagRulesMap user_rules) {
    // The tree is carved from one arena.
    TreeArenaScope arena;
    return parse_source(TextRef::make_source(source), language, std::move(user_rules));
}

// Same parse as above, but the result is a shared root whose arena is sealed. The source's
// reference counts taken by the tree are given back in one step when the sealed arena is released,
// not token by token.
Result<Shared<Template>, TemplateParseError> parse_template_held(TextRef source, TemplateLanguage language,
                                                                 SharedTagRulesMap user_rules) {
    // Taken before the parse, so that the later difference leaves out the references that the
    // caller and this parameter already hold. With 2 before and 7 after, the tree accounts for 5.
    const std::size_t counts_before = source.use_count();
    // Must be open before parsing starts, because the parse allocates from the thread's current
    // arena, and still open when that arena is fetched below.
    TreeArenaScope scope;
    auto parsed = parse_source(source, language, std::move(user_rules));
    if (!parsed) return unexpected(std::move(parsed.error()));
    Shared<Template> root(std::move(*parsed));
    // Nothing outside the arena holds a value in it now but `root`; the
    // counts that the source gained are the tree's, released with it.
    TreeArena* arena = TreeArena::current();
    // parse_source has dropped its own reference by now, so what remains of the gain belongs to
    // tokens in the tree. With no gain there is nothing to register. Registration comes before the
    // seal.
    if (const std::size_t tree_counts = source.use_count() - counts_before)
        arena->on_sealed_release(&TextRef::drop_counts, const_cast<SharedText*>(source.get()), tree_counts);
    // The 1 stands for `root`, the single outside holder at this point.
    arena->seal(1);
    return root;
}

}  // namespace zelto::template_

namespace zelto::template_::parser {

namespace {

// Compares against the room left above `b` instead of adding first, since an unsigned sum would
// wrap to a small offset that looks valid.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Whether a UTF-8 text can be cut at this byte offset. The end counts as a boundary, anything past
// it does not. In a text holding one two-byte character, 0 and 2 pass and 1 fails.
bool is_boundary(std::string_view text, std::uint64_t offset) {
    if (offset > text.size()) return false;
    return offset == text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

// Counts characters as the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a range of
// one ASCII letter and one two-byte character gives 2. Needs `from` <= `to` <= the text's size.
std::size_t count_chars(std::string_view text, std::size_t from, std::size_t to) {
    std::size_t n = 0;
    for (std::size_t i = from; i < to; ++i) n += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    return n;
}

}  // namespace

// Makes the line starting at `start` current. The line includes its "\n", so an offset on the
// newline still belongs to it. `start` may equal the text's size, which gives an empty last line.
void Locator::enter_line(std::size_t index, std::size_t start) noexcept {
    const char* const begin = text_.data() + start;
    const auto rest = text_.size() - start;
    const void* nl = rest ? std::memchr(begin, '\n', rest) : nullptr;
    const std::size_t length = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - begin) : rest;
    line_index_ = index;
    line_start_ = start;
    next_start_ = start + length + 1;
    ascii_line_ = base::is_ascii(std::string_view(begin, length));
    // The running column for non-ASCII lines restarts here, at the line's first byte.
    last_offset_ = start;
    last_column_ = column_base();
}

// Handles offsets outside the current line and any offset on a line with non-ASCII characters. An
// offset past the end is taken as the end, which is below the last line's `next_start_`, so the
// forward loop below terminates.
std::pair<std::uint64_t, std::uint64_t> Locator::line_col_slow(std::size_t offset) {
    offset = std::min(offset, text_.size());
    if (offset >= next_start_) {
        while (offset >= next_start_) enter_line(line_index_ + 1, next_start_);
    } else if (offset < line_start_) {
        if (starts_.empty()) {
            starts_.push_back(0);
            const char* const begin = text_.data();
            const char* const end = begin + text_.size();
            for (const char* p = begin;
                 (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr;)
                starts_.push_back(static_cast<std::size_t>(++p - begin));
        }
        // The last line start not beyond the offset. For "a\nbc\nd" the starts are 0, 2 and 5:
        // offset 3 finds 5 at index 2, less one is line index 1. Since the first start is 0, the
        // subtraction cannot go below zero.
        const auto i = static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) -
                                                starts_.begin()) - 1;
        enter_line(i, starts_[i]);
    }
    // The line just entered may be ASCII even though the fast path was missed. In the example
    // above, offset 3 is column 1 + (3 - 2) = 2.
    if (ascii_line_) return {first_line_ + line_index_, column_base() + (offset - line_start_)};
    // Counted from the last offset either way: a step back to a tag's name
    // after its comments does not recount a long line.
    if (offset < last_offset_)
        last_column_ -= count_chars(text_, offset, last_offset_);
    else
        last_column_ += count_chars(text_, last_offset_, offset);
    // Offset and column move together, as the next count starts from this pair. ASCII lines return
    // earlier and leave it at the line's start.
    last_offset_ = offset;
    return {first_line_ + line_index_, last_column_};
}

// True only if the context's base offset, line and column all agree with where `t` lies in the
// root. The pointer subtraction needs `t` to lie inside the root's text, so the constructor calls
// this only once `root` is set. Context positions count from 0, the source's from 1.
bool Walk::root_places(const ParserContext& c, std::string_view t) {
    const SharedText* root = c.shared->root_source.get();
    if (!root->is_source()) return false;
    const auto offset = static_cast<std::uint64_t>(t.data() - root->text().data());
    if (c.base_offset != offset) return false;
    if (offset == 0 && c.base_line == 0 && c.base_column == 0) return true;
    return root->line_col(offset) == std::pair<std::uint64_t, std::uint64_t>{c.base_line + 1, c.base_column + 1};
}

// Offsets past the largest one saturate (contexts made by hand only).
Token Walk::clamped_token_at(std::size_t start, std::size_t end) {
    const std::string_view part(text.data() + start, end - start);
    return Token{text_of(part), saturating_add(start, ctx.base_offset), saturating_add(end, ctx.base_offset),
                 locator.line_col(start)};
}

// Cuts `start` bytes off the front and `-end_delta` off the back, moving the position along. A
// 7-byte token at offset 10 narrowed by (2, -2) keeps bytes 2 to 5 and spans 12 to 15. A request
// that is out of range, crosses itself, splits a character or overflows returns the token
// unchanged.
Token narrow_token(const Token& token, std::int64_t start, std::int64_t end_delta) {
    const std::int64_t n = static_cast<std::int64_t>(token.content.size());
    if (start < 0 || end_delta > 0 || end_delta < -n) return token;
    const std::int64_t end = n + end_delta;
    if (start > end) return token;
    const auto s = static_cast<std::size_t>(start);
    const auto e = static_cast<std::size_t>(end);
    if (!is_boundary(token.content, s) || !is_boundary(token.content, e)) return token;
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    if (token.start_index() > max - e) return token;
    Token::LineCol at = token.line_col();
    // Walks the dropped prefix to find the new line and column: a newline starts the next line at
    // column 1, and continuation bytes add no column.
    for (std::size_t i = 0; i < s; ++i) {
        const unsigned char c = static_cast<unsigned char>(token.content[i]);
        if (c == '\n') {
            ++at.first;
            at.second = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++at.second;
        }
    }
    return Token{token.content.slice(s, e - s), token.start_index() + s, token.start_index() + e, at};
}

ParseResult<Comment> comment_of_match(Walk& w, const RuleMatch& m) {
    Token token = w.token_of(m);
    // Two bytes come off each end below, so anything shorter would put the value's start after its
    // end. Exactly four bytes give an empty value.
    if (token.content.size() < 4)
        return unexpected(error_at_match(w.ctx, base::format("Invalid comment: too short ({})", token.content), m));
    // Its delimiters are ASCII: the value is the part between them.
    Token value = w.token_at(m.start() + 2, m.end() - 2);
    return Comment{std::move(token), std::move(value)};
}

// Copies the grammar error's rendered text and place into the parser's error type. A position
// error has no end of its own, so its start serves as both.
TemplateParseError error_from_grammar(const GrammarError& g) {
    TemplateParseError e;
    e.kind = g.is_span() ? TemplateParseErrorKind::grammar_span : TemplateParseErrorKind::grammar_position;
    e.text = g.render();
    e.start = g.start();
    e.end = g.is_span() ? g.end() : g.start();
    e.start_line = g.start_line_col().line;
    e.start_column = g.start_line_col().column;
    e.end_line = g.is_span() ? g.end_line_col().line : g.start_line_col().line;
    e.end_column = g.is_span() ? g.end_line_col().column : g.start_line_col().column;
    return e;
}

// Takes offsets already in root coordinates. A range that is reversed, outside the source or
// inside a character cannot be shown, so the message is returned without a place.
TemplateParseError error_at_source_range(const ParserContext& ctx, std::string message, std::uint64_t start,
                                         std::uint64_t end) {
    std::string_view root = ctx.root_source();
    if (start <= end && is_boundary(root, start) && is_boundary(root, end))
        return error_from_grammar(GrammarError::at_span(root, start, end, std::move(message)));
    return TemplateParseError::message_only(std::move(message));
}

// Takes offsets in the text being parsed and shifts them by the base offset. A saturated sum lies
// past the source's end, so it falls back to the message alone.
TemplateParseError error_at_span(const ParserContext& ctx, std::string message, std::uint64_t start,
                                 std::uint64_t end) {
    return error_at_source_range(ctx, std::move(message), saturating_add(start, ctx.base_offset),
                                 saturating_add(end, ctx.base_offset));
}

TemplateParseError error_at_match(const ParserContext& ctx, std::string message, const RuleMatch& m) {
    return error_at_span(ctx, std::move(message), m.start(), m.end());
}

// A token already carries root offsets, so the base offset must not be added again.
TemplateParseError at_token(const ParserContext& ctx, std::string message, const Token& t) {
    return error_at_source_range(ctx, std::move(message), t.start_index(), t.end_index());
}

// The grammar reports places in the parsed text; both kinds of error are moved to the root here, a
// span through error_at_span and a single position by the same shift and boundary test.
TemplateParseError grammar_failure(const ParserContext& ctx, const GrammarError& error) {
    std::string message = "Failed to parse template: " + error.message();
    if (error.is_span()) return error_at_span(ctx, std::move(message), error.start(), error.end());
    const std::uint64_t at = saturating_add(error.position(), ctx.base_offset);
    std::string_view root = ctx.root_source();
    if (is_boundary(root, at)) return error_from_grammar(GrammarError::at_position(root, at, std::move(message)));
    return TemplateParseError::message_only(std::move(message));
}

// Shape checks are positioned in the text being parsed, not moved by the base
// offset: they report a grammar fault, not a place in the template.
TemplateParseError rule_mismatch(std::string_view text, const RuleMatch& m, TemplateRule rule) {
    return error_from_grammar(GrammarError::at_span(
        text, m.start(), m.end(), base::format("Expected {}, got {}", rule_name(rule), rule_name(m.rule()))));
}

// Lists the accepted rules in the order given, as "[a, b]".
TemplateParseError rule_mismatch(std::string_view text, const RuleMatch& m, std::span<const TemplateRule> rules) {
    std::string list = "[";
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (i) list += ", ";
        list += rule_name(rules[i]);
    }
    list += "]";
    return error_from_grammar(GrammarError::at_span(
        text, m.start(), m.end(), base::format("Expected one of {}, got {}", list, rule_name(m.rule()))));
}

}  // namespace zelto::template_::parser
