#include "template/syntax_tree.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/depth_guard.hpp"
#include "base/utf8.hpp"

namespace zelto::template_ {

namespace {

// Bodies nested up to this many levels are freed by plain recursion (a few
// small frames per level) while the thread's stack has room to spare; below
// that, the nodes whose last holder is a body being freed are parked instead,
// and the outermost destructor frees them one by one, so the stack depth stays
// bounded whatever the nesting and whatever the thread. Plain values
// (trivially destructible) so that trees freed during process exit still find
// them valid.
constexpr unsigned min_checked_depth = 8;  // shallower levels recurse unchecked
constexpr unsigned max_free_depth = 32;
struct Freeing {
    unsigned depth;
    std::vector<Shared<Node>>* parked;
};
thread_local Freeing freeing{0, nullptr};

void park_unique_nodes(TreeList<TemplateElement>& elements, std::vector<Shared<Node>>& out) {
    for (TemplateElement& e : elements) {
        auto* node = std::get_if<Shared<Node>>(&e);
        if (!node || !node->is_unique() || !std::holds_alternative<NodeWithBody>(node->get())) continue;
        try {
            out.push_back(std::move(*node));
        } catch (...) {
            // Out of memory: this node is freed in place, recursing only as deep as
            // memory allowed the tree to be built.
        }
    }
}

bool equal_except_body(const NodeWithBody& a, const NodeWithBody& b) {
    return a.start_tag == b.start_tag && a.end_tag == b.end_tag && a.used_variables == b.used_variables &&
           a.introduced_variables == b.introduced_variables && a.comments == b.comments &&
           a.contains_fills == b.contains_fills;
}

}  // namespace

Template::~Template() {
    if (elements.empty()) return;
    Freeing& f = freeing;
    if (f.depth >= min_checked_depth && (f.depth >= max_free_depth || !base::stack_allows_deeper())) {
        park_unique_nodes(elements, *f.parked);
        return;
    }
    if (f.depth > 0) {
        ++f.depth;
        elements.clear();
        --f.depth;
        return;
    }
    std::vector<Shared<Node>> parked;
    f.depth = 1;
    f.parked = &parked;
    elements.clear();
    while (!parked.empty()) {
        Shared<Node> n = std::move(parked.back());
        parked.pop_back();
    }
    f.parked = nullptr;
    f.depth = 0;
}

bool operator==(const NodeWithBody& a, const NodeWithBody& b) { return equal_except_body(a, b) && a.body == b.body; }

bool operator==(const Template& a, const Template& b) {
    std::vector<std::pair<const Template*, const Template*>> work{{&a, &b}};
    while (!work.empty()) {
        auto [x, y] = work.back();
        work.pop_back();
        if (x == y) continue;
        if (x->elements.size() != y->elements.size()) return false;
        for (std::size_t i = 0; i < x->elements.size(); ++i) {
            const TemplateElement& ex = x->elements[i];
            const TemplateElement& ey = y->elements[i];
            if (ex.index() != ey.index()) return false;
            if (const auto* nx = std::get_if<Shared<Node>>(&ex)) {
                const auto& ny = std::get<Shared<Node>>(ey);
                if (nx->same_as(ny)) continue;
                const Node& vx = nx->get();
                const Node& vy = ny.get();
                if (vx.index() != vy.index()) return false;
                if (const auto* wx = std::get_if<NodeWithBody>(&vx)) {
                    const auto& wy = std::get<NodeWithBody>(vy);
                    if (!equal_except_body(*wx, wy)) return false;
                    if (!wx->body.same_as(wy.body)) work.emplace_back(&wx->body.get(), &wy.body.get());
                } else if (std::get<NodeSelfClosing>(vx) != std::get<NodeSelfClosing>(vy)) {
                    return false;
                }
            } else if (const auto* xe = std::get_if<Shared<Expr>>(&ex)) {
                if (!(*xe == std::get<Shared<Expr>>(ey))) return false;
            } else if (!(std::get<Text>(ex) == std::get<Text>(ey))) {
                return false;
            }
        }
        if (x->comments != y->comments || x->used_variables != y->used_variables || x->slots != y->slots)
            return false;
    }
    return true;
}

// Lines and columns of a template source, as the parser counts them: lines
// break at "\n" alone; a column is one more than the bytes since the line's
// start that do not continue a character (so an offset inside a character
// counts the characters that start before it). Any offset costs a search and
// at most two short scans: the character counts kept every `stride` bytes
// spare a long line of other characters (a minified template) a walk from its
// start for every token.
class SourceLines {
public:
    explicit SourceLines(std::string_view text) : text_(text), is_ascii_(base::is_ascii(text)) {
        const char* const begin = text.data();
        const char* const end = begin + text.size();
        starts_.push_back(0);
        for (const char* p = begin;
             (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr;)
            starts_.push_back(static_cast<std::uint32_t>(++p - begin));
        if (is_ascii_) return;
        counts_.reserve(text.size() / stride + 1);
        std::uint32_t n = 0;
        for (std::size_t i = 0; i < text.size(); i += stride) {
            counts_.push_back(n);
            n += static_cast<std::uint32_t>(chars_between(i, std::min(i + stride, text.size())));
        }
    }

    [[nodiscard]] std::pair<std::uint64_t, std::uint64_t> line_col(std::size_t offset) const noexcept {
        offset = std::min(offset, text_.size());
        const auto line = static_cast<std::size_t>(
            std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin());
        const std::size_t start = starts_[line - 1];
        if (is_ascii_) return {line, offset - start + 1};
        return {line, chars_before(offset) - chars_before(start) + 1};
    }

private:
    static constexpr std::size_t stride = 256;
    [[nodiscard]] std::size_t chars_between(std::size_t from, std::size_t to) const noexcept {
        std::size_t n = 0;
        for (std::size_t i = from; i < to; ++i) n += (static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80;
        return n;
    }
    [[nodiscard]] std::size_t chars_before(std::size_t offset) const noexcept {
        // Not empty: the text has a character other than ASCII.
        const std::size_t k = std::min(offset / stride, counts_.size() - 1);
        return counts_[k] + chars_between(k * stride, offset);
    }

    std::string_view text_;
    bool is_ascii_;
    std::vector<std::uint32_t> starts_;  // offset 0 and after every "\n"
    std::vector<std::uint32_t> counts_;  // characters before each stride; empty for ASCII
};

SharedText::~SharedText() {
    if (is_source()) delete lines_();
    if (kind_ == Kind::source_view) {
        const View& v = *reinterpret_cast<const View*>(this + 1);
        v.release(v.holder);
    }
}

std::pair<std::uint64_t, std::uint64_t> SharedText::line_col(std::size_t offset) const {
    SourceLines*& lines = lines_();
    if (!lines) lines = new SourceLines(text());
    return lines->line_col(offset);
}

OptionalToken HtmlAttr::value() const {
    if (!follows_key_) return rare_ ? rare_->value : OptionalToken();
    if (!inner_value || !quote_char) return inner_value;
    const TokenText& inner = inner_value->content;
    return Token::at_source(inner.at(inner.offset() - 1, static_cast<std::uint32_t>(inner.size()) + 2));
}

void HtmlAttr::set_token(Token token) {
    OptionalToken v = value();
    rare().value = std::move(v);
    rare_->token = std::move(token);
    follows_key_ = false;
}

void HtmlAttr::set_value(OptionalToken value) {
    Token t = token();
    rare().token = std::move(t);
    rare_->value = std::move(value);
    follows_key_ = false;
}

// Whether `t` views the text `source` views, at [offset, offset + size).
static bool views(const Token& t, const SharedText* source, std::uint64_t offset, std::uint64_t size) noexcept {
    return t.content.shared() == source && t.content.offset() == offset && t.content.size() == size;
}

void HtmlAttr::place(const Token& token, const OptionalToken& value) {
    // Compared by place, not built: the parser places every attribute.
    const SharedText* source = key.content.shared();
    follows_key_ = false;
    if (key.follows_source() && (!inner_value || inner_value->content.shared() == source)) {
        const std::uint64_t start = key.content.offset();
        bool fits = false;
        if (!inner_value) {
            fits = !value;
        } else if (value) {
            const TokenText& inner = inner_value->content;
            fits = quote_char ? inner.offset() > 0 && views(*value, source, inner.offset() - 1, inner.size() + 2)
                              : views(*value, source, inner.offset(), inner.size());
        }
        follows_key_ = fits && views(token, source, start, std::uint64_t{span_end()} - start);
        if (follows_key_) return;
    }
    if (rare_ || token.content.shared() || value) {
        rare().token = token;
        rare_->value = value;
    }
}

bool operator==(const HtmlAttr& a, const HtmlAttr& b) {
    return a.token() == b.token() && a.key == b.key && a.value() == b.value() && a.inner_value == b.inner_value &&
           a.quote_char == b.quote_char && a.kind == b.kind && a.used_variables == b.used_variables &&
           a.comments() == b.comments() && a.fill_data_pattern() == b.fill_data_pattern();
}

Token::Content Token::placed(TokenText text, std::uint64_t start, std::uint64_t end, LineCol line_col) {
    const SharedText* s = text.shared();
    if (s && s->is_source() && start == text.offset() && end >= start && end - start == text.size() &&
        s->line_col(start) == line_col)
        return Content(std::move(text));
    if (start == 0 && end == 0 && line_col == LineCol{0, 0}) {
        if (!s) return Content();
        if (s->is_plain()) return Content(std::move(text));
        return Content(TokenText(text.view()));
    }
    TokenText out;
    out.source_ = TextRef::make_placed(text.view(), {start, end, line_col.first, line_col.second});
    out.size_ = static_cast<std::uint32_t>(text.size());
    return Content(std::move(out));
}

}  // namespace zelto::template_
