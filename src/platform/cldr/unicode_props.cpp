/*
 * Classifies single code points by stateless lookups in ICU's Unicode property tables.
 */
#include "platform/cldr/unicode_props.hpp"

#include <unicode/uchar.h>

namespace zelto::platform::cldr {

bool is_printable(char32_t cp) noexcept {
    // The plain space is itself a U_SPACE_SEPARATOR, so it has to be let through before the
    // switch.
    if (cp == U' ') return true;
    switch (u_charType(static_cast<UChar32>(cp))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR: return false;
        default: return true;
    }
}

bool extends_grapheme(char32_t cp) noexcept {
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_GRAPHEME_EXTEND);
}

}  // namespace zelto::platform::cldr
