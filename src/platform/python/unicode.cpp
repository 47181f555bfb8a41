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
}  // namespace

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
    return base::nfkc(text);
}

}  // namespace zelto::platform::python
