// Typed message arguments: the args_json document (argument name to a wire
// type and a text value), its reader and writer, and the value checks every
// argument passes before it reaches the Fluent resolver.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "i18n/error.hpp"
#include "platform/json/record.hpp"

namespace zelto::i18n {

// One argument: its wire type ("str", "int", "decimal", "datetime", "slot";
// any other text is read and refused later) and its value as text.
struct TaggedArg {
    std::string type;
    std::string value;
    friend bool operator==(const TaggedArg&, const TaggedArg&) = default;
};

constexpr auto json_record(platform::json::For<TaggedArg>) {
    namespace json = platform::json;
    return json::record<TaggedArg>("TaggedArg", json::strict, json::field("type", &TaggedArg::type),
                                   json::field("value", &TaggedArg::value));
}

// Argument name to argument, in byte order of the names.
using ArgumentMap = std::map<std::string, TaggedArg>;

// Reads an args_json document; a name given twice keeps the later record.
[[nodiscard]] zelto::Result<ArgumentMap, platform::json::Error> parse_message_args(std::string_view text);

// One argument as views, into the args_json text or into a map that holds it.
struct ArgumentView {
    std::string_view name;
    std::string_view type;
    std::string_view value;
};

// The arguments of an args_json document in byte order of the names, as
// parse_message_args reads them. The usual document (records of two plain
// strings in either form, no escapes, each name once) is read in one pass
// and viewed in place; any other text goes through parse_message_args into
// `storage`, so the views live as long as both the text and `storage`.
[[nodiscard]] zelto::expected<void, platform::json::Error> read_message_args(std::string_view text,
                                                                            ArgumentMap& storage,
                                                                            std::vector<ArgumentView>& out);

// The compact document, names in order, each record as {"type":..,"value":..}.
[[nodiscard]] std::string write_message_args_json(const ArgumentMap& args);

// True when the text holds U+000A, U+000D, U+001C..U+001E, U+0085 or U+2029.
[[nodiscard]] bool contains_paragraph_separator(std::string_view text) noexcept;

// At least 13 bytes, beginning "__ZELTO_SLOT_" and ending "__".
[[nodiscard]] bool is_slot_marker(std::string_view text) noexcept;

// The bidi, paragraph and wire-grammar checks of one argument value, in that
// order; `source_type` is the type the catalog declares, as it is written.
[[nodiscard]] zelto::expected<void, I18nError> check_argument_value(std::string_view name,
                                                                    std::string_view source_type,
                                                                    std::string_view wire_type,
                                                                    std::string_view value);

}  // namespace zelto::i18n
