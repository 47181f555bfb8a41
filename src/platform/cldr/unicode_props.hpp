// Character properties from the Unicode tables of the locale data, for the
// quoted form of texts in messages.
#pragma once

namespace zelto::platform::cldr {

// Not printable: general categories Cc, Cf, Cs, Co, Cn, Zl, Zp and Zs other
// than the space character.
[[nodiscard]] bool is_printable(char32_t cp) noexcept;

// Extends the preceding grapheme (combining marks and the like).
[[nodiscard]] bool extends_grapheme(char32_t cp) noexcept;

}  // namespace zelto::platform::cldr
