#include "base/escape.hpp"

#include "base/char_props.hpp"
#include "base/utf8.hpp"

namespace zelto::base {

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

}  // namespace zelto::base
