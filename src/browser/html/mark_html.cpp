#include "browser/html/mark_html.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/markup/html_text.hpp"
#include "browser/html/void_elements.hpp"

namespace zelto::browser {

namespace {

using platform::markup::equals_ascii_ci;
using platform::markup::is_html_space;
using platform::markup::same_ascii_ci;
constexpr std::size_t npos = std::string_view::npos;

// Byte classes of the start-tag scan, looked up once per byte in the hot loops.
enum : std::uint8_t { space = 1, slash = 2, close = 4, equals = 8 };
constexpr auto byte_class = [] {
    std::array<std::uint8_t, 256> t{};
    for (char c : {' ', '\t', '\n', '\f', '\r'}) t[static_cast<unsigned char>(c)] = space;
    t['/'] = slash;
    t['>'] = close;
    t['='] = equals;
    return t;
}();
[[nodiscard]] inline bool in_class(char c, std::uint8_t mask) noexcept {
    return byte_class[static_cast<unsigned char>(c)] & mask;
}

[[nodiscard]] constexpr bool is_ascii_letter(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Offset just past the first `close` at or after `from`, or the end of the input.
std::size_t end_after(std::string_view s, std::size_t from, std::string_view close) noexcept {
    std::size_t at = from <= s.size() ? s.find(close, from) : npos;
    return at == npos ? s.size() : at + close.size();
}

struct StartTag {
    std::string_view name;
    std::size_t insert_at = 0;  // end of the last attribute, or of the name
    std::size_t end = 0;        // just past the tag
    bool is_closed = false;     // ended by ">" or "/>" rather than by the end of the input
    bool is_self_closing = false;
    bool has_placeholder = false;
    std::string_view placeholder_id;
};

StartTag read_start_tag(std::string_view s, std::size_t at, std::string_view placeholder_attr) {
    const std::size_t n = s.size();
    StartTag t;
    std::size_t i = at + 1;
    while (i < n && !in_class(s[i], space | slash | close)) ++i;
    t.name = s.substr(at + 1, i - at - 1);
    t.insert_at = i;
    while (true) {
        while (i < n && (in_class(s[i], space) || (s[i] == '/' && (i + 1 == n || s[i + 1] != '>')))) ++i;
        if (i >= n) {
            t.end = n;
            return t;
        }
        if (s[i] == '>' || s[i] == '/') {
            t.is_self_closing = s[i] == '/';
            t.end = i + (t.is_self_closing ? 2 : 1);
            t.is_closed = true;
            return t;
        }
        std::size_t name_start = i;
        while (i < n && !in_class(s[i], space | slash | equals | close)) ++i;
        std::string_view attr_name = s.substr(name_start, i - name_start);
        std::size_t attr_end = i;
        std::string_view value;
        std::size_t j = i;
        while (j < n && is_html_space(s[j])) ++j;
        if (j < n && s[j] == '=') {
            ++j;
            while (j < n && is_html_space(s[j])) ++j;
            if (j < n && (s[j] == '"' || s[j] == '\'')) {
                const void* close = std::memchr(s.data() + j + 1, s[j], n - j - 1);
                std::size_t close_at = close ? static_cast<std::size_t>(static_cast<const char*>(close) - s.data()) : n;
                value = s.substr(j + 1, close_at - j - 1);
                attr_end = close ? close_at + 1 : n;
            } else {
                std::size_t v = j;
                while (j < n && !in_class(s[j], space | close)) ++j;
                value = s.substr(v, j - v);
                attr_end = j;
            }
            i = attr_end;
        }
        t.insert_at = attr_end;
        if (same_ascii_ci(attr_name, placeholder_attr)) {
            t.has_placeholder = true;
            t.placeholder_id = value;
        }
    }
}

// End of a placeholder element whose start tag ends at `from`: only white space,
// then "</template", optional white space and ">". npos when the body holds more.
std::size_t placeholder_end(std::string_view s, std::size_t from) noexcept {
    const std::size_t n = s.size();
    std::size_t i = from;
    while (i < n && is_html_space(s[i])) ++i;
    if (n - i < 10 || s[i] != '<' || s[i + 1] != '/' || !equals_ascii_ci(s.substr(i + 2, 8), "template"))
        return npos;
    i += 10;
    while (i < n && is_html_space(s[i])) ++i;
    return i < n && s[i] == '>' ? i + 1 : npos;
}

}  // namespace

std::string attribute_splice(std::span<const std::string_view> names) {
    std::size_t size = 0;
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
    std::int64_t depth = 0;
    while (pos < n) {
        const void* hit = std::memchr(s + pos, '<', n - pos);
        if (!hit) break;
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - s);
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
            std::size_t i = at + 2;
            while (i < n && !is_html_space(s[i]) && s[i] != '>') ++i;
            if (!detail::is_void_element(html.substr(at + 2, i - at - 2))) --depth;
            pos = end_after(html, i, ">");
            continue;
        }
        if (!is_ascii_letter(next)) {
            pos = at + 1;
            continue;
        }
        StartTag tag = read_start_tag(html, at, placeholder_attr);
        const bool is_root_level = depth == 0;
        if (tag.has_placeholder && tag.is_closed && !tag.is_self_closing && equals_ascii_ci(tag.name, "template")) {
            std::size_t end = placeholder_end(html, tag.end);
            if (end != npos) {
                plan.placeholders.push_back({at, end, is_root_level ? tag.insert_at : npos, tag.placeholder_id});
                pos = end;
                continue;
            }
        }
        if (is_root_level) plan.splices.push_back(tag.insert_at);
        pos = tag.end;
        if (tag.is_self_closing || detail::is_void_element(tag.name)) continue;
        if (platform::markup::is_raw_text_element(tag.name)) {
            std::size_t close = platform::markup::find_raw_text_end(html, pos, tag.name);
            pos = close == npos ? n : end_after(html, close, ">");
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
    std::size_t from = 0;
    auto next_splice = plan.splices.begin();
    auto segment_until = [&](std::size_t until) {
        std::string out;
        auto last = next_splice;
        while (last != plan.splices.end() && *last <= until) ++last;
        out.reserve(until - from + static_cast<std::size_t>(last - next_splice) * splice.size());
        for (; next_splice != last; ++next_splice) {
            out.append(html.substr(from, *next_splice - from));
            out.append(splice);
            from = *next_splice;
        }
        out.append(html.substr(from, until - from));
        result.segments.push_back(std::move(out));
    };
    for (const PlaceholderSpan& p : plan.placeholders) {
        segment_until(p.start);
        std::string element;
        if (p.splice_at == npos) {
            element.assign(html.substr(p.start, p.end - p.start));
        } else {
            element.reserve(p.end - p.start + splice.size());
            element.append(html.substr(p.start, p.splice_at - p.start));
            element.append(splice);
            element.append(html.substr(p.splice_at, p.end - p.splice_at));
        }
        result.placeholders.push_back({p.id, std::move(element), p.splice_at != npos});
        from = p.end;
    }
    segment_until(html.size());
    return result;
}

MarkedHtml mark_html(std::string_view html, std::span<const std::string_view> root_attributes,
                     std::string_view placeholder_attr) {
    return apply_mark_plan(html, plan_mark_html(html, placeholder_attr), root_attributes);
}

}  // namespace zelto::browser
