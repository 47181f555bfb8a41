#include "formatter/layout_engine.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include "formatter/comments.hpp"
#include "formatter/directives.hpp"
#include "formatter/item_layout.hpp"
#include "formatter/kept_place.hpp"
#include "formatter/layout_state.hpp"
#include "formatter/python_guard.hpp"
#include "formatter/source_text.hpp"
#include "formatter/spans.hpp"
#include "formatter/thread_scratch.hpp"
#include "formatter/tree_access.hpp"
#include "template/parser/parser.hpp"

namespace zelto::formatter {

namespace {

using template_::TemplateElement;

constexpr auto source_error = FormatterError::source_invariant;

// Whether `gap` ends with a line break and `indent` as written (its prefix
// in `source`).
bool ends_with_indent(std::string_view source, std::string_view gap, const Indent& indent) noexcept {
    if (gap.size() <= indent.column) return false;
    const std::size_t at = gap.size() - indent.column;
    if (gap[at - 1] != '\n' && gap[at - 1] != '\r') return false;
    return is_written_indent(gap.substr(at), source, indent);
}

// The template's first gap, where its layout breaks it, becomes a line
// break only where it holds one: a template that starts indented starts so
// still, its indentation written as that of the lines after it.
// `breaks` holds the template's breaks from `first` on, `start` is where it starts.
void keep_first_line(std::string_view source, std::uint64_t start, std::vector<LineBreak>& breaks,
                     std::size_t first, std::vector<SourceEdit>& edits) {
    if (first == breaks.size() || breaks[first].start != start) return;
    const LineBreak b = breaks[first];
    if (source.substr(b.start, b.end - b.start).find_first_of("\r\n") != std::string_view::npos) return;
    std::string indent;
    append_indentation(indent, indent_prefix(source, b.indent), b.indent.column);
    edits.push_back({std::move(indent), b.start, b.end});
    breaks.erase(breaks.begin() + static_cast<std::ptrdiff_t>(first));
}

struct BodyEntry {
    std::size_t item_index;
    std::uint64_t start;
    std::uint64_t end;
    EdgeClass leading;
    EdgeClass trailing;
    bool is_item;
};

// Whether the template parser reads `text` as one whole expression holding
// the comments it read in `original`. It ends a comment at "}}" and reads
// three quotes as a triple-quoted string wherever they stand, where Python
// does neither; a layout could otherwise end the expression elsewhere or
// change a comment. A quote it finds unclosed it reads as a plain character,
// so a quote in the text after the expression could close it and carry the
// expression past its "}}": the text must read the same with either quote
// after it.
bool reads_as_one_expression(std::string_view text, const template_::Expr& original) {
    std::string followed(text);
    for (const std::string_view after : {"", "\"", "'"}) {
        followed.resize(text.size());
        followed.append(after);
        auto parsed = template_::parse_template(followed);
        if (!parsed) return false;
        auto items = tree::elements(*parsed);
        const template_::Expr* expr = items.size() == (after.empty() ? 1 : 2) ? tree::expr_of(items[0]) : nullptr;
        if (expr == nullptr || tree::item_span(items[0]).second != text.size()) return false;
        if (!std::ranges::equal(tree::comments(*expr), tree::comments(original), [](const auto& a, const auto& b) {
                return tree::content(tree::comment_value(a)) == tree::content(tree::comment_value(b));
            }))
            return false;
    }
    return true;
}

// How many triple quotes `text` holds. Where Python reads adjacent strings
// ("" after a closing quote), the layout writes them apart, and the parser,
// which reads any three quotes as a triple-quoted string, would then end the
// expression elsewhere.
std::size_t triple_quotes(std::string_view text) noexcept {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 2 < text.size(); ++i)
        if ((text[i] == '"' || text[i] == '\'') && text[i + 1] == text[i] && text[i + 2] == text[i]) ++n, i += 2;
    return n;
}

// The width an expression is formatted for, `used` the columns its line
// spends outside its Python text (the delimiters' 6 among them). Where these
// fill the line no layout leaves the expression room on it: one written on
// one line stays on one, rather than broken at every opening.
std::uint64_t expression_width(std::uint64_t used, bool multi_line) noexcept {
    if (used < line_width) return line_width - used;
    return multi_line ? 0 : unlimited_python_width;
}

// Nested bodies are walked with an explicit stack of frames, one per body
// being laid out, so that nesting of any depth the parser accepts costs heap,
// not C stack.
class Engine {
private:
    // What a nested template's body needs kept alive while it is laid out.
    struct Nested {
        template_::Template tree;
        std::vector<const template_::Comment*> comments_by_start;
        ItemLayoutCache cache;
    };
    enum class Phase : std::uint8_t { Items, NestedTemplates, Children };
    struct Frame {
        std::unique_ptr<Nested> nested;
        LayoutContext ctx;
        ItemLayoutCache* cache;
        std::span<const TemplateElement> items;
        std::uint64_t range_start;
        std::uint64_t range_end;
        EnclosingElement enclosing;
        // Where the items' indents and formatting states start in the
        // engine's lists, which grow and shrink with the stack of frames.
        std::size_t item_base;
        // The body's line breaks wait in pending_breaks_ from breaks_base on,
        // each joining the plan just before the item after it, so that the
        // breaks of the bodies inside an item keep the plan in source order.
        std::size_t breaks_base;
        bool enabled_at_end;
        // Its layout writes a line break before each of its items.
        bool moves_items = false;
        std::size_t next = 0;  // the item after the one in progress
        std::size_t breaks_next = 0;  // the first break still waiting
        // The element in progress: its attributes' formatting flags (none
        // kept: each as the element) and the next attribute to look at for a
        // nested template.
        Phase phase = Phase::Items;
        std::vector<bool> flags;
        std::size_t next_attr = 0;
    };

    // A gap of the body being opened: whether the layout breaks it, and where
    // the element after it is kept, if it is.
    struct Gap {
        bool broken;
        std::optional<KeptPlace> kept;
    };

public:
    // The working lists of a walk, which a thread keeps between walks.
    struct Lists {
        std::vector<Frame> stack;
        // Per item of the bodies on the stack, from each frame's item_base.
        std::vector<ItemIndent> indents;
        std::vector<ByteSpan> spans;  // the items' spans in their text
        std::vector<std::uint8_t> enabled_at;
        std::vector<LineBreak> pending_breaks;
        // Working lists of open_body and start_tag.
        std::vector<const template_::Comment*> gap_comments;
        std::vector<ByteSpan> anchors;
        std::vector<ItemLayout> words;
        std::vector<BodyEntry> entries;
        std::vector<Gap> gaps;
        KeptPlaces::Lists kept;
        // Emptied after a walk; room far beyond `text_bytes`, the size of the
        // walk's text, goes back.
        std::size_t text_bytes = 0;
        void finish();
    };

    Engine(LayoutState& state, Lists& lists)
        : st_(state), stack_(lists.stack), indents_(lists.indents), enabled_at_(lists.enabled_at),
          pending_breaks_(lists.pending_breaks), spans_(lists.spans), gap_comments_(lists.gap_comments),
          anchors_(lists.anchors), words_(lists.words), entries_(lists.entries), gaps_(lists.gaps),
          kept_(state, lists.kept) {}

    Result<bool, FormatterError> run(const LayoutContext& ctx, ItemLayoutCache& cache,
                                     std::span<const TemplateElement> items, std::uint64_t range_start,
                                     std::uint64_t range_end, const EnclosingElement& enclosing, bool enabled);

private:

    // Lays out everything of one body but its items, then pushes its frame.
    // `enclosing_class`: the class of the enclosing element's name when the
    // caller has it already.
    Result<void, FormatterError> open_body(const LayoutContext& ctx, ItemLayoutCache& cache,
                                           std::span<const TemplateElement> items, std::uint64_t range_start,
                                           std::uint64_t range_end, const EnclosingElement& enclosing, bool enabled,
                                           std::unique_ptr<Nested> nested,
                                           std::optional<TagLayoutClass> enclosing_class = std::nullopt);
    Result<void, FormatterError> expression(const LayoutContext& ctx, const template_::Expr& expr,
                                            const ItemIndent& indent);
    // Settles where the line of item `i` of the top frame stands after this
    // pass (ItemIndent::line and begins_line).
    void settle_line(const Frame& f, std::size_t i);
    Result<std::vector<bool>, FormatterError> start_tag(const LayoutContext& ctx, const template_::Node& node,
                                                        const ItemIndent& indent, bool enabled);
    // The next step of the element in progress in the top frame: a nested
    // template or the children's body pushed, or the element done.
    Result<void, FormatterError> element_step();
    // Frame `level` of the stack as the kept-place rules read it.
    OpenBody body_in_progress(std::size_t level) const {
        const Frame& f = stack_[level];
        return OpenBody{.ctx = &f.ctx,
                        .cache = f.cache,
                        .items = f.items,
                        .spans = spans_.data() + f.item_base,
                        .enabled_at = enabled_at_.data() + f.item_base,
                        .indents = indents_.data() + f.item_base,
                        .next = f.next,
                        .range_end = f.range_end,
                        .enclosed = f.enclosing.name.has_value(),
                        .moves_items = f.moves_items};
    }
    // Moves the frame's pending breaks starting at or before `pos` into the plan.
    // The frame must be the top one: its breaks end the pending list.
    void flush_breaks(Frame& f, std::uint64_t pos) {
        std::size_t k = f.breaks_next;
        for (; k < pending_breaks_.size() && pending_breaks_[k].start <= pos; ++k)
            st_.plan.line_breaks.push_back(pending_breaks_[k]);
        f.breaks_next = k;
    }

    LayoutState& st_;
    std::vector<Frame>& stack_;
    std::vector<ItemIndent>& indents_;
    std::vector<std::uint8_t>& enabled_at_;
    std::vector<LineBreak>& pending_breaks_;
    std::vector<ByteSpan>& spans_;
    std::vector<const template_::Comment*>& gap_comments_;
    std::vector<ByteSpan>& anchors_;
    std::vector<ItemLayout>& words_;
    std::vector<BodyEntry>& entries_;
    std::vector<Gap>& gaps_;
    KeptPlaces kept_;
};

void Engine::Lists::finish() {
    auto reset = [&](auto& list) { empty_keeping_room(list, text_bytes); };
    reset(stack);
    reset(indents);
    reset(enabled_at);
    reset(pending_breaks);
    reset(spans);
    reset(gap_comments);
    reset(anchors);
    reset(words);
    reset(entries);
    reset(gaps);
    kept.finish(text_bytes);
}

Result<void, FormatterError> Engine::open_body(const LayoutContext& ctx, ItemLayoutCache& cache,
                                               std::span<const TemplateElement> items, std::uint64_t range_start,
                                               std::uint64_t range_end, const EnclosingElement& enclosing,
                                               bool enabled, std::unique_ptr<Nested> nested,
                                               std::optional<TagLayoutClass> enclosing_class) {
    const std::string_view source = ctx.source;
    const std::uint64_t base = ctx.base;
    const std::uint64_t body_start = range_start + base, body_end = range_end + base;

    // 1. Spans.
    if (!is_valid_span(ctx.text, range_start, range_end))
        return unexpected(source_error("template body span is not valid UTF-8 source", body_start, body_end));
    // Each item's span is read from the tree once per body, in the same
    // reading as its word, which cannot fail.
    const std::size_t item_base = enabled_at_.size();
    spans_.resize(item_base + items.size());
    const std::span<ByteSpan> spans = std::span(spans_).subspan(item_base);
    std::vector<ItemLayout>& words = words_;
    compute_item_layouts(items, enclosing.name, &cache, words, spans);
    for (const ByteSpan& s : spans) {
        if (!is_valid_span(ctx.text, s.first, s.second))
            return unexpected(source_error("template element span is not valid UTF-8 source", s.first + base,
                                           s.second + base));
    }

    // 2. Directives, 3. comment placement.
    const std::size_t breaks_base = pending_breaks_.size();
    std::vector<const template_::Comment*>& gap_comments = gap_comments_;
    collect_gap_comments(ctx.comments_by_start, items, {range_start, range_end}, gap_comments);
    enabled_at_.resize(item_base + items.size());
    auto enabled_at_end = walk_body_directives(st_, items, gap_comments, {range_start, range_end}, base, enabled,
                                               std::span(enabled_at_).subspan(item_base));
    if (!enabled_at_end) return unexpected(std::move(enabled_at_end.error()));
    if (!gap_comments.empty()) {
        nonblank_item_spans(items, source, base, anchors_);
        auto placed = place_comments(st_.plan.comment_index, source, base, gap_comments, anchors_,
                                     {body_start, body_end}, false);
        if (!placed) return unexpected(std::move(placed.error()));
    }

    // 5. Entries.
    std::vector<BodyEntry>& entries = entries_;
    entries.clear();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (const template_::Text* t = tree::text_of(items[i]);
            t && is_formatter_blank(tree::content(tree::text_token(*t))))
            continue;
        ByteSpan s = shifted(spans[i], base);
        entries.push_back({i, s.first, s.second, words[i].leading, words[i].trailing, true});
    }
    for (const template_::Comment* c : gap_comments) {
        ByteSpan s = shifted(tree::span_of(*c), base);
        entries.push_back({0, s.first, s.second, EdgeClass::Transparent, EdgeClass::Transparent, false});
    }
    stable_order(entries, [](const BodyEntry& a, const BodyEntry& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    {
        std::uint64_t prev = body_start;
        for (const BodyEntry& e : entries) {
            if (e.start < prev || e.end > body_end)
                return unexpected(source_error("body items overlap or lie outside their body", e.start, e.end));
            if (!is_valid_span(source, e.start, e.end))
                return unexpected(source_error("body item is not valid UTF-8 source", e.start, e.end));
            prev = e.end;
        }
    }

    // 6. Body flags.
    if (!enclosing_class)
        enclosing_class = enclosing.name ? classify_tag_layout(*enclosing.name) : TagLayoutClass::Document;
    bool keeps_gaps = false;
    // Each item's indent starts here; its line is settled when the walk
    // reaches it (settle_line) unless step 8 settles it.
    indents_.resize(item_base);
    for (const ItemLayout& w : words) {
        indents_.push_back(ItemIndent{.reflow_inside = !is_open_control(w)});
        keeps_gaps = keeps_gaps || keeps_body_gaps(w);
    }
    bool has_visible = false, all_protected = true;
    for (const BodyEntry& e : entries) {
        if (e.leading == EdgeClass::Transparent) continue;
        has_visible = true;
        if (!st_.lookup.contains(e.start, e.end)) {
            all_protected = false;
            break;
        }
    }
    all_protected = has_visible && all_protected;
    // Asked only when it matters: a question about the body's end draws in
    // the ranges recorded up to it.
    auto edges_protected = [&] {
        return st_.lookup.touches_insertion(body_start) || st_.lookup.touches_insertion(body_end);
    };
    const bool breaks_everywhere = !all_protected;
    const bool reflow_allowed = ctx.reflow && !keeps_gaps && !(all_protected && edges_protected());

    // 7. Indentation.
    // A body without an enclosing element is indented where it stands (the
    // template's top level, after blanks only).
    Indent base_indent;
    if (ctx.body_indent) {
        base_indent = *ctx.body_indent;
    } else if (!enclosing.name && !entries.empty()) {
        const std::uint64_t first = entries.front().start;
        base_indent = written_indent(source, st_.columns.line_start(first), first);
    }
    Indent inner = enclosing.name ? enclosing.indent.deeper(indent_step) : base_indent;
    // The template's own top level ends its last line at column 0: a file
    // ends in a newline, not in blanks.
    const bool document = !enclosing.name && !ctx.body_indent;
    const Indent outer =
        enclosing.name ? enclosing.indent : ctx.closing_indent.value_or(document ? Indent{} : base_indent);
    // Every nested block indents its lines one step further: past this
    // indentation the output would grow with the square of the nesting, so
    // the template is refused instead.
    // A pass that ignores the blanks lines begin with only tells which lines
    // a layout writes: it goes on with its columns held at the limit, and
    // the pass that reads its answer refuses the nesting.
    if (inner.column > max_layout_indent) {
        if (st_.prefix_rule.lines != PrefixLines::Ignored)
            return unexpected(FormatterError::make(FormatErrorKind::Unsupported,
                                                   "template nesting is too deep to format",
                                                   ByteSpan{body_start, body_end}));
        inner.column = max_layout_indent;
    }
    // 8. Gaps: each is read and its line break settled first, then written
    // with the indentation of the item after it.
    const std::size_t n = entries.size();
    const std::span<ItemIndent> indents = std::span(indents_).subspan(item_base);
    const bool nested_top = ctx.body_indent.has_value() && !enclosing.name;
    gaps_.clear();
    // A body is re-indented only when all of its items move together: one
    // holding an element kept where it stands, apart from where the others
    // would go, stays as written (and so does the element holding it, whose
    // end tag then stays too).
    bool kept_apart = false;
    // Whether an element that settles by what a pass reading its lines as
    // written does not see may move before it settles: the other items stay
    // as they are while this body would stay as written.
    bool steady = true;
    if (inner.has_prefix()) {
        const KeptPlaces::Steadiness items_now = kept_.steady_items(ctx, items, words, indent_prefix(source, inner));
        steady = items_now.one_line && items_now.on_lines <= 1;
    }
    // The first entry at or after gap k that is not transparent gives the
    // gap's next edge; it only moves forward.
    std::size_t visible = 0;
    std::optional<EdgeClass> prev_trailing;
    for (std::size_t k = 0; k <= n; ++k) {
        if (k > 0 && entries[k - 1].leading != EdgeClass::Transparent &&
            entries[k - 1].trailing != EdgeClass::Transparent)
            prev_trailing = entries[k - 1].trailing;
        if (visible < k) visible = k;
        while (visible < n && entries[visible].leading == EdgeClass::Transparent) ++visible;
        std::optional<EdgeClass> next_leading;
        if (visible < n) next_leading.emplace(entries[visible].leading);
        const std::uint64_t gs = k == 0 ? body_start : entries[k - 1].end;
        const std::uint64_t ge = k == n ? body_end : entries[k].start;
        if (!is_valid_span(source, gs, ge))
            return unexpected(source_error("structural body gap is not valid UTF-8 source", gs, ge));
        if (!is_formatter_blank(source.substr(gs, ge - gs)))
            return unexpected(source_error("body gap contains non-whitespace source", gs, ge));
        const GapDecision decision = decide_gap(*enclosing_class, prev_trailing, next_leading, gs == ge);
        Gap& gap = gaps_.emplace_back(
            Gap{decision == GapDecision::Break && reflow_allowed && (k == 0 || k == n || breaks_everywhere), {}});
        // An element that stands where the other items go already (as in
        // every formatted text) stays there, kept or not.
        if (gap.broken && k < n && entries[k].is_item && !ends_with_indent(source, source.substr(gs, ge - gs), inner))
            if (const template_::Node* node = tree::node_of(items[entries[k].item_index])) {
                const std::size_t i = entries[k].item_index;
                // A break that protection drops moves nothing: the element is
                // placed as the others.
                const bool gap_protected = st_.lookup.touches_edit(gs, ge);
                // One under a "fmt: skip" stays where it is whatever the body
                // does.
                const bool counts = entries[k].leading != EdgeClass::Transparent &&
                                    !st_.lookup.contains(entries[k].start, entries[k].end);
                if (!gap_protected)
                    gap.kept = kept_.place(ctx, cache, *node, {entries[k].start, entries[k].end}, gs,
                                           enabled_at_[item_base + i] != 0, indents[i].reflow_inside, inner, counts,
                                           steady);
                kept_apart = kept_apart || (gap.kept && counts &&
                                            (!gap.kept->break_gap || !same_indent(source, gap.kept->indent, inner)));
            }
    }
    // A line break before the end tag carries what follows the end tag on
    // its line to the new line's column: an element there whose body cannot
    // stand at that column keeps this body as written.
    if (enclosing.name && !kept_apart && gaps_[n].broken && !stack_.empty()) {
        const std::uint64_t gs = n == 0 ? body_start : entries[n - 1].end;
        const Frame& parent = stack_.back();
        const ByteSpan element = shifted(spans_[parent.item_base + parent.next - 1], parent.ctx.base);
        const EndLine end = end_tag_line(st_.columns, source, element.first, body_end);
        if (end.apart && !same_indent(source, end.indent, outer) && !st_.lookup.touches_edit(gs, body_end))
            kept_apart = kept_.carries_apart(
                stack_.size(), [this](std::size_t level) { return body_in_progress(level); }, element.second, outer);
    }
    for (std::size_t k = 0; k <= n; ++k) {
        const bool broken = gaps_[k].broken && !kept_apart;
        const KeptPlace* kept = broken && gaps_[k].kept ? &*gaps_[k].kept : nullptr;
        const std::uint64_t gs = k == 0 ? body_start : entries[k - 1].end;
        const std::uint64_t ge = k == n ? body_end : entries[k].start;
        if (broken && (!kept || kept->break_gap))
            pending_breaks_.push_back({gs, ge, kept ? kept->indent : k == n ? outer : inner});

        // 9. Item indentation.
        if (k == n || !entries[k].is_item) continue;
        // In a nested template, an item on a line of its own text that the
        // layout does not break before stands where it is.
        if ((nested_top && st_.columns.line_start(entries[k].start) < base) || broken) {
            ItemIndent& ind = indents[entries[k].item_index];
            ind.line = kept ? kept->indent : inner;
            ind.as_written = kept && !kept->break_gap;
            ind.line_settled = true;
            // A nested expression still on the line where its start tag stands
            // moves with that tag's layout (one line or one attribute per
            // line), so its column is not known before the pass ends: it is
            // laid out as running text at the nested body's indentation.
            // Measured at its column, its breaks and the tag's form would
            // decide each other over several passes.
            if (!broken && tree::expr_of(items[entries[k].item_index]))
                ind.begins_line = st_.columns.line_start(entries[k].start) >= base;
            if (!broken) {
                const std::uint64_t line = st_.columns.line_start(entries[k].start);
                ind.after_item = !is_formatter_blank(source.substr(line, entries[k].start - line));
            }
        }
    }

    if (document) keep_first_line(source, body_start, pending_breaks_, breaks_base, st_.plan.edits);

    // 10. Items: laid out one by one from the frame.
    stack_.push_back(Frame{std::move(nested), ctx, &cache, items, range_start, range_end, enclosing, item_base,
                           breaks_base, *enabled_at_end});
    stack_.back().moves_items = reflow_allowed && breaks_everywhere && !kept_apart &&
                                (*enclosing_class == TagLayoutClass::Block ||
                                 *enclosing_class == TagLayoutClass::Document);
    stack_.back().breaks_next = breaks_base;
    return {};
}

Result<bool, FormatterError> Engine::run(const LayoutContext& ctx, ItemLayoutCache& cache,
                                         std::span<const TemplateElement> items, std::uint64_t range_start,
                                         std::uint64_t range_end, const EnclosingElement& enclosing, bool enabled) {
    if (auto r = open_body(ctx, cache, items, range_start, range_end, enclosing, enabled, nullptr); !r)
        return unexpected(std::move(r.error()));
    while (true) {
        Frame& f = stack_.back();
        if (f.phase != Phase::Items) {
            if (auto r = element_step(); !r) return unexpected(std::move(r.error()));
            continue;
        }
        if (f.next == f.items.size()) {
            const bool state = f.enabled_at_end;
            flush_breaks(f, UINT64_MAX);
            pending_breaks_.resize(f.breaks_base);
            indents_.resize(f.item_base);
            spans_.resize(f.item_base);
            enabled_at_.resize(f.item_base);
            stack_.pop_back();
            if (stack_.empty()) return state;
            Frame& parent = stack_.back();
            if (parent.phase == Phase::Children) {
                // The children's body is done: the end tag follows.
                const template_::HtmlEndTag& end = *tree::end_tag_of(*tree::node_of(parent.items[parent.next - 1]));
                if (auto r = apply_end_tag_directives(st_, end, parent.ctx.base, state); !r)
                    return unexpected(std::move(r.error()));
                parent.phase = Phase::Items;
            }
            continue;
        }
        const std::size_t i = f.next++;
        const TemplateElement& item = f.items[i];
        flush_breaks(f, spans_[f.item_base + i].first + f.ctx.base);
        if (const template_::Text* t = tree::text_of(item)) {
            auto r = check_token_span(f.ctx.source, f.ctx.text, f.ctx.base, tree::text_token(*t), "text",
                                      f.ctx.text_source);
            if (!r) return unexpected(std::move(r.error()));
        } else if (const template_::Expr* e = tree::expr_of(item)) {
            settle_line(f, i);
            auto r = expression(f.ctx, *e, indents_[f.item_base + i]);
            if (!r) return unexpected(std::move(r.error()));
        } else {
            settle_line(f, i);
            auto flags = start_tag(f.ctx, *tree::node_of(item), indents_[f.item_base + i],
                                   enabled_at_[f.item_base + i] != 0);
            if (!flags) return unexpected(std::move(flags.error()));
            f.flags = std::move(*flags);
            f.next_attr = 0;
            f.phase = Phase::NestedTemplates;
        }
    }
}

void Engine::settle_line(const Frame& f, std::size_t i) {
    ItemIndent& indent = indents_[f.item_base + i];
    if (indent.line_settled) return;
    const std::uint64_t pos = spans_[f.item_base + i].first + f.ctx.base;
    indent.line_settled = true;
    const std::string_view source = f.ctx.source;
    if (!is_char_boundary(source, pos)) return;  // the item's span check refuses it
    const std::uint64_t line_start = st_.columns.line_start(pos);
    indent.begins_line = is_formatter_blank(source.substr(line_start, pos - line_start));
    if (indent.begins_line) {
        // Only formatter blanks (ASCII) stand before it: a column per byte.
        indent.line = written_indent(source, line_start, pos);
        return;
    }
    // The line starts at the later of its source line start and the last
    // line break written before the item (all of them are in the plan by now).
    const auto& breaks = st_.plan.line_breaks;
    if (!breaks.empty() && breaks.back().end >= line_start && breaks.back().end <= pos) {
        indent.line = breaks.back().indent;
        return;
    }
    // Still the line on which the enclosing element's start tag ends: the
    // element's own line, where a multi-line tag puts its ">".
    if (f.enclosing.name && line_start <= f.range_start + f.ctx.base) {
        indent.line = f.enclosing.indent;
        indent.as_written = f.enclosing.as_written;
        return;
    }
    // A line that starts inside an earlier item's start tag or expression is,
    // after the pass, that item's own line: the tag collapses onto it or puts
    // its ">" at its indentation, a block expression its "}}".
    const auto before = std::span(spans_).subspan(f.item_base, i);
    const auto after_start = std::ranges::partition_point(
        before, [&](const ByteSpan& s) { return s.first + f.ctx.base < line_start; });
    if (after_start != before.begin()) {
        const std::size_t h = static_cast<std::size_t>(after_start - 1 - before.begin());
        const TemplateElement& holder = f.items[h];
        std::uint64_t reach = before[h].second;
        if (const template_::Node* node = tree::node_of(holder))
            reach = tree::end_of(tree::tag_token(tree::start_tag(*node)));
        else if (!tree::expr_of(holder)) reach = 0;
        // A start tag kept in the middle of a line as written keeps its line
        // breaks (StartTagLayout::as_written): the line stays as written.
        const ItemIndent& held = indents_[f.item_base + h];
        if (reach + f.ctx.base > line_start && !(held.as_written && !held.begins_line && tree::node_of(holder))) {
            indent.line = held.line;
            indent.as_written = held.as_written;
            return;
        }
    }
    indent.line = written_indent(source, line_start, skip_indent_blanks(source, line_start, pos));
}

Result<void, FormatterError> Engine::expression(const LayoutContext& ctx, const template_::Expr& expr,
                                                const ItemIndent& indent) {
    const std::string_view source = ctx.source;
    const std::uint64_t base = ctx.base;
    const template_::Token& whole = tree::expr_token(expr);
    if (auto r = check_token_span(source, ctx.text, base, whole, "expression", ctx.text_source); !r) return r;
    if (auto r = check_token_span(source, ctx.text, base, tree::expr_value(expr), "expression value", ctx.text_source);
        !r)
        return r;
    const std::uint64_t start = tree::start_of(whole) + base, end = tree::end_of(whole) + base;
    const std::string_view value = tree::content(tree::expr_value(expr));
    if (!ctx.format_python || !ctx.python || st_.lookup.overlaps(start, end) ||
        holds_other_line_break(tree::content(whole), ctx.newline) ||
        ctx.python->has_suppression_comment(value))
        return {};
    // An expression that begins its line has the rest of that line beside
    // it. One in running text is measured as if it stood alone at its line's
    // indentation: the rest of a long line would leave it no width, and the
    // text around it moves as the other expressions there are laid out.
    std::uint64_t used = indent.line.column + 6;
    if (indent.begins_line) {
        auto column = st_.columns.column_at(start);
        if (!column) return unexpected(std::move(column.error()));
        auto suffix = st_.columns.line_suffix_width(end);
        if (!suffix) return unexpected(std::move(suffix.error()));
        used = *column + *suffix + 6;
    }
    const bool was_multi_line = find_line_break(tree::content(whole)).has_value();
    const std::uint64_t width = expression_width(used, was_multi_line);
    const std::string_view newline = ctx.newline;
    auto formatted = ctx.python->format_expression(value, width, newline);
    if (!formatted) return unexpected(std::move(formatted.error()));
    // A block expression is indented from its line, not from its column.
    std::string replacement = layout_expression_text(*formatted, indent.line.column, newline, was_multi_line,
                                                     indent_prefix(source, indent.line));
    // One the parser would read otherwise stays as written.
    if (replacement != tree::content(whole) &&
        (triple_quotes(replacement) != triple_quotes(value) || !reads_as_one_expression(replacement, expr)))
        return {};
    st_.plan.edits.push_back({std::move(replacement), start, end});
    return {};
}

Result<std::vector<bool>, FormatterError> Engine::start_tag(const LayoutContext& ctx, const template_::Node& node,
                                                            const ItemIndent& indent, bool enabled) {
    const std::string_view source = ctx.source;
    const std::uint64_t base = ctx.base;
    const template_::HtmlStartTag& tag = tree::start_tag(node);
    const template_::Token& tag_token = tree::tag_token(tag);
    const template_::Token& name_token = tree::name_token(tag);
    if (auto r = check_token_span(source, ctx.text, base, tag_token, "start tag", ctx.text_source); !r)
        return unexpected(r.error());
    if (auto r = check_token_span(source, ctx.text, base, name_token, "start tag name", ctx.text_source); !r)
        return unexpected(r.error());
    const ByteSpan tag_span = shifted(tree::span_of(tag_token), base);
    const ByteSpan name_span = shifted(tree::span_of(name_token), base);
    const std::span<const template_::Comment> tag_comments = tree::comments(tag);

    // Delimiter.
    const std::string_view delimiter = tree::is_self_closing(tag) ? "/>" : ">";
    if (tag_span.second < delimiter.size())
        return unexpected(source_error("start tag is shorter than its delimiter", tag_span.first, tag_span.second));
    const std::uint64_t delimiter_start = tag_span.second - delimiter.size();
    if (!is_valid_span(source, delimiter_start, tag_span.second) ||
        source.substr(delimiter_start, delimiter.size()) != delimiter)
        return unexpected(source_error("start tag delimiter does not match its parser flag", delimiter_start,
                                       tag_span.second));

    // Children.
    StartTagLayout layout;
    layout.children.reserve(tree::attrs(tag).size() + tag_comments.size());
    for (const auto& a : tree::attrs(tag)) {
        const template_::Token attr_token = tree::attr_token(a);
        const template_::Token& key_token = tree::key_token(a);
        if (auto r = check_token_span(source, ctx.text, base, attr_token, "attribute", ctx.text_source); !r)
            return unexpected(r.error());
        if (auto r = check_token_span(source, ctx.text, base, key_token, "attribute key", ctx.text_source); !r)
            return unexpected(r.error());
        const template_::OptionalToken value = tree::quoted_value(a);
        const template_::OptionalToken& inner = tree::inner_value(a);
        if (value)
            if (auto r = check_token_span(source, ctx.text, base, *value, "attribute value", ctx.text_source); !r)
                return unexpected(r.error());
        if (inner)
            if (auto r = check_token_span(source, ctx.text, base, *inner, "attribute inner value", ctx.text_source); !r)
                return unexpected(r.error());
        const ByteSpan whole = shifted(tree::span_of(attr_token), base), key = shifted(tree::span_of(key_token), base);
        if (value) layout.children.push_back(AttributeWithValue{shifted(tree::span_of(*value), base), whole, key});
        else layout.children.push_back(AttributeNoValue{whole, key});
    }
    std::vector<ByteSpan> seen_comments;
    for (const auto& c : tag_comments) {
        if (auto r = check_token_span(source, ctx.text, base, tree::comment_token(c), "start tag comment",
                                      ctx.text_source);
            !r)
            return unexpected(r.error());
        const ByteSpan span = shifted(tree::span_of(c), base);
        if (std::ranges::find(seen_comments, span) != seen_comments.end()) continue;
        seen_comments.push_back(span);
        layout.children.push_back(AttributeComment{span});
    }
    stable_order(layout.children, [](const AttributeLayout& a, const AttributeLayout& b) {
        return child_span(a).first < child_span(b).first;
    });
    if (auto r = check_start_tag_structure(source, tag_span, name_span, delimiter_start, layout.children); !r)
        return unexpected(r.error());

    if (const template_::HtmlEndTag* end = tree::end_tag_of(node);
        end && tree::end_of(tag_token) == tree::start_of(tree::tag_token(*end)))
        layout.adjacent_end_tag = ByteSpan{tag_span.second, tree::end_of(tree::tag_token(*end)) + base};

    // An enabled tag without comments has every attribute enabled and
    // protects nothing: no flags are kept for it (see element_step).
    Result<std::vector<bool>, FormatterError> flags = std::vector<bool>();
    if (!enabled || !tag_comments.empty()) flags = walk_start_tag_directives(st_, tag, delimiter_start, base, enabled);
    if (!flags) return unexpected(std::move(flags.error()));

    if (!tag_comments.empty()) {
        std::vector<ByteSpan>& anchors = anchors_;
        anchors.clear();
        for (const auto& a : tree::attrs(tag)) anchors.push_back(shifted(tree::span_of(a), base));
        std::vector<const template_::Comment*>& comments = gap_comments_;
        comments.clear();
        for (const auto& c : tag_comments) comments.push_back(&c);
        if (auto r = place_comments(st_.plan.comment_index, source, base, comments, anchors, tag_span, true); !r)
            return unexpected(r.error());
    }
    if (auto r = associate_attribute_comments(st_.plan.comment_index, tag, base); !r) return unexpected(r.error());

    if (ctx.reflow) {
        layout.tag_span = tag_span;
        layout.name_span = name_span;
        layout.delimiter_span = {delimiter_start, tag_span.second};
        layout.indent = indent.line;
        layout.begins_line = indent.begins_line;
        layout.mid_line = !indent.begins_line || indent.after_item;
        layout.across_lines = st_.columns.line_start(tag_span.second) > tag_span.first;
        layout.as_written = indent.as_written;
        st_.plan.tag_layouts.push_back(std::move(layout));
    }
    if (ctx.format_python && ctx.python) {
        // Answered from the ordered index: no scan of every range recorded so far.
        const ProtectedOverlap is_protected = [this](std::uint64_t start, std::uint64_t end) {
            return st_.lookup.overlaps(start, end);
        };
        auto r = ctx.python->format_attributes(ctx, tag, indent.line, is_protected, st_.plan.edits);
        if (!r) return unexpected(std::move(r.error()));
    }
    return flags;
}

Result<void, FormatterError> Engine::element_step() {
    Frame& f = stack_.back();
    const template_::Node& node = *tree::node_of(f.items[f.next - 1]);
    const ItemIndent indent = indents_[f.item_base + f.next - 1];
    const template_::HtmlStartTag& tag = tree::start_tag(node);
    const std::string_view source = f.ctx.source;
    const std::uint64_t base = f.ctx.base;
    auto attrs = tree::attrs(tag);

    // Nested templates, each with its own parse, context and base offset.
    while (f.next_attr < attrs.size()) {
        const std::size_t a = f.next_attr++;
        const template_::HtmlAttr& attr = attrs[a];
        const template_::OptionalToken& inner_value = tree::inner_value(attr);
        if (tree::kind(attr) != template_::HtmlAttrKind::Template || !inner_value) continue;
        TemplateFragment fragment = template_fragment_span(tree::content(*inner_value));
        auto parsed = template_::parse_template(fragment.text);
        if (!parsed)
            return unexpected(FormatterError::make(
                FormatErrorKind::Invariant, "nested template parsed in the outer document but not in the formatter: " +
                                                template_::fmt_display(parsed.error())));
        auto nested = std::make_unique<Nested>(Nested{std::move(*parsed), {}, {}});
        nested->comments_by_start = comments_by_start(tree::comments(nested->tree));
        LayoutContext inner;
        inner.source = source;
        inner.text = fragment.text;
        inner.newline = f.ctx.newline;
        inner.comments = tree::comments(nested->tree);
        inner.comments_by_start = nested->comments_by_start;
        inner.base = base + tree::start_of(*inner_value) + fragment.offset;
        inner.body_indent = indent.line.deeper(fragment.is_fragment ? 4 : 2);
        if (fragment.is_fragment) inner.closing_indent = indent.line.deeper(2);
        inner.reflow = f.ctx.reflow;
        inner.format_python = f.ctx.format_python;
        inner.python = f.ctx.python;
        auto elements = tree::elements(nested->tree);
        ItemLayoutCache& cache = nested->cache;
        // Pushing invalidates `f`; the frame stays in NestedTemplates.
        return open_body(inner, cache, elements, 0, fragment.text.size(), EnclosingElement{std::nullopt, {}},
                         f.flags.empty() ? enabled_at_[f.item_base + f.next - 1] != 0 : f.flags[a],
                         std::move(nested));
    }

    const template_::Template* children = tree::body_of(node);
    if (!children) {
        f.phase = Phase::Items;
        return {};
    }
    const template_::HtmlEndTag& end = *tree::end_tag_of(node);
    if (auto r = check_token_span(source, f.ctx.text, base, tree::tag_token(end), "end tag", f.ctx.text_source); !r)
        return r;
    if (auto r = check_token_span(source, f.ctx.text, base, tree::name_token(end), "end tag name", f.ctx.text_source);
        !r)
        return r;
    if (auto r = associate_end_tag_comments(st_.plan.comment_index, end, base); !r) return r;

    const std::string_view name = tree::tag_name(tag);
    const std::uint64_t body_start = tree::end_of(tree::tag_token(tag));
    const std::uint64_t body_end = tree::start_of(tree::tag_token(end));
    if (auto info = detect_embedded_language(attrs, name)) {
        bool has_interpolation = std::ranges::any_of(tree::elements(*children), [](const TemplateElement& item) {
            return tree::expr_of(item) != nullptr;
        });
        st_.plan.embedded_regions.push_back(
            {body_start + base, body_end + base, indent.line, info->language, info->kind, has_interpolation});
    }
    const TagLayoutClass cls = classify_tag_layout(name);
    const bool sensitive = cls == TagLayoutClass::WhitespaceSensitive;
    if (sensitive) {
        if (!is_valid_span(source, body_start + base, body_end + base))
            return unexpected(
                source_error("verbatim body is not valid UTF-8 source", body_start + base, body_end + base));
        st_.plan.verbatim_bodies.emplace_back(source.substr(body_start + base, body_end - body_start));
    }

    LayoutContext child = f.ctx;
    child.body_indent.reset();
    child.closing_indent.reset();
    child.reflow = f.ctx.reflow && indent.reflow_inside && !sensitive;
    child.format_python = f.ctx.format_python && !sensitive;
    f.phase = Phase::Children;
    ItemLayoutCache& cache = *f.cache;
    return open_body(child, cache, tree::elements(*children), body_start, body_end,
                     EnclosingElement{name, indent.line, indent.as_written}, enabled_at_[f.item_base + f.next - 1] != 0,
                     nullptr, cls);
}

}  // namespace

Result<bool, FormatterError> layout_document(const LayoutContext& context, std::span<const TemplateElement> items,
                                             std::uint64_t range_start, std::uint64_t range_end,
                                             const EnclosingElement& enclosing, bool enabled, LayoutPlan& plan,
                                             ProtectedLookup& protected_ranges, const PrefixRule& prefix_rule) {
    LayoutState state(plan, protected_ranges, context.source, prefix_rule);
    ThreadScratch<Engine::Lists> lists;
    lists.get().text_bytes = context.source.size();
    Engine engine(state, lists.get());
    ItemLayoutCache cache;
    if (context.comments_by_start.size() == context.comments.size())
        return engine.run(context, cache, items, range_start, range_end, enclosing, enabled);
    const std::vector<const template_::Comment*> ordered = comments_by_start(context.comments);
    LayoutContext with_order = context;
    with_order.comments_by_start = ordered;
    return engine.run(with_order, cache, items, range_start, range_end, enclosing, enabled);
}

Result<CommentIndex, FormatterError> build_comment_index(std::string_view source,
                                                         std::span<const template_::Comment> comments) {
    std::vector<CommentIndex::value_type> entries;
    entries.reserve(comments.size());
    for (const template_::Comment& c : comments) {
        const auto [s, e] = tree::span_of(c);
        const std::string_view content = tree::content(c);
        if (!is_valid_span(source, s, e) || e - s != content.size() || source.substr(s, e - s) != content)
            return unexpected(source_error("comment span does not match its source content", s, e));
        CommentEntryKind kind = comment_entry_kind(content);
        entries.emplace_back(CommentKey{s, e, kind}, CommentEntry{std::nullopt, std::nullopt, std::string(content),
                                                                  kind, static_cast<std::uint8_t>(kind)});
    }
    CommentIndex index;
    index.assign(std::move(entries));
    return index;
}

}  // namespace zelto::formatter
