// Escaping for the single-line debug form in which syntax-tree values print
// inside a repr: texts double-quoted, characters single-quoted, with invisible
// and combining characters written as \u{hex}.
#pragma once

#include <string>
#include <string_view>

namespace zelto::template_ {

// Appends `text` (UTF-8) in double quotes, escaped. A byte that is not valid
// UTF-8 (never from Python text) is written as U+FFFD.
void append_debug_text(std::string& out, std::string_view text);

// Appends one character in single quotes, escaped (a single quote as \', a
// double quote bare).
void append_debug_char(std::string& out, char32_t cp);

}  // namespace zelto::template_
