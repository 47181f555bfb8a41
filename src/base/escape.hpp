// Escaping of one character for the quoted texts that messages and reprs show:
// NUL, tab, CR, LF, backslash and the quote get backslash forms; invisible and
// combining characters are written as \u{hex}; everything else as itself.
#pragma once

#include <string>
#include <string_view>

namespace zelto::base {

// Appends "\u{" + lower-case hex without leading zeros + "}".
void append_hex_escape(std::string& out, char32_t cp);

// Appends `cp` escaped; `quote` is the delimiter that needs a backslash.
void append_escaped_char(std::string& out, char32_t cp, char quote);

// The quoted form of a text in messages: between double quotes, with \0 \t \r
// \n \" \\ escapes and \u{hex} for characters that are not printable or that
// extend a grapheme (and for bytes that are not UTF-8).
[[nodiscard]] std::string quoted_form(std::string_view text);

}  // namespace zelto::base
