// Unicode character properties that printers need (general category and
// Grapheme_Extend), answered from ICU's character database. The ICU headers stay
// in the .cpp.
#pragma once

namespace zelto::base {

// True for a character that has Grapheme_Extend, or whose general category is
// Cc, Cf, Cs, Co, Cn, Zl, Zp or Zs (the space U+0020 excepted): the characters a
// debug form writes as an escape rather than as themselves.
[[nodiscard]] bool is_invisible_or_combining(char32_t cp) noexcept;

}  // namespace zelto::base
