#include "i18n/error.hpp"

#include <utility>

namespace zelto::i18n {

I18nError I18nError::make(std::string code, std::string message) {
    I18nError e;
    e.code = std::move(code);
    e.message = std::move(message);
    return e;
}

I18nError I18nError::internal_json(const platform::json::Error& failure) {
    return make("I18N_INTERNAL_JSON", failure.display());
}

}  // namespace zelto::i18n
