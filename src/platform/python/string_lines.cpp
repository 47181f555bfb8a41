#include <cstring>

#include "platform/python/python.hpp"

namespace zelto::platform::python {

namespace {

// Only a triple quote, a backslash before a line feed or an f- or t-string's
// replacement field (a line break may stand inside its braces) lets a literal
// span lines.
bool may_span_lines(std::string_view text) noexcept {
    if (text.find("'''") != std::string_view::npos || text.find("\"\"\"") != std::string_view::npos) return true;
    return text.find("\\\n") != std::string_view::npos || text.find('{') != std::string_view::npos;
}

}  // namespace

std::vector<std::size_t> line_starts_inside_strings(std::string_view text) {
    std::vector<std::size_t> starts;
    if (!may_span_lines(text)) return starts;
    auto tokens = tokenize(text);
    if (!tokens) return starts;
    // Spans of whole literals: plain strings, and f- or t-strings from their
    // start token to the matching end token (fields nest further literals).
    std::vector<ByteRange> literals;
    std::vector<std::size_t> open;
    for (const Token& t : *tokens) {
        switch (t.kind) {
            case TokenKind::String:
                if (open.empty()) literals.push_back(t.range);
                break;
            case TokenKind::FStringStart:
            case TokenKind::TStringStart:
                open.push_back(t.range.start);
                break;
            case TokenKind::FStringEnd:
            case TokenKind::TStringEnd:
                if (open.empty()) break;
                if (open.size() == 1) literals.push_back({open.back(), t.range.end});
                open.pop_back();
                break;
            default:
                break;
        }
    }
    for (const ByteRange& r : literals) {
        const char* at = text.data() + r.start;
        const char* end = text.data() + r.end;
        while (const void* lf = std::memchr(at, '\n', static_cast<std::size_t>(end - at))) {
            std::size_t line = static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1;
            if (line < r.end) starts.push_back(line);
            at = text.data() + line;
        }
    }
    return starts;
}

}  // namespace zelto::platform::python
