#include "base/char_props.hpp"

#include <unicode/uchar.h>

namespace zelto::base {

bool is_invisible_or_combining(char32_t cp) noexcept {
    if (cp >= 0x20 && cp < 0x7F) return false;
    if (cp < 0x20 || cp == 0x7F) return true;
    const auto c = static_cast<UChar32>(cp);
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return true;
        default:
            return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) != 0;
    }
}

}  // namespace zelto::base
