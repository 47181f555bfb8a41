// Unicode character names and identifier normalisation of the Python platform.
#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/unicode_text.hpp"
#include "platform/python/lexer.hpp"
#include "platform/python/python.hpp"

namespace zelto::platform::python::detail {

namespace {
#include "platform/python/name_aliases.inc"

constexpr std::string_view cjk_prefix = "CJK UNIFIED IDEOGRAPH-";
constexpr std::string_view hangul_prefix = "HANGUL SYLLABLE ";
constexpr std::string_view tangut_prefix = "TANGUT IDEOGRAPH-";

std::string unicode_name(UChar32 c) {
    char buf[128];
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = u_charName(c, U_UNICODE_CHAR_NAME, buf, sizeof buf, &status);
    if (U_FAILURE(status) || n <= 0 || n >= static_cast<int32_t>(sizeof buf)) return {};
    return std::string(buf, static_cast<std::size_t>(n));
}

// The character whose name is exactly `upper`, or -1: the name read back
// from the character must be the one given, so no looser spelling passes.
long exact_name(const std::string& upper) {
    UErrorCode status = U_ZERO_ERROR;
    UChar32 c = u_charFromName(U_UNICODE_CHAR_NAME, upper.c_str(), &status);
    if (U_FAILURE(status) || c < 0) return -1;
    return unicode_name(c) == upper ? c : -1;
}

// "CJK UNIFIED IDEOGRAPH-" and four or five upper-case hex digits naming a
// unified ideograph (a leading zero is allowed in the fifth digit's place).
long cjk_ideograph(std::string_view name) {
    std::string_view hex = name.substr(cjk_prefix.size());
    if (hex.size() != 4 && hex.size() != 5) return -1;
    long v = 0;
    for (char c : hex) {
        if (c >= '0' && c <= '9') v = v * 16 + (c - '0');
        else if (c >= 'A' && c <= 'F') v = v * 16 + (c - 'A' + 10);
        else return -1;
    }
    return unicode_name(static_cast<UChar32>(v)).starts_with(cjk_prefix) ? v : -1;
}

}  // namespace

// The names that the host accepts in `\N{...}`: character names and aliases
// in any letter case; the computed CJK ideograph and Hangul syllable names in
// upper case only; no names for Tangut ideographs, which the host lacks.
long char_from_name(std::string_view name) {
    std::string upper(name);
    for (char& ch : upper) {
        if (static_cast<unsigned char>(ch) >= 0x80) return -1;
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    }
    std::string_view u = upper;
    if (u.starts_with(cjk_prefix)) return name == u ? cjk_ideograph(name) : -1;
    if (u.starts_with(hangul_prefix)) return name == u ? exact_name(upper) : -1;
    if (u.starts_with(tangut_prefix)) return -1;
    if (long c = exact_name(upper); c >= 0) return c;
    auto it = std::lower_bound(std::begin(name_aliases), std::end(name_aliases), upper,
                               [](const NameAlias& a, const std::string& key) { return std::strcmp(a.name, key.c_str()) < 0; });
    if (it != std::end(name_aliases) && upper == it->name) return static_cast<long>(it->code_point);
    return -1;
}

}  // namespace zelto::platform::python::detail

namespace zelto::platform::python {

std::string normalize_identifier(std::string_view text) {
    return base::nfkc(text);
}

}  // namespace zelto::platform::python
