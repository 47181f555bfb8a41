#include "template/debug_form.hpp"

#include "base/char_props.hpp"
#include "base/utf8.hpp"

namespace zelto::template_ {

namespace {

void append_hex_escape(std::string& out, char32_t cp) {
    static constexpr char digits[] = "0123456789abcdef";
    char buf[8];
    int n = 0;
    do {
        buf[n++] = digits[cp & 0xF];
        cp >>= 4;
    } while (cp != 0);
    out += "\\u{";
    while (n > 0) out += buf[--n];
    out += '}';
}

// Escapes one character; `quote` is the delimiter that needs a backslash.
void append_escaped(std::string& out, char32_t cp, char quote) {
    switch (cp) {
        case 0: out += "\\0"; return;
        case '\t': out += "\\t"; return;
        case '\r': out += "\\r"; return;
        case '\n': out += "\\n"; return;
        case '\\': out += "\\\\"; return;
        default: break;
    }
    if (cp == static_cast<char32_t>(quote)) {
        out += '\\';
        out += quote;
        return;
    }
    if (base::is_invisible_or_combining(cp)) {
        append_hex_escape(out, cp);
        return;
    }
    base::append_utf8(out, cp);
}

}  // namespace

void append_debug_text(std::string& out, std::string_view text) {
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        // Runs of plain printable ASCII go out unchanged in one append.
        std::size_t j = i;
        while (j < text.size()) {
            auto c = static_cast<unsigned char>(text[j]);
            if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') break;
            ++j;
        }
        out.append(text.data() + i, j - i);
        i = j;
        if (i >= text.size()) break;
        base::Decoded d = base::decode_utf8(text, i);
        append_escaped(out, d.cp, '"');
        i += d.len;
    }
    out += '"';
}

void append_debug_char(std::string& out, char32_t cp) {
    out += '\'';
    append_escaped(out, cp, '\'');
    out += '\'';
}

}  // namespace zelto::template_
