#include "formatter/plan.hpp"

#include <algorithm>

namespace zelto::formatter {

ByteSpan child_span(const AttributeLayout& child) noexcept {
    if (const auto* c = std::get_if<AttributeComment>(&child)) return c->comment_span;
    return std::visit(
        [](const auto& a) -> ByteSpan {
            if constexpr (requires { a.attribute_span; }) return a.attribute_span;
            else return {};
        },
        child);
}

CommentEntryKind comment_entry_kind(std::string_view content) noexcept {
    if (content.starts_with("{#")) return CommentEntryKind::Template;
    if (content.starts_with("<!--")) return CommentEntryKind::Html;
    return CommentEntryKind::Other;
}

void merge_protected_ranges(std::vector<ProtectedRange>& ranges) {
    auto by_span = [](const ProtectedRange& a, const ProtectedRange& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    };
    if (!std::is_sorted(ranges.begin(), ranges.end(), by_span))
        std::stable_sort(ranges.begin(), ranges.end(), by_span);
    std::size_t out = 0;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const ProtectedRange r = ranges[i];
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
        ranges[out++] = r;
    }
    ranges.resize(out);
}

}  // namespace zelto::formatter
