// Escaping of one character for the quoted texts that messages and reprs show:
// NUL, tab, CR, LF, backslash and the quote get backslash forms; invisible and
// combining characters are written as \u{hex}; everything else as itself.
#pragma once

#include <string>

namespace zelto::base {

// Appends "\u{" + lower-case hex without leading zeros + "}".
void append_hex_escape(std::string& out, char32_t cp);

// Appends `cp` escaped; `quote` is the delimiter that needs a backslash.
void append_escaped_char(std::string& out, char32_t cp, char quote);

}  // namespace zelto::base
