// The error record of every catalog operation. The builders that place an
// error in a catalog source come with the catalog analysis; here is the record
// and the conversion of a JSON failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/reader.hpp"

namespace zelto::i18n {

struct RelatedNote {
    std::string message;
    std::string path;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    friend bool operator==(const RelatedNote&, const RelatedNote&) = default;
};

struct I18nError {
    std::string code;
    std::string message;
    std::optional<std::string> path;
    std::optional<std::uint64_t> start;
    std::optional<std::uint64_t> end;
    std::optional<std::uint64_t> line;
    std::optional<std::uint64_t> column;
    std::optional<std::string> message_id;
    std::vector<RelatedNote> related;

    // A fresh error: code and message only.
    [[nodiscard]] static I18nError make(std::string code, std::string message);
    // I18N_INTERNAL_JSON with the failure's description, completed by
    // " at line {} column {}" when the failure has a line.
    [[nodiscard]] static I18nError internal_json(const platform::json::Error& failure);

    // Builders used on a fresh error, in the order a check fills it: place,
    // then message id, then notes (kept in the order appended). Placing again
    // replaces the earlier path and position. Callers that know only a text
    // and an offset use the catalog analysis's `with_span`.
    [[nodiscard]] I18nError with_place(std::string_view path_text, std::uint64_t start_offset,
                                       std::uint64_t end_offset, std::uint64_t line_no,
                                       std::uint64_t column_no) &&;
    [[nodiscard]] I18nError with_message_id(std::string_view id) &&;
    [[nodiscard]] I18nError with_related(RelatedNote note) &&;

    friend bool operator==(const I18nError&, const I18nError&) = default;
};

}  // namespace zelto::i18n
