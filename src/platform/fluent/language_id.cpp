/*
 * Splits a language tag at "-" or "_" and reads the pieces from left to right as language,
 * optional script, optional region and then variants. Each piece is checked by its length and
 * ASCII character class and stored in its normal letter case, so to_string yields one spelling for
 * "EN_us" and "en-US". Script and region are tried at one position only; a piece that does not fit
 * there falls through to the stricter variant test.
 */
#include "platform/fluent/language_id.hpp"

#include <algorithm>

namespace zelto::platform::fluent {

namespace {

bool all_of(std::string_view s, bool (*pred)(char)) { return std::all_of(s.begin(), s.end(), pred); }
bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool alnum(char c) { return alpha(c) || digit(c); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

}  // namespace

std::string LanguageId::to_string() const {
    std::string out = language;
    if (!script.empty()) out += "-" + script;
    if (!region.empty()) out += "-" + region;
    for (const std::string& v : variants) out += "-" + v;
    return out;
}

std::string describe(const LanguageIdError& e) {
    return e.kind == LanguageIdErrorKind::invalid_language ? "Parser error: The given language subtag is invalid"
                                                           : "Parser error: Invalid subtag";
}

expected<LanguageId, LanguageIdError> parse_language_id(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Runs one step past the last byte so the final piece is pushed too. Empty text gives one
    // empty piece, which keeps parts[0] valid.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '-' || text[i] == '_') {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    LanguageId id;
    std::string_view lang = parts[0];
    if (!((lang.size() >= 2 && lang.size() <= 3) || (lang.size() >= 5 && lang.size() <= 8)) || !all_of(lang, alpha))
        return unexpected(LanguageIdError{LanguageIdErrorKind::invalid_language});
    id.language = lowered(lang);
    std::size_t k = 1;
    if (k < parts.size() && parts[k].size() == 4 && all_of(parts[k], alpha)) {
        id.script = lowered(parts[k]);
        id.script[0] = upper(id.script[0]);
        ++k;
    }
    // Two letters or three digits: "us" becomes "US", while "419" is unchanged by the case
    // mapping.
    if (k < parts.size() && ((parts[k].size() == 2 && all_of(parts[k], alpha)) ||
                             (parts[k].size() == 3 && all_of(parts[k], digit)))) {
        id.region = lowered(parts[k]);
        for (char& c : id.region) c = upper(c);
        ++k;
    }
    for (; k < parts.size(); ++k) {
        std::string_view v = parts[k];
        // A four-character variant must start with a digit: "1996" passes, "abcd" is an
        // invalid_subtag.
        bool ok = ((v.size() >= 5 && v.size() <= 8) || (v.size() == 4 && digit(v[0]))) && all_of(v, alnum);
        if (!ok) return unexpected(LanguageIdError{LanguageIdErrorKind::invalid_subtag});
        id.variants.push_back(lowered(v));
    }
    return id;
}

}  // namespace zelto::platform::fluent
