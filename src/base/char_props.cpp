/*
 * Asks ICU about the code points from 0x80 up that the inline functions of the header pass on. The
 * last function takes any code point and goes through is_printable first.
 */
#include "base/char_props.hpp"

#include <unicode/uchar.h>

namespace zelto::base {

namespace detail {

bool is_xid_start_non_ascii(char32_t cp) noexcept {
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_XID_START) != 0;
}

bool is_xid_continue_non_ascii(char32_t cp) noexcept {
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_XID_CONTINUE) != 0;
}

bool is_printable_non_ascii(char32_t cp) noexcept {
    switch (u_charType(static_cast<UChar32>(cp))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return false;
        default:
            return true;
    }
}

}  // namespace detail

bool is_invisible_or_combining(char32_t cp) noexcept {
    if (!is_printable(cp)) return true;
    // U+0301 counts as printable, being a nonspacing mark, so only this test catches it.
    return cp >= 0x80 && u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_GRAPHEME_EXTEND) != 0;
}

}  // namespace zelto::base
