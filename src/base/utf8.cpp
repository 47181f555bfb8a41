/*
 * Decodes, checks, counts and encodes UTF-8 held in byte strings. Validation and counting share
 * one pattern: skip blocks of ASCII, step over a lone ASCII byte, and hand anything else to
 * decode_utf8, whose length moves the scan on. Validation stops at the first failed decode, while
 * counting takes it as one character of one byte. The encoder picks its lengths by the same limits
 * as utf8_length.
 */
#include "base/utf8.hpp"

namespace zelto::base {

Decoded decode_utf8(std::string_view text, std::size_t pos) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    unsigned char c0 = s[pos];
    if (c0 < 0x80) return {c0, 1, true};
    auto bad = Decoded{replacement_char, 1, false};
    // The bounds test comes first, so a sequence cut off by the end of the text fails without
    // reading past it.
    auto cont = [&](std::size_t i) { return pos + i < n && (s[pos + i] & 0xC0) == 0x80; };
    // C0 and C1 are left out because they could only lead overlong forms. C3 A9 gives (3 << 6) |
    // 0x29 = 0xE9.
    if (c0 >= 0xC2 && c0 <= 0xDF) {
        if (!cont(1)) return bad;
        return {static_cast<char32_t>(((c0 & 0x1F) << 6) | (s[pos + 1] & 0x3F)), 2, true};
    }
    if (c0 >= 0xE0 && c0 <= 0xEF) {
        if (!cont(1) || !cont(2)) return bad;
        char32_t cp = ((c0 & 0x0F) << 12) | ((s[pos + 1] & 0x3F) << 6) | (s[pos + 2] & 0x3F);
        // The lead byte alone does not rule these out: E0 80 80 would be an overlong zero, and ED
        // A0 80 the surrogate D800.
        if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return bad;
        return {cp, 3, true};
    }
    if (c0 >= 0xF0 && c0 <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return bad;
        char32_t cp = ((c0 & 0x07) << 18) | ((s[pos + 1] & 0x3F) << 12) | ((s[pos + 2] & 0x3F) << 6) |
                      (s[pos + 3] & 0x3F);
        // F0 can still lead an overlong form, and F4 a value above the last code point, as in F4
        // 90 80 80.
        if (cp < 0x10000 || cp > 0x10FFFF) return bad;
        return {cp, 4, true};
    }
    return bad;
}

namespace {

// `i` moved past whole eight-byte blocks of ASCII before `end`: ASCII runs are
// the common case.
inline std::size_t skip_ascii_blocks(std::string_view text, std::size_t i, std::size_t end) noexcept {
    while (i + 8 <= end) {
        std::uint64_t w;
        // Copied rather than read through a cast pointer, since the position may be unaligned.
        __builtin_memcpy(&w, text.data() + i, 8);
        // A byte is ASCII exactly when its top bit is clear, so one mask tests all eight whatever
        // the byte order.
        if (w & 0x8080808080808080ULL) break;
        i += 8;
    }
    return i;
}

}  // namespace

std::size_t first_invalid_utf8(std::string_view text) noexcept {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        i = skip_ascii_blocks(text, i, n);
        if (i >= n) break;
        // A block is refused as a whole for a single non-ASCII byte, so ASCII may still stand
        // here, as it may in a tail shorter than eight bytes.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        Decoded d = decode_utf8(text, i);
        if (!d.ok) return i;
        i += d.len;
    }
    return n;
}

bool is_valid_utf8(std::string_view text) noexcept { return first_invalid_utf8(text) == text.size(); }

std::size_t utf8_length(char32_t cp) noexcept {
    if (cp < 0x80) return 1;
    if (cp < 0x800) return 2;
    if (cp < 0x10000) return 3;
    return 4;
}

// `cp` must be a scalar value, as surrogates and values past 0x10FFFF are not tested for. U+20AC
// falls in the third branch and gives E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string encode_utf8(char32_t cp) {
    std::string s;
    append_utf8(s, cp);
    return s;
}

std::size_t count_code_points(std::string_view text, std::size_t from, std::size_t to) noexcept {
    std::size_t count = 0;
    std::size_t i = from;
    while (i < to) {
        const std::size_t past = skip_ascii_blocks(text, i, to);
        count += past - i;
        i = past;
        if (i >= to) break;
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
        } else {
            // This may carry `i` past `to` when a character straddles it; it is still counted, and
            // the loop ends because it tests i < to.
            i += decode_utf8(text, i).len;
        }
        ++count;
    }
    return count;
}

std::size_t char_boundary_before(std::string_view text, std::size_t pos) noexcept {
    // The end of the text is a boundary itself, and text[pos] could not be read there.
    if (pos >= text.size()) return text.size();
    while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
    return pos;
}

}  // namespace zelto::base
