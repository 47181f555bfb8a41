#include "formatter/source_text.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/unicode_text.hpp"
#include "platform/python/python.hpp"

namespace zelto::formatter {

bool is_formatter_blank(std::string_view text) noexcept {
    for (char c : text)
        if (!is_formatter_space(c)) return false;
    return true;
}

std::string_view trim_formatter_space(std::string_view s) noexcept {
    while (!s.empty() && is_formatter_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_formatter_space(s.back())) s.remove_suffix(1);
    return s;
}

namespace {

// Characters in `text` and, when asked, whether it holds a CR or LF. Every
// byte but the continuation bytes (10xxxxxx) starts a character; columns are
// measured over whole texts, so eight bytes at a time.
template <bool find_breaks>
TextMeasure measure(std::string_view text) noexcept {
    constexpr std::uint64_t high = 0x8080808080808080ull, low7 = 0x7F7F7F7F7F7F7F7Full;
    // A byte equal to CR or LF leaves bit 7 set in `found` (the exact test of
    // a zero byte of w ^ pattern).
    auto zero_byte = [](std::uint64_t v) { return ~(((v & low7) + low7) | v | low7); };
    std::uint64_t continuation = 0, found = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        // A byte whose bit 7 is set and bit 6 clear leaves its bit 7 in the
        // mask; each flag moved to bit 0 of its byte, the product sums the
        // bytes into the top one.
        continuation += (((w & ~(w << 1) & high) >> 7) * 0x0101010101010101ull) >> 56;
        if constexpr (find_breaks)
            found |= zero_byte(w ^ 0x0A0A0A0A0A0A0A0Aull) | zero_byte(w ^ 0x0D0D0D0D0D0D0D0Dull);
    }
    bool breaks = found != 0;
    for (; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        continuation += (c & 0xC0) == 0x80;
        if constexpr (find_breaks) breaks = breaks || c == '\n' || c == '\r';
    }
    return {text.size() - continuation, breaks};
}

}  // namespace

std::uint64_t char_width(std::string_view text) noexcept { return measure<false>(text).width; }

bool holds_prefix_blank(std::string_view text) noexcept {
    // An empty view may hold a null pointer, which memchr must not receive.
    return !text.empty() && (std::memchr(text.data(), '\t', text.size()) != nullptr ||
                             std::memchr(text.data(), '\f', text.size()) != nullptr);
}

std::uint64_t char_width_upto(std::string_view text, std::uint64_t limit) noexcept {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < text.size() && n < limit; ++i)
        n += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    return n;
}

TextMeasure measure_text(std::string_view text) noexcept { return measure<true>(text); }

std::string_view document_newline(std::string_view text) noexcept {
    std::optional<std::size_t> at = find_line_break(text);
    if (!at || text[*at] == '\n') return "\n";
    if (*at + 1 < text.size() && text[*at + 1] == '\n') return "\r\n";
    return "\r";
}

bool holds_other_line_break(std::string_view text, std::string_view newline) noexcept {
    for (std::size_t at = text.find_first_of("\r\n"); at != text.npos; at = text.find_first_of("\r\n", at)) {
        const std::size_t len = text.compare(at, 2, "\r\n") == 0 ? 2 : 1;
        if (text.substr(at, len) != newline) return true;
        at += len;
    }
    return false;
}

NormalizedText normalize_newlines(std::string_view text) {
    std::size_t cr = text.find('\r');
    if (cr == std::string_view::npos) return NormalizedText(text);
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    while (cr != std::string_view::npos) {
        out.append(text, from, cr - from);
        out.push_back('\n');
        from = cr + 1;
        if (from < text.size() && text[from] == '\n') ++from;
        cr = text.find('\r', from);
    }
    out.append(text, from);
    return NormalizedText(std::move(out));
}

std::optional<std::size_t> find_line_break(std::string_view text) noexcept {
    // Two memchr scans: string_view::find_first_of tests byte by byte. An
    // empty view may hold a null pointer, which memchr must not receive.
    if (text.empty()) return std::nullopt;
    const char* begin = text.data();
    const void* lf = std::memchr(begin, '\n', text.size());
    std::size_t limit = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - begin) : text.size();
    const void* cr = std::memchr(begin, '\r', limit);
    if (cr) return static_cast<std::size_t>(static_cast<const char*>(cr) - begin);
    if (lf) return limit;
    return std::nullopt;
}

std::optional<std::size_t> find_last_line_break(std::string_view text) noexcept {
    const char* begin = text.data();
    const void* lf = ::memrchr(begin, '\n', text.size());
    std::size_t from = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - begin) + 1 : 0;
    const void* cr = ::memrchr(begin + from, '\r', text.size() - from);
    if (cr) return static_cast<std::size_t>(static_cast<const char*>(cr) - begin);
    if (lf) return from - 1;
    return std::nullopt;
}

std::string layout_expression_text(std::string_view text, std::uint64_t indentation, std::string_view newline,
                                   bool force_block, std::string_view prefix) {
    std::string out;
    // An empty expression (the empty tuple to the parser) has no lines to lay out.
    if (base::trim_white_space(text).empty()) return "{{ }}";
    if (!force_block && !find_line_break(text)) {
        std::string_view trimmed = base::trim_white_space(text);
        out.reserve(trimmed.size() + 6);
        out.append("{{ ").append(trimmed).append(" }}");
        return out;
    }
    NormalizedText normalized = normalize_newlines(text);
    const std::string_view all = normalized.view();
    // A line that starts inside a string literal keeps its bytes: indenting it
    // would change the literal.
    const std::vector<std::size_t> in_string = platform::python::line_starts_inside_strings(all);
    auto next_kept = in_string.begin();
    out.reserve(text.size() + 8 + 2 * newline.size() + indentation);
    out.append("{{");
    out.append(newline);
    for (std::size_t at = 0; at < all.size();) {
        std::size_t lf = std::min(all.find('\n', at), all.size());
        if (at > 0) out.append(newline);
        if (next_kept != in_string.end() && *next_kept == at) ++next_kept;
        else append_indentation(out, prefix, indentation + indent_step);
        out.append(all.substr(at, lf - at));
        at = lf + 1;
    }
    out.append(newline);
    append_indentation(out, prefix, indentation);
    out.append("}}");
    return out;
}

}  // namespace zelto::formatter
