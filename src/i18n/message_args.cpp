#include "i18n/message_args.hpp"

#include "base/format.hpp"
#include "base/utf8.hpp"
#include "i18n/common.hpp"

namespace zelto::i18n {

zelto::Result<ArgumentMap, platform::json::Error> parse_message_args(std::string_view text) {
    return platform::json::read_json<ArgumentMap>(text);
}

std::string write_message_args_json(const ArgumentMap& args) { return platform::json::to_json(args); }

bool is_slot_marker(std::string_view text) noexcept {
    return text.size() >= 13 && text.starts_with("__ZELTO_SLOT_") && text.ends_with("__");
}

bool contains_paragraph_separator(std::string_view text) noexcept {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if (b == 0x0A || b == 0x0D || (b >= 0x1C && b <= 0x1E)) return true;
            ++i;
            continue;
        }
        const base::Decoded d = base::decode_utf8(text, i);
        if (d.ok && (d.cp == 0x85 || d.cp == 0x2029)) return true;
        i += d.len;
    }
    return false;
}

namespace {

bool matches_wire_grammar(std::string_view wire_type, std::string_view value) noexcept {
    if (wire_type == "str") return true;
    if (wire_type == "int") return is_integer_literal(value);
    if (wire_type == "decimal") return is_decimal_literal(value);
    if (wire_type == "datetime") return is_datetime_wire_value(value);
    if (wire_type == "slot") return is_slot_marker(value);
    return false;  // an unknown wire type has no valid value
}

}  // namespace

zelto::expected<void, I18nError> check_argument_value(std::string_view name, std::string_view source_type,
                                                      std::string_view wire_type, std::string_view value) {
    if (contains_bidi_control(value))
        return zelto::unexpected(I18nError::make(
            "I18N_ARGUMENT_BIDI", base::format("${} contains a prohibited bidi-control character", name)));
    if (contains_paragraph_separator(value))
        return zelto::unexpected(
            I18nError::make("I18N_ARGUMENT_PARAGRAPH", base::format("${} contains a paragraph boundary", name)));
    if (!matches_wire_grammar(wire_type, value))
        return zelto::unexpected(I18nError::make(
            "I18N_ARGUMENT_VALUE", base::format("${} has an invalid {} wire value", name, source_type)));
    return {};
}

}  // namespace zelto::i18n
