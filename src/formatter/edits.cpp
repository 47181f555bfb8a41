#include "formatter/edits.hpp"

#include <algorithm>

#include "formatter/source_text.hpp"

namespace zelto::formatter {

namespace {

constexpr std::string_view span_off_boundary = "formatter source span is not on UTF-8 boundaries";
constexpr std::size_t long_child_chars = 50;

FormatterError span_error(std::uint64_t start, std::uint64_t end) {
    return FormatterError::source_invariant(std::string(span_off_boundary), start, end);
}

// Ordered by start, no two touching: ends then increase too, and at most one
// range can hold a given position.
bool is_ordered_and_merged(std::span<const ProtectedRange> ranges) noexcept {
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (ranges[i].start > ranges[i].end) return false;
        if (i > 0 && ranges[i].start <= ranges[i - 1].end) return false;
    }
    return true;
}

std::string_view slice(std::string_view text, ByteSpan span) noexcept {
    return text.substr(span.first, span.second - span.first);
}

Result<std::string_view, FormatterError> read_span(std::string_view text, ByteSpan span) {
    if (!is_valid_span(text, span.first, span.second)) return unexpected(span_error(span.first, span.second));
    return slice(text, span);
}

// Appends the pass's newline and `indent` as written, its prefix read
// through the checked read: blanks of one line, no longer than the indent.
Result<void, FormatterError> append_line_start(std::string& out, std::string_view text, std::string_view newline,
                                               const Indent& indent) {
    std::string_view prefix;
    if (indent.has_prefix()) {
        auto read = read_span(text, indent.prefix);
        if (!read) return unexpected(std::move(read.error()));
        prefix = *read;
        if (prefix.size() > indent.column || prefix.find_first_not_of(" \t\f") != std::string_view::npos)
            return unexpected(FormatterError::source_invariant("indentation prefix is not the blanks of a line",
                                                               indent.prefix.first, indent.prefix.second));
    }
    out.append(newline);
    append_indentation(out, prefix, indent.column);
    return {};
}

}  // namespace

bool edit_touches(const ProtectedRange& r, std::uint64_t start, std::uint64_t end) noexcept {
    if (start == end)
        return r.start <= start && (start < r.end || (start == r.end && !r.allow_insert_at_end));
    return start < r.end && r.start < end;
}

ProtectedIndex::ProtectedIndex(std::span<const ProtectedRange> ranges) : ranges_(ranges) {
    if (is_ordered_and_merged(ranges)) return;
    // Merging keeps every answer of the touch test: it only joins ranges whose
    // union protects the same positions, with the flag of the joint end.
    merged_.assign(ranges.begin(), ranges.end());
    merge_protected_ranges(merged_);
    if (is_ordered_and_merged(merged_)) {
        ranges_ = merged_;
        return;
    }
    merged_.clear();
    linear_ = true;
}

template <class Below>
std::size_t ProtectedIndex::search(Below below) const noexcept {
    const std::size_t n = ranges_.size();
    std::size_t lo = 0, hi = n;  // the answer lies in [lo, hi]
    std::size_t h = std::min(hint_, n);
    if (h > 0 && !below(ranges_[h - 1])) {
        hi = h - 1;
    } else {
        lo = h;
        std::size_t step = 1;
        while (lo + step <= n && below(ranges_[lo + step - 1])) {
            lo += step;
            step *= 2;
        }
        hi = std::min(n, lo + step - 1);
    }
    auto first = ranges_.begin() + static_cast<std::ptrdiff_t>(lo);
    auto last = ranges_.begin() + static_cast<std::ptrdiff_t>(hi);
    std::size_t at = static_cast<std::size_t>(std::partition_point(first, last, below) - ranges_.begin());
    hint_ = at;
    return at;
}

bool ProtectedIndex::touches(std::uint64_t start, std::uint64_t end) const noexcept {
    if (linear_) {
        return std::any_of(ranges_.begin(), ranges_.end(),
                           [&](const ProtectedRange& r) { return edit_touches(r, start, end); });
    }
    if (start == end) {
        // The last range starting at or before the position.
        std::size_t after = search([&](const ProtectedRange& r) { return r.start <= start; });
        return after > 0 && edit_touches(ranges_[after - 1], start, end);
    }
    // The first range ending after start has the least start of those that do.
    std::size_t at = search([&](const ProtectedRange& r) { return r.end <= start; });
    return at < ranges_.size() && ranges_[at].start < end;
}

Result<void, FormatterError> push_edit(std::string_view text, const ProtectedIndex& protected_ranges,
                                       std::vector<SourceEdit>& edits, std::uint64_t start, std::uint64_t end,
                                       std::string_view replacement) {
    if (!is_valid_span(text, start, end)) return unexpected(span_error(start, end));
    if (slice(text, {start, end}) == replacement) return {};
    if (protected_ranges.touches(start, end)) return {};
    edits.push_back(SourceEdit{std::string(replacement), start, end});
    return {};
}

namespace {

// The written form of an attribute in at most two parts: its source as it
// stands, or its key and value with "=" between them (`joined`).
struct AttributeParts {
    std::string_view first, second;
    bool joined = false;
};

Result<AttributeParts, FormatterError> attribute_parts(std::string_view text, const ProtectedIndex& protected_ranges,
                                                       const AttributeLayout& child) {
    auto whole = [&](ByteSpan span) -> Result<AttributeParts, FormatterError> {
        auto s = read_span(text, span);
        if (!s) return unexpected(std::move(s.error()));
        return AttributeParts{*s, {}, false};
    };
    if (const auto* c = std::get_if<AttributeComment>(&child)) return whole(c->comment_span);
    if (const auto* a = std::get_if<AttributeNoValue>(&child)) return whole(a->attribute_span);
    const auto& a = std::get<AttributeWithValue>(child);
    if (protected_ranges.touches(a.key_span.second, a.value_span.first)) return whole(a.attribute_span);
    auto key = read_span(text, a.key_span);
    if (!key) return unexpected(std::move(key.error()));
    auto value = read_span(text, a.value_span);
    if (!value) return unexpected(std::move(value.error()));
    return AttributeParts{*key, *value, true};
}

}  // namespace

Result<std::string, FormatterError> render_attribute(std::string_view text, const ProtectedIndex& protected_ranges,
                                                     const AttributeLayout& child) {
    auto parts = attribute_parts(text, protected_ranges, child);
    if (!parts) return unexpected(std::move(parts.error()));
    std::string out;
    out.reserve(parts->first.size() + 1 + parts->second.size());
    out.append(parts->first);
    if (parts->joined) out.append("=").append(parts->second);
    return out;
}

namespace {

// The lines of a pass as it writes them: where the first line break at or
// after a position stands, and how wide a line runs from a position. A
// plan's breaks and edits come in source order, so each answer is a search.
class PassLines {
public:
    PassLines(std::span<const LineBreak> breaks, std::span<const SourceEdit> edits,
              const ProtectedIndex& protected_ranges)
        : breaks_(breaks), protected_(protected_ranges),
          breaks_ordered_(std::ranges::is_sorted(breaks, {}, &LineBreak::start)) {
        edits_.reserve(edits.size());
        for (const SourceEdit& e : edits)
            if (!protected_.touches(e.start, e.end)) edits_.push_back(&e);
        std::ranges::stable_sort(edits_, {}, &SourceEdit::start);
    }
    // Where the first line break at or after `from` starts, in the text or
    // written by the pass (one that protection drops writes none).
    [[nodiscard]] std::uint64_t next(std::string_view text, std::uint64_t from) const {
        std::uint64_t at = text.size();
        if (from < text.size())
            if (const auto found = find_line_break(text.substr(from))) at = from + *found;
        auto written = [&](const LineBreak& b) {
            return b.start >= from && b.start < at && !protected_.touches(b.start, b.end);
        };
        if (!breaks_ordered_) {
            for (const LineBreak& b : breaks_)
                if (written(b)) at = b.start;
            return at;
        }
        auto i = std::ranges::partition_point(breaks_, [&](const LineBreak& b) { return b.start < from; });
        for (; i != breaks_.end() && i->start < at; ++i)
            if (written(*i)) return i->start;
        return at;
    }
    // The characters of the line from `from` up to its first break, as the
    // pass writes it: an edit (a formatted expression, say) counts as its
    // replacement, which ends the line where it holds a break. Counted only
    // until `limit`.
    [[nodiscard]] std::uint64_t width_upto(std::string_view text, std::uint64_t from, std::uint64_t limit) const {
        std::uint64_t n = 0;
        auto edit = std::ranges::partition_point(edits_, [&](const SourceEdit* e) { return e->start < from; });
        while (n < limit) {
            const std::uint64_t end = next(text, from);
            while (edit != edits_.end() && (*edit)->start < from) ++edit;
            if (edit == edits_.end() || (*edit)->start >= end)
                return n + char_width_upto(text.substr(from, end - from), limit - n);
            const SourceEdit& e = **edit++;
            n += char_width_upto(text.substr(from, e.start - from), limit - n);
            const std::string_view replacement = e.replacement;
            const auto stop = find_line_break(replacement);
            if (n < limit) n += char_width_upto(replacement.substr(0, stop.value_or(replacement.size())), limit - n);
            if (stop) return n;
            from = e.end;
        }
        return n;
    }

private:
    std::span<const LineBreak> breaks_;
    const ProtectedIndex& protected_;
    bool breaks_ordered_;
    // The edits the pass writes (protection drops none of them), by start.
    std::vector<const SourceEdit*> edits_;
};

// The first "<!--" that no "-->" follows: the parser reads it, and what
// follows it up to its ">", as a directive, which a "-->" written after it
// would turn into a comment. npos for none.
std::uint64_t unclosed_comment_opener(std::string_view text) noexcept {
    const std::size_t last_close = text.rfind("-->");
    return text.find("<!--", last_close == std::string_view::npos ? 0 : last_close >= 3 ? last_close - 3 : 0);
}

Result<void, FormatterError> collect_start_tag(std::string_view text, const ProtectedIndex& protected_ranges,
                                               const PassLines& lines, std::string_view newline,
                                               const StartTagLayout& tag, std::uint64_t unclosed_opener,
                                               std::vector<SourceEdit>& edits) {
    // Each child is measured in its written form, without writing it.
    bool multi_line = false;
    bool has_long_child = false;
    std::uint64_t children_width = 0;
    for (const AttributeLayout& child : tag.children) {
        auto parts = attribute_parts(text, protected_ranges, child);
        if (!parts) return unexpected(std::move(parts.error()));
        const TextMeasure first = measure_text(parts->first), second = measure_text(parts->second);
        if (first.breaks || second.breaks) multi_line = true;
        const std::uint64_t w = first.width + second.width + (parts->joined ? 1 : 0);
        has_long_child = has_long_child || w > long_child_chars;
        children_width += w + 1;
    }

    auto head = read_span(text, {tag.tag_span.first, tag.name_span.second});
    if (!head) return unexpected(std::move(head.error()));
    auto delimiter = read_span(text, tag.delimiter_span);
    if (!delimiter) return unexpected(std::move(delimiter.error()));
    std::string_view end_tag;
    if (tag.adjacent_end_tag) {
        auto e = read_span(text, *tag.adjacent_end_tag);
        if (!e) return unexpected(std::move(e.error()));
        end_tag = *e;
    }

    // An unquoted value directly before "/>" would take the slash into the
    // value ("src=x/>" reads as the value "x/" and no self-closing tag): one
    // space stays between them.
    bool keep_space = false;
    if (*delimiter == "/>" && !tag.children.empty())
        if (const auto* last = std::get_if<AttributeWithValue>(&tag.children.back())) {
            auto value = read_span(text, last->value_span);
            if (!value) return unexpected(std::move(value.error()));
            keep_space = value->empty() || (value->front() != '"' && value->front() != '\'');
        }

    // After a "<!--" that no "-->" follows, a tag ending in "--" keeps a
    // space before its ">": joined, they would close that opener as a comment.
    const std::uint64_t last_end = tag.children.empty() ? tag.name_span.second : child_span(tag.children.back()).second;
    if (*delimiter == ">" && tag.tag_span.first > unclosed_opener && text.substr(0, last_end).ends_with("--"))
        keep_space = true;

    const std::uint64_t width = tag.indent.column + char_width(*head) + char_width(*delimiter) +
                                char_width(end_tag) + (keep_space ? 1 : 0) + children_width;
    // Only a tag that begins its line is measured: one after text or another
    // tag would otherwise break at its own column, deep in running text, and
    // the next pass would find the next tag past the width.
    if (!multi_line && tag.begins_line) {
        // One that its author wrote across lines is measured with what joining
        // it brings onto its line: what follows it up to that line's first
        // break (its end tag among it, when adjacent), as this pass writes it.
        // Counted only until the line passes the width: the rest may be a
        // long line of running text.
        std::uint64_t line = width;
        if (tag.across_lines && !tag.mid_line) {
            const std::uint64_t rest = tag.tag_span.second;
            if (!is_valid_span(text, rest, rest)) return unexpected(span_error(rest, rest));
            line = width - char_width(end_tag);
            if (line <= line_width) line += lines.width_upto(text, rest, line_width + 1 - line);
        }
        multi_line = (tag.children.size() >= 2 && has_long_child) || line > line_width;
    }
    // One after text or another tag that its author wrote across lines takes
    // the multi-line form at the indentation of its line, so that no line
    // grows by joining it; on a line the pass leaves as written, at no known
    // indentation, it keeps its line breaks.
    bool as_written = false;
    if (!multi_line && tag.mid_line && tag.across_lines) {
        if (tag.as_written) as_written = true;
        else multi_line = true;
    }
    // Inside a tag the parser reads a form feed that begins a line as an
    // attribute, so no line of a tag starts with a prefix that holds one: the
    // tag keeps its line breaks as written, or its one line.
    if (multi_line && tag.indent.has_prefix()) {
        auto prefix = read_span(text, tag.indent.prefix);
        if (!prefix) return unexpected(std::move(prefix.error()));
        if (prefix->find('\f') != std::string_view::npos) {
            if (tag.across_lines) as_written = true;
            else multi_line = false;
        }
    }

    for (const AttributeLayout& child : tag.children) {
        if (const auto* a = std::get_if<AttributeWithValue>(&child)) {
            auto r = push_edit(text, protected_ranges, edits, a->key_span.second, a->value_span.first, "=");
            if (!r) return r;
        }
    }
    const std::uint64_t name_end = tag.name_span.second;
    const std::uint64_t delimiter_start = tag.delimiter_span.first;
    if (as_written) return {};
    if (tag.children.empty()) {
        // Without attributes, the multi-line form of a tag written across
        // lines is its delimiter on a line of its own.
        if (!multi_line || !tag.across_lines)
            return push_edit(text, protected_ranges, edits, name_end, delimiter_start, keep_space ? " " : "");
        std::string closing;
        if (auto r = append_line_start(closing, text, newline, tag.indent); !r) return r;
        return push_edit(text, protected_ranges, edits, name_end, delimiter_start, closing);
    }

    std::string separator = " ";
    std::string closing = keep_space ? " " : "";
    if (multi_line) {
        separator.clear();
        closing.clear();
        if (auto r = append_line_start(separator, text, newline, tag.indent.deeper(indent_step)); !r) return r;
        if (auto r = append_line_start(closing, text, newline, tag.indent); !r) return r;
    }
    std::uint64_t previous_end = name_end;
    for (const AttributeLayout& child : tag.children) {
        ByteSpan span = child_span(child);
        auto r = push_edit(text, protected_ranges, edits, previous_end, span.first, separator);
        if (!r) return r;
        previous_end = span.second;
    }
    return push_edit(text, protected_ranges, edits, previous_end, delimiter_start, closing);
}

bool edit_before(const SourceEdit& a, const SourceEdit& b) noexcept {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
}

// Orders [from, to) stably; each step's list usually arrives ordered.
void order_segment(std::vector<SourceEdit>& edits, std::size_t from, std::size_t to) {
    auto first = edits.begin() + static_cast<std::ptrdiff_t>(from);
    auto last = edits.begin() + static_cast<std::ptrdiff_t>(to);
    if (!std::is_sorted(first, last, edit_before)) std::stable_sort(first, last, edit_before);
}

}  // namespace

Result<std::vector<SourceEdit>, FormatterError> collect_pass_edits(std::string_view text, const LayoutPlan& plan) {
    const std::string_view newline = document_newline(text);
    const ProtectedIndex protected_ranges(plan.protected_ranges);
    std::vector<SourceEdit> edits;
    edits.reserve(plan.line_breaks.size() + plan.edits.size() + 2 * plan.tag_layouts.size());

    std::string replacement;
    for (const LineBreak& lb : plan.line_breaks) {
        replacement.clear();
        if (auto written = append_line_start(replacement, text, newline, lb.indent); !written)
            return unexpected(std::move(written.error()));
        auto r = push_edit(text, protected_ranges, edits, lb.start, lb.end, replacement);
        if (!r) return unexpected(std::move(r.error()));
    }
    const std::size_t breaks_end = edits.size();
    for (const SourceEdit& e : plan.edits) {
        auto r = push_edit(text, protected_ranges, edits, e.start, e.end, e.replacement);
        if (!r) return unexpected(std::move(r.error()));
    }
    const std::size_t plan_edits_end = edits.size();
    const PassLines lines(plan.line_breaks, plan.edits, protected_ranges);
    const std::uint64_t unclosed_opener = unclosed_comment_opener(text);
    for (const StartTagLayout& tag : plan.tag_layouts) {
        auto r = collect_start_tag(text, protected_ranges, lines, newline, tag, unclosed_opener, edits);
        if (!r) return unexpected(std::move(r.error()));
    }

    // A stable order of the whole list equals merging the three ordered
    // segments, earlier segments first among equals (std::inplace_merge is stable).
    order_segment(edits, 0, breaks_end);
    order_segment(edits, breaks_end, plan_edits_end);
    order_segment(edits, plan_edits_end, edits.size());
    auto at = [&](std::size_t i) { return edits.begin() + static_cast<std::ptrdiff_t>(i); };
    std::inplace_merge(at(0), at(breaks_end), at(plan_edits_end), edit_before);
    std::inplace_merge(at(0), at(plan_edits_end), edits.end(), edit_before);
    return edits;
}

Result<void, FormatterError> validate_edits(std::string_view text, std::span<const SourceEdit> edits,
                                            const ProtectedIndex& protected_ranges) {
    std::uint64_t previous_end = 0;
    for (const SourceEdit& e : edits) {
        if (!is_valid_span(text, e.start, e.end)) return unexpected(span_error(e.start, e.end));
        if (e.start < previous_end)
            return unexpected(
                FormatterError::make(FormatErrorKind::Invariant, "formatter produced overlapping source edits"));
        if (protected_ranges.touches(e.start, e.end))
            return unexpected(FormatterError::make(FormatErrorKind::Invariant,
                                                   "formatter edit intersects a protected suppression range"));
        previous_end = e.end;
    }
    return {};
}

Result<void, FormatterError> validate_edits(std::string_view text, std::span<const SourceEdit> edits,
                                            std::span<const ProtectedRange> protected_ranges) {
    const ProtectedIndex index(protected_ranges);
    return validate_edits(text, edits, index);
}

std::string lines_left_as_written(std::string_view text, std::span<const SourceEdit> edits,
                                  std::span<const std::uint64_t> kept) {
    std::string out(text);
    auto edit = edits.begin();
    auto keep = kept.begin();
    // Each line from its line break (none for the first) to its first
    // character after the blanks; an insertion there counts too.
    std::uint64_t brk = 0;
    for_each_line(text, [&](std::uint64_t line, std::uint64_t first, std::uint64_t end) {
        while (edit != edits.end() && edit->end < brk) ++edit;
        bool rewritten = false;
        for (auto e = edit; e != edits.end() && e->start <= first; ++e)
            if (e->start == e->end ? line <= e->start : (e->start < first && e->end > brk)) rewritten = true;
        while (keep != kept.end() && *keep < line) ++keep;
        if (rewritten && (keep == kept.end() || *keep != line))
            std::fill(out.begin() + static_cast<std::ptrdiff_t>(first), out.begin() + static_cast<std::ptrdiff_t>(end),
                      ' ');
        brk = end;
    });
    return out;
}

Result<std::string, FormatterError> apply_edits(std::string_view text, std::span<const SourceEdit> edits) {
    std::size_t size = text.size();
    for (const SourceEdit& e : edits) {
        std::uint64_t span = e.end >= e.start ? e.end - e.start : 0;
        if (e.replacement.size() > span) size += e.replacement.size() - span;
    }
    std::string out;
    out.reserve(size);
    std::uint64_t cursor = 0;
    for (const SourceEdit& e : edits) {
        if (e.start < cursor || !is_char_boundary(text, cursor) || !is_char_boundary(text, e.start))
            return unexpected(FormatterError::make(FormatErrorKind::SourceInvariant,
                                                   "formatter edit does not fall on UTF-8 source boundaries",
                                                   ByteSpan{e.start, e.end}));
        out.append(text, cursor, e.start - cursor);
        out.append(e.replacement);
        cursor = e.end;
    }
    if (!is_char_boundary(text, cursor))
        return unexpected(FormatterError::make(FormatErrorKind::SourceInvariant,
                                               "formatter edit cursor does not fall on a UTF-8 source boundary",
                                               ByteSpan{cursor, cursor}));
    out.append(text, cursor);
    return out;
}

}  // namespace zelto::formatter
