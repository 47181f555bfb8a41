// ICU-backed character questions of the Python platform.
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/utf8.hpp"
#include "platform/python/lexer.hpp"
#include "platform/python/python.hpp"

namespace zelto::platform::python::detail {

namespace {
#include "platform/python/name_aliases.inc"
}  // namespace

bool is_xid_start(char32_t c) noexcept { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_START); }
bool is_xid_continue(char32_t c) noexcept { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_CONTINUE); }

bool is_printable(char32_t c) noexcept {
    if (c == ' ') return true;
    switch (u_charType(static_cast<UChar32>(c))) {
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

std::string nfkc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString src = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString out = n->normalize(src, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string result;
    out.toUTF8String(result);
    return result;
}

long char_from_name(std::string_view name) {
    std::string n(name);
    UErrorCode status = U_ZERO_ERROR;
    UChar32 c = u_charFromName(U_EXTENDED_CHAR_NAME, n.c_str(), &status);
    if (U_SUCCESS(status) && c >= 0) {
        // Names in angle brackets (<control-0001>) are ICU's, not Unicode's.
        if (!n.empty() && n[0] == '<') return -1;
        return c;
    }
    // Aliases are matched without regard to letter case, like names.
    std::string upper = n;
    for (char& ch : upper)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    auto it = std::lower_bound(std::begin(name_aliases), std::end(name_aliases), upper,
                               [](const NameAlias& a, const std::string& key) { return std::strcmp(a.name, key.c_str()) < 0; });
    if (it != std::end(name_aliases) && upper == it->name) return static_cast<long>(it->code_point);
    return -1;
}

}  // namespace zelto::platform::python::detail

namespace zelto::platform::python {

std::string normalize_identifier(std::string_view text) {
    return base::is_ascii(text) ? std::string(text) : detail::nfkc(text);
}

}  // namespace zelto::platform::python
