// Unicode text helpers that the compiler and the parser share: NFKC
// normalisation of short texts (names) and the White_Space property used to
// trim and to test blank texts. ICU stays in the .cpp.
#pragma once

#include <string>
#include <string_view>

namespace zelto::base {

// The NFKC form of `text` (the form in which Python compares identifiers).
// ASCII text is returned unchanged without consulting ICU. Bytes that are not
// valid UTF-8 come back as U+FFFD.
[[nodiscard]] std::string nfkc(std::string_view text);

// The Unicode White_Space property (a fixed set of 25 characters).
[[nodiscard]] constexpr bool is_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// `text` without leading and trailing White_Space characters.
[[nodiscard]] std::string_view trim_white_space(std::string_view text) noexcept;

// Byte length of the leading White_Space run of `text`.
[[nodiscard]] std::size_t leading_white_space(std::string_view text) noexcept;

}  // namespace zelto::base
