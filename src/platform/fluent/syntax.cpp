// Fluent resource parser: one pass over the bytes, nodes in the resource's
// arena, children gathered on scratch stacks and copied out when complete.
// All syntax characters are ASCII, so every cut falls on a character boundary.
#include "platform/fluent/syntax.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/depth_guard.hpp"
#include "base/format.hpp"

namespace zelto::platform::fluent {

// The text moves into a shared heap string first and the view is taken from there. Moving the
// owner pointer afterwards does not move the bytes, so the view holds for as long as some copy of
// the owner lives.
Source Source::from_text(std::string text) {
    auto holder = std::make_shared<const std::string>(std::move(text));
    Source s;
    s.text = *holder;
    s.owner = std::move(holder);
    s.offset = 0;
    return s;
}

namespace {

std::string quoted(std::string_view s) { return base::format("\"{}\"", s); }

}  // namespace

std::string describe(const ParseError& e) {
    switch (e.kind) {
        case ParseErrorKind::expected_entry: return "expected a message, term or comment";
        case ParseErrorKind::expected_token: return base::format("expected token {}", quoted(e.arg));
        case ParseErrorKind::expected_line_end: return "expected a line end";
        case ParseErrorKind::expected_char_range: return base::format("expected a character from range {}", e.arg);
        case ParseErrorKind::message_without_value:
            return base::format("message {} has neither a value nor attributes", quoted(e.arg));
        case ParseErrorKind::term_without_value: return base::format("term {} has no value", quoted(e.arg));
        case ParseErrorKind::named_argument_not_identifier: return "a named argument's name must be a plain identifier";
        case ParseErrorKind::missing_default_variant: return "select expression has no default variant";
        case ParseErrorKind::missing_variants: return "select expression has no variants";
        case ParseErrorKind::missing_value: return "expected a value";
        case ParseErrorKind::missing_variant_key: return "expected a variant key";
        case ParseErrorKind::missing_literal: return "expected a string or number literal";
        case ParseErrorKind::multiple_default_variants: return "select expression has more than one default variant";
        case ParseErrorKind::message_reference_as_selector: return "a message reference cannot be a selector";
        case ParseErrorKind::term_reference_as_selector: return "a term reference without attribute cannot be a selector";
        case ParseErrorKind::message_attribute_as_selector: return "a message attribute cannot be a selector";
        case ParseErrorKind::term_attribute_as_placeable: return "a term attribute cannot be used as a placeable";
        case ParseErrorKind::unterminated_string: return "unterminated string literal";
        case ParseErrorKind::positional_after_named: return "positional arguments must come before named arguments";
        case ParseErrorKind::duplicate_named_argument:
            return base::format("named argument {} is given twice", quoted(e.arg));
        case ParseErrorKind::unknown_escape: return base::format("unknown escape sequence \\{}", e.arg);
        case ParseErrorKind::invalid_unicode_escape: return base::format("invalid unicode escape sequence {}", e.arg);
        case ParseErrorKind::unbalanced_closing_brace: return "unbalanced closing brace";
        case ParseErrorKind::expected_inline_expression: return "expected an inline expression";
        case ParseErrorKind::placeable_as_selector: return "a placeable cannot be a selector";
        case ParseErrorKind::too_deep: return "placeables are nested too deeply";
        case ParseErrorKind::invalid_function_name:
            return base::format("function name {} must be upper-case letters, digits, \"_\" and \"-\", "
                                "beginning with a letter",
                                quoted(e.arg));
    }
    return "syntax error";
}

namespace {

constexpr std::string_view kind_name(ParseErrorKind k) {
    switch (k) {
        case ParseErrorKind::expected_entry: return "expected_entry";
        case ParseErrorKind::expected_token: return "expected_token";
        case ParseErrorKind::expected_line_end: return "expected_line_end";
        case ParseErrorKind::expected_char_range: return "expected_char_range";
        case ParseErrorKind::message_without_value: return "message_without_value";
        case ParseErrorKind::term_without_value: return "term_without_value";
        case ParseErrorKind::named_argument_not_identifier: return "named_argument_not_identifier";
        case ParseErrorKind::missing_default_variant: return "missing_default_variant";
        case ParseErrorKind::missing_variants: return "missing_variants";
        case ParseErrorKind::missing_value: return "missing_value";
        case ParseErrorKind::missing_variant_key: return "missing_variant_key";
        case ParseErrorKind::missing_literal: return "missing_literal";
        case ParseErrorKind::multiple_default_variants: return "multiple_default_variants";
        case ParseErrorKind::message_reference_as_selector: return "message_reference_as_selector";
        case ParseErrorKind::term_reference_as_selector: return "term_reference_as_selector";
        case ParseErrorKind::message_attribute_as_selector: return "message_attribute_as_selector";
        case ParseErrorKind::term_attribute_as_placeable: return "term_attribute_as_placeable";
        case ParseErrorKind::unterminated_string: return "unterminated_string";
        case ParseErrorKind::positional_after_named: return "positional_after_named";
        case ParseErrorKind::duplicate_named_argument: return "duplicate_named_argument";
        case ParseErrorKind::unknown_escape: return "unknown_escape";
        case ParseErrorKind::invalid_unicode_escape: return "invalid_unicode_escape";
        case ParseErrorKind::unbalanced_closing_brace: return "unbalanced_closing_brace";
        case ParseErrorKind::expected_inline_expression: return "expected_inline_expression";
        case ParseErrorKind::placeable_as_selector: return "placeable_as_selector";
        case ParseErrorKind::too_deep: return "too_deep";
        case ParseErrorKind::invalid_function_name: return "invalid_function_name";
    }
    return "unknown";
}

// Writes a quoted form that stays on one line: a quote or backslash gets a backslash before it,
// and a byte below 0x20 becomes two hex digits, so a line feed prints as \x0a. Bytes from 0x80 up
// pass unchanged, which keeps UTF-8 text readable.
void append_escaped(std::string& out, std::string_view s) {
    out.push_back('"');
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += base::format("\\x{}{}", "0123456789abcdef"[(c >> 4) & 15], "0123456789abcdef"[c & 15]);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

}  // namespace

// Gives kind, argument if there is one, and byte range. Parsing "a b" at source offset 0 fails at
// the "b", where "=" was due, and prints expected_token("=")@2..3.
std::string debug_form(const ParseError& e) {
    std::string out(kind_name(e.kind));
    if (!e.arg.empty()) {
        out.push_back('(');
        append_escaped(out, e.arg);
        out.push_back(')');
    }
    base::format_to(out, "@{}..{}", e.range.start, e.range.end);
    return out;
}

std::string debug_list(std::span<const ParseError> errors) {
    std::string out = "[";
    for (std::size_t k = 0; k < errors.size(); ++k) {
        if (k) out += ", ";
        out += debug_form(errors[k]);
    }
    out += "]";
    return out;
}

namespace {

// The first error of the entry being read. Every step returns as soon as one is
// recorded, back to the entry loop's junk recovery: Junk is common in catalogs
// being edited, so the error path must cost no more than the normal one.
struct Failure {
    ParseErrorKind kind;
    std::size_t pos;  // local offset
    std::string arg;
};

inline bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_id_char(char c) { return is_alpha(c) || is_digit(c) || c == '_' || c == '-'; }
inline bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Bytes that end a run of text inside a pattern (CR only matters before LF).
struct TextStops {
    // Indexed by the byte as unsigned char. A plain char may be negative for bytes from 0x80 up,
    // so each lookup needs the cast.
    bool stop[256] = {};
    constexpr TextStops() {
        stop[static_cast<unsigned char>('{')] = true;
        stop[static_cast<unsigned char>('}')] = true;
        stop[static_cast<unsigned char>('\n')] = true;
        stop[static_cast<unsigned char>('\r')] = true;
    }
};
constexpr TextStops text_stops{};

// A pattern element before dedentation.
struct RawElement {
    enum Kind : std::uint8_t { text, indent, placeable } kind;
    std::size_t start;         // text: run start; indent: start of its blank block
    std::size_t indent_start;  // indent: start of the indentation of its line
    std::size_t end;           // text: run end; indent: first content byte
    const Expression* expression;
};

class Parser {
public:
    // Caches the text pointer, length and base offset, so the resource's source must be set before
    // the parser is built and must not change while it runs.
    Parser(Resource& r, const ParseOptions& o)
        : s_(r.source.text.data()), n_(r.source.text.size()), base_(r.source.offset), res_(r), arena_(r.arena),
          max_depth_(o.max_depth) {}

    // Reads one entry per round, or turns the failed attempt into Junk, and then skips blank
    // lines. Both outcomes move i_ forward, so the loop ends. A single-"#" comment may be held for
    // one round to see whether it belongs to the entry right below it.
    void run() {
        i_ = skip_blank_block(0);
        Comment* pending = nullptr;
        while (i_ < n_) {
            std::size_t entry_start = i_;
            Entry entry = get_entry();
            if (!failed_) expect_line_end();
            if (failed_) {
                // A step that fails returns without taking its children off the scratch stacks.
                // They are emptied here, or the next entry would start above leftovers; clearing
                // failed_ lets fail() record again.
                clear_scratch();
                failed_ = false;
                entry = make_junk(entry_start, failure_);
            }
            std::size_t next = skip_blank_block(i_);
            // The entry's own line end is already consumed, so i_ moves here only over whole blank
            // lines or trailing spaces at the end of the text. In "# c" directly followed by "hi =
            // x" nothing is skipped, and the comment stays a candidate for "hi".
            bool had_blank = next != i_;
            i_ = next;
            if (entry.kind == EntryKind::comment && !had_blank && i_ < n_ &&
                static_cast<const Comment*>(entry.node)->level == CommentLevel::comment) {
                // The test above requires i_ < n_, so another round is certain to follow and
                // settle the pending comment. None can be left over when the loop ends.
                pending = const_cast<Comment*>(static_cast<const Comment*>(entry.node));
                continue;
            }
            if (pending) {
                if (entry.kind == EntryKind::message) {
                    // The nodes were created non-const in this parse's arena, which makes writing
                    // through the cast well defined. The message's range is not widened to take in
                    // the comment.
                    const_cast<Message*>(static_cast<const Message*>(entry.node))->comment = pending;
                } else if (entry.kind == EntryKind::term) {
                    const_cast<Term*>(static_cast<const Term*>(entry.node))->comment = pending;
                } else {
                    // The comment touches something other than a message or term, such as Junk or
                    // a "##" comment. It becomes an entry of its own, pushed before the current
                    // one to keep source order.
                    res_.entries.push_back({EntryKind::comment, pending});
                }
                pending = nullptr;
            }
            res_.entries.push_back(entry);
        }
    }

private:
    const char* s_;
    std::size_t n_;
    std::size_t base_;
    Resource& res_;
    Arena& arena_;
    std::size_t max_depth_;
    std::size_t depth_ = 0;
    std::size_t i_ = 0;

    // These vectors are shared by all nesting levels as stacks. A method notes the size on entry,
    // pushes its children above it, copies that tail into the arena and shrinks back to the noted
    // size. Whatever lies below the noted size belongs to an enclosing construct and must not be
    // touched.
    std::vector<RawElement> raw_;
    std::vector<PatternElement> elements_;
    std::vector<Variant> variants_;
    std::vector<Attribute> attributes_;
    std::vector<const Expression*> positional_;
    std::vector<NamedArgument> named_;
    std::vector<Slice> lines_;
    std::size_t element_floor_ = 0;  // text below this index belongs to another pattern

    void clear_scratch() {
        raw_.clear();
        elements_.clear();
        variants_.clear();
        attributes_.clear();
        positional_.clear();
        named_.clear();
        lines_.clear();
        depth_ = 0;
    }

    bool failed_ = false;
    Failure failure_{};

    // Records the entry's first error; the caller returns at once.
    void fail(ParseErrorKind k, std::string arg = {}) {
        // The first error wins, so a caller that fails again while returning cannot hide the
        // cause. The position is taken from i_ at this moment, which means i_ has to stand at the
        // place to report before the call.
        if (failed_) return;
        failed_ = true;
        failure_ = Failure{k, i_, std::move(arg)};
    }

    // Takes local offsets and stores the start with the source's base offset added. Code that goes
    // back from a Slice to s_ has to subtract base_ again, as add_text does.
    Slice slice(std::size_t a, std::size_t b) const { return Slice{std::string_view(s_ + a, b - a), base_ + a}; }
    Span span(std::size_t a, std::size_t b) const { return Span{base_ + a, base_ + b}; }

    bool line_end_at(std::size_t j) const {
        // A line ends at LF or at CR LF. A lone CR does not count and is read like other bytes.
        return j < n_ && (s_[j] == '\n' || (s_[j] == '\r' && j + 1 < n_ && s_[j + 1] == '\n'));
    }
    // Valid only where line_end_at(j) holds: it looks at s_[j] without a bounds check and takes a
    // CR to be followed by its LF.
    std::size_t after_line_end(std::size_t j) const { return s_[j] == '\r' ? j + 2 : j + 1; }
    std::size_t skip_spaces(std::size_t j) const {
        while (j < n_ && s_[j] == ' ') ++j;
        return j;
    }
    // Spaces and line ends.
    std::size_t skip_blank(std::size_t j) const {
        while (j < n_) {
            if (s_[j] == ' ' || s_[j] == '\n') ++j;
            else if (s_[j] == '\r' && j + 1 < n_ && s_[j + 1] == '\n') j += 2;
            else break;
        }
        return j;
    }
    // Whole blank lines; returns the start of the first line that is not
    // blank, or the end when only spaces remain.
    std::size_t skip_blank_block(std::size_t j) const {
        // Returns a line start, not the first content byte, so the indentation can still be
        // measured. With two spaces, two line feeds, two spaces and "a", the result from 0 is 4,
        // the start of the indented line, not 6.
        for (;;) {
            std::size_t k = skip_spaces(j);
            if (k == n_) return n_;
            if (!line_end_at(k)) return j;
            j = after_line_end(k);
        }
    }

    // False (with the error recorded) when `c` is not next.
    bool expect(char c) {
        if (i_ < n_ && s_[i_] == c) {
            ++i_;
            return true;
        }
        fail(ParseErrorKind::expected_token, std::string(1, c));
        return false;
    }
    void expect_line_end() {
        // The end of the text is accepted as a line end, so the last entry needs no final line
        // feed.
        if (i_ == n_) return;
        if (line_end_at(i_)) {
            i_ = after_line_end(i_);
            return;
        }
        fail(ParseErrorKind::expected_line_end);
    }

    Identifier identifier() {
        // On failure i_ stays where it is and an empty Identifier comes back. Callers have to look
        // at failed_ rather than at the result.
        if (i_ >= n_ || !is_alpha(s_[i_])) {
            fail(ParseErrorKind::expected_char_range, "a-zA-Z");
            return {};
        }
        std::size_t a = i_++;
        while (i_ < n_ && is_id_char(s_[i_])) ++i_;
        return Identifier{slice(a, i_)};
    }

    bool digits() {
        std::size_t a = i_;
        while (i_ < n_ && is_digit(s_[i_])) ++i_;
        if (a != i_) return true;
        fail(ParseErrorKind::expected_char_range, "0-9");
        return false;
    }
    // Keeps the number as written, so "1.0" does not become "1". Digits are needed on both sides
    // of the point: "-3.14" passes, while "5." records its error after the point.
    Slice number_text() {
        std::size_t a = i_;
        if (i_ < n_ && s_[i_] == '-') ++i_;
        if (!digits()) return {};
        if (i_ < n_ && s_[i_] == '.') {
            ++i_;
            if (!digits()) return {};
        }
        return slice(a, i_);
    }

    Entry get_entry() {
        // The entry loop guarantees i_ < n_. It also leaves indentation in place, so an indented
        // line arrives here with a space as its first byte and is refused: entries start in the
        // first column.
        char c = s_[i_];
        if (c == '#') return {EntryKind::comment, comment()};
        if (c == '-') return {EntryKind::term, term()};
        if (is_alpha(c)) return {EntryKind::message, message()};
        fail(ParseErrorKind::expected_entry);
        return {};
    }

    Entry make_junk(std::size_t entry_start, const Failure& f) {
        std::size_t pos = std::min(f.pos, n_);
        // Resume on the line after the error when the error lies past the
        // entry's first line, so a broken entry is never parsed twice. The
        // line feed is looked for before the error byte: an error on a line
        // feed leaves the next line to be read as an entry of its own.
        std::size_t last_lf = std::string_view::npos;
        // Starts just before the error position, so a line feed at that very position is not found
        // here. The scan below then steps over it and can stop at the next line.
        for (std::size_t k = pos; k-- > 0;) {
            if (s_[k] == '\n') {
                last_lf = k;
                break;
            }
        }
        std::size_t j = pos;
        // Example: "a = {", a line feed, then "b = c" fails at offset 8, where "}" was due. The
        // last line feed before it is at 5, so the scan restarts there and ends the junk at 6. "b
        // = c" is then read as a message.
        if (last_lf != std::string_view::npos && last_lf > entry_start) j = last_lf;
        while (j < n_) {
            if (s_[j] != '\n') {
                ++j;
                continue;
            }
            ++j;
            // Only a line that starts with a letter, "-" or "#" can open an entry, so indented
            // lines, closing braces and blank lines stay part of the junk.
            if (j < n_ && (is_alpha(s_[j]) || s_[j] == '-' || s_[j] == '#')) break;
        }
        std::size_t end = j;
        // The error may lie past the junk when the scan went back a line. It is then pulled to the
        // junk's end with width zero: in the example above, from 8 to 6..6.
        std::size_t at = std::min(pos, end);
        std::size_t width = 0;
        if (at < end) {
            auto b = static_cast<unsigned char>(s_[at]);
            // The lead byte gives the length of the UTF-8 character, so the reported range covers
            // it whole. CR LF is covered as a pair, and the width is cut so that it never passes
            // the junk's end.
            width = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            if (s_[at] == '\r' && at + 1 < end && s_[at + 1] == '\n') width = 2;
            width = std::min(width, end - at);
        }
        res_.errors.push_back(ParseError{f.kind, span(at, at + width), f.arg});
        // Junk refers to its error by index, so the error has to be pushed first for size() - 1 to
        // point at it.
        Junk* junk = arena_.make<Junk>(Junk{slice(entry_start, end), res_.errors.size() - 1});
        i_ = end;
        return {EntryKind::junk, junk};
    }

    // Reads a run of comment lines of one level into one node and stops on the last line's end
    // without consuming it, because the entry loop expects to find it there.
    const Comment* comment() {
        std::size_t a = i_;
        std::size_t hashes = 0;
        while (i_ < n_ && s_[i_] == '#' && hashes < 3) ++i_, ++hashes;
        std::size_t line_start = lines_.size();
        for (;;) {
            if (i_ == n_ || line_end_at(i_)) {
                // A line with nothing after its marks still counts and is kept as an empty slice
                // at this position.
                lines_.push_back(slice(i_, i_));
            } else if (s_[i_] == ' ') {
                std::size_t b = ++i_;
                while (i_ < n_ && !line_end_at(i_)) ++i_;
                lines_.push_back(slice(b, i_));
            } else {
                fail(ParseErrorKind::expected_token, " ");
                return nullptr;
            }
            // A following line of the same level continues the comment.
            if (i_ == n_) break;
            std::size_t j = after_line_end(i_);
            std::size_t k = j;
            while (k < n_ && s_[k] == '#' && k - j < hashes) ++k;
            // The next line joins only with exactly the same number of marks, followed by a space,
            // a line end or the end of the text. After "# a", a line "## b" matches one mark but
            // then shows another "#", so it starts a new comment.
            if (k - j != hashes || !(k == n_ || s_[k] == ' ' || line_end_at(k))) break;
            i_ = k;
        }
        auto* c = arena_.make<Comment>();
        c->level = hashes == 1 ? CommentLevel::comment : hashes == 2 ? CommentLevel::group : CommentLevel::resource;
        c->lines = arena_.copy(std::span<const Slice>(lines_).subspan(line_start));
        lines_.resize(line_start);
        c->range = span(a, i_);
        return c;
    }

    const Message* message() {
        std::size_t a = i_;
        auto* m = arena_.make<Message>();
        m->id = identifier();
        if (failed_) return nullptr;
        i_ = skip_spaces(i_);
        if (!expect('=')) return nullptr;
        // A null result means either an error or no value at all. Checking failed_ straight
        // afterwards tells the two apart; a message without a value is still accepted if
        // attributes follow.
        m->value = maybe_pattern();
        if (failed_) return nullptr;
        m->attributes = attributes();
        if (failed_) return nullptr;
        if (!m->value && m->attributes.empty()) {
            fail(ParseErrorKind::message_without_value, std::string(m->id.name.text));
            return nullptr;
        }
        m->range = span(a, i_);
        return m;
    }

    const Term* term() {
        // Steps over the "-", so the identifier is stored without it while the term's range still
        // starts at it.
        std::size_t a = i_++;
        auto* t = arena_.make<Term>();
        t->id = identifier();
        if (failed_) return nullptr;
        i_ = skip_spaces(i_);
        if (!expect('=')) return nullptr;
        t->value = maybe_pattern();
        if (failed_) return nullptr;
        // Tested before the attributes are read: unlike a message, a term cannot live on
        // attributes alone.
        if (!t->value) {
            fail(ParseErrorKind::term_without_value, std::string(t->id.name.text));
            return nullptr;
        }
        t->attributes = attributes();
        if (failed_) return nullptr;
        t->range = span(a, i_);
        return t;
    }

    std::span<const Attribute> attributes() {
        std::size_t first = attributes_.size();
        for (;;) {
            // Looks ahead with j and moves i_ only once a "." is found. Otherwise i_ stays at the
            // line end after the value, which the entry loop still has to consume.
            std::size_t j = skip_blank(i_);
            if (j >= n_ || s_[j] != '.') break;
            i_ = j;
            std::size_t a = i_++;
            Attribute attr;
            attr.id = identifier();
            if (failed_) return {};
            i_ = skip_spaces(i_);
            if (!expect('=')) return {};
            attr.value = maybe_pattern();
            if (failed_) return {};
            if (!attr.value) {
                fail(ParseErrorKind::missing_value);
                return {};
            }
            attr.range = span(a, i_);
            attributes_.push_back(attr);
        }
        auto out = arena_.copy(std::span<const Attribute>(attributes_).subspan(first));
        attributes_.resize(first);
        return out;
    }

    // Decides whether the line starting at k carries on the value. A "{" may stand in the first
    // column; other text needs at least one space before it. An indented "}", ".", "[" or "*" ends
    // the value, since it closes a placeable or starts an attribute or variant.
    bool is_value_continuation(std::size_t k) const {
        std::size_t m = skip_spaces(k);
        if (m < n_ && s_[m] == '{') return true;
        if (m == k || m >= n_) return false;
        char c = s_[m];
        return c != '}' && c != '.' && c != '[' && c != '*' && !line_end_at(m);
    }

    // A pattern after "=" or a variant key, or null when none follows.
    const Pattern* maybe_pattern() {
        std::size_t j = skip_spaces(i_);
        // Something other than spaces follows on the same line, so the value starts here and this
        // line has no indentation to measure.
        if (j < n_ && !line_end_at(j)) {
            i_ = j;
            return pattern(false);
        }
        std::size_t k = skip_blank_block(j);
        if (k < n_ && is_value_continuation(k)) {
            // i_ is set to the start of the line, not to its first content byte, because
            // pattern(true) measures the indentation from i_.
            i_ = k;
            return pattern(true);
        }
        return nullptr;
    }

    // Collects text runs, placeables and line indents in raw_ first, because the common
    // indentation is known only after the last line. Lines inside a placeable are consumed by
    // placeable() and do not affect this pattern's indentation. It stops on a line end or at the
    // end of the text.
    const Pattern* pattern(bool is_block) {
        std::size_t first = raw_.size();
        // The maximum means that no indented line has been seen. It turns into 0 below, so a
        // one-line value loses nothing.
        std::size_t common = std::numeric_limits<std::size_t>::max();
        if (is_block) {
            std::size_t m = skip_spaces(i_);
            raw_.push_back({RawElement::indent, i_, i_, m, nullptr});
            common = m - i_;
            i_ = m;
        }
        while (i_ < n_) {
            char c = s_[i_];
            if (c == '\n' || (c == '\r' && i_ + 1 < n_ && s_[i_ + 1] == '\n')) {
                std::size_t k = skip_blank_block(i_);
                if (k < n_ && is_value_continuation(k)) {
                    std::size_t m = skip_spaces(k);
                    // Blank lines were skipped before this point and so cannot lower the minimum.
                    // A line that starts with "{" in the first column sets it to 0, and then no
                    // indentation is removed from any line.
                    common = std::min(common, m - k);
                    raw_.push_back({RawElement::indent, i_, k, m, nullptr});
                    i_ = m;
                    continue;
                }
                // i_ is left on the line end, which the caller consumes or looks past.
                break;
            }
            if (c == '{') {
                std::size_t a = i_;
                const Expression* e = placeable();
                if (failed_) return nullptr;
                raw_.push_back({RawElement::placeable, a, a, i_, e});
                continue;
            }
            if (c == '}') {
                // A bare "}" never belongs to text. This also means that the brace closing a
                // select expression cannot share a line with the last variant's value.
                fail(ParseErrorKind::unbalanced_closing_brace);
                return nullptr;
            }
            std::size_t a = i_;
            for (;;) {
                while (i_ < n_ && !text_stops.stop[static_cast<unsigned char>(s_[i_])]) ++i_;
                if (i_ < n_ && s_[i_] == '\r' && !(i_ + 1 < n_ && s_[i_ + 1] == '\n')) {
                    ++i_;  // a lone CR is text
                    continue;
                }
                break;
            }
            raw_.push_back({RawElement::text, a, a, i_, nullptr});
        }
        return dedent(first, common == std::numeric_limits<std::size_t>::max() ? 0 : common);
    }

    void add_text(std::size_t a, std::size_t b) {
        if (a == b) return;
        // Pieces that touch in the source are merged into one slice. Where indentation or a CR was
        // dropped between them there is a gap, and a new element has to begin, since a slice
        // cannot skip bytes.
        if (!elements_.empty() && elements_.back().is_text() && elements_.back().text.end() == base_ + a &&
            elements_.size() > element_floor_) {
            PatternElement& last = elements_.back();
            std::size_t la = last.text.start - base_;
            last.text = slice(la, b);
            last.range = span(la, b);
            return;
        }
        elements_.push_back(PatternElement{nullptr, slice(a, b), span(a, b)});
    }

    // Removes the common indentation, turns blank lines into their line feeds
    // and trims trailing blanks, keeping every text a slice of the source.
    const Pattern* dedent(std::size_t first, std::size_t common) {
        std::size_t saved_floor = element_floor_;
        std::size_t efirst = elements_.size();
        element_floor_ = efirst;
        // Example: "k =" followed by "a" indented by 4 and "b" indented by 6 gives a common
        // indentation of 4. The result is two elements: "a" with its line feed, and "b" with the
        // two spaces left over.
        for (std::size_t k = first; k < raw_.size(); ++k) {
            const RawElement& r = raw_[k];
            switch (r.kind) {
                case RawElement::text: add_text(r.start, r.end); break;
                case RawElement::indent:
                    // Keeps just the LF bytes of the blank block. Spaces on blank lines and the CR
                    // of a CR LF vanish, while an empty line between two text lines survives as a
                    // second line feed.
                    for (std::size_t p = r.start; p < r.indent_start; ++p)
                        if (s_[p] == '\n') add_text(p, p + 1);
                    // The common value is the minimum over these same indents, so the start cannot
                    // pass r.end. Equal offsets add nothing.
                    add_text(r.indent_start + common, r.end);
                    break;
                case RawElement::placeable:
                    elements_.push_back(PatternElement{r.expression, {}, span(r.start, r.end)});
                    break;
            }
        }
        // Trims from the back across elements: one that is blank throughout is dropped and the one
        // before it is examined next. A placeable stops the loop, so blanks in front of it are
        // kept.
        while (elements_.size() > efirst && elements_.back().is_text()) {
            PatternElement& last = elements_.back();
            std::string_view t = last.text.text;
            std::size_t len = t.size();
            while (len && (t[len - 1] == ' ' || t[len - 1] == '\n' || t[len - 1] == '\r')) --len;
            if (len) {
                last.text.text = t.substr(0, len);
                last.range.end = last.range.start + len;
                break;
            }
            elements_.pop_back();
        }
        element_floor_ = saved_floor;
        auto* p = arena_.make<Pattern>();
        // Copies the finished elements before both stacks shrink to their sizes on entry, leaving
        // an enclosing pattern's raw elements as they were.
        p->elements = arena_.copy(std::span<const PatternElement>(elements_).subspan(efirst));
        elements_.resize(efirst);
        raw_.resize(first);
        // Trimming can remove every element, for example when the value is just a lone CR. The
        // pattern is then non-null but empty, with an empty range at i_.
        if (!p->elements.empty()) p->range = Span{p->elements.front().range.start, p->elements.back().range.end};
        else p->range = span(i_, i_);
        return p;
    }

    // "{" ... "}": returns the expression inside.
    const Expression* placeable() {
        // Uses the same depth counter as call_arguments, so placeables and calls nested in each
        // other share one limit. Past it the entry fails with too_deep instead of recursing
        // further.
        base::DepthGuard guard(depth_, max_depth_);
        if (!guard) {
            fail(ParseErrorKind::too_deep);
            return nullptr;
        }
        ++i_;
        i_ = skip_blank(i_);
        const Expression* e = expression();
        // expression() has already skipped blanks after what it read, so the brace must be the
        // very next byte.
        if (failed_ || !expect('}')) return nullptr;
        return e;
    }

    const Expression* expression() {
        const Expression* sel = inline_expression();
        if (failed_) return nullptr;
        i_ = skip_blank(i_);
        if (i_ < n_ && s_[i_] == '-') {
            // A "-" without ">" is no select arrow. The expression is returned as it is, and
            // placeable() then reports the missing "}" at the "-".
            if (!(i_ + 1 < n_ && s_[i_ + 1] == '>')) return sel;
            // Checks the selector before any variant is read. String and number literals,
            // variables, function calls and term attributes pass; the remaining kinds are refused,
            // each with its own error.
            switch (sel->kind) {
                case ExpressionKind::message_reference:
                    fail(sel->has_attribute ? ParseErrorKind::message_attribute_as_selector
                                            : ParseErrorKind::message_reference_as_selector);
                    return nullptr;
                case ExpressionKind::term_reference:
                    if (!sel->has_attribute) {
                        fail(ParseErrorKind::term_reference_as_selector);
                        return nullptr;
                    }
                    break;
                case ExpressionKind::placeable: fail(ParseErrorKind::placeable_as_selector); return nullptr;
                default: break;
            }
            i_ += 2;
            i_ = skip_spaces(i_);
            // Variants have to start on a new line after the arrow. If the text ends here the
            // check passes, and variant_list then reports missing_variants.
            expect_line_end();
            if (failed_) return nullptr;
            auto* e = arena_.make<Expression>();
            e->kind = ExpressionKind::select;
            e->inner = sel;
            e->variants = variant_list();
            if (failed_) return nullptr;
            // back() is valid because variant_list fails rather than return an empty list. The
            // range runs from the selector to the last variant and leaves out the closing brace.
            e->range = Span{sel->range.start, e->variants.back().range.end};
            return e;
        }
        // Reached without an arrow: a term's attribute may choose a variant but cannot be printed.
        if (sel->kind == ExpressionKind::term_reference && sel->has_attribute) {
            fail(ParseErrorKind::term_attribute_as_placeable);
            return nullptr;
        }
        return sel;
    }

    // Looks ahead without moving i_. A "*" that is not followed by "[" ends the list, and the
    // closing-brace check then reports it.
    bool is_variant_start() const {
        std::size_t j = i_;
        if (j < n_ && s_[j] == '*') ++j;
        return j < n_ && s_[j] == '[';
    }

    std::span<const Variant> variant_list() {
        std::size_t first = variants_.size();
        bool has_default = false;
        i_ = skip_blank(i_);
        while (is_variant_start()) {
            Variant v;
            std::size_t a = i_;
            if (s_[i_] == '*') {
                // Tested before the star is consumed, so the error points at the second "*".
                if (has_default) {
                    fail(ParseErrorKind::multiple_default_variants);
                    return {};
                }
                ++i_;
                v.is_default = true;
                has_default = true;
            }
            if (!expect('[')) return {};
            i_ = skip_blank(i_);
            if (i_ >= n_) {
                fail(ParseErrorKind::missing_variant_key);
                return {};
            }
            // The first byte settles the kind of key: "[1.0]" is a number kept as written, "[one]"
            // an identifier. A "-" always leads to a number, since identifiers start with a
            // letter.
            if (is_digit(s_[i_]) || s_[i_] == '-') {
                v.key_kind = VariantKeyKind::number_literal;
                v.key = number_text();
            } else {
                v.key_kind = VariantKeyKind::identifier;
                v.key = identifier().name;
            }
            if (failed_) return {};
            i_ = skip_blank(i_);
            if (!expect(']')) return {};
            v.value = maybe_pattern();
            if (failed_) return {};
            if (!v.value) {
                fail(ParseErrorKind::missing_value);
                return {};
            }
            v.range = span(a, i_);
            // Ends the variant at its trimmed value, leaving out trailing spaces. An empty value
            // has no element to end at, so the range up to i_ stays.
            if (!v.value->elements.empty()) v.range.end = v.value->range.end;
            variants_.push_back(v);
            expect_line_end();
            if (failed_) return {};
            i_ = skip_blank(i_);
        }
        if (variants_.size() == first) {
            fail(ParseErrorKind::missing_variants);
            return {};
        }
        if (!has_default) {
            fail(ParseErrorKind::missing_default_variant);
            return {};
        }
        auto out = arena_.copy(std::span<const Variant>(variants_).subspan(first));
        variants_.resize(first);
        return out;
    }

    // The first byte selects the form. The number test has to come before the term test because
    // both may start with "-": "-1" is a number, "-brand" a term reference. Most branches leave
    // their errors to the shared check at the end.
    const Expression* inline_expression() {
        if (i_ >= n_) {
            fail(ParseErrorKind::expected_inline_expression);
            return nullptr;
        }
        char c = s_[i_];
        std::size_t a = i_;
        auto* e = arena_.make<Expression>();
        if (c == '{') {
            e->kind = ExpressionKind::placeable;
            e->inner = placeable();
        } else if (is_digit(c) || (c == '-' && i_ + 1 < n_ && is_digit(s_[i_ + 1]))) {
            e->kind = ExpressionKind::number_literal;
            e->value = number_text();
        } else if (c == '"') {
            e->kind = ExpressionKind::string_literal;
            e->value = string_text();
        } else if (c == '$') {
            ++i_;
            e->kind = ExpressionKind::variable_reference;
            e->id = identifier();
        } else if (c == '-') {
            ++i_;
            e->kind = ExpressionKind::term_reference;
            e->id = identifier();
            if (failed_) return nullptr;
            if (i_ < n_ && s_[i_] == '.') {
                ++i_;
                e->attribute = identifier();
                if (failed_) return nullptr;
                e->has_attribute = true;
            }
            // Blanks are allowed before "(", but i_ moves only if the parenthesis is there.
            // Otherwise the reference's range would take in the blanks after it.
            std::size_t j = skip_blank(i_);
            if (j < n_ && s_[j] == '(') {
                i_ = j;
                e->arguments = call_arguments();
            }
        } else if (is_alpha(c)) {
            e->id = identifier();
            std::size_t j = skip_blank(i_);
            if (j < n_ && s_[j] == '(') {
                i_ = j;
                // Only the "(" tells a call from a message reference, so the name is judged after
                // it is found, and the error points at the parenthesis rather than at the name.
                if (!is_function_name(e->id.name.text)) {
                    fail(ParseErrorKind::invalid_function_name, std::string(e->id.name.text));
                    return nullptr;
                }
                e->kind = ExpressionKind::function_reference;
                e->arguments = call_arguments();
            } else {
                e->kind = ExpressionKind::message_reference;
                if (i_ < n_ && s_[i_] == '.') {
                    ++i_;
                    e->attribute = identifier();
                    e->has_attribute = true;
                }
            }
        } else {
            fail(ParseErrorKind::expected_inline_expression);
        }
        if (failed_) return nullptr;
        e->range = span(a, i_);
        return e;
    }

    // A function is named in upper case: a letter, then letters, digits, "_" and "-".
    static bool is_function_name(std::string_view name) {
        for (char c : name)
            if (!((c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '-')) return false;
        return !name.empty() && !is_digit(name[0]) && name[0] != '_' && name[0] != '-';
    }

    // Raw text between the quotes; escapes are checked, not decoded.
    Slice string_text() {
        ++i_;
        std::size_t a = i_;
        for (;;) {
            // A string cannot run over a line end, so a forgotten quote is reported on its own
            // line instead of swallowing the entries below.
            if (i_ >= n_ || line_end_at(i_)) {
                fail(ParseErrorKind::unterminated_string);
                return {};
            }
            char c = s_[i_];
            if (c == '"') break;
            if (c != '\\') {
                ++i_;
                continue;
            }
            ++i_;
            // At the end of the text d is a NUL, which matches no known escape. The last branch
            // then reports unknown_escape with an empty argument.
            char d = i_ < n_ ? s_[i_] : '\0';
            if (d == '\\' || d == '"') {
                ++i_;
            } else if (d == 'u' || d == 'U') {
                std::size_t count = d == 'u' ? 4 : 6;
                std::size_t esc = i_ - 1;
                ++i_;
                for (std::size_t k = 0; k < count; ++k) {
                    if (i_ >= n_ || !is_hex(s_[i_])) {
                        std::string seq(s_ + esc, i_ - esc);
                        if (i_ < n_ && !line_end_at(i_)) seq.push_back(s_[i_]);
                        fail(ParseErrorKind::invalid_unicode_escape, std::move(seq));
                        return {};
                    }
                    ++i_;
                }
            } else {
                std::string arg;
                if (i_ < n_) {
                    auto b = static_cast<unsigned char>(d);
                    // Copies the whole UTF-8 character after the backslash, judged by its lead
                    // byte and cut at the end of the text.
                    std::size_t w = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
                    arg.assign(s_ + i_, std::min(w, n_ - i_));
                }
                fail(ParseErrorKind::unknown_escape, std::move(arg));
                return {};
            }
        }
        Slice v = slice(a, i_);
        ++i_;
        return v;
    }

    const CallArguments* call_arguments() {
        // Arguments may be calls themselves, which recurse through inline_expression without
        // passing placeable(), so the depth has to be counted here as well.
        base::DepthGuard guard(depth_, max_depth_);
        if (!guard) {
            fail(ParseErrorKind::too_deep);
            return nullptr;
        }
        std::size_t a = i_;
        if (!expect('(')) return nullptr;
        std::size_t pfirst = positional_.size();
        std::size_t nfirst = named_.size();
        i_ = skip_blank(i_);
        for (;;) {
            // Tested at the top of every round, which accepts both an empty list "()" and a
            // trailing comma as in "(1, )".
            if (i_ < n_ && s_[i_] == ')') break;
            const Expression* arg = inline_expression();
            if (failed_) return nullptr;
            i_ = skip_blank(i_);
            if (i_ < n_ && s_[i_] == ':') {
                // A name is first read as an ordinary expression, because the ":" shows up only
                // afterwards. A plain identifier has then become a message reference without
                // attribute, and its id is reused as the argument's name; "$x:" or "a.b:" is
                // refused.
                if (arg->kind != ExpressionKind::message_reference || arg->has_attribute) {
                    fail(ParseErrorKind::named_argument_not_identifier);
                    return nullptr;
                }
                ++i_;
                i_ = skip_blank(i_);
                NamedArgument na;
                na.name = arg->id;
                na.value = literal();
                if (failed_) return nullptr;
                // Starts at nfirst so that names of an enclosing call, still on the shared stack,
                // are not taken for duplicates of this one's.
                for (std::size_t k = nfirst; k < named_.size(); ++k) {
                    if (named_[k].name.name.text == na.name.name.text) {
                        fail(ParseErrorKind::duplicate_named_argument, std::string(na.name.name.text));
                        return nullptr;
                    }
                }
                named_.push_back(na);
            } else if (named_.size() > nfirst) {
                fail(ParseErrorKind::positional_after_named);
                return nullptr;
            } else {
                positional_.push_back(arg);
            }
            i_ = skip_blank(i_);
            if (i_ < n_ && s_[i_] == ',') {
                ++i_;
                i_ = skip_blank(i_);
                continue;
            }
            // Without a comma the list is over, so "(1 2)" fails below with an expected ")" at the
            // "2".
            break;
        }
        if (!expect(')')) return nullptr;
        auto* args = arena_.make<CallArguments>();
        args->positional = arena_.copy(std::span<const Expression* const>(positional_).subspan(pfirst));
        args->named = arena_.copy(std::span<const NamedArgument>(named_).subspan(nfirst));
        positional_.resize(pfirst);
        named_.resize(nfirst);
        args->range = span(a, i_);
        return args;
    }

    // Named arguments take just a number or string literal, so no variable, reference or call can
    // be a value here. A "-" commits to a number and fails if no digit follows.
    const Expression* literal() {
        if (i_ >= n_) {
            fail(ParseErrorKind::missing_literal);
            return nullptr;
        }
        char c = s_[i_];
        std::size_t a = i_;
        auto* e = arena_.make<Expression>();
        if (is_digit(c) || c == '-') {
            e->kind = ExpressionKind::number_literal;
            e->value = number_text();
        } else if (c == '"') {
            e->kind = ExpressionKind::string_literal;
            e->value = string_text();
        } else {
            fail(ParseErrorKind::missing_literal);
        }
        if (failed_) return nullptr;
        e->range = span(a, i_);
        return e;
    }
};

}  // namespace

// Does not fail as a whole: errors are collected in the resource, and broken entries appear among
// its entries as Junk. The nodes live in the resource's arena and point into its source, so they
// last as long as the resource does.
std::shared_ptr<const Resource> parse(Source source, const ParseOptions& options) {
    auto res = std::make_shared<Resource>();
    // Has to happen before the Parser is built, since its constructor takes the text pointer from
    // res->source.
    res->source = std::move(source);
    Parser(*res, options).run();
    return res;
}

}  // namespace zelto::platform::fluent
