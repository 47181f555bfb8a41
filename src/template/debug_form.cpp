/*
 * Builds quoted debug text by copying plain runs whole and passing other characters, decoded from
 * UTF-8, to the escaper that single characters also use.
 */
#include "template/debug_form.hpp"

#include "base/escape.hpp"
#include "base/utf8.hpp"

namespace zelto::template_ {

using base::append_escaped_char;

void append_debug_text(std::string& out, std::string_view text) {
    // Room for both quotes and unescaped text; escapes can still make the string grow.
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
        // The run is empty when two characters needing escapes adjoin.
        out.append(text.data() + i, j - i);
        i = j;
        if (i >= text.size()) break;
        base::Decoded d = base::decode_utf8(text, i);
        append_escaped_char(out, d.cp, '"');
        i += d.len;
    }
    out += '"';
}

void append_debug_char(std::string& out, char32_t cp) {
    out += '\'';
    append_escaped_char(out, cp, '\'');
    out += '\'';
}

}  // namespace zelto::template_
