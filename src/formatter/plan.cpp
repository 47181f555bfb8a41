/*
 * Supplies the operations behind the layout plan's data: comparing indentations, looking up
 * comments and merging protected ranges. Indentations are compared by the bytes they would write,
 * so a tab prefix and spaces of equal column differ. The comment index is a vector kept sorted
 * with unique keys; lookup and insertion both go through one search that remembers its last
 * position. Range merging works in place on the caller's vector.
 */
#include "formatter/plan.hpp"

#include <algorithm>
#include <utility>

#include "formatter/source_text.hpp"

namespace zelto::formatter {

ByteSpan child_span(const AttributeLayout& child) noexcept {
    if (const auto* c = std::get_if<AttributeComment>(&child)) return c->comment_span;
    return std::visit(
        [](const auto& a) -> ByteSpan {
            // Comments were returned above, but the visitor must compile for every alternative, so
            // one without an attribute_span yields an empty span.
            if constexpr (requires { a.attribute_span; }) return a.attribute_span;
            else return {};
        },
        child);
}

Indent written_indent(std::string_view text, std::uint64_t from, std::uint64_t to) noexcept {
    const std::string_view blanks = text.substr(from, to - from);
    if (!holds_prefix_blank(blanks)) return {blanks.size(), {}};
    return {blanks.size(), {from, to}};
}

// With a one-tab prefix and column 3, only a tab followed by two spaces matches; three spaces have
// the right length but fail the prefix test.
bool is_written_indent(std::string_view blanks, std::string_view text, const Indent& indent) noexcept {
    const std::string_view prefix = indent_prefix(text, indent);
    return blanks.size() == indent.column && blanks.starts_with(prefix) &&
           blanks.find_first_not_of(' ', prefix.size()) == std::string_view::npos;
}

bool same_indent(std::string_view text, const Indent& a, const Indent& b) noexcept {
    if (a.column != b.column) return false;
    std::string_view longer = indent_prefix(text, a), shorter = indent_prefix(text, b);
    // For example, at column 4 a prefix of one tab and one of a tab and two spaces both write a
    // tab and three spaces, so they are alike.
    if (longer.size() < shorter.size()) std::swap(longer, shorter);
    // Both make up the same column with spaces after their prefixes.
    return longer.starts_with(shorter) && longer.find_first_not_of(' ', shorter.size()) == std::string_view::npos;
}

namespace {

// Must order by the same fields that key equality compares, since find takes the first key not
// less and then tests it for equality.
bool key_less(const CommentKey& a, const CommentKey& b) noexcept {
    if (a.start != b.start) return a.start < b.start;
    if (a.end != b.end) return a.end < b.end;
    return a.kind < b.kind;
}

}  // namespace

void CommentIndex::assign(std::vector<value_type> entries) {
    // Comments mostly arrive in source order already.
    auto less = [](const value_type& a, const value_type& b) { return key_less(a.first, b.first); };
    // Stability keeps equal keys in arrival order, so unique below retains the first one given.
    if (!std::is_sorted(entries.begin(), entries.end(), less)) std::stable_sort(entries.begin(), entries.end(), less);
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const value_type& a, const value_type& b) { return a.first == b.first; }),
                  entries.end());
    entries_ = std::move(entries);
    hint_ = 0;
}

std::size_t CommentIndex::lower_bound(const CommentKey& key) noexcept {
    // From the last answer: the next few entries first, then a search.
    const std::size_t n = entries_.size();
    std::size_t at = std::min(hint_, n);
    auto below = [&](std::size_t i) { return key_less(entries_[i].first, key); };
    if (at == n || !below(at)) {
        if (at == 0 || below(at - 1)) return hint_ = at;
        // The answer lies before the hint, so the search restarts at the front. Otherwise the
        // entry at the hint is below the key and everything earlier can be skipped.
        at = 0;
    }
    for (std::size_t i = at, stop = std::min(n, at + 4); i < stop; ++i)
        if (!below(i)) return hint_ = i;
    auto it = std::partition_point(entries_.begin() + static_cast<std::ptrdiff_t>(at), entries_.end(),
                                   [&](const value_type& e) { return key_less(e.first, key); });
    return hint_ = static_cast<std::size_t>(it - entries_.begin());
}

CommentIndex::iterator CommentIndex::find(const CommentKey& key) noexcept {
    const std::size_t at = lower_bound(key);
    if (at == entries_.size() || !(entries_[at].first == key)) return entries_.end();
    return entries_.begin() + static_cast<std::ptrdiff_t>(at);
}

// Adding an entry shifts the later ones and invalidates iterators and references held into the
// index. The new entry's own kind stays Other, whatever key.kind is.
CommentEntry& CommentIndex::operator[](const CommentKey& key) {
    const std::size_t at = lower_bound(key);
    if (at == entries_.size() || !(entries_[at].first == key))
        entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(at), value_type{key, CommentEntry{}});
    return entries_[at].second;
}

CommentEntryKind comment_entry_kind(std::string_view content) noexcept {
    if (content.starts_with("{#")) return CommentEntryKind::Template;
    if (content.starts_with("<!--")) return CommentEntryKind::Html;
    return CommentEntryKind::Other;
}

void merge_protected_ranges(std::vector<ProtectedRange>& ranges) {
    if (!std::is_sorted(ranges.begin(), ranges.end(), span_before))
        std::stable_sort(ranges.begin(), ranges.end(), span_before);
    std::size_t out = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const ProtectedRange r = ranges[i];
        // Touching counts as overlap: [0,5) and [5,8) become [0,8) with the second range's flag.
        if (out > 0 && r.start <= ranges[out - 1].end) {
            ProtectedRange& m = ranges[out - 1];
            if (r.end > m.end) {
                m.end = r.end;
                m.allow_insert_at_end = r.allow_insert_at_end;
            } else if (r.end == m.end) {
                m.allow_insert_at_end = m.allow_insert_at_end && r.allow_insert_at_end;
            }
            continue;
        }
        // out never exceeds i, so this write cannot overwrite a range still to be read.
        ranges[out++] = r;
    }
    ranges.resize(out);
}

}  // namespace zelto::formatter
