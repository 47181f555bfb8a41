/*
 * Builds error records: make fills code and message, and the with_ methods add place, message id
 * and notes to a temporary, each returning it by move so that calls chain in one expression.
 */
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

I18nError I18nError::with_place(std::string_view path_text, std::uint64_t start_offset, std::uint64_t end_offset,
                                std::uint64_t line_no, std::uint64_t column_no) && {
    path = std::string(path_text);
    start = start_offset;
    end = end_offset;
    line = line_no;
    column = column_no;
    // *this is an lvalue even in an && method, so without the move the return would copy the
    // strings and notes.
    return std::move(*this);
}

I18nError I18nError::with_message_id(std::string_view id) && {
    message_id = std::string(id);
    return std::move(*this);
}

I18nError I18nError::with_related(RelatedNote note) && {
    related.push_back(std::move(note));
    return std::move(*this);
}

}  // namespace zelto::i18n
