// The template grammar as recursive descent over the peg parse state. Each
// rule function mirrors one rule definition; `sk()` stands where a normal rule
// may skip implicit whitespace (a no-op below the compound entry rules).
//
// Work bounds: a loop that skips to the next occurrence of fixed literals is
// one search, and each search kind remembers its last answer, so repeated
// unclosed openings ("<!--", quotes, "{#") do not rescan the rest of the
// input. The same holds for the search for a raw element's or text
// container's end tag, for a text container body that already led to a
// missing end tag, for a template expression that already failed and for
// strings that run unclosed to the end.
#include "template/grammar/grammar.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>

#include "base/char_props.hpp"
#include "platform/python/python.hpp"

namespace zelto::template_ {

namespace {

using platform::peg::Atomicity;
using platform::peg::Lookahead;
using platform::peg::ParseState;
using platform::peg::RuleId;
using platform::peg::RuleKind;
using R = TemplateRule;

constexpr std::array<std::string_view, template_rule_count> names = {
    "EOI",
    "template",
    "template_element",
    "html_comment",
    "html_comment_content",
    "html_directive",
    "directive_content",
    "html_processing_instruction",
    "processing_instruction_content",
    "html_raw",
    "html_raw_start_tag",
    "html_raw_end_tag",
    "html_raw_content",
    "html_raw_tag_name",
    "html_text_container",
    "html_script",
    "html_script_start_tag",
    "html_script_end_tag",
    "html_script_content",
    "html_script_text",
    "html_script_tag_name",
    "html_style",
    "html_style_start_tag",
    "html_style_end_tag",
    "html_style_content",
    "html_style_text",
    "html_style_tag_name",
    "html_textarea",
    "html_textarea_start_tag",
    "html_textarea_end_tag",
    "html_textarea_content",
    "html_textarea_text",
    "html_textarea_tag_name",
    "html_title",
    "html_title_start_tag",
    "html_title_end_tag",
    "html_title_content",
    "html_title_text",
    "html_title_tag_name",
    "html_tag",
    "html_start_tag",
    "html_end_tag",
    "html_self_closing_tag",
    "html_tag_name",
    "html_attribute",
    "html_meta_attribute_name",
    "html_attribute_name",
    "html_attribute_value",
    "double_quoted_value",
    "single_quoted_value",
    "unquoted_value",
    "template_expression",
    "template_comment",
    "template_comment_content",
    "text",
    "python_expr",
    "python_comment",
    "python_str_triple_double",
    "python_str_triple_single",
    "python_str_double",
    "python_str_single",
    "python_esc",
    "python_nested_curly",
    "python_other_char",
    "fill_data_pattern",
    "fill_data_destructure",
    "fill_data_item",
    "fill_data_rest",
    "fill_data_field",
    "fill_data_identifier",
    "fill_data_ws",
    "fill_data_ws_required",
    "spacing",
    "spacing_with_whitespace",
    "WHITESPACE",
};

constexpr RuleId id(R r) noexcept { return static_cast<RuleId>(r); }

// The four raw-text containers share one shape; they differ in rule ids and
// tag name. The z-raw block uses the end-tag search under index 4.
struct Family {
    R container, start_tag, end_tag, content, text, tag_name;
    std::string_view name;  // lower case, compared ignoring ASCII case
};
constexpr std::array<Family, 4> families = {{
    {R::html_script, R::html_script_start_tag, R::html_script_end_tag, R::html_script_content, R::html_script_text,
     R::html_script_tag_name, "script"},
    {R::html_style, R::html_style_start_tag, R::html_style_end_tag, R::html_style_content, R::html_style_text,
     R::html_style_tag_name, "style"},
    {R::html_textarea, R::html_textarea_start_tag, R::html_textarea_end_tag, R::html_textarea_content,
     R::html_textarea_text, R::html_textarea_tag_name, "textarea"},
    {R::html_title, R::html_title_start_tag, R::html_title_end_tag, R::html_title_content, R::html_title_text,
     R::html_title_tag_name, "title"},
}};
constexpr std::size_t raw_block = 4;

// Literal sets of `(!("a" | "b") ANY)*` loops.
enum Search : std::uint8_t {
    search_comment_close,     // "-->"
    search_gt,                // ">"
    search_comment_end,       // "#}"
    search_dquote,            // "\""
    search_squote,            // "'"
    search_python_line_end,   // "\r" | "\n" | "}}"
    search_template_opening,  // "{{" | "{#"
    search_count,
};

// Bits of the per-position memo.
constexpr std::uint8_t dead_content_bit(std::size_t family) { return static_cast<std::uint8_t>(1u << family); }
constexpr std::uint8_t failed_expression_bit = 1u << 4;
// A string of each kind that ran unclosed to the end from here.
constexpr std::uint16_t dead_dquote_bit = 1u << 5;
constexpr std::uint16_t dead_squote_bit = 1u << 6;
constexpr std::uint16_t dead_triple_dquote_bit = 1u << 7;
constexpr std::uint16_t dead_triple_squote_bit = 1u << 8;

inline bool is_ws(unsigned char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool is_ascii_letter(unsigned char c) noexcept { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// First position >= p holding "<" or "{", or the end. Text runs are most of a
// template's bytes, so they are scanned a word at a time.
std::uint32_t next_angle_or_brace(std::string_view in, std::uint32_t p) noexcept {
    const std::size_t n = in.size();
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101u;
        constexpr std::uint64_t highs = 0x8080808080808080u;
        for (; p + 8 <= n; p += 8) {
            std::uint64_t w;
            std::memcpy(&w, in.data() + p, 8);
            const std::uint64_t a = w ^ (ones * '<');
            const std::uint64_t b = w ^ (ones * '{');
            // The lowest flagged byte of each is its first zero byte exactly
            // (a borrow only flags bytes above a real zero).
            const std::uint64_t hits = ((a - ones) & ~a & highs) | ((b - ones) & ~b & highs);
            if (hits != 0) return p + static_cast<std::uint32_t>(std::countr_zero(hits) / 8);
        }
    }
    for (; p < n; ++p)
        if (in[p] == '<' || in[p] == '{') break;
    return p;
}

// Bytes that end a name or an unquoted value; "{" only where "#" follows.
constexpr std::array<bool, 256> byte_set(std::string_view bytes) {
    std::array<bool, 256> t{};
    for (char c : bytes) t[static_cast<unsigned char>(c)] = true;
    return t;
}
constexpr auto tag_name_stops = byte_set(" \t\n\r/>{");
constexpr auto attribute_name_stops = byte_set(" \t\n\r/>{=<");
constexpr auto unquoted_value_stops = byte_set(" \t\n\r\"'=<>{");

// Bytes that begin an alternative of python_expr's loop other than
// python_other_char.
constexpr std::array<bool, 256> python_piece_bytes = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : {'#', '"', '\'', '{', '}'}) t[c] = true;
    return t;
}();

bool whitespace_item(ParseState& st) {
    // WHITESPACE: silent, atomic; " " | "\t" | "\n" | "\r".
    if (st.at_end() || !is_ws(st.peek())) return false;
    st.set_pos(st.pos() + 1);
    return true;
}

// fast: no attempt tracking, and alternatives that cannot begin with the next
// byte are skipped (without tracking a failed alternative leaves no trace).
// tracking: every alternative is tried and tracked, for the error text.
// reference: as tracking, without searches or memos.
enum class Mode : std::uint8_t { fast, tracking, reference };

// The match buffer of this thread's last parse, kept for its next one, so that
// the many small and middle-sized parses do not map and fault in a buffer anew
// on every call. A larger buffer is let go once its parse is done: kept, it
// stayed held while idle (about 9 bytes per byte of a 2 MB template, more than
// the tree itself), and inputs that large fault theirs in from huge pages at
// little cost.
constexpr std::size_t max_spare_nodes = (std::size_t{8} << 20) / sizeof(platform::peg::MatchNode);
thread_local platform::peg::NodeBuffer spare_nodes;
thread_local bool spare_alive = true;
struct SpareGuard {
    ~SpareGuard() { spare_alive = false; }
};
thread_local SpareGuard spare_guard;

platform::peg::NodeBuffer take_spare_nodes() {
    (void)&spare_guard;
    if (!spare_alive) return {};
    return std::move(spare_nodes);
}

void keep_spare_nodes(platform::peg::NodeBuffer& nodes) noexcept {
    if (!spare_alive || nodes.capacity() > max_spare_nodes) return;
    if (nodes.capacity() > spare_nodes.capacity()) spare_nodes = std::move(nodes);
}

// One instance per mode, so that the fast parse carries no tracking or
// reference tests at all.
template <Mode mode>
class Grammar {
public:
    explicit Grammar(std::string_view input, bool lean = false, MatchSink* sink = nullptr, std::size_t stretch = 0)
        : st(input, max_rule_depth, mode != Mode::fast, take_spare_nodes(),
             (sink != nullptr ? std::min(stretch, input.size() / 4) : input.size() / 4) + 64),
          n_(static_cast<std::uint32_t>(input.size())),
          lean_(lean),
          sink_(sink),
          stretch_(stretch < 1 ? 1 : stretch) {
        st.set_whitespace(&whitespace_item);
    }

    ParseState st;

    bool run(R rule) {
        switch (rule) {
            case R::EOI: return eoi();
            case R::template_: return template_();
            case R::template_element: return template_element();
            case R::html_comment: return html_comment();
            case R::html_comment_content: return html_comment_content();
            case R::html_directive: return html_directive();
            case R::directive_content: return searched_content(R::directive_content, search_gt);
            case R::html_processing_instruction: return html_processing_instruction();
            case R::processing_instruction_content: return searched_content(R::processing_instruction_content, search_gt);
            case R::html_raw: return html_raw();
            case R::html_raw_start_tag: return raw_tag(R::html_raw_start_tag, "<");
            case R::html_raw_end_tag: return raw_tag(R::html_raw_end_tag, "</");
            case R::html_raw_content: return html_raw_content();
            case R::html_raw_tag_name: return html_raw_tag_name();
            case R::html_text_container: return html_text_container();
            case R::html_tag: return html_tag();
            case R::html_start_tag: return html_start_tag();
            case R::html_end_tag: return html_end_tag();
            case R::html_self_closing_tag: return html_self_closing_tag();
            case R::html_tag_name: return html_tag_name();
            case R::html_attribute: return html_attribute();
            case R::html_meta_attribute_name: return html_meta_attribute_name();
            case R::html_attribute_name: return html_attribute_name();
            case R::html_attribute_value: return html_attribute_value();
            case R::double_quoted_value: return quoted_value(R::double_quoted_value, '"', search_dquote);
            case R::single_quoted_value: return quoted_value(R::single_quoted_value, '\'', search_squote);
            case R::unquoted_value: return unquoted_value();
            case R::template_expression: return template_expression();
            case R::template_comment: return template_comment();
            case R::template_comment_content: return template_comment_content();
            case R::text: return text();
            case R::python_expr: return python_expr();
            case R::python_comment: return python_comment();
            case R::python_str_triple_double: return python_triple_double();
            case R::python_str_triple_single: return python_triple_single();
            case R::python_str_double: return python_double();
            case R::python_str_single: return python_single();
            case R::python_esc: return python_esc();
            case R::python_nested_curly: return python_nested_curly();
            case R::python_other_char: return python_other_char();
            case R::fill_data_pattern: return fill_data_pattern();
            case R::fill_data_destructure: return fill_data_destructure();
            case R::fill_data_item: return fill_data_item();
            case R::fill_data_rest: return fill_data_rest();
            case R::fill_data_field: return fill_data_field();
            case R::fill_data_identifier: return fill_data_identifier();
            case R::fill_data_ws: return fill_data_ws();
            case R::fill_data_ws_required: return fill_data_ws_required();
            case R::spacing: return spacing();
            case R::spacing_with_whitespace: return spacing_with_whitespace();
            case R::WHITESPACE: return st.silent(RuleKind::atomic, [&] { return whitespace_item(st); });
            default: break;
        }
        auto raw = static_cast<std::size_t>(rule);
        if (raw >= id(R::html_script) && raw <= id(R::html_title_tag_name)) {
            const std::size_t f = (raw - id(R::html_script)) / 6;
            switch ((raw - id(R::html_script)) % 6) {
                case 0: return container(f);
                case 1: return container_tag(f, families[f].start_tag, "<");
                case 2: return container_tag(f, families[f].end_tag, "</");
                case 3: return container_content(f, false);
                case 4: return container_text(f);
                default: return container_tag_name(f);
            }
        }
        return false;
    }

private:
    // --- helpers -----------------------------------------------------------
    bool sk() { return st.skip(); }
    bool ws_char() { return whitespace_item(st); }
    void ws_star() {
        while (whitespace_item(st)) {
        }
    }

    template <class F>
    bool rule(R r, RuleKind kind, F&& body) {
        return st.template rule<!fast_>(id(r), kind, body);
    }

    // A rule without inner matches whose match ends where `scan` says (or
    // no_match). In the fast mode, where the call would record, its match is
    // recorded without making the call.
    static constexpr std::uint32_t no_match = UINT32_MAX;
    template <class Scan>
    bool leaf_rule(R r, RuleKind kind, Scan&& scan) {
        if (records_directly(kind)) {
            const std::uint32_t e = scan();
            if (e == no_match) return false;
            st.record_leaf(id(r), st.pos(), e);
            st.set_pos(e);
            return true;
        }
        return rule(r, kind, [&] {
            const std::uint32_t e = scan();
            if (e == no_match) return false;
            st.set_pos(e);
            return true;
        });
    }

    // In the fast mode a failed rule call leaves no trace, so a call that
    // cannot begin here is left out; unless it or a call nested in it before
    // it fails (`calls` deep in all) would reach the depth limit, which stops
    // the parse.
    [[nodiscard]] bool bound_to_fail(bool can_begin, std::size_t calls = 1) const noexcept {
        return fast_ && !can_begin && st.has_depth_room(calls);
    }
    // In the fast mode, whether a successful call of a rule of `kind` here
    // (`calls` deep with its nested ones) may be stood in for by recording its
    // matches directly: the call would record and fit the depth limit, and a
    // success is never tracked.
    [[nodiscard]] bool records_directly(RuleKind kind, std::size_t calls = 1) const noexcept {
        return fast_ && !st.stopped() && st.records(kind) && st.has_depth_room(calls);
    }
    // The first position >= p that is not white space.
    [[nodiscard]] std::uint32_t skip_ws(std::uint32_t p) const noexcept {
        std::string_view in = st.input();
        while (p < n_ && is_ws(static_cast<unsigned char>(in[p]))) ++p;
        return p;
    }
    [[nodiscard]] bool at_spacing() const noexcept { return is_ws(st.peek()) || st.sees("{#"); }
    // Whether "<" and a raw-text container's name (any ASCII case) come next.
    // Where the rules skip white space (non-atomic) the answer is always yes.
    [[nodiscard]] bool may_open(std::size_t f) const noexcept {
        if (st.atomicity() == Atomicity::non_atomic) return true;
        const std::string_view name = families[f].name;
        if (!st.peek_is('<')) return false;
        for (std::size_t i = 0; i < name.size(); ++i)
            if ((st.peek(i + 1) | 0x20) != static_cast<unsigned char>(name[i])) return false;
        return true;
    }

    // Memo use needs the same tracking context as the run it stands for.
    [[nodiscard]] bool memo_allowed() const noexcept {
        return !reference_ && st.lookahead_mode() == Lookahead::none && st.atomicity() == Atomicity::compound;
    }
    [[nodiscard]] bool is_dead(std::uint32_t p, std::uint16_t bit) const noexcept {
        return !reference_ && !dead_.empty() && (dead_[p] & bit) != 0;
    }
    void mark_dead(std::uint32_t p, std::uint16_t bit) {
        if (reference_) return;
        if (dead_.empty()) dead_.assign(static_cast<std::size_t>(n_) + 1, 0);
        dead_[p] |= bit;
    }

    std::uint32_t search_raw(Search kind, std::uint32_t from) const noexcept {
        std::string_view in = st.input();
        auto at = [&](std::size_t p) { return p == std::string_view::npos ? n_ : static_cast<std::uint32_t>(p); };
        switch (kind) {
            case search_comment_close: return at(in.find("-->", from));
            case search_gt: return at(in.find('>', from));
            case search_comment_end: return at(in.find("#}", from));
            case search_dquote: return at(in.find('"', from));
            case search_squote: return at(in.find('\'', from));
            case search_python_line_end:
                for (std::uint32_t p = from; p < n_; ++p) {
                    char c = in[p];
                    if (c == '\r' || c == '\n' || (c == '}' && p + 1 < n_ && in[p + 1] == '}')) return p;
                }
                return n_;
            case search_template_opening:
                for (std::size_t p = from;;) {
                    p = in.find('{', p);
                    if (p == std::string_view::npos || p + 1 >= n_) return n_;
                    if (in[p + 1] == '{' || in[p + 1] == '#') return static_cast<std::uint32_t>(p);
                    ++p;
                }
            case search_count: break;
        }
        return n_;
    }

    // First position >= from where one of the literals of `kind` begins, or
    // the end. Literals are ASCII, so every hit is a character boundary and
    // the result equals stepping one character at a time.
    std::uint32_t find(Search kind, std::uint32_t from) {
        if (reference_) return step_until(kind, from);
        Memo& m = search_memo_[kind];
        if (m.from <= from && from <= m.found) return m.found;
        std::uint32_t found = search_raw(kind, from);
        m = {from, found};
        return found;
    }

    // First "</" in [from, limit) where the end tag of family `f` matches in
    // full, or `limit`. Each candidate is checked under a negative look-ahead,
    // as the body rules do, and only candidates that the body rules would test
    // are tested (the compound rules inside an end tag are tracked even there).
    // The memo holds an interval [from, to) without a matching end tag, and
    // whether one matches at `to`.
    std::uint32_t find_end_tag(std::size_t f, std::uint32_t from, std::uint32_t limit) {
        if (reference_) return step_until_end_tag(f, from, limit);
        EndTagMemo& m = end_tag_memo_[f];
        std::uint32_t p = from;
        if (m.from <= from && from <= m.to) {
            if (m.hit || limit <= m.to) return m.hit && m.to < limit ? m.to : limit;
            p = m.to;
        } else {
            m = {from, from, false};
        }
        std::string_view in = st.input();
        const std::uint32_t saved = st.pos();
        for (;;) {
            const std::size_t c = in.find("</", p);
            if (c == std::string_view::npos || c >= limit) {
                m.to = c == std::string_view::npos ? n_ : static_cast<std::uint32_t>(c);
                st.set_pos(saved);
                return limit;
            }
            st.set_pos(static_cast<std::uint32_t>(c));
            const bool absent = st.lookahead(true, [&] {
                return f == raw_block ? raw_tag(R::html_raw_end_tag, "</")
                                      : container_tag(f, families[f].end_tag, "</");
            });
            st.set_pos(saved);
            if (st.stopped()) {
                m = EndTagMemo{};
                return limit;
            }
            if (!absent) {
                m.to = static_cast<std::uint32_t>(c);
                m.hit = true;
                return m.to;
            }
            p = static_cast<std::uint32_t>(c) + 1;
            m.to = p;
        }
    }

    // The reference forms: one character at a time, as the definitions read.
    std::uint32_t step_until(Search kind, std::uint32_t from) {
        static constexpr std::array<std::array<std::string_view, 3>, search_count> literals = {{
            {"-->"}, {">"}, {"#}"}, {"\""}, {"'"}, {"\r", "\n", "}}"}, {"{{", "{#"},
        }};
        const std::uint32_t saved = st.pos();
        st.set_pos(from);
        for (;;) {
            bool hit = false;
            for (std::string_view lit : literals[kind]) hit = hit || (!lit.empty() && st.sees(lit));
            if (hit || !st.any()) break;
        }
        const std::uint32_t p = st.pos();
        st.set_pos(saved);
        return p;
    }
    std::uint32_t step_until_end_tag(std::size_t f, std::uint32_t from, std::uint32_t limit) {
        const std::uint32_t saved = st.pos();
        st.set_pos(from);
        while (st.pos() < limit) {
            const bool absent = st.lookahead(true, [&] {
                return f == raw_block ? raw_tag(R::html_raw_end_tag, "</")
                                      : container_tag(f, families[f].end_tag, "</");
            });
            if (!absent || !st.any()) break;
        }
        const std::uint32_t p = std::min(st.pos(), limit);
        st.set_pos(saved);
        return p;
    }

    // An atomic content rule of the form (!("a" | "b") ANY)*.
    bool searched_content(R r, Search kind) {
        return rule(r, RuleKind::atomic, [&] {
            st.set_pos(find(kind, st.pos()));
            return true;
        });
    }

    // --- document (template, elements, comments, raw blocks, text) ----------
    bool eoi() {
        return rule(R::EOI, RuleKind::normal, [&] { return st.at_end(); });
    }

    bool template_() {
        return rule(R::template_, RuleKind::compound, [&] {
            st.repeat([&] { return template_element() && hand_over(); });
            sk();
            return eoi();
        });
    }

    // Once the elements matched fill a stretch, the sink takes them (the
    // template's own match, first in the buffer, closed over them for the
    // while) and the buffer keeps only that match. A matched element is never
    // taken back, so handing it over early changes nothing.
    bool hand_over() {
        if constexpr (fast_) {
            auto& nodes = st.nodes();
            if (sink_ == nullptr || nodes.size() - 1 < stretch_) return true;
            if (!stream_) {
                auto data = std::make_unique<detail::MatchData>();
                data->source = st.input();
                stream_data_ = data.get();
                stream_.emplace(std::move(data));
            }
            nodes[0].end = st.pos();
            nodes[0].next = static_cast<std::uint32_t>(nodes.size());
            stream_data_->nodes = std::move(nodes);
            sink_->take(*stream_);
            nodes = std::move(stream_data_->nodes);
            nodes.truncate(1);
        }
        return true;
    }

    bool template_element() {
        return rule(R::template_element, RuleKind::normal, [&] {
            if (fast_) return element_by_first_bytes();
            return html_comment() || html_directive() || html_processing_instruction() || html_raw() ||
                   html_text_container() || html_tag() || template_expression() || template_comment() || text();
        });
    }

    // The alternatives of template_element that can begin with the next two
    // bytes, in their order; the others fail at their first literal.
    bool element_by_first_bytes() {
        const unsigned char c = st.peek();
        if (c == '<') {
            const unsigned char d = st.peek(1);
            if (d == '!') return html_comment() || html_directive();
            if (d == '?') return html_processing_instruction();
            if (d == '/') return html_tag();
            if (!is_ascii_letter(d)) return text();
            const unsigned char lower = d | 0x20;
            return (d == 'z' && html_raw()) || ((lower == 's' || lower == 't') && html_text_container()) || html_tag();
        }
        if (c == '{') {
            const unsigned char d = st.peek(1);
            if (d == '{') return template_expression();
            if (d == '#') return template_comment();
        }
        return text();
    }

    bool html_comment() {
        return rule(R::html_comment, RuleKind::normal, [&] {
            return st.literal("<!--") && sk() && html_comment_content() && sk() && st.literal("-->");
        });
    }
    bool html_comment_content() { return searched_content(R::html_comment_content, search_comment_close); }

    bool html_directive() {
        return rule(R::html_directive, RuleKind::atomic, [&] {
            return st.literal("<!") && searched_content(R::directive_content, search_gt) && st.literal('>');
        });
    }

    bool html_processing_instruction() {
        return rule(R::html_processing_instruction, RuleKind::atomic, [&] {
            return st.literal("<?") && searched_content(R::processing_instruction_content, search_gt) &&
                   st.literal('>');
        });
    }

    bool html_raw() {
        if (bound_to_fail(st.atomicity() == Atomicity::non_atomic || st.sees("<z-raw"), 3)) return false;
        return rule(R::html_raw, RuleKind::normal, [&] {
            return raw_tag(R::html_raw_start_tag, "<") && sk() && html_raw_content() && sk() &&
                   raw_tag(R::html_raw_end_tag, "</");
        });
    }

    bool html_raw_tag_name() {
        return rule(R::html_raw_tag_name, RuleKind::atomic, [&] { return st.literal("z-raw"); });
    }

    bool html_raw_content() {
        return rule(R::html_raw_content, RuleKind::atomic, [&] {
            st.set_pos(find_end_tag(raw_block, st.pos(), n_));
            return true;
        });
    }

    // (spacing_with_whitespace html_attribute)* spacing*, shared by every tag.
    bool attributes_and_spacing() {
        st.repeat([&] { return spacing_with_whitespace() && sk() && html_attribute(); });
        sk();
        st.repeat([&] { return spacing(); });
        return true;
    }

    // html_raw_start_tag / html_raw_end_tag (normal).
    bool raw_tag(R r, std::string_view open) {
        return rule(r, RuleKind::normal, [&] {
            return st.literal(open) && sk() && html_raw_tag_name() && sk() && attributes_and_spacing() && sk() &&
                   st.literal('>');
        });
    }

    bool text() {
        return leaf_rule(R::text, RuleKind::atomic, [&] {
            std::string_view in = st.input();
            std::uint32_t p = st.pos();
            const std::uint32_t begin = p;
            while ((p = next_angle_or_brace(in, p)) < n_) {
                const char c = in[p];
                if (c == '<') {
                    if (p + 1 < n_) {
                        const auto d = static_cast<unsigned char>(in[p + 1]);
                        if (is_ascii_letter(d) || d == '/' || d == '!' || d == '?') break;
                    }
                } else if (c == '{') {
                    if (p + 1 < n_ && (in[p + 1] == '{' || in[p + 1] == '#')) break;
                }
                ++p;
            }
            return p == begin ? no_match : p;
        });
    }

    // --- raw-text containers (one family of rules, four members) ------------
    bool html_text_container() {
        if (bound_to_fail(may_open(0) || may_open(1) || may_open(2) || may_open(3), 4)) return false;
        return rule(R::html_text_container, RuleKind::normal,
                    [&] { return container(0) || container(1) || container(2) || container(3); });
    }

    bool container_tag_name(std::size_t f) {
        return rule(families[f].tag_name, RuleKind::atomic, [&] { return st.literal_ci(families[f].name); });
    }

    bool container_tag(std::size_t f, R r, std::string_view open) {
        return rule(r, RuleKind::normal, [&] {
            return st.literal(open) && sk() && container_tag_name(f) && sk() && attributes_and_spacing() && sk() &&
                   st.literal('>');
        });
    }

    bool container_text(std::size_t f) {
        return rule(families[f].text, RuleKind::atomic, [&] {
            const std::uint32_t x = st.pos();
            if (x >= n_) return false;
            const std::uint32_t opening = find(search_template_opening, x);
            if (opening == x || find_end_tag(f, x, opening) == x) return false;
            st.any();
            st.set_pos(find_end_tag(f, st.pos(), opening));
            return true;
        });
    }

    // (template_expression | template_comment | text)*. With `memo`, stops at a
    // position already known to lead to a missing end tag and says so.
    bool container_content(std::size_t f, bool memo) {
        hit_dead_ = false;
        return rule(families[f].content, RuleKind::normal, [&] {
            const std::uint8_t bit = dead_content_bit(f);
            bool first = true;
            while (!st.stopped()) {
                if (memo && is_dead(st.pos(), bit)) {
                    hit_dead_ = true;
                    break;
                }
                auto m = st.mark();
                if (!first) sk();
                const bool brace = !fast_ || st.peek_is('{');
                if ((brace && (template_expression() || template_comment())) || container_text(f)) {
                    first = false;
                    continue;
                }
                st.reset(m);
                break;
            }
            return true;
        });
    }

    bool container(std::size_t f) {
        if (bound_to_fail(may_open(f), 3)) return false;
        const Family& fam = families[f];
        return rule(fam.container, RuleKind::normal, [&] {
            if (!container_tag(f, fam.start_tag, "<")) return false;
            sk();
            const bool memo = memo_allowed();
            const std::uint32_t body = st.pos();
            if (memo && is_dead(body, dead_content_bit(f))) return false;
            const auto content_index = static_cast<std::uint32_t>(st.nodes().size());
            container_content(f, memo);
            const bool hit_dead = hit_dead_;
            const std::uint32_t body_end = st.pos();
            if (!hit_dead && sk() && container_tag(f, fam.end_tag, "</")) return true;
            if (memo && !st.stopped()) mark_dead_body(f, content_index, body, body_end);
            return false;
        });
    }

    // After a body from `body` ended at `body_end` without its end tag: any
    // later scan that reaches the start of one of its elements, or a place
    // inside one of its text runs, ends the same way.
    void mark_dead_body(std::size_t f, std::uint32_t content_index, std::uint32_t body, std::uint32_t body_end) {
        const std::uint8_t bit = dead_content_bit(f);
        const auto& nodes = st.nodes();
        mark_dead(body, bit);
        mark_dead(body_end, bit);
        if (content_index >= nodes.size() || nodes[content_index].rule != id(families[f].content)) return;
        const std::uint32_t stop = nodes[content_index].next;
        for (std::uint32_t i = content_index + 1; i < stop; i = nodes[i].next) {
            const auto& e = nodes[i];
            if (e.rule == id(families[f].text)) {
                for (std::uint32_t p = e.start; p < e.end; ++p) mark_dead(p, bit);
            } else {
                mark_dead(e.start, bit);
            }
        }
    }

    // --- tags and attributes -----------------------------------------------
    bool html_tag() {
        if (st.atomicity() == Atomicity::compound && records_directly(RuleKind::normal, 4) && bare_tag())
            return true;
        return rule(R::html_tag, RuleKind::normal, [&] {
            if (fast_) return st.peek(1) == '/' ? html_end_tag() : start_or_self_closing_tag();
            return html_start_tag() || html_end_tag() || html_self_closing_tag();
        });
    }

    // Fast mode: a tag with nothing between its name and ">" or "/>" ("<b>",
    // "</b>", "<br/>") recorded directly, as the rule calls record it; false,
    // with nothing done, for any other tag.
    bool bare_tag() {
        std::string_view in = st.input();
        const std::uint32_t s = st.pos();
        const bool is_end = st.peek(1) == '/';
        const std::uint32_t name = s + (is_end ? 2 : 1);
        if (!st.peek_is('<') || name >= n_ || !is_ascii_letter(static_cast<unsigned char>(in[name]))) return false;
        const std::uint32_t name_stop = name_end(name + 1, false);
        R form = R::html_start_tag;
        std::uint32_t e = name_stop + 1;
        if (name_stop < n_ && in[name_stop] == '>') {
            if (is_end) form = R::html_end_tag;
        } else if (!is_end && name_stop + 1 < n_ && in[name_stop] == '/' && in[name_stop + 1] == '>') {
            form = R::html_self_closing_tag;
            e = name_stop + 2;
        } else {
            return false;
        }
        const std::uint32_t tag = st.record_open(id(R::html_tag), s);
        const std::uint32_t inner = st.record_open(id(form), s);
        st.record_leaf(id(R::html_tag_name), name, name_stop);
        st.record_close(inner, e);
        st.record_close(tag, e);
        st.set_pos(e);
        return true;
    }

    // Fast mode: a start tag and a self-closing tag read the same prefix, and
    // an end tag cannot begin where either can ("<" then a letter). So the
    // prefix is read once, and a tag that ends in "/>" is recorded as the
    // self-closing tag its second reading would have given.
    bool start_or_self_closing_tag() {
        const auto first = static_cast<std::uint32_t>(st.nodes().size());
        const bool records = st.records(RuleKind::compound);
        bool self_closing = false;
        const bool ok = rule(R::html_start_tag, RuleKind::compound, [&] {
            if (!(st.literal('<') && html_tag_name() && attributes_and_spacing())) return false;
            if (st.literal('>')) return true;
            self_closing = st.literal("/>");
            return self_closing;
        });
        if (ok && self_closing && records) st.nodes()[first].rule = id(R::html_self_closing_tag);
        return ok;
    }

    bool html_start_tag() {
        return rule(R::html_start_tag, RuleKind::compound, [&] {
            return st.literal('<') && html_tag_name() && attributes_and_spacing() && st.literal('>');
        });
    }
    bool html_end_tag() {
        return rule(R::html_end_tag, RuleKind::compound, [&] {
            return st.literal("</") && html_tag_name() && attributes_and_spacing() && st.literal('>');
        });
    }
    bool html_self_closing_tag() {
        return rule(R::html_self_closing_tag, RuleKind::compound, [&] {
            return st.literal('<') && html_tag_name() && attributes_and_spacing() && st.literal('/') &&
                   st.literal('>');
        });
    }

    // Scans name characters: anything up to white space, "/", ">", "{#" and,
    // with `stop_eq_lt`, "=" and "<".
    std::uint32_t name_end(std::uint32_t p, bool stop_eq_lt) const noexcept {
        return scan_to(stop_eq_lt ? attribute_name_stops : tag_name_stops, p);
    }
    // First position >= p holding a byte of `stops` ("{" only before "#"), or the end.
    std::uint32_t scan_to(const std::array<bool, 256>& stops, std::uint32_t p) const noexcept {
        std::string_view in = st.input();
        for (; p < n_; ++p) {
            const auto c = static_cast<unsigned char>(in[p]);
            if (stops[c] && (c != '{' || (p + 1 < n_ && in[p + 1] == '#'))) break;
        }
        return p;
    }

    bool html_tag_name() {
        return leaf_rule(R::html_tag_name, RuleKind::atomic, [&] {
            return st.at_end() || !is_ascii_letter(st.peek()) ? no_match : name_end(st.pos() + 1, false);
        });
    }

    bool html_attribute() {
        if (st.atomicity() == Atomicity::compound && records_directly(RuleKind::normal, 3))
            return html_attribute_direct();
        return rule(R::html_attribute, RuleKind::normal, [&] {
            if (!(html_meta_attribute_name() || html_attribute_name())) return false;
            sk();
            html_attribute_value();
            return true;
        });
    }

    // Fast mode, between a tag's compound rules: an attribute read in one pass
    // and its matches recorded as the rule calls would record them.
    bool html_attribute_direct() {
        std::string_view in = st.input();
        const std::uint32_t s = st.pos();
        const bool meta = st.sees("#z-");
        const std::uint32_t name_stop = name_end(meta ? s + 3 : s, true);
        if (!meta && name_stop == s) return false;
        // html_attribute_value: ws* "=" ws* then a double-quoted, a single-quoted
        // or an unquoted value; without one the attribute is its name alone.
        R value = R::EOI;
        std::uint32_t value_start = 0;
        std::uint32_t value_end = 0;
        std::uint32_t p = skip_ws(name_stop);
        if (p < n_ && in[p] == '=') {
            p = skip_ws(p + 1);
            if (p < n_ && (in[p] == '"' || in[p] == '\'')) {
                const bool dq = in[p] == '"';
                const std::uint32_t q = find(dq ? search_dquote : search_squote, p + 1);
                if (q < n_) {
                    value = dq ? R::double_quoted_value : R::single_quoted_value;
                    value_end = q + 1;
                }
            } else {
                const std::uint32_t q = scan_to(unquoted_value_stops, p);
                if (q != p) {
                    value = R::unquoted_value;
                    value_end = q;
                }
            }
            value_start = p;
        }
        const std::uint32_t end = value == R::EOI ? name_stop : value_end;
        const std::uint32_t a = st.record_open(id(R::html_attribute), s);
        st.record_leaf(id(meta ? R::html_meta_attribute_name : R::html_attribute_name), s, name_stop);
        if (value != R::EOI) {
            const std::uint32_t v = st.record_open(id(R::html_attribute_value), name_stop);
            st.record_leaf(id(value), value_start, value_end);
            st.record_close(v, value_end);
        }
        st.record_close(a, end);
        st.set_pos(end);
        return true;
    }

    [[gnu::always_inline]] bool html_meta_attribute_name() {
        if (bound_to_fail(st.sees("#z-"))) return false;
        return html_meta_attribute_name_rule();
    }
    bool html_meta_attribute_name_rule() {
        return rule(R::html_meta_attribute_name, RuleKind::atomic, [&] {
            if (!st.literal("#z-")) return false;
            st.set_pos(name_end(st.pos(), true));
            return true;
        });
    }

    bool html_attribute_name() {
        return leaf_rule(R::html_attribute_name, RuleKind::atomic, [&] {
            const std::uint32_t e = name_end(st.pos(), true);
            return e == st.pos() ? no_match : e;
        });
    }

    bool html_attribute_value() {
        if (fast_) {
            const std::uint32_t p = skip_ws(st.pos());
            if (bound_to_fail(p < n_ && st.input()[p] == '=')) return false;
        }
        return rule(R::html_attribute_value, RuleKind::normal, [&] {
            ws_star();
            sk();
            if (!st.literal('=')) return false;
            sk();
            ws_star();
            sk();
            return quoted_value(R::double_quoted_value, '"', search_dquote) ||
                   quoted_value(R::single_quoted_value, '\'', search_squote) || unquoted_value();
        });
    }

    [[gnu::always_inline]] bool quoted_value(R r, char quote, Search kind) {
        if (bound_to_fail(st.peek_is(quote))) return false;
        return quoted_value_rule(r, quote, kind);
    }
    bool quoted_value_rule(R r, char quote, Search kind) {
        return rule(r, RuleKind::atomic, [&] {
            if (!st.literal(quote)) return false;
            st.set_pos(find(kind, st.pos()));
            return st.literal(quote);
        });
    }

    bool unquoted_value() {
        return leaf_rule(R::unquoted_value, RuleKind::atomic, [&] {
            const std::uint32_t e = scan_to(unquoted_value_stops, st.pos());
            return e == st.pos() ? no_match : e;
        });
    }

    [[gnu::always_inline]] bool spacing() {
        if (bound_to_fail(at_spacing(), 2)) return false;
        // A white space character is a spacing match without inner matches.
        if (is_ws(st.peek()) && records_directly(RuleKind::compound)) {
            st.record_leaf(id(R::spacing), st.pos(), st.pos() + 1);
            st.set_pos(st.pos() + 1);
            return true;
        }
        return rule(R::spacing, RuleKind::compound, [&] { return ws_char() || template_comment(); });
    }

    [[gnu::always_inline]] bool spacing_with_whitespace() {
        if (bound_to_fail(at_spacing(), 2)) return false;
        // White space that no template comment follows is a match without
        // inner matches (the rule tries a template comment inside it first).
        if (is_ws(st.peek()) && records_directly(RuleKind::compound, 2)) {
            std::string_view in = st.input();
            const std::uint32_t p = skip_ws(st.pos() + 1);
            if (!(p + 1 < n_ && in[p] == '{' && in[p + 1] == '#')) {
                st.record_leaf(id(R::spacing_with_whitespace), st.pos(), p);
                st.set_pos(p);
                return true;
            }
        }
        return spacing_with_whitespace_rule();
    }
    bool spacing_with_whitespace_rule() {
        return rule(R::spacing_with_whitespace, RuleKind::compound, [&] {
            // (TC* WS TC*)+ takes the longest run of white space and template
            // comments, provided it holds some white space.
            if (fast_) {
                bool has_ws = false;
                for (;;) {
                    if (ws_char())
                        has_ws = true;
                    else if (!template_comment())
                        break;
                }
                return has_ws;
            }
            return st.repeat1([&] {
                st.repeat([&] { return template_comment(); });
                if (!ws_char()) return false;
                st.repeat([&] { return template_comment(); });
                return true;
            });
        });
    }

    // --- template expressions and comments -------------------------------
    bool template_expression() {
        const std::uint32_t s = st.pos();
        const bool memo = st.lookahead_mode() == Lookahead::none;
        if (memo && is_dead(s, failed_expression_bit))
            return rule(R::template_expression, RuleKind::compound, [] { return false; });
        const bool ok = rule(R::template_expression, RuleKind::compound, [&] {
            if (!st.literal("{{")) return false;
            ws_star();
            if (!python_expr()) return false;
            ws_star();
            return st.literal("}}");
        });
        if (!ok && memo && !st.stopped() && st.sees("{{")) mark_dead(s, failed_expression_bit);
        return ok;
    }

    [[gnu::always_inline]] bool template_comment() {
        if (bound_to_fail(st.sees("{#"))) return false;
        return template_comment_rule();
    }
    bool template_comment_rule() {
        return rule(R::template_comment, RuleKind::atomic,
                    [&] { return st.literal("{#") && template_comment_content() && st.literal("#}"); });
    }
    bool template_comment_content() { return searched_content(R::template_comment_content, search_comment_end); }

    bool python_expr() {
        return rule(R::python_expr, RuleKind::compound, [&] {
            const std::size_t inner = st.nodes().size();
            while (!st.stopped()) {
                if (fast_) {
                    if (python_piece_by_first_byte()) continue;
                    break;
                }
                if (python_comment() || python_triple_double() || python_triple_single() || python_double() ||
                    python_single() || python_nested_curly() || python_other_char())
                    continue;
                break;
            }
            // A lean parse keeps the expression's match alone: its pieces
            // (a match per character outside strings) are most of a
            // template's matches, and the tree reads the expression's text.
            if (lean_) st.nodes().truncate(inner);
            return true;
        });
    }

    // The alternatives of python_expr's loop that can begin with the next byte.
    bool python_piece_by_first_byte() {
        switch (st.peek()) {
            case '#': return python_comment();
            case '"': return python_triple_double() || python_double() || python_other_char();
            case '\'': return python_triple_single() || python_single() || python_other_char();
            case '{': return python_nested_curly();
            case '}': return false;
            default: return python_other_chars();
        }
    }

    // A run of python_other_char matches, up to the next byte that another
    // alternative may take, recorded without a rule call each.
    bool python_other_chars() {
        if (st.at_end() || st.stopped() || !st.records(RuleKind::normal) || !st.has_depth_room())
            return python_other_char();
        std::string_view in = st.input();
        std::uint32_t p = st.pos();
        do {
            const auto c = static_cast<unsigned char>(in[p]);
            const std::uint32_t next = p + (c < 0x80 ? 1 : base::decode_utf8(in, p).len);
            st.record_leaf(id(R::python_other_char), p, next);
            p = next;
        } while (p < n_ && !python_piece_bytes[static_cast<unsigned char>(in[p])]);
        st.set_pos(p);
        return true;
    }

    bool python_comment() {
        return rule(R::python_comment, RuleKind::atomic, [&] {
            if (!st.literal('#')) return false;
            st.set_pos(find(search_python_line_end, st.pos()));
            return true;
        });
    }

    bool python_triple_double() {
        return python_quoted(R::python_str_triple_double, '"', true, dead_triple_dquote_bit);
    }
    bool python_triple_single() {
        return python_quoted(R::python_str_triple_single, '\'', true, dead_triple_squote_bit);
    }
    bool python_double() { return python_quoted(R::python_str_double, '"', false, dead_dquote_bit); }
    bool python_single() { return python_quoted(R::python_str_single, '\'', false, dead_squote_bit); }

    // "q" (python_esc | (!"q" ANY))* "q", where q is one quote or three: a
    // backslash takes the next character, whatever it is. A quote after an f-
    // or t-string prefix opens a literal whose replacement fields hold
    // expressions; it ends where Python's tokenizer ends it, or, where that
    // refuses it, as any other string. A run that reaches the end unclosed
    // marks the places it stepped on, so no later string of its kind re-walks
    // them.
    bool python_quoted(R r, char quote, bool triple, std::uint16_t dead_bit) {
        if (bound_to_fail(st.peek_is(quote) && (!triple || (st.peek_is(quote, 1) && st.peek_is(quote, 2)))))
            return false;
        return rule(r, RuleKind::atomic, [&] {
            const std::uint32_t open = st.pos();
            if (!st.literal(quote)) return false;
            if (triple && !st.literal(std::string_view(quote == '"' ? "\"\"" : "''"))) return false;
            std::string_view in = st.input();
            // The tokenizer reads three quotes as a triple-quoted literal.
            const bool read_triple = open + 2 < n_ && in[open + 1] == quote && in[open + 2] == quote;
            if (auto end = read_triple == triple ? formatted_string_end(open) : std::nullopt) {
                st.set_pos(*end);
                return true;
            }
            const std::uint32_t body = st.pos();
            auto closes = [&](std::uint32_t q) {
                return in[q] == quote && (!triple || (q + 2 < n_ && in[q + 1] == quote && in[q + 2] == quote));
            };
            auto step = [&](std::uint32_t q) -> std::uint32_t {
                // python_esc takes the backslash and one character; without a
                // following character the backslash is an ordinary one.
                if (in[q] == '\\' && q + 1 < n_) {
                    const auto c = static_cast<unsigned char>(in[q + 1]);
                    return q + 1 + (c < 0x80 ? 1 : base::decode_utf8(in, q + 1).len);
                }
                const auto c = static_cast<unsigned char>(in[q]);
                return q + (c < 0x80 ? 1 : base::decode_utf8(in, q).len);
            };
            std::uint32_t p = body;
            while (p < n_ && !closes(p) && !is_dead(p, dead_bit)) p = step(p);
            if (p < n_ && closes(p)) {
                st.set_pos(p + (triple ? 3 : 1));
                return true;
            }
            if (!st.stopped())
                for (std::uint32_t q = body; q < n_ && !is_dead(q, dead_bit); q = step(q)) mark_dead(q, dead_bit);
            return false;
        });
    }

    // The end of the f- or t-string whose quote is at `quote`, if it is one
    // that Python reads to an end. The answers for the literals nested in
    // each one read are kept: once a literal is refused, the quotes inside it
    // are met again, and each would read on to the same refusal.
    std::optional<std::uint32_t> formatted_string_end(std::uint32_t quote) {
        // Only a prefix letter can stand right before such a quote.
        if (quote == 0 || !is_ascii_letter(static_cast<unsigned char>(st.input()[quote - 1]))) return std::nullopt;
        auto answer = [](const std::optional<std::size_t>& end) {
            return end ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*end)) : std::nullopt;
        };
        if (reference_) return answer(platform::python::formatted_string_end(st.input(), quote));
        if (!nested_ends_.empty())
            if (auto known = nested_ends_.find(quote); known != nested_ends_.end())
                return known->second == refused_literal ? std::nullopt : std::optional<std::uint32_t>(known->second);
        nested_literals_.clear();
        const auto end = platform::python::formatted_string_end(st.input(), quote, &nested_literals_);
        for (const platform::python::NestedLiteral& n : nested_literals_)
            nested_ends_.emplace(static_cast<std::uint32_t>(n.quote),
                                 n.end ? static_cast<std::uint32_t>(*n.end) : refused_literal);
        return answer(end);
    }

    bool python_esc() {
        return st.silent([&] { return st.literal('\\') && sk() && st.any(); });
    }

    bool python_nested_curly() {
        return st.silent([&] { return st.literal('{') && sk() && python_expr() && sk() && st.literal('}'); });
    }

    bool python_other_char() {
        return rule(R::python_other_char, RuleKind::normal, [&] {
            return !st.peek_is('}') && sk() && !st.peek_is('{') && sk() && st.any();
        });
    }

    // --- fill-data patterns ------------------------------------------------
    bool fill_data_pattern() {
        return rule(R::fill_data_pattern, RuleKind::compound, [&] {
            return st.at_start() && fill_data_ws() && (fill_data_destructure() || fill_data_identifier()) &&
                   fill_data_ws() && eoi();
        });
    }

    bool fill_data_destructure() {
        return rule(R::fill_data_destructure, RuleKind::normal, [&] {
            if (!(st.literal('{') && sk() && fill_data_ws() && sk() && fill_data_item())) return false;
            sk();
            st.repeat([&] {
                return fill_data_ws() && sk() && st.literal(',') && sk() && fill_data_ws() && sk() && fill_data_item();
            });
            sk();
            fill_data_ws();
            sk();
            st.literal(',');
            sk();
            fill_data_ws();
            sk();
            return st.literal('}');
        });
    }

    bool fill_data_item() {
        return rule(R::fill_data_item, RuleKind::normal, [&] { return fill_data_rest() || fill_data_field(); });
    }

    bool fill_data_rest() {
        return rule(R::fill_data_rest, RuleKind::normal,
                    [&] { return st.literal("**") && sk() && fill_data_ws() && sk() && fill_data_identifier(); });
    }

    bool fill_data_field() {
        return rule(R::fill_data_field, RuleKind::normal, [&] {
            if (!fill_data_identifier()) return false;
            sk();
            st.sequence([&] {
                return fill_data_ws_required() && sk() && st.literal("as") && sk() && fill_data_ws_required() &&
                       sk() && fill_data_identifier();
            });
            return true;
        });
    }

    bool fill_data_identifier() {
        return rule(R::fill_data_identifier, RuleKind::atomic, [&] {
            if (st.at_end()) return false;
            base::Decoded d = st.current_char();
            if (!(d.cp == '_' || (d.ok && base::is_xid_start(d.cp)))) return false;
            st.set_pos(st.pos() + d.len);
            while (!st.at_end()) {
                d = st.current_char();
                if (!(d.cp == '_' || (d.ok && base::is_xid_continue(d.cp)))) break;
                st.set_pos(st.pos() + d.len);
            }
            return true;
        });
    }

    bool fill_data_ws() {
        return st.silent([&] {
            st.repeat([&] { return ws_char(); });
            return true;
        });
    }
    bool fill_data_ws_required() {
        return st.silent([&] { return st.repeat1([&] { return ws_char(); }); });
    }

    struct Memo {
        std::uint32_t from = UINT32_MAX;
        std::uint32_t found = 0;
    };

    static constexpr bool reference_ = mode == Mode::reference;
    static constexpr bool fast_ = mode == Mode::fast;
    std::uint32_t n_;
    const bool lean_;  // see python_expr
    MatchSink* const sink_;
    const std::size_t stretch_;  // matches handed to the sink at a time, at least
    std::optional<MatchTree> stream_;  // its buffer is the parse's while the sink reads it
    detail::MatchData* stream_data_ = nullptr;
    std::array<Memo, search_count> search_memo_{};
    struct EndTagMemo {
        std::uint32_t from = UINT32_MAX;
        std::uint32_t to = 0;
        bool hit = false;
    };
    std::array<EndTagMemo, 5> end_tag_memo_{};
    std::vector<std::uint16_t> dead_;
    // See formatted_string_end: the ends of the literals nested in those read.
    static constexpr std::uint32_t refused_literal = UINT32_MAX;
    std::unordered_map<std::uint32_t, std::uint32_t> nested_ends_;
    std::vector<platform::python::NestedLiteral> nested_literals_;
    bool hit_dead_ = false;
};

}  // namespace

std::string_view rule_name(TemplateRule rule) noexcept {
    const auto i = static_cast<std::size_t>(rule);
    return i < names.size() ? names[i] : std::string_view("?");
}

const std::array<std::string_view, template_rule_count>& rule_names() noexcept { return names; }

std::vector<TemplateRule> expected_rules(const GrammarError& error) {
    std::vector<TemplateRule> out;
    for (RuleId r : error.expected) out.push_back(static_cast<TemplateRule>(r));
    return out;
}

std::vector<TemplateRule> unexpected_rules(const GrammarError& error) {
    std::vector<TemplateRule> out;
    for (RuleId r : error.unexpected) out.push_back(static_cast<TemplateRule>(r));
    return out;
}

std::size_t RuleMatch::Range::size() const noexcept {
    std::size_t k = 0;
    for (auto it = first_; it != last_; ++it) ++k;
    return k;
}

detail::MatchData::~MatchData() { keep_spare_nodes(nodes); }

const base::LineIndex& MatchTree::line_index() const {
    if (!data_->lines) data_->lines.emplace(data_->source, base::LineBreaks::lf_only);
    return *data_->lines;
}

namespace {

template <Mode mode>
Result<MatchTree, GrammarError> run_pass(TemplateRule rule, std::string_view input, bool& failed, bool lean = false,
                                         MatchSink* sink = nullptr, std::size_t stretch = 0) {
    Grammar<mode> g(input, lean, rule == TemplateRule::template_ ? sink : nullptr, stretch);
    failed = !g.run(rule) || g.st.stopped();
    if (failed) {
        GrammarError error = platform::peg::failure_error(g.st, names);
        keep_spare_nodes(g.st.nodes());
        return unexpected(std::move(error));
    }
    auto data = std::make_unique<detail::MatchData>();
    data->source = input;
    data->nodes = std::move(g.st.nodes());
    return MatchTree(std::move(data));
}

// Matches never depend on attempt tracking, so a parse runs without it and
// only a failed one runs again, tracked, to name what was expected.
Result<MatchTree, GrammarError> run_grammar(TemplateRule rule, std::string_view input, bool reference,
                                            bool lean = false, MatchSink* sink = nullptr,
                                            std::size_t stretch = 0) {
    if (input.size() >= platform::peg::max_input_size)
        return unexpected(GrammarError::at_position(input.substr(0, 0), 0, "input too large"));
    bool failed = false;
    if (!reference) {
        auto fast = run_pass<Mode::fast>(rule, input, failed, lean, sink, stretch);
        if (!failed) return fast;
    }
    return reference ? run_pass<Mode::reference>(rule, input, failed) : run_pass<Mode::tracking>(rule, input, failed);
}

}  // namespace

Result<MatchTree, GrammarError> TemplateGrammar::parse(TemplateRule rule, std::string_view input) {
    return run_grammar(rule, input, false);
}

Result<MatchTree, GrammarError> TemplateGrammar::parse_for_tree(TemplateRule rule, std::string_view input,
                                                                 MatchSink* sink, std::size_t stretch) {
    return run_grammar(rule, input, false, true, sink, stretch);
}

Result<MatchTree, GrammarError> detail::parse_reference(TemplateRule rule, std::string_view input) {
    return run_grammar(rule, input, true);
}

}  // namespace zelto::template_
