/*
 * Writes an I18nError as JSON text by describing its members, and those of its related notes, as
 * constexpr records. The json_record overloads are told apart by their json::For tag, and
 * write_diagnostic_json leaves the walk over the fields to json::to_json.
 */
#include "i18n/diagnostic_json.hpp"

#include "platform/json/record.hpp"

namespace zelto::i18n {

namespace json = platform::json;

// Written only: the document is never read back by the system.
constexpr auto json_record(json::For<RelatedNote>) {
    return json::record<RelatedNote>("RelatedNote", json::strict, json::field("message", &RelatedNote::message),
                                     json::field("path", &RelatedNote::path),
                                     json::field("start", &RelatedNote::start), json::field("end", &RelatedNote::end),
                                     json::field("line", &RelatedNote::line),
                                     json::field("column", &RelatedNote::column));
}

// The fields stand in the order the header gives for the document; a member added to I18nError is
// not written until it is listed here.
constexpr auto json_record(json::For<I18nError>) {
    return json::record<I18nError>(
        "I18nError", json::strict, json::field("code", &I18nError::code), json::field("message", &I18nError::message),
        json::field("path", &I18nError::path), json::field("start", &I18nError::start),
        json::field("end", &I18nError::end), json::field("line", &I18nError::line),
        json::field("column", &I18nError::column), json::field("message_id", &I18nError::message_id),
        json::field("related", &I18nError::related));
}

std::string write_diagnostic_json(const I18nError& error) { return json::to_json(error); }

}  // namespace zelto::i18n
