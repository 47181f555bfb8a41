#include "formatter/kept_place.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "formatter/comments.hpp"
#include "formatter/directives.hpp"
#include "formatter/layout_engine.hpp"
#include "formatter/source_text.hpp"
#include "formatter/spans.hpp"
#include "formatter/thread_scratch.hpp"
#include "formatter/tree_access.hpp"
#include "template/parser/parser.hpp"

namespace zelto::formatter {

namespace {

using template_::TemplateElement;

// Whether an element's end tag begins its line: only blanks stand before it
// there, after a line break inside the element's span. `span`: its source span.
bool end_tag_begins_line(std::string_view source, const template_::Node& node, std::uint64_t base, ByteSpan span,
                         std::uint64_t* indent_start = nullptr) {
    const template_::HtmlEndTag* end = tree::end_tag_of(node);
    if (!end || !tree::body_of(node)) return false;
    const std::uint64_t end_start = tree::start_of(tree::tag_token(*end)) + base;
    if (end_start <= span.first || end_start > span.second) return false;
    std::uint64_t end_line = end_start;
    while (end_line > span.first && is_indent_blank(source[end_line - 1])) --end_line;
    if (end_line == span.first || (source[end_line - 1] != '\n' && source[end_line - 1] != '\r')) return false;
    if (indent_start) *indent_start = end_line;
    return true;
}

// Whether the element's start tag begins its line: a line break stands in the
// gap before it (from `gap_start`) or just before that gap. Then `line` is
// where that line starts.
bool start_tag_begins_line(std::string_view source, ByteSpan span, std::uint64_t gap_start, std::uint64_t& line) {
    const std::size_t gap_break = source.substr(gap_start, span.first - gap_start).find_last_of("\r\n");
    if (gap_break == std::string_view::npos && gap_start != 0 && source[gap_start - 1] != '\n' &&
        source[gap_start - 1] != '\r')
        return false;
    line = gap_break == std::string_view::npos ? gap_start : gap_start + gap_break + 1;
    return true;
}

std::optional<KeptPlace> standing_place(std::string_view source, const template_::Node& node, std::uint64_t base,
                                        ByteSpan span, std::uint64_t gap_start) {
    std::uint64_t end_line = 0;
    if (!end_tag_begins_line(source, node, base, span, &end_line)) return std::nullopt;
    const std::uint64_t end_start = tree::start_of(tree::tag_token(*tree::end_tag_of(node))) + base;
    KeptPlace place{written_indent(source, end_line, end_start), true};
    // From the middle of a line it goes to its end tag's indentation.
    if (std::uint64_t line = 0; start_tag_begins_line(source, span, gap_start, line))
        place.indent = written_indent(source, line, span.first);
    // Its body's indentation must stay within the nesting limit.
    if (place.indent.column + indent_step > max_layout_indent) return std::nullopt;
    return place;
}

// The least column at which a line begins in [from, to) of the source: the
// blanks after each line break there, the line's first visible character
// lying before `limit`. A line whose first visible character is at `limit`
// itself (an end tag beginning its line) goes to `at_limit`; a blank line to
// neither. With `inside` false, the first visible character may lie past `to`.
void lowest_lines(std::string_view source, std::uint64_t from, std::uint64_t to, std::uint64_t limit, bool inside,
                  Column& lowest, Column& at_limit) {
    // The next LF found, searched again only once passed; CR is rarer.
    const char* lf = nullptr;
    for (std::uint64_t q = from; q < to; ++q) {
        if (lf == nullptr || lf < source.data() + q) {
            lf = static_cast<const char*>(std::memchr(source.data() + q, '\n', to - q));
            if (lf == nullptr) lf = source.data() + to;
        }
        const char* at = lf;
        if (const void* cr = std::memchr(source.data() + q, '\r', static_cast<std::size_t>(lf - source.data()) - q))
            at = static_cast<const char*>(cr);
        if (at == source.data() + to) return;
        q = static_cast<std::uint64_t>(at - source.data());
        const char c = *at;
        if (c == '\r' && q + 1 < to && source[q + 1] == '\n') continue;  // CR LF: the LF ends the break
        const std::uint64_t p = skip_indent_blanks(source, q + 1, limit);
        if (inside && p >= to) continue;
        if (p < limit && (source[p] == '\n' || source[p] == '\r')) continue;
        const Column column = static_cast<Column>(p - q - 1);
        if (p < limit) lowest = std::min(lowest, column);
        else if (p == limit) at_limit = std::min(at_limit, column);
    }
}

// Whether the blanks `blanks` (a span of the source) begin with `prefix`.
bool begins_with(std::string_view source, ByteSpan blanks, std::string_view prefix) {
    return blanks.second - blanks.first >= prefix.size() && source.substr(blanks.first, prefix.size()) == prefix;
}

std::uint64_t reach_key(std::uint64_t start, bool enabled, bool frozen) noexcept {
    return start << 2 | std::uint64_t{enabled} << 1 | std::uint64_t{frozen};
}

}  // namespace

EndLine end_tag_line(const ColumnMeter& columns, std::string_view source, std::uint64_t start,
                     std::uint64_t body_end) {
    EndLine e;
    if (!is_char_boundary(source, body_end)) return e;
    const std::uint64_t line = columns.line_start(body_end);
    if (line <= start) return e;
    e.apart = true;
    e.indent = written_indent(source, line, skip_indent_blanks(source, line, body_end));
    return e;
}

void LineBlanks::read(std::string_view source) {
    if (read_ && source.data() == source_.data() && source.size() == source_.size()) return;
    source_ = source;
    read_ = true;
    starts_.clear();
    blanks_.clear();
    next_full_.clear();
    std::vector<std::uint32_t> shared;
    // The blanks of the last line holding more than blanks.
    std::string_view previous;
    bool any_previous = false;
    for_each_line(source, [&](std::uint64_t line, std::uint64_t p, std::uint64_t end) {
        const std::string_view blanks = source.substr(line, p - line);
        starts_.push_back(line);
        blanks_.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(blanks.size(), UINT32_MAX)));
        std::uint32_t common = UINT32_MAX;
        if (p < end) {
            const std::size_t n = std::min(blanks.size(), previous.size());
            std::size_t k = 0;
            while (k < n && blanks[k] == previous[k]) ++k;
            const std::uint64_t length = any_previous ? k : blanks.size();
            common = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, UINT32_MAX - 1));
            previous = blanks;
            any_previous = true;
        }
        shared.push_back(common);
    });
    const std::size_t n = starts_.size();
    next_full_.assign(n, static_cast<std::uint32_t>(n));
    for (std::size_t i = n; i-- > 0;)
        next_full_[i] = shared[i] != UINT32_MAX ? static_cast<std::uint32_t>(i)
                        : i + 1 < n               ? next_full_[i + 1]
                                                  : static_cast<std::uint32_t>(n);
    // Each level the minimum of two of the level below.
    shared_.resize(1);
    shared_[0] = std::move(shared);
    for (std::size_t width = 2; width <= n; width *= 2) {
        const std::vector<std::uint32_t>& below = shared_.back();
        std::vector<std::uint32_t> level(n - width + 1);
        for (std::size_t i = 0; i < level.size(); ++i) level[i] = std::min(below[i], below[i + width / 2]);
        shared_.push_back(std::move(level));
    }
}

std::optional<ByteSpan> LineBlanks::shared(std::uint64_t from, std::uint64_t end) const {
    // The lines [first, last): the first holding more than blanks, and those
    // after it that start before `end`.
    const auto from_line = std::ranges::lower_bound(starts_, from);
    if (from_line == starts_.end()) return std::nullopt;
    const std::size_t first = next_full_[static_cast<std::size_t>(from_line - starts_.begin())];
    const std::size_t last = static_cast<std::size_t>(std::ranges::lower_bound(starts_, end) - starts_.begin());
    if (first >= last) return std::nullopt;
    std::uint64_t length = blanks_[first];
    // The others share with the line before them.
    if (first + 1 < last) {
        std::size_t k = 0;
        while ((std::size_t{2} << k) <= last - first - 1) ++k;
        length = std::min<std::uint64_t>(
            length, std::min(shared_[k][first + 1], shared_[k][last - (std::size_t{1} << k)]));
    }
    return ByteSpan{starts_[first], starts_[first] + length};
}

void SharedBlanks::add(std::string_view source, ByteSpan line_blanks) {
    if (!blanks) {
        blanks = line_blanks;
        return;
    }
    const std::string_view a = source.substr(blanks->first, blanks->second - blanks->first);
    const std::string_view b = source.substr(line_blanks.first, line_blanks.second - line_blanks.first);
    const auto [end, unused] = std::ranges::mismatch(a, b);
    blanks->second = blanks->first + static_cast<std::uint64_t>(end - a.begin());
}

void LineBlanks::clear(std::size_t text_bytes) {
    read_ = false;
    source_ = {};
    empty_keeping_room(starts_, text_bytes);
    empty_keeping_room(blanks_, text_bytes);
    empty_keeping_room(next_full_, text_bytes);
    shared_.clear();
}

void KeptPlaces::Lists::finish(std::size_t text_bytes) {
    auto reset = [&](auto& list) { empty_keeping_room(list, text_bytes); };
    reset(inner_words);
    reset(inner_comments);
    reset(move_stack);
    reset(move_words);
    reset(move_flags);
    moves.clear();
    blanks.clear(text_bytes);
    foreseen_blanks.clear(text_bytes);
    empty_keeping_room(directives_before, text_bytes);
    reset(body_words);
    directives_of = nullptr;
}

bool KeptPlaces::may_settle(std::string_view source) {
    if (!tabbed_) tabbed_ = holds_prefix_blank(source);
    return *tabbed_;
}

bool KeptPlaces::holds_directive(const LayoutContext& ctx, ByteSpan span) {
    const auto by_start = ctx.comments_by_start;
    if (directives_of_ != by_start.data() || directives_before_.size() != by_start.size() + 1) {
        directives_of_ = by_start.data();
        directives_before_.assign(1, 0);
        for (const template_::Comment* c : by_start)
            directives_before_.push_back(directives_before_.back() + (directive_of(*c) != Directive::None));
    }
    auto first_from = [&](std::uint64_t pos) {
        return static_cast<std::size_t>(
            std::ranges::partition_point(by_start, [&](const template_::Comment* c) {
                return tree::span_of(*c).first + ctx.base < pos;
            }) -
            by_start.begin());
    };
    return directives_before_[first_from(span.second)] != directives_before_[first_from(span.first)];
}

KeptPlaces::KeptPlaces(LayoutState& state, Lists& lists)
    : st_(state), inner_words_(lists.inner_words), inner_comments_(lists.inner_comments),
      move_stack_(lists.move_stack), move_words_(lists.move_words), move_flags_(lists.move_flags),
      moves_(lists.moves), blanks_(lists.blanks), foreseen_blanks_(lists.foreseen_blanks),
      directives_before_(lists.directives_before),
      directives_of_(lists.directives_of), body_words_(lists.body_words) {}

Column KeptPlaces::line_indent(std::string_view source, std::uint64_t pos) const {
    const std::uint64_t from = st_.columns.line_start(pos);
    return static_cast<Column>(skip_indent_blanks(source, from, pos) - from);
}

bool KeptPlaces::lines_under(LineBlanks& blanks, std::string_view lines, std::string_view source, ByteSpan span,
                             const Indent& target) {
    if (!target.has_prefix() || !spans_lines(span.first, span.second)) return true;
    blanks.read(lines);
    const std::optional<ByteSpan> shared = blanks.shared(st_.columns.line_start(span.first), span.second);
    return !shared || begins_with(lines, *shared, indent_prefix(source, target));
}

template <class Moves>
bool KeptPlaces::moves_under(std::string_view source, ByteSpan span, const Indent& target, const Moves& moves) {
    const PrefixRule& rule = st_.prefix_rule;
    switch (rule.lines) {
    case PrefixLines::Ignored:
        if (target.has_prefix() && spans_lines(span.first, span.second))
            st_.plan.unasked_lines.push_back(st_.columns.line_start(span.first));
        return moves(true);
    case PrefixLines::Foreseen: {
        const bool foreseen = moves(lines_under(foreseen_blanks_, rule.foreseen, source, span, target));
        if (foreseen != moves(under_prefix(source, span, target))) st_.plan.foreseen_otherwise = true;
        return foreseen;
    }
    case PrefixLines::AsWritten:
        break;
    }
    return moves(under_prefix(source, span, target));
}

bool KeptPlaces::settles_under(const LayoutContext& ctx, ItemLayoutCache& cache, const template_::Node& node,
                               ByteSpan span, bool enabled, bool reflow_inside, const Indent& target,
                               bool steady) {
    if (ctx.base != 0) return false;
    const Reach r = reach(ctx, cache, node, span, enabled, reflow_inside);
    return r.settles && (steady || !r.widened) &&
           begins_with(ctx.source, r.settled, indent_prefix(ctx.source, target)) &&
           static_cast<Column>(target.column) <= r.fine_upto;
}

bool KeptPlaces::body_lines(const LayoutContext& ctx, std::span<const std::uint8_t> flags, SharedBlanks& lines) {
    const std::string_view source = ctx.source;
    bool directives = false, enabled = true;
    std::uint64_t off_end = 0;
    for (const template_::Comment* c : inner_comments_) {
        const Directive d = directive_of(*c);
        if (d == Directive::None) continue;
        directives = true;
        const ByteSpan at = shifted(tree::span_of(*c), ctx.base);
        if (d == Directive::Off) {
            if (!enabled) return false;
            enabled = false;
            off_end = at.second;
        } else if (d == Directive::On) {
            if (enabled) return false;
            enabled = true;
            // Its gaps protected, the lines from the "off" to the "on" stay.
            blanks_.read(source);
            if (const std::optional<ByteSpan> kept = blanks_.shared(off_end, at.first + 1)) lines.add(source, *kept);
        }
    }
    if (!enabled) return false;
    if (!directives) return true;
    for (std::size_t i = 0; i < flags.size(); ++i)
        if (inner_words_[i].leading != EdgeClass::Transparent && flags[i] == move_enabled) return true;
    return false;
}

bool KeptPlaces::tag_lines(const LayoutContext& ctx, const template_::HtmlStartTag& tag, std::string_view written,
                           SharedBlanks& lines) {
    const std::string_view source = ctx.source;
    const ByteSpan whole = shifted(tree::span_of(tree::tag_token(tag)), ctx.base);
    if (!spans_lines(whole.first, whole.second)) return true;
    if (written.find('\f') != std::string_view::npos || !tree::comments(tag).empty()) return false;
    for (const template_::HtmlAttr& a : tree::attrs(tag)) {
        const ByteSpan at = shifted(tree::span_of(a), ctx.base);
        if (at.second < at.first || source.size() < at.second || !spans_lines(at.first, at.second)) continue;
        if (!tree::comments(a).empty()) return false;
        // A static value keeps its lines as written.
        if (tree::kind(a) == template_::HtmlAttrKind::Static) {
            const template_::OptionalToken value = tree::quoted_value(a);
            if (!value) return false;
            const ByteSpan v = shifted(tree::span_of(*value), ctx.base);
            blanks_.read(source);
            if (const std::optional<ByteSpan> kept = blanks_.shared(v.first, v.second)) lines.add(source, *kept);
            continue;
        }
        const template_::OptionalToken& inner = tree::inner_value(a);
        if (tree::kind(a) != template_::HtmlAttrKind::Template || !inner) return false;
        // The nested template's lines: its items each a block on one line,
        // and nothing else, so that its layout breaks every gap; no line
        // break outside its text, where the value's blanks stay.
        const TemplateFragment fragment = template_fragment_span(tree::content(*inner));
        const std::uint64_t text_start = tree::start_of(*inner) + ctx.base + fragment.offset;
        const std::uint64_t text_end = text_start + fragment.text.size();
        if (text_start < at.first || at.second < text_end || spans_lines(at.first, text_start) ||
            spans_lines(text_end, at.second))
            return false;
        auto nested = template_::parse_template(fragment.text);
        if (!nested || !tree::comments(*nested).empty()) return false;
        const auto items = tree::elements(*nested);
        compute_item_layouts(items, std::nullopt, nullptr, body_words_);
        for (std::size_t i = 0; i < items.size(); ++i) {
            const template_::Text* t = tree::text_of(items[i]);
            if (t && is_formatter_blank(tree::content(tree::text_token(*t)))) continue;
            const ByteSpan item = shifted(tree::item_span(items[i]), text_start);
            if (body_words_[i].leading != EdgeClass::Block || body_words_[i].trailing != EdgeClass::Block ||
                !is_valid_span(source, item.first, item.second) || spans_lines(item.first, item.second))
                return false;
        }
    }
    return true;
}

KeptPlaces::Steadiness KeptPlaces::steady_items(const LayoutContext& ctx, std::span<const TemplateElement> items,
                                                std::span<const ItemLayout> words, std::string_view prefix) {
    Steadiness r;
    if (prefix.empty()) return r;
    const std::string_view source = ctx.source;
    for (std::size_t i = 0; i < items.size() && r.one_line; ++i) {
        if (tree::text_of(items[i])) continue;
        const ByteSpan s = shifted(tree::item_span(items[i]), ctx.base);
        if (s.second < s.first || source.size() < s.second || !is_char_boundary(source, s.first)) return {false, 0};
        const template_::Node* node = tree::node_of(items[i]);
        if (spans_lines(s.first, s.second)) {
            ++r.on_lines;
            continue;
        }
        r.one_line = one_line_steady(ctx, node, words[i], s, prefix);
    }
    return r;
}

bool KeptPlaces::one_line_steady(const LayoutContext& ctx, const template_::Node* node, const ItemLayout& word,
                                 ByteSpan s, std::string_view prefix) {
    const std::string_view source = ctx.source;
    // Laid out where it stands, its lines begin with its line's blanks.
    const std::uint64_t line = st_.columns.line_start(s.first);
    if (begins_with(source, {line, skip_indent_blanks(source, line, s.first)}, prefix)) return true;
    // Otherwise it must stay on its line: a short element of text alone
    // with static attributes.
    if (!node || word.control_tag != 0 || !tree::comments(tree::start_tag(*node)).empty()) return false;
    // Its line ends within steady_line_bytes of its start: read no further.
    const std::uint64_t limit = line + steady_line_bytes;
    if (s.second > limit) return false;
    if (!find_line_break(source.substr(s.second, limit + 1 - s.second)) && source.size() > limit) return false;
    for (const template_::HtmlAttr& a : tree::attrs(tree::start_tag(*node)))
        if (tree::kind(a) != template_::HtmlAttrKind::Static) return false;
    const template_::Template* body = tree::body_of(*node);
    if (!body) return true;
    const auto inside = tree::elements(*body);
    if (!std::ranges::all_of(inside, [](const TemplateElement& e) { return tree::text_of(e) != nullptr; }))
        return false;
    const std::string_view name = tree::tag_name(tree::start_tag(*node));
    compute_item_layouts(inside, name, nullptr, body_words_);
    return classify_tag_layout(name) == TagLayoutClass::WhitespaceSensitive ||
           std::ranges::any_of(body_words_, keeps_body_gaps);
}

std::optional<KeptPlaces::Reach> KeptPlaces::open_reach(const LayoutContext& ctx, ItemLayoutCache& cache,
                                                        const template_::Node& node, ByteSpan span, bool enabled,
                                                        bool reflow_inside, bool frozen, std::uint64_t key,
                                                        bool moved) {
    const std::string_view source = ctx.source;
    const template_::HtmlStartTag& tag = tree::start_tag(node);
    const std::string_view name = tree::tag_name(tag);
    const TagLayoutClass cls = classify_tag_layout(name);
    const std::uint64_t body_start = tree::end_of(tree::tag_token(tag)) + ctx.base;
    const std::uint64_t body_end = tree::start_of(tree::tag_token(*tree::end_tag_of(node))) + ctx.base;
    // Positions the span checks of its own layout will refuse: any answer.
    if (body_start < span.first || body_end < body_start || span.second < body_end || source.size() < span.second)
        return moves_[key] = Reach{any_column, any_column, any_column, any_column};
    const bool end_line = end_tag_begins_line(source, node, ctx.base, span);
    // Without a line break it has no line to leave behind.
    if (!is_char_boundary(source, span.first) || !is_char_boundary(source, span.second) ||
        !spans_lines(span.first, span.second))
        return moves_[key] = Reach{any_column, any_column, any_column, any_column};
    // The indentation of the line it stands on. Moved no further right than
    // that, it leaves no line of its body further left of it than it was.
    const Column line = line_indent(source, span.first);
    // The lines of a body the layout leaves as written all stay, wherever
    // they begin.
    if (frozen || !enabled || !reflow_inside || cls == TagLayoutClass::WhitespaceSensitive ||
        st_.lookup.contains(span.first, span.second)) {
        Column lowest = any_column, end_column = any_column;
        lowest_lines(source, body_start, body_end, body_end, false, lowest, end_column);
        const Column fine = end_line ? no_column_below : std::max(lowest, line);
        const Column all = std::min(lowest, end_column);
        return moves_[key] = Reach{fine, all, all, fine};
    }
    const auto children = tree::elements(*tree::body_of(node));
    compute_item_layouts(children, name, &cache, inner_words_);
    const std::size_t at = move_words_.size();
    move_flags_.resize(at + children.size());
    const std::span<std::uint8_t> flags = std::span(move_flags_).subspan(at);
    inner_comments_.clear();
    bool enabled_at_end = enabled;
    if (ctx.comments_by_start.empty()) {
        std::ranges::fill(flags, move_enabled);
    } else {
        collect_gap_comments(ctx.comments_by_start, children, {body_start - ctx.base, body_end - ctx.base},
                             inner_comments_);
        enabled_at_end = read_body_directives(children, inner_comments_, enabled, flags);
    }
    // Its body is laid out as a block when no item keeps its gaps and its
    // last gap breaks (after the last item that is not transparent on either
    // edge); a "fmt: off" among its items that leaves it disabled at its end
    // keeps it as written.
    std::optional<EdgeClass> last;
    for (const ItemLayout& w : inner_words_)
        if (w.leading != EdgeClass::Transparent && w.trailing != EdgeClass::Transparent) last = w.trailing;
    const bool moves_body = enabled_at_end && !std::ranges::any_of(inner_words_, keeps_body_gaps) &&
                            decide_gap(cls, last, std::nullopt, false) == GapDecision::Break;

    // Its own lines: those beginning outside its elements and expressions
    // (whose start tags and lines the layout places from their own line).
    // When its body moves only the lines inside its comments stay.
    Column own = any_column, end_column = any_column, staying = any_column, unused = any_column;
    std::uint64_t cursor = body_start;
    for (const TemplateElement& item : children) {
        const ByteSpan s = shifted(tree::item_span(item), ctx.base);
        if (s.first < cursor || body_end < s.second) continue;
        if (const template_::Text* t = tree::text_of(item)) {
            if (moves_body && !is_formatter_blank(tree::content(tree::text_token(*t))))
                lowest_lines(source, s.first, s.second, body_end, true, staying, unused);
            continue;
        }
        lowest_lines(source, cursor, s.first, body_end, false, own, end_column);
        cursor = s.second;
    }
    lowest_lines(source, cursor, body_end, body_end, false, own, end_column);
    if (moves_body)
        for (const template_::Comment* c : inner_comments_) {
            const ByteSpan s = shifted(tree::span_of(*c), ctx.base);
            if (body_start <= s.first && s.first <= s.second && s.second <= body_end)
                lowest_lines(source, s.first, s.second, body_end, true, staying, unused);
        }
    // What follows its end tag, on a later line than its start tag, moves
    // with that tag to the element's column when its body moves.
    bool carries = false;
    if (moves_body) {
        const std::uint64_t after = skip_indent_blanks(source, span.second, source.size());
        carries = end_tag_line(st_.columns, source, span.first, body_end).apart && after < source.size() &&
                  source[after] != '\n' && source[after] != '\r';
    }
    // Whether it may settle: a block of the template's own text, both tags
    // on lines of their own (the lines of its start tag written from its
    // line or kept, tag_lines), its body moved, nothing after its end tag on
    // that line, each comment of its body on one line (which its layout
    // writes as an item's) and their directives leaving its lines written
    // or kept (body_lines), no directive in its tags; each item a block on
    // one line, or an element with a body that settles (read with its reach).
    auto comment_on_lines = [&](const template_::Comment* c) {
        const ByteSpan at = shifted(tree::span_of(*c), ctx.base);
        return at.second < at.first || source.size() < at.second || spans_lines(at.first, at.second);
    };
    const std::uint64_t line_start = st_.columns.line_start(span.first);
    SharedBlanks fixed{ByteSpan{line_start, span.first}};
    bool settles = may_settle(source) && ctx.base == 0 && cls == TagLayoutClass::Block && moves_body && end_line &&
                   !carries && skip_indent_blanks(source, line_start, span.first) == span.first &&
                   !spans_lines(body_end, span.second) && !holds_directive(ctx, {span.first, body_start}) &&
                   !holds_directive(ctx, {body_end, span.second}) &&
                   std::ranges::none_of(inner_comments_, comment_on_lines) &&
                   tag_lines(ctx, tag, source.substr(line_start, span.first - line_start), fixed) &&
                   body_lines(ctx, flags, fixed);
    for (std::size_t i = 0; settles && i < children.size(); ++i) {
        const template_::Text* t = tree::text_of(children[i]);
        if (t && is_formatter_blank(tree::content(tree::text_token(*t)))) continue;
        const ByteSpan s = shifted(tree::item_span(children[i]), ctx.base);
        const template_::Node* child = tree::node_of(children[i]);
        // A markup comment is passed over as the comments of the body are.
        const ItemLayout& w = inner_words_[i];
        settles = ((w.leading == EdgeClass::Block && w.trailing == EdgeClass::Block) ||
                   (t && w.leading == EdgeClass::Transparent)) &&
                  is_valid_span(source, s.first, s.second) &&
                  (!spans_lines(s.first, s.second) || (child && tree::body_of(*child)));
    }
    // Settled by what a pass reading its lines as written does not see, it
    // holds for the bodies around it while their other items stay as they
    // are; so must its own, for such elements inside it.
    bool widened = false, steady = true;
    if (settles) {
        blanks_.read(source);
        widened = spans_lines(span.first, body_start) || holds_directive(ctx, span);
        const std::string_view written = source.substr(line_start, span.first - line_start);
        steady = steady_items(ctx, children, inner_words_,
                              holds_prefix_blank(written) ? written : std::string_view{})
                     .one_line;
    }
    move_words_.insert(move_words_.end(), inner_words_.begin(), inner_words_.end());
    move_stack_.push_back(ReachFrame{.node = &node,
                                     .key = key,
                                     .body_start = body_start,
                                     .body_end = body_end,
                                     .words_at = at,
                                     .moves_body = moves_body,
                                     .end_begins_line = end_line,
                                     .to_parent_moves = moved,
                                     .carries = carries,
                                     .line = line,
                                     .own_lines = own,
                                     .end_line = end_column,
                                     .staying = staying,
                                     .settles = settles,
                                     .written = {line_start, span.first},
                                     .fixed = fixed.blanks.value_or(ByteSpan{line_start, span.first}),
                                     .span_end = span.second,
                                     .segment = body_start,
                                     .own = fixed,
                                     .widened = widened,
                                     .steady = steady});
    return std::nullopt;
}

KeptPlaces::Reach KeptPlaces::reach(const LayoutContext& ctx, ItemLayoutCache& cache, const template_::Node& node,
                                    ByteSpan span, bool enabled, bool reflow_inside) {
    const std::uint64_t root = reach_key(span.first, enabled, false);
    if (auto known = moves_.find(root); known != moves_.end()) return known->second;
    if (auto r = open_reach(ctx, cache, node, span, enabled, reflow_inside, false, root, false)) return *r;
    const std::string_view source = ctx.source;
    // A child's answer joins its parent's: every line of a child that stays
    // stays in the parent's body, moved or not (one it moves goes 2 columns
    // deeper than the parent, with its own body where that may go).
    // A child that settles under the blanks before its parent's start tag
    // (any, when those hold no tab or form feed) moves with its parent's body
    // where the parent stands.
    auto fold = [&](ReachFrame& f, const Reach& r, bool moved, ByteSpan child) {
        f.children_lowest = std::min(f.children_lowest, r.lowest);
        f.staying = std::min(f.staying, moved ? r.lowest_moved : r.lowest);
        if (moved) f.children_fine = std::min(f.children_fine, r.fine_upto - static_cast<Column>(indent_step));
        if (!f.settles) return;
        if (!r.settles || !moved || (r.widened && !f.steady)) {
            f.settles = false;
            return;
        }
        f.widened = f.widened || r.widened;
        if (const std::optional<ByteSpan> own = blanks_.shared(f.segment, child.first)) f.own.add(source, *own);
        f.segment = child.second;
        f.children.add(source, r.settled);
        const std::string_view written = source.substr(f.written.first, f.written.second - f.written.first);
        f.children_under = f.children_under && (!holds_prefix_blank(written) ||
                                                begins_with(source, r.settled, written));
    };
    while (true) {
        ReachFrame& f = move_stack_.back();
        const auto children = tree::elements(*tree::body_of(*f.node));
        bool pushed = false;
        while (!pushed && f.next < children.size()) {
            const std::size_t i = f.next++;
            const template_::Node* child = tree::node_of(children[i]);
            if (!child || !tree::body_of(*child)) continue;
            const std::uint8_t flags = move_flags_[f.words_at + i];
            const bool on = (flags & move_enabled) != 0, skipped = (flags & move_skipped) != 0;
            const ByteSpan s = shifted(tree::item_span(children[i]), ctx.base);
            // The children the layout of the body moves and asks for a kept
            // place: enabled, not named by a "fmt: skip", with a line break
            // before each that protection does not drop; with its end tag
            // beginning a line within the nesting limit, or visible on its
            // leading edge and unprotected.
            bool moved = false;
            if (f.moves_body && on && !skipped) {
                std::uint64_t gap_start = s.first;
                while (gap_start > f.body_start && is_formatter_space(source[gap_start - 1])) --gap_start;
                if (!st_.lookup.touches_edit(gap_start, s.first)) {
                    if (end_tag_begins_line(source, *child, ctx.base, s))
                        moved = standing_place(source, *child, ctx.base, s, gap_start).has_value();
                    else
                        moved = move_words_[f.words_at + i].leading != EdgeClass::Transparent &&
                                !st_.lookup.contains(s.first, s.second);
                }
            }
            // One written on one line leaves no line behind and goes anywhere.
            if (is_char_boundary(source, s.first) && is_char_boundary(source, s.second) && s.first <= s.second &&
                s.second <= source.size() && !spans_lines(s.first, s.second))
                continue;
            const bool frozen = !on || skipped;
            const std::uint64_t key = reach_key(s.first, on, frozen);
            if (auto known = moves_.find(key); known != moves_.end()) {
                fold(f, known->second, moved, s);
                continue;
            }
            const bool reflow = !is_open_control(move_words_[f.words_at + i]);
            // Pushing invalidates `f`.
            if (auto r = open_reach(ctx, cache, *child, s, on, reflow, frozen, key, moved)) fold(f, *r, moved, s);
            else pushed = true;
        }
        if (pushed) continue;
        const ReachFrame done = move_stack_.back();
        // Kept as written, every line of its body stays.
        const Column kept = std::min(done.own_lines, done.children_lowest);
        Reach r;
        if (!done.moves_body) {
            r = {done.end_begins_line ? no_column_below : std::max(kept, done.line), std::min(kept, done.end_line)};
        } else {
            const Column moving = std::min(done.children_fine, std::max(done.staying, done.line));
            // Where its body moves with it, its end tag does too; where it
            // does not, one that begins a line keeps the element at its
            // column, and one that does not leaves it where the lines allow.
            r.fine_upto = done.end_begins_line ? moving : std::max({moving, kept, done.line});
            // Where it stands, its body moves unless a child it moves cannot go there.
            const Column standing = done.line > done.children_fine ? std::min(kept, done.end_line) : done.staying;
            r.lowest = done.carries ? std::min(kept, done.end_line) : standing;
            // Moved by its parent, it goes no further right than its reach,
            // which with its end tag beginning a line lies within its
            // children's: its body moves wherever it goes.
            r.lowest_moved = done.end_begins_line ? done.staying : standing;
        }
        r.fine_carried = done.carries ? std::min({r.fine_upto, kept, done.end_line}) : r.fine_upto;
        if (!done.moves_body) r.lowest_moved = r.lowest;
        // Its body moves where it stands, every line then beginning with its
        // start tag's blanks; or it keeps its lines, with those of its
        // children where they settle.
        if (done.settles) {
            SharedBlanks lines = done.own;
            if (const std::optional<ByteSpan> rest = blanks_.shared(done.segment, done.span_end))
                lines.add(source, *rest);
            lines.add(source, done.children);
            if (lines.blanks) {
                r.settles = true;
                r.widened = done.widened;
                r.settled = done.children_under ? done.fixed : *lines.blanks;
            }
        }
        moves_[done.key] = r;
        move_words_.resize(done.words_at);
        move_flags_.resize(done.words_at);
        move_stack_.pop_back();
        if (move_stack_.empty()) return r;
        fold(move_stack_.back(), r, done.to_parent_moves, {done.written.second, done.span_end});
    }
}

bool KeptPlaces::carries_apart(std::size_t levels, const std::function<OpenBody(std::size_t)>& body_at,
                               std::uint64_t from, const Indent& column) {
    const Column at = static_cast<Column>(column.column);
    std::uint64_t pos = from;
    for (std::size_t level = levels; level-- > 0;) {
        const OpenBody f = body_at(level);
        // Its layout breaks the line after the item in progress.
        if (f.moves_items) return false;
        const std::string_view source = f.ctx->source;
        for (std::size_t i = f.next; i < f.items.size(); ++i) {
            const ByteSpan s = shifted(f.spans[i], f.ctx->base);
            if (s.first < pos || s.second < s.first || source.size() < s.second) return false;
            if (spans_lines(pos, s.first)) return false;
            if (const template_::Node* node = tree::node_of(f.items[i]); node && tree::body_of(*node)) {
                if (!under_prefix(source, s, column)) return true;
                if (at > line_indent(source, s.first)) {
                    const Reach r =
                        reach(*f.ctx, *f.cache, *node, s, f.enabled_at[i] != 0, f.indents[i].reflow_inside);
                    if (at > r.fine_carried) return true;
                }
            }
            if (spans_lines(s.first, s.second)) return false;
            pos = s.second;
        }
        // The body ends; the end tag of its element follows, on the same line
        // when no line break comes first.
        const std::uint64_t body_end = f.range_end + f.ctx->base;
        if (!f.enclosed || level == 0 || body_end < pos || source.size() < body_end ||
            !is_char_boundary(source, body_end) || spans_lines(pos, body_end))
            return false;
        const OpenBody up = body_at(level - 1);
        pos = up.spans[up.next - 1].second + up.ctx->base;
        if (pos < body_end || spans_lines(body_end, pos)) return false;
    }
    return false;
}

std::optional<KeptPlace> KeptPlaces::place(const LayoutContext& ctx, ItemLayoutCache& cache,
                                           const template_::Node& node, ByteSpan span, std::uint64_t gap_start,
                                           bool enabled, bool reflow_inside, const Indent& target, bool may_stay,
                                           bool steady) {
    const std::string_view source = ctx.source;
    if (!tree::body_of(node)) return std::nullopt;
    const Column at = static_cast<Column>(target.column);
    if (end_tag_begins_line(source, node, ctx.base, span)) {
        std::optional<KeptPlace> place = standing_place(source, node, ctx.base, span, gap_start);
        if (!place) return std::nullopt;
        const auto moves = [&](bool under) {
            return under ? at <= reach(ctx, cache, node, span, enabled, reflow_inside).fine_upto
                         : settles_under(ctx, cache, node, span, enabled, reflow_inside, target, steady);
        };
        if (moves_under(source, span, target, moves)) return std::nullopt;
        return place;
    }
    // Moved no further right than the line it stands on, it may go.
    const auto moves = [&](bool under) {
        return under && (at <= line_indent(source, span.first) ||
                         at <= reach(ctx, cache, node, span, enabled, reflow_inside).fine_upto);
    };
    if (!may_stay || !is_char_boundary(source, span.first) || moves_under(source, span, target, moves))
        return std::nullopt;
    // It stays where it stands: in the middle of its line, the gap before it
    // as written; at the start of a line, at its indentation.
    std::uint64_t line = 0;
    if (!start_tag_begins_line(source, span, gap_start, line)) return KeptPlace{{}, false};
    const Indent indent = written_indent(source, line, span.first);
    if (indent.column + indent_step > max_layout_indent) return std::nullopt;
    return KeptPlace{indent, true};
}

}  // namespace zelto::formatter
