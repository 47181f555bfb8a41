/*
 * Prints a plan as plain text, one record per line, with spans written as start..end. dump_plan
 * walks the plan's lists in a fixed order, comments last, and appends to a single string, while
 * the small helpers above it format the parts. Comments are collected and sorted before printing,
 * so their order in the text does not depend on how the index iterates.
 */
#include "formatter/plan_dump.hpp"

#include <algorithm>
#include <tuple>

#include "base/format.hpp"

namespace zelto::formatter {

namespace {

std::string span(ByteSpan s) { return base::format("{}..{}", s.first, s.second); }

// Its column, and the blanks as written that it starts with, if any.
std::string indent(const Indent& i) {
    // Column 4 with a prefix at 10..12 gives "4 after 10..12"; without a prefix it is just "4".
    return i.has_prefix() ? base::format("{} after {}", i.column, span(i.prefix)) : base::format("{}", i.column);
}

// Line breaks are escaped so that a replacement or body spanning several lines still takes one
// line of the dump. Bytes without a case here, other control characters included, pass through
// unchanged.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

// Maps the number stored in a comment entry to its word; a number without a case gives "?".
// dump_plan asks for numbers above 2 alone, so the first three words do not reach its output.
const char* placement_name(std::uint8_t p) {
    switch (p) {
        case 0: return "unplaced";
        case 1: return "html";
        case 2: return "other";
        case 3: return "leading";
        case 4: return "trailing";
        case 5: return "standalone";
        case 6: return "attr-leading";
        case 7: return "attr-trailing";
        case 8: return "tag-standalone";
        case 9: return "end-tag";
        case 10: return "in-attribute";
    }
    return "?";
}

}  // namespace

std::string dump_plan(const LayoutPlan& plan) {
    std::string out;
    for (const StartTagLayout& t : plan.tag_layouts) {
        base::format_to(out, "tag {} indent {}", span(t.tag_span), indent(t.indent));
        for (const AttributeLayout& c : t.children) {
            if (const auto* a = std::get_if<AttributeWithValue>(&c))
                base::format_to(out, " attr {}={}", span(a->key_span), span(a->value_span));
            else if (const auto* b = std::get_if<AttributeNoValue>(&c))
                base::format_to(out, " attr {}", span(b->key_span));
            else base::format_to(out, " comment {}", span(std::get<AttributeComment>(c).comment_span));
        }
        if (t.adjacent_end_tag) base::format_to(out, " end {}", span(*t.adjacent_end_tag));
        // Two flags give three outcomes: not beginning a line prints mid-line whatever mid_line
        // says, beginning one with mid_line set prints after-item, and otherwise nothing is added.
        if (!t.begins_line) out += " mid-line";
        else if (t.mid_line) out += " after-item";
        if (t.across_lines) out += " across-lines";
        if (t.as_written) out += " as-written";
        out += '\n';
    }
    for (const LineBreak& b : plan.line_breaks)
        base::format_to(out, "break {} indent {}\n", span({b.start, b.end}), indent(b.indent));
    for (const SourceEdit& e : plan.edits) base::format_to(out, "edit {} {}\n", span({e.start, e.end}), quoted(e.replacement));
    for (const ProtectedRange& r : plan.protected_ranges)
        base::format_to(out, "protect {}{}\n", span({r.start, r.end}), r.allow_insert_at_end ? " skip" : "");
    for (const EmbeddedRegion& r : plan.embedded_regions) {
        // Indexed by the enumerator's value, so the words must stay in the order of the language
        // enumeration.
        static const char* languages[] = {"js", "css", "other"};
        base::format_to(out, "region {} indent {} {} {}{}\n", span({r.start, r.end}), indent(r.indent),
                        r.kind == EmbeddedKind::ScriptBody ? "script" : "style",
                        languages[static_cast<int>(r.language)], r.has_interpolation ? " interpolated" : "");
    }
    for (const std::string& v : plan.verbatim_bodies) base::format_to(out, "verbatim {}\n", quoted(v));
    std::vector<std::pair<CommentKey, const CommentEntry*>> comments;
    // The pointers refer into the plan's own index, which stays untouched until the dump is done.
    for (const auto& [key, entry] : plan.comment_index)
        if (entry.placement > 2) comments.emplace_back(key, &entry);
    std::ranges::sort(comments, [](const auto& a, const auto& b) {
        return std::tie(a.first.start, a.first.end) < std::tie(b.first.start, b.first.end);
    });
    for (const auto& [key, entry] : comments) {
        base::format_to(out, "comment {} {}", span({key.start, key.end}), placement_name(entry->placement));
        if (entry->anchor) base::format_to(out, " to {}", span(*entry->anchor));
        if (entry->owner) base::format_to(out, " in {}", span(*entry->owner));
        out += '\n';
    }
    return out;
}

}  // namespace zelto::formatter
