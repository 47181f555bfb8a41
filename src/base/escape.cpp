/*
 * Builds the double-quoted form of a text: quoted_form decodes one character at a time, and
 * append_escaped_char picks a backslash form, a hex escape or the character itself. Bytes that do
 * not decode go straight to append_hex_escape.
 */
#include "base/escape.hpp"

#include <string_view>

#include "base/char_props.hpp"
#include "base/utf8.hpp"

namespace zelto::base {

void append_hex_escape(std::string& out, char32_t cp) {
    static constexpr char digits[] = "0123456789abcdef";
    char buf[8];
    int n = 0;
    // Digits come lowest first and are written out in reverse: 0x1F600 fills buf with 0, 0, 6, f,
    // 1. Testing at the end gives 0 its one digit.
    do {
        buf[n++] = digits[cp & 0xF];
        cp >>= 4;
    } while (cp != 0);
    out += "\\u{";
    while (n > 0) out += buf[--n];
    out += '}';
}

void append_escaped_char(std::string& out, char32_t cp, char quote) {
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
    if (is_invisible_or_combining(cp)) {
        append_hex_escape(out, cp);
        return;
    }
    append_utf8(out, cp);
}

std::string quoted_form(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (std::size_t pos = 0; pos < text.size();) {
        Decoded d = decode_utf8(text, pos);
        // A lone surrogate reaches here in its "surrogatepass" form (ED A0..BF
        // 80..BF): written as its code point, like any unprintable character.
        if (!d.ok && pos + 2 < text.size() && static_cast<unsigned char>(text[pos]) == 0xED &&
            (static_cast<unsigned char>(text[pos + 1]) & 0xE0) == 0xA0 &&
            (static_cast<unsigned char>(text[pos + 2]) & 0xC0) == 0x80) {
            // ED A0 80 gives 0xD000 | 0x20 << 6 | 0, which is 0xD800.
            d.cp = 0xD000 | ((static_cast<unsigned char>(text[pos + 1]) & 0x3F) << 6) |
                   (static_cast<unsigned char>(text[pos + 2]) & 0x3F);
            d.len = 3;
            d.ok = true;
        }
        if (d.ok) {
            append_escaped_char(out, d.cp, '"');
        } else {
            append_hex_escape(out, static_cast<unsigned char>(text[pos]));
        }
        pos += d.len;
    }
    out.push_back('"');
    return out;
}

}  // namespace zelto::base
