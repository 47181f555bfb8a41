// Fuzzes the debug-form escaper: the output is valid UTF-8 on one line, and
// undoing the escapes gives back the input's characters (invalid bytes read as
// U+FFFD), for texts and for single characters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "template/debug_form.hpp"

namespace {

using namespace zelto;

// Yields code points rather than bytes, so an escaped text and its input can be compared character
// by character; the loop advances by the length each decode reports.
std::vector<char32_t> chars_of(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) {
        base::Decoded d = base::decode_utf8(s, i);
        out.push_back(d.cp);
        i += d.len;
    }
    return out;
}

// Reverses the escapes between the delimiters `q`; traps on malformed output.
std::vector<char32_t> unescape(std::string_view s, char q) {
    // The size test comes first because a lone quote is both front and back, and the size minus 2
    // below would then wrap around.
    if (s.size() < 2 || s.front() != q || s.back() != q) __builtin_trap();
    std::vector<char32_t> in = chars_of(s.substr(1, s.size() - 2));
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t c = in[i];
        // Only the delimiter in use must be escaped: a bare ' passes in a text delimited by ", and
        // the reverse.
        if (c == '\n' || c == '\r' || c == static_cast<char32_t>(q)) __builtin_trap();
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (++i >= in.size()) __builtin_trap();
        switch (in[i]) {
            case '0': out.push_back(0); break;
            case 't': out.push_back('\t'); break;
            case 'r': out.push_back('\r'); break;
            case 'n': out.push_back('\n'); break;
            case '\\': out.push_back('\\'); break;
            case '"': out.push_back('"'); break;
            case '\'': out.push_back('\''); break;
            case 'u': {
                if (++i >= in.size() || in[i] != '{') __builtin_trap();
                char32_t v = 0;
                std::size_t digits = 0;
                while (++i < in.size() && in[i] != '}') {
                    char32_t h = in[i];
                    int d = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : -1;
                    if (d < 0 || ++digits > 6) __builtin_trap();
                    v = v * 16 + static_cast<char32_t>(d);
                }
                if (i >= in.size() || digits == 0) __builtin_trap();
                out.push_back(v);
                break;
            }
            default: __builtin_trap();
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string out;
    template_::append_debug_text(out, text);
    // Must be tested on the raw bytes: decoding replaces invalid ones, so a bad byte copied
    // through unchanged would compare equal below.
    if (!base::is_valid_utf8(out)) __builtin_trap();
    if (unescape(out, '"') != chars_of(text)) __builtin_trap();

    // Empty input has no first character, and front() needs one.
    if (size > 0) {
        char32_t c = chars_of(text).front();
        std::string one;
        template_::append_debug_char(one, c);
        std::vector<char32_t> back = unescape(one, '\'');
        if (back.size() != 1 || back[0] != c) __builtin_trap();
    }
    return 0;
}
