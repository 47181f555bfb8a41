// Python source formatter: reads the token list of a parsed module, gives each
// token its role (delimiter priority, unary, spacing), builds the layout
// document and prints it. Works on tokens rather than the tree so that
// parentheses and comments stay exactly where they were written.
#include "platform/python/format.hpp"

#include <deque>
#include <limits>
#include <optional>

#include "base/depth_guard.hpp"

#include "platform/python/layout_doc.hpp"

namespace zelto::platform::python {

namespace {

using K = TokenKind;

// Delimiter priorities: a body that does not fit splits at its highest one.
enum Priority : std::uint8_t {
    no_split = 0,
    power_priority = 1,
    term_priority = 4,
    arith_priority = 5,
    shift_priority = 6,
    bitand_priority = 7,
    bitxor_priority = 8,
    bitor_priority = 9,
    comparator_priority = 10,
    string_priority = 12,
    logic_priority = 14,
    ternary_priority = 16,
    comma_priority = 18,
    comprehension_priority = 20,
};

enum class ColonRole : std::uint8_t { none, lambda, dict, slice_simple, slice_complex };

// One token (a whole f- or t-string counts as one). Kept small: a module
// holds one per token.
struct Item {
    K kind;
    std::string_view text;
    std::uint32_t end;            // source byte after the token
    std::uint32_t match = 0;      // partner of a bracket
    std::uint32_t comments = 0;   // first comment after this item
    std::uint32_t comment_count = 0;
    std::uint8_t priority = no_split;  // split before this item
    bool unary = false;
    bool hug = false;         // `**` written without blanks
    bool no_delimiter = false;  // lambda parameters, comprehension targets
    bool follows_operand = false;  // in its statement: a call's or subscript's bracket
    bool beside_comment = false;   // a comment comes right before or after it in the source
    ColonRole colon = ColonRole::none;
};

struct CommentRef {
    std::string_view text;
    bool trailing;
};

bool is_open(K k) { return k == K::Lpar || k == K::Lsqb || k == K::Lbrace; }
bool is_close(K k) { return k == K::Rpar || k == K::Rsqb || k == K::Rbrace; }
bool is_operand_end(K k) {
    switch (k) {
    case K::Name: case K::Int: case K::Float: case K::Complex: case K::String: case K::None: case K::True:
    case K::False: case K::Ellipsis: case K::Rpar: case K::Rsqb: case K::Rbrace: return true;
    default: return false;
    }
}
bool is_number(K k) { return k == K::Int || k == K::Float || k == K::Complex; }

std::uint8_t math_priority(K k) {
    switch (k) {
    case K::Vbar: return bitor_priority;
    case K::CircumFlex: return bitxor_priority;
    case K::Amper: return bitand_priority;
    case K::LeftShift: case K::RightShift: return shift_priority;
    case K::Plus: case K::Minus: return arith_priority;
    case K::Star: case K::Slash: case K::DoubleSlash: case K::Percent: case K::At: return term_priority;
    default: return no_split;
    }
}
bool is_comparison_operator(K k) {
    switch (k) {
    case K::EqEqual: case K::NotEqual: case K::Less: case K::Greater: case K::LessEqual: case K::GreaterEqual:
        return true;
    default: return false;
    }
}

std::string_view trim_right(std::string_view t) {
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\f')) t.remove_suffix(1);
    return t;
}

class Formatter {
public:
    Formatter(std::string_view source, const std::vector<Token>& tokens, const FormatOptions& options)
        : src_(source), toks_(tokens), options_(options) {}

    // Statement by statement: the layout's memory stays that of one statement.
    zelto::expected<std::string, ParseError> run() {
        std::string out;
        out.reserve(src_.size() + src_.size() / 4 + 16);
        collect(out);
        if (too_deep_) return zelto::unexpected(std::move(*too_deep_));
        return out;
    }

private:
    // ---- reading the tokens ----

    std::string_view number_text(std::string_view t) {
        bool hex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
        bool change = false;
        for (std::size_t i = 0; i < t.size(); ++i) {
            char c = t[i];
            bool digit_letter = hex && i >= 2;
            if (digit_letter ? (c >= 'a' && c <= 'f') : (c >= 'A' && c <= 'Z')) change = true;
        }
        if (!change) return t;
        std::string s(t);
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // Hexadecimal digits are written in capitals, every other letter small.
        if (s.size() > 2 && s[0] == '0' && s[1] == 'x')
            for (std::size_t i = 2; i < s.size(); ++i)
                if (s[i] >= 'a' && s[i] <= 'f') s[i] = static_cast<char>(s[i] - 'a' + 'A');
        owned_.push_back(std::move(s));
        return owned_.back();
    }

    void start_block(std::size_t blank, bool& first) {
        if (!first)
            for (std::size_t b = 0; b < std::min<std::size_t>(blank, 2); ++b) doc_.op(DocOp::hard_line);
        first = false;
    }

    void finish_block(std::string& out) {
        doc_.op(DocOp::hard_line);
        if (!too_deep_) print_doc(doc_, {options_.line_width, options_.indent_width, options_.line_ending}, out);
        doc_.clear();
        items_.clear();
        comments_.clear();
        owned_.clear();
    }

    void finish_statement(std::string& out) {
        // A comment names its neighbouring tokens as written, so a number
        // beside a comment keeps its letters' case.
        for (Item& it : items_)
            if (is_number(it.kind) && !it.beside_comment) it.text = number_text(it.text);
        assign_roles(0, items_.size());
        emit_plain(0, items_.size(), false);
        finish_block(out);
    }

    void collect(std::string& out) {
        std::vector<std::size_t> open;
        bool in_statement = false, first = true;
        std::size_t blank = 0;
        bool comment_before = false;
        for (std::size_t i = 0; i < toks_.size(); ++i) {
            const Token& t = toks_[i];
            switch (t.kind) {
            case K::Comment: {
                comment_before = true;
                std::string_view text = trim_right(t.range.slice(src_));
                if (in_statement) {
                    Item& last = items_.back();
                    last.beside_comment = true;
                    bool trailing = src_.substr(last.end, t.range.start - last.end).find_first_of("\r\n") ==
                                    std::string_view::npos;
                    if (last.comment_count == 0) last.comments = static_cast<std::uint32_t>(comments_.size());
                    ++last.comment_count;
                    comments_.push_back({text, trailing});
                } else {
                    start_block(blank, first);
                    doc_.op(DocOp::own_line_comment, text);
                    finish_block(out);
                    blank = 0;
                }
                continue;
            }
            case K::Newline:
                if (in_statement) {
                    std::size_t j = i + 1;
                    while (j < toks_.size() && toks_[j].kind == K::NonLogicalNewline) ++j;
                    if (j < toks_.size() && toks_[j].kind == K::Comment) items_.back().beside_comment = true;
                    finish_statement(out);
                    open.clear();
                }
                in_statement = false;
                continue;
            case K::NonLogicalNewline:
                if (!in_statement && (i == 0 || toks_[i - 1].kind == K::Newline ||
                                      toks_[i - 1].kind == K::NonLogicalNewline))
                    ++blank;
                continue;
            case K::Indent:
            case K::Dedent:
            case K::EndOfFile: continue;
            default: break;
            }
            if (!in_statement) {
                start_block(blank, first);
                blank = 0;
                in_statement = true;
            }
            Item item{};
            item.kind = t.kind;
            std::size_t start = t.range.start, end = t.range.end;
            if (t.kind == K::FStringStart || t.kind == K::TStringStart) {
                // An f- or t-string is one literal: its bytes stay as written.
                std::size_t depth = 0, j = i;
                for (; j < toks_.size(); ++j) {
                    K k = toks_[j].kind;
                    if (k == K::FStringStart || k == K::TStringStart) ++depth;
                    else if ((k == K::FStringEnd || k == K::TStringEnd) && --depth == 0) break;
                }
                if (j == toks_.size()) j = toks_.size() - 1;
                item.kind = K::String;
                end = toks_[j].range.end;
                i = j;
            } else if (is_open(t.kind)) {
                open.push_back(items_.size());
            } else if (is_close(t.kind) && !open.empty()) {
                items_[open.back()].match = static_cast<std::uint32_t>(items_.size());
                item.match = static_cast<std::uint32_t>(open.back());
                open.pop_back();
            }
            item.text = src_.substr(start, end - start);
            item.end = static_cast<std::uint32_t>(end);
            item.beside_comment = comment_before;
            comment_before = false;
            items_.push_back(item);
        }
        if (in_statement) finish_statement(out);
    }

    // ---- roles ----

    struct Level {
        K bracket;              // Lpar, Lsqb, Lbrace, or EndOfFile for a statement
        std::size_t lambdas = 0;  // lambdas whose parameters are still open
        bool awaiting_in = false;  // between a comprehension's `for` and its `in`
        bool comprehension = false;
    };

    bool simple_power_left(std::size_t b, std::size_t i) const {
        // A name, number or constant, optionally reached through attributes.
        if (i == b) return false;
        std::size_t j = i - 1;
        K k = items_[j].kind;
        if (!(k == K::Name || is_number(k) || k == K::None || k == K::True || k == K::False)) return false;
        while (j >= b + 2 && items_[j - 1].kind == K::Dot && items_[j - 2].kind == K::Name) j -= 2;
        return !(j > b && items_[j - 1].kind == K::Dot);
    }
    bool simple_power_right(std::size_t i, std::size_t e) const {
        std::size_t j = i + 1;
        if (j < e && items_[j].kind == K::Minus) ++j;
        if (j >= e) return false;
        K k = items_[j].kind;
        if (!(k == K::Name || is_number(k) || k == K::None || k == K::True || k == K::False)) return false;
        ++j;
        while (j + 1 < e && items_[j].kind == K::Dot && items_[j + 1].kind == K::Name) j += 2;
        return !(j < e && (items_[j].kind == K::Lpar || items_[j].kind == K::Lsqb || items_[j].kind == K::Dot));
    }

    void assign_roles(std::size_t b, std::size_t e) {
        std::vector<Level> levels{{K::EndOfFile}};
        for (std::size_t i = b; i < e; ++i) {
            Item& it = items_[i];
            Level& lv = levels.back();
            it.no_delimiter = lv.lambdas > 0 || lv.awaiting_in;
            bool after_operand = i > b && is_operand_end(items_[i - 1].kind);
            it.follows_operand = after_operand;
            K prev = i > b ? items_[i - 1].kind : K::EndOfFile;
            std::uint8_t p = no_split;
            switch (it.kind) {
            case K::Lpar:
            case K::Lsqb:
            case K::Lbrace: levels.push_back({it.kind}); break;
            case K::Rpar:
            case K::Rsqb:
            case K::Rbrace:
                if (levels.size() > 1) levels.pop_back();
                break;
            case K::Lambda: ++lv.lambdas; break;
            case K::Colon:
                if (lv.lambdas > 0) {
                    it.colon = ColonRole::lambda;
                    --lv.lambdas;
                } else {
                    it.colon = lv.bracket == K::Lsqb ? ColonRole::slice_simple : ColonRole::dict;
                }
                break;
            case K::Async:
            case K::For:
                if (it.kind == K::For && prev == K::Async) break;
                p = comprehension_priority;
                lv.comprehension = true;
                lv.awaiting_in = true;
                break;
            case K::In:
                if (lv.awaiting_in) {
                    lv.awaiting_in = false;
                    it.no_delimiter = false;
                } else if (prev != K::Not) {
                    p = comparator_priority;
                }
                break;
            case K::If: p = lv.comprehension ? comprehension_priority : ternary_priority; break;
            case K::Else: p = ternary_priority; break;
            case K::Not:
                if (i + 1 < e && items_[i + 1].kind == K::In) p = comparator_priority;
                break;
            case K::Is: p = comparator_priority; break;
            case K::And:
            case K::Or: p = logic_priority; break;
            case K::Tilde: it.unary = true; break;
            case K::Plus:
            case K::Minus:
            case K::Star:
                if (!after_operand) it.unary = true;
                else p = math_priority(it.kind);
                break;
            case K::DoubleStar:
                if (!after_operand) {
                    it.unary = true;
                } else {
                    it.hug = simple_power_left(b, i) && simple_power_right(i, e);
                    p = it.hug ? std::uint8_t{no_split} : std::uint8_t{power_priority};
                }
                break;
            case K::String:
                if (prev == K::String) p = string_priority;
                break;
            default:
                if (is_comparison_operator(it.kind)) p = comparator_priority;
                else p = math_priority(it.kind);
                break;
            }
            it.priority = it.no_delimiter ? std::uint8_t{no_split} : p;
        }
        // Slices whose bounds are more than names and numbers get blanks around ":".
        for (std::size_t i = b; i < e; ++i) {
            if (items_[i].kind != K::Lsqb || !items_[i].follows_operand) continue;
            std::size_t close = items_[i].match;
            std::size_t seg = i + 1;
            for (std::size_t j = i + 1; j <= close; j = next_at_level(j)) {
                if (j == close || items_[j].kind == K::Comma) {
                    if (segment_is_complex(seg, j))
                        for (std::size_t k = seg; k < j; k = next_at_level(k))
                            if (items_[k].colon == ColonRole::slice_simple) items_[k].colon = ColonRole::slice_complex;
                    seg = j + 1;
                }
                if (j == close) break;
            }
        }
    }

    std::size_t next_at_level(std::size_t i) const {
        return is_open(items_[i].kind) && items_[i].match > i ? items_[i].match + 1 : i + 1;
    }

    bool segment_is_complex(std::size_t b, std::size_t e) const {
        for (std::size_t i = b; i < e; ++i) {
            const Item& it = items_[i];
            switch (it.kind) {
            case K::Dot: case K::And: case K::Or: case K::Not: case K::If: case K::Else: case K::Lambda:
            case K::Await: case K::For: case K::In: case K::Is: case K::Yield: case K::ColonEqual: return true;
            case K::Star: case K::DoubleStar: return true;
            case K::Lpar: case K::Lsqb:
                if (i > b && is_operand_end(items_[i - 1].kind)) return true;
                break;
            default:
                if (!it.unary && (math_priority(it.kind) != no_split || is_comparison_operator(it.kind))) return true;
                break;
            }
        }
        return false;
    }

    // ---- spacing ----

    bool space_between(const Item& a, const Item& b) const {
        K ak = a.kind, bk = b.kind;
        if (is_close(bk) || bk == K::Comma || bk == K::Semi) return false;
        if (is_open(ak)) return false;
        if (ak == K::Comma || ak == K::Semi) return true;
        if (bk == K::Dot) return ak == K::Int;  // `1 .real`: without the blank it reads as a float
        if (ak == K::Dot) return false;
        bool a_slice = a.colon == ColonRole::slice_simple || a.colon == ColonRole::slice_complex;
        if (bk == K::Colon) return b.colon == ColonRole::slice_complex && !a_slice;
        if (ak == K::Colon) {
            if (a.colon == ColonRole::slice_simple) return false;
            if (a.colon == ColonRole::slice_complex) return bk != K::Colon;
            return true;
        }
        if (ak == K::Equal || bk == K::Equal) return false;
        if (a.unary) return false;
        if ((bk == K::DoubleStar && b.hug) || (ak == K::DoubleStar && a.hug)) return false;
        if (is_open(bk)) return !is_operand_end(ak);
        return true;
    }

    // ---- the document ----

    void emit_comments(std::size_t i, bool trailing_only = false, bool own_line_only = false) {
        const Item& it = items_[i];
        for (std::size_t c = it.comments; c < it.comments + it.comment_count; ++c) {
            const CommentRef& ref = comments_[c];
            if (ref.trailing) {
                if (!own_line_only) doc_.op(DocOp::trailing_comment, ref.text);
            } else if (!trailing_only) {
                doc_.op(DocOp::own_line_comment, ref.text);
            }
        }
    }

    // Items b..e at one bracket level, joined by their spacing; `breakable`
    // is false at the top level of a statement, where no line may break.
    void emit_plain(std::size_t b, std::size_t e, bool breakable) {
        (void)breakable;
        std::size_t prev = e;
        for (std::size_t i = b; i < e;) {
            if (prev != e && space_between(items_[prev], items_[i])) doc_.op(DocOp::space);
            if (is_open(items_[i].kind) && items_[i].match > i) {
                emit_bracket(i);
                prev = items_[i].match;
                i = prev + 1;
            } else {
                doc_.text(items_[i].text);
                emit_comments(i);
                prev = i;
                ++i;
            }
        }
    }

    struct BodyInfo {
        bool trailing_comma_allowed = false;
        bool magic = false;
    };

    struct InnerPair {
        bool one_line_top;  // the body's own delimiters never split
        bool no_indent;     // the body's lines keep the column of the pair's line
    };

    // A pair written doubled, `((...))`, may be taken away by whoever cut it
    // out of a larger text and removed the common indentation of the rest. Its
    // body is laid out so that this gives back the same tokens:
    //   - a body starting or ending with a comment keeps its top level on one
    //     line, so the comment never gains a bracket as its neighbour;
    //   - a body holding a multi-line literal is not indented, so that removing
    //     the indentation cannot reach into the literal's later lines.
    InnerPair inner_pair(std::size_t o, std::size_t c) const {
        InnerPair p{false, false};
        if (c <= o + 1) return p;
        p.one_line_top = items_[o].comment_count > 0 || items_[c - 1].comment_count > 0;
        for (std::size_t i = o + 1; i < c; ++i)
            if (items_[i].text.find_first_of("\r\n") != std::string_view::npos) p.no_indent = true;
        return p;
    }

    void emit_bracket(std::size_t o) { emit_bracket(o, InnerPair{false, false}); }

    // The layout recurses once per bracket level and delimiter priority; a
    // thread with a small stack ends it with an error instead of overflowing.
    bool out_of_stack(std::size_t at) {
        if (too_deep_) return true;
        if (base::stack_allows_deeper()) return false;
        std::size_t end = items_[at].end;
        too_deep_ = ParseError{"too deeply nested to format", {end - items_[at].text.size(), end}, true};
        return true;
    }

    void emit_bracket(std::size_t o, InnerPair inner) {
        if (out_of_stack(o)) return;
        std::size_t c = items_[o].match;
        const Item& open = items_[o];
        if (c == o + 1 && open.comment_count == 0) {
            doc_.text(open.text);
            doc_.text(items_[c].text);
            emit_comments(c);
            return;
        }
        doc_.op(DocOp::group_begin);
        doc_.text(open.text);
        bool hug = open.kind == K::Lpar && items_[o + 1].kind == K::Lpar && items_[o + 1].match == c - 1 &&
                   open.comment_count == 0 && items_[c - 1].comment_count == 0;
        if (hug) {
            emit_bracket(o + 1, inner_pair(o + 1, c - 1));
        } else {
            emit_comments(o, true, false);
            if (!inner.no_indent) doc_.op(DocOp::indent_begin);
            doc_.op(DocOp::soft_line);
            emit_comments(o, false, true);
            if (c > o + 1) {
                if (inner.one_line_top) emit_plain(o + 1, c, false);
                else emit_body(o, c);
            }
            if (!inner.no_indent) doc_.op(DocOp::indent_end);
            doc_.op(DocOp::soft_line);
        }
        doc_.text(items_[c].text);
        doc_.op(DocOp::group_end);
        emit_comments(c);
    }

    void emit_body(std::size_t o, std::size_t c) {
        std::size_t last = c - 1;
        BodyInfo info;
        std::size_t commas = 0;
        for (std::size_t i = o + 1; i < c; i = next_at_level(i))
            if (items_[i].kind == K::Comma && !items_[i].no_delimiter) ++commas;
        bool ends_with_comma = items_[last].kind == K::Comma && !items_[last].no_delimiter;
        bool after_operand = items_[o].follows_operand;
        // A one-element tuple or subscript keeps its comma without exploding.
        bool single = commas == 1 && ends_with_comma &&
                      ((items_[o].kind == K::Lpar && !after_operand) || (items_[o].kind == K::Lsqb && after_operand));
        info.magic = ends_with_comma && !single;
        info.trailing_comma_allowed = !ends_with_comma && items_[last].comment_count == 0;
        emit_seq(o + 1, c, 255, &info);
    }

    // Items b..e at one level inside brackets: split at the highest delimiter
    // priority below `limit`, each part laid out the same way below that.
    void emit_seq(std::size_t b, std::size_t e, unsigned limit, const BodyInfo* body) {
        if (out_of_stack(b)) return;
        unsigned p = no_split;
        for (std::size_t i = b; i < e; i = next_at_level(i)) {
            const Item& it = items_[i];
            if (i != b && it.priority < limit && it.priority > p) p = it.priority;
            if (it.kind == K::Comma && !it.no_delimiter && comma_priority < limit && comma_priority > p)
                p = comma_priority;
        }
        if (p == no_split) {
            if (body && body->magic) doc_.op(DocOp::break_parent);
            emit_plain(b, e, true);
            return;
        }
        doc_.op(DocOp::group_begin);
        if (body && body->magic) doc_.op(DocOp::break_parent);
        std::size_t seg = b;
        bool first = true;
        auto flush = [&](std::size_t to) {
            if (to <= seg) return;
            if (!first) doc_.op(DocOp::line);
            first = false;
            emit_seq(seg, to, p, nullptr);
            seg = to;
        };
        for (std::size_t i = b; i < e; i = next_at_level(i)) {
            const Item& it = items_[i];
            if (p == comma_priority) {
                if (it.kind == K::Comma && !it.no_delimiter) flush(i + 1);
            } else if (i != b && it.priority == p) {
                flush(i);
            }
        }
        flush(e);
        if (body && p == comma_priority && body->trailing_comma_allowed) doc_.op(DocOp::if_break, ",");
        doc_.op(DocOp::group_end);
    }

    std::string_view src_;
    const std::vector<Token>& toks_;
    const FormatOptions& options_;
    std::vector<Item> items_;
    std::vector<CommentRef> comments_;
    std::deque<std::string> owned_;
    LayoutDoc doc_;
    std::optional<ParseError> too_deep_;
};

}  // namespace

zelto::expected<std::string, ParseError> format_module(std::string_view source, const FormatOptions& options) {
    if (source.size() >= std::numeric_limits<std::uint32_t>::max())
        return zelto::unexpected(ParseError{"source too long to format", {0, 0}});
    std::vector<Token> tokens;
    {
        // Only the tokens are laid out; the tree is dropped before the layout
        // allocates, which keeps large modules in less memory.
        auto parsed = parse_module(source);
        if (!parsed) return zelto::unexpected(std::move(parsed.error()));
        tokens = std::move(parsed->tokens);
    }
    return Formatter(source, tokens, options).run();
}

}  // namespace zelto::platform::python
