// Unicode character properties that parsers and printers share (XID_Start,
// XID_Continue, general category, Grapheme_Extend), answered from ICU's
// character database. ASCII is answered inline; ICU stays in the .cpp.
#pragma once

namespace zelto::base {

namespace detail {
[[nodiscard]] bool is_xid_start_non_ascii(char32_t cp) noexcept;
[[nodiscard]] bool is_xid_continue_non_ascii(char32_t cp) noexcept;
[[nodiscard]] bool is_printable_non_ascii(char32_t cp) noexcept;
[[nodiscard]] constexpr bool is_ascii_letter(char32_t cp) noexcept {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
}
}  // namespace detail

// The XID_Start property (the underscore is not in it).
[[nodiscard]] inline bool is_xid_start(char32_t cp) noexcept {
    if (cp < 0x80) return detail::is_ascii_letter(cp);
    return detail::is_xid_start_non_ascii(cp);
}

// The XID_Continue property.
[[nodiscard]] inline bool is_xid_continue(char32_t cp) noexcept {
    if (cp < 0x80) return detail::is_ascii_letter(cp) || (cp >= '0' && cp <= '9') || cp == '_';
    return detail::is_xid_continue_non_ascii(cp);
}

// False for a character whose general category is Cc, Cf, Cs, Co, Cn, Zl, Zp or
// Zs, the space U+0020 excepted: the characters a printer writes as escapes.
[[nodiscard]] inline bool is_printable(char32_t cp) noexcept {
    if (cp < 0x80) return cp >= 0x20 && cp < 0x7F;
    return detail::is_printable_non_ascii(cp);
}

// True for a character that is not printable (above) or has Grapheme_Extend:
// the characters a debug form writes as an escape rather than as themselves.
[[nodiscard]] bool is_invisible_or_combining(char32_t cp) noexcept;

}  // namespace zelto::base
