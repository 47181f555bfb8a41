/*
 * Normalises text to NFKC through ICU and trims White_Space from both ends of a text. Trimming
 * works on the UTF-8 bytes: the front is measured by a forward walk, the back by stepping to each
 * previous character boundary and decoding from there. Both walks test ASCII bytes without
 * decoding, and both stop at bytes that do not decode, which therefore count as text.
 */
#include "base/unicode_text.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "base/utf8.hpp"

namespace zelto::base {

std::string nfkc(std::string_view text) {
    if (is_ascii(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* norm = icu::Normalizer2::getNFKCInstance(status);
    icu::UnicodeString in = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // An ICU failure yields the text as it came, with no sign to the caller.
    if (U_FAILURE(status) || !norm) return std::string(text);
    icu::UnicodeString out = norm->normalize(in, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string result;
    out.toUTF8String(result);
    return result;
}

std::size_t leading_white_space(std::string_view text) noexcept {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            if (!is_white_space(b)) break;
            ++pos;
            continue;
        }
        Decoded d = decode_utf8(text, pos);
        if (!d.ok || !is_white_space(d.cp)) break;
        pos += d.len;
    }
    return pos;
}

std::string_view trim_white_space(std::string_view text) noexcept {
    text.remove_prefix(leading_white_space(text));
    std::size_t end = text.size();
    while (end > 0) {
        const unsigned char b = static_cast<unsigned char>(text[end - 1]);
        if (b < 0x80) {
            if (!is_white_space(b)) break;
            --end;
            continue;
        }
        const std::size_t start = char_boundary_before(text, end - 1);
        Decoded d = decode_utf8(text, start);
        // The character must end exactly at `end`. In C2 A0 80 the step back lands on C2, which
        // decodes to two bytes, not three; without this test the stray 80 would be trimmed along
        // with the space.
        if (!d.ok || start + d.len != end || !is_white_space(d.cp)) break;
        end = start;
    }
    return text.substr(0, end);
}

}  // namespace zelto::base
