/*
 * Turns request JSON into a CompileRequest, passing the reader's failure on as an I18nError, and
 * builds the byte key of one catalog head; the two functions share no state.
 */
#include "i18n/compiler/request.hpp"

#include <charconv>

namespace zelto::i18n {

expected<CompileRequest, I18nError> read_compile_request(std::string_view request_json) {
    auto request = platform::json::read_json<CompileRequest>(request_json);
    if (!request)
        return unexpected(I18nError::make("I18N_REQUEST_JSON", "invalid compile request: " + request.error().display()));
    return std::move(*request);
}

std::string catalog_key(const CatalogHead& catalog) {
    // The longest int32 text, "-2147483648", takes 11 characters, so 16 bytes leave room.
    char digits[16];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, catalog.precedence);
    (void)ec;  // an int32 always fits
    std::string key;
    // The 7 counts "v1" and the five NUL separators, so the appends below never regrow the string.
    key.reserve(7 + catalog.package.size() + catalog.layer.size() + catalog.locale.size() + catalog.path.size() +
                std::size_t(end - digits));
    key += "v1";
    for (std::string_view part : {std::string_view(catalog.package), std::string_view(catalog.layer),
                                  std::string_view(digits, std::size_t(end - digits)),
                                  std::string_view(catalog.locale), std::string_view(catalog.path)}) {
        key += '\0';
        key += part;
    }
    return key;
}

}  // namespace zelto::i18n
