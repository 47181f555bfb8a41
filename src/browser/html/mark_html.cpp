/*
 * Splices attributes into root-level start tags and cuts HTML around placeholder elements, in two
 * passes. The first scans the bytes once, tracking element depth, and records only offsets. The
 * second copies the input between those offsets and inserts the splice text. Both rely on offsets
 * in ascending order, and a plan fits only the exact HTML it was made from.
 */
#include "browser/html/mark_html.hpp"

#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/markup/html_text.hpp"
#include "platform/markup/tag_reader.hpp"
#include "browser/html/void_elements.hpp"

namespace zelto::browser {

namespace {

using platform::markup::equals_ascii_ci;
using platform::markup::is_html_space;
using platform::markup::same_ascii_ci;
constexpr std::size_t npos = std::string_view::npos;

// Offset just past the first `close` at or after `from`, or the end of the input.
std::size_t end_after(std::string_view s, std::size_t from, std::string_view close) noexcept {
    // For `<!-- x --> y` searched from 4, the closer is found at 7 and the result is 10. Unclosed
    // markup swallows the rest of the input.
    std::size_t at = from <= s.size() ? s.find(close, from) : npos;
    return at == npos ? s.size() : at + close.size();
}

// The flag is separate from the id because the attribute can be present with an empty value.
struct StartTag {
    platform::markup::TagBounds bounds;
    bool has_placeholder = false;
    std::string_view placeholder_id;
};

// `at` is the offset of "<"; reading begins one past it, at the tag name.
StartTag read_start_tag(std::string_view s, std::size_t at, std::string_view placeholder_attr) {
    StartTag t;
    t.bounds = platform::markup::read_tag(s, at + 1, [&](const platform::markup::TagAttribute& a) {
        if (same_ascii_ci(a.name, placeholder_attr)) {
            t.has_placeholder = true;
            t.placeholder_id = a.value;
        }
    });
    return t;
}

// End of a placeholder element whose start tag ends at `from`: only white space,
// then "</template", optional white space and ">". npos when the body holds more.
std::size_t placeholder_end(std::string_view s, std::size_t from) noexcept {
    const std::size_t n = s.size();
    std::size_t i = from;
    while (i < n && is_html_space(s[i])) ++i;
    // "</template" is 10 bytes, and checking the length first keeps the indexing in bounds. As `i`
    // never passes `n`, the unsigned subtraction cannot wrap. For `  </template >` read from 0,
    // `i` goes 2, 12, 13 and the result is 14.
    if (n - i < 10 || s[i] != '<' || s[i + 1] != '/' || !equals_ascii_ci(s.substr(i + 2, 8), "template"))
        return npos;
    i += 10;
    while (i < n && is_html_space(s[i])) ++i;
    return i < n && s[i] == '>' ? i + 1 : npos;
}

}  // namespace

std::string attribute_splice(std::span<const std::string_view> names) {
    std::size_t size = 0;
    // Four extra bytes per name: the space, the "=" and two quotes. Names a and b need 10.
    for (std::string_view name : names) size += name.size() + 4;
    std::string out;
    out.reserve(size);
    for (std::string_view name : names) {
        out.push_back(' ');
        out.append(name);
        out.append("=\"\"");
    }
    return out;
}

MarkPlan plan_mark_html(std::string_view html, std::string_view placeholder_attr) {
    const std::size_t n = html.size();
    const char* s = html.data();
    MarkPlan plan;
    std::size_t pos = 0;
    // Counts open elements. In `<p><b></b></p><br>` it runs 1, 2, 1, 0, so `p` and `br` are
    // root-level and `b` is not.
    std::int64_t depth = 0;
    while (pos < n) {
        const void* hit = std::memchr(s + pos, '<', n - pos);
        if (!hit) break;
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - s);
        // A "<" that ends the input gets a null here, which matches no markup case and is passed
        // over as text.
        const char next = at + 1 < n ? s[at + 1] : '\0';
        if (next == '!') {
            std::string_view rest = html.substr(at);
            if (rest.starts_with("<!--")) {
                pos = end_after(html, at + 4, "-->");
            } else if (rest.starts_with("<![CDATA[")) {
                pos = end_after(html, at + 9, "]]>");
            } else {
                pos = end_after(html, at + 2, ">");
            }
            continue;
        }
        if (next == '?') {
            pos = end_after(html, at + 2, ">");
            continue;
        }
        if (next == '/') {
            if (!platform::markup::starts_end_tag(html, at)) {
                pos = end_after(html, at + 2, ">");  // a bogus comment: text, the depth stays
                continue;
            }
            // Read like a start tag, so the name ends at "/" too: `</br/>`
            // closes a void br and leaves the depth, as `</br>` does.
            platform::markup::TagBounds end_tag = platform::markup::read_tag(html, at + 2);
            if (!detail::is_void_element(end_tag.name)) --depth;
            pos = end_tag.end;
            continue;
        }
        // Without a letter after it, as in `a < b`, the "<" is plain text; stepping one byte lets
        // the scan go on.
        if (!platform::markup::is_ascii_letter(next)) {
            pos = at + 1;
            continue;
        }
        StartTag tag = read_start_tag(html, at, placeholder_attr);
        const platform::markup::TagBounds& b = tag.bounds;
        // Taken before this tag can raise the depth, so it describes the tag's surroundings.
        const bool is_root_level = depth == 0;
        const Splice splice{b.insert_at, b.ends_with_empty_value};
        if (tag.has_placeholder && b.is_closed && !b.is_self_closing && equals_ascii_ci(b.name, "template")) {
            // A template with other content gives npos and falls through, to be handled as an
            // ordinary element.
            std::size_t end = placeholder_end(html, b.end);
            if (end != npos) {
                plan.placeholders.push_back({at, end, is_root_level ? splice : Splice{npos, false}, tag.placeholder_id});
                // Jumping past the end tag consumes the whole element, so the depth stays as it
                // was. Its splice stays with the placeholder and never enters `plan.splices`.
                pos = end;
                continue;
            }
        }
        if (is_root_level) plan.splices.push_back(splice);
        pos = b.end;
        // Nothing will close these tags, so counting them would leave later siblings looking
        // nested.
        if (b.is_self_closing || detail::is_void_element(b.name)) continue;
        if (platform::markup::is_raw_text_element(b.name)) {
            // A "<" inside raw text is not markup, so the scan jumps to the matching end tag.
            // Start and end are both consumed here, leaving the depth alone; if there is no end
            // tag, the rest of the input is content.
            std::size_t close = platform::markup::find_raw_text_end(html, pos, b.name);
            pos = close == npos ? n : platform::markup::read_tag(html, close + 2).end;
            continue;
        }
        ++depth;
    }
    return plan;
}

MarkedHtml apply_mark_plan(std::string_view html, const MarkPlan& plan,
                           std::span<const std::string_view> root_attributes) {
    const std::string splice = attribute_splice(root_attributes);
    MarkedHtml result;
    result.placeholders.reserve(plan.placeholders.size());
    // Shared by every piece: each copy starts where the previous one stopped, so no input byte is
    // lost or repeated.
    std::size_t from = 0;
    auto next_splice = plan.splices.begin();
    // The input from `from` to `until` with the splice text at each of [first, last).
    auto spliced = [&](std::string& out, std::size_t until, const Splice* first, const Splice* last) {
        // The extra 2 per splice leaves room for a written-out empty value, so this is an upper
        // bound.
        out.reserve(out.size() + until - from + static_cast<std::size_t>(last - first) * (splice.size() + 2));
        for (; first != last; ++first) {
            out.append(html.substr(from, first->at - from));
            // `<p a=>` with x becomes `<p a="" x="">`. With no attributes to add, the input is
            // left exactly as written.
            if (first->after_empty_value && !splice.empty()) out.append(empty_value_text);
            out.append(splice);
            from = first->at;
        }
        out.append(html.substr(from, until - from));
        from = until;
    };
    auto segment_until = [&](std::size_t until) {
        // Takes the splices up to `until`; later ones wait for the next segment, so placeholders
        // must be visited in input order.
        auto last = next_splice;
        while (last != plan.splices.end() && last->at <= until) ++last;
        std::string out;
        spliced(out, until, std::to_address(next_splice), std::to_address(last));
        next_splice = last;
        result.segments.push_back(std::move(out));
    };
    for (const PlaceholderSpan& p : plan.placeholders) {
        segment_until(p.start);
        const bool is_root_level = p.splice.at != npos;
        std::string element;
        // The one splice is passed as a range of length one, or as an empty range when the
        // placeholder is nested, which copies the element unchanged.
        spliced(element, p.end, &p.splice, &p.splice + (is_root_level ? 1 : 0));
        result.placeholders.push_back({p.id, std::move(element), is_root_level});
    }
    // The tail is added even when empty. With attribute p, `ab<template p></template>c` is cut at
    // 2 and 25, giving segments `ab` and `c`; without placeholders this is the sole segment.
    segment_until(html.size());
    return result;
}

MarkedHtml mark_html(std::string_view html, std::span<const std::string_view> root_attributes,
                     std::string_view placeholder_attr) {
    return apply_mark_plan(html, plan_mark_html(html, placeholder_attr), root_attributes);
}

}  // namespace zelto::browser
