// UTF-8 decoding, encoding and validation over byte strings. Positions are byte
// offsets; nothing here allocates except the encoders that append to a string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace zelto::base {

inline constexpr char32_t replacement_char = 0xFFFD;

struct Decoded {
    char32_t cp;      // replacement_char when the bytes are not valid UTF-8
    std::uint8_t len; // bytes consumed, at least 1 when input remains
    bool ok;
};

// Decodes the scalar value starting at `pos` (which must be < text.size()).
// Invalid or truncated sequences, overlongs and surrogates decode as one
// replacement character consuming one byte, so scans always make progress.
[[nodiscard]] Decoded decode_utf8(std::string_view text, std::size_t pos) noexcept;

// True when the whole text is well-formed UTF-8 (no surrogates, no overlongs).
[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

// Offset of the first invalid byte, or text.size() when all is valid.
[[nodiscard]] std::size_t first_invalid_utf8(std::string_view text) noexcept;

void append_utf8(std::string& out, char32_t cp);
[[nodiscard]] std::string encode_utf8(char32_t cp);
[[nodiscard]] std::size_t utf8_length(char32_t cp) noexcept;

// Number of scalar values that start in [from, to) of `text` (each invalid
// byte counts as one; a character may run on past `to`).
[[nodiscard]] std::size_t count_code_points(std::string_view text, std::size_t from, std::size_t to) noexcept;

// Number of scalar values in `text` (each invalid byte counts as one).
[[nodiscard]] inline std::size_t count_code_points(std::string_view text) noexcept {
    return count_code_points(text, 0, text.size());
}

// Byte offset of the start of the character that contains `pos` (steps back over
// continuation bytes); `pos` may equal text.size().
[[nodiscard]] std::size_t char_boundary_before(std::string_view text, std::size_t pos) noexcept;

// Eight bytes at a time: long lines of templates are asked about.
inline bool is_ascii(std::string_view text) noexcept {
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        high |= w;
    }
    for (; i < text.size(); ++i) high |= static_cast<unsigned char>(text[i]);
    return (high & 0x8080808080808080u) == 0;
}

}  // namespace zelto::base
