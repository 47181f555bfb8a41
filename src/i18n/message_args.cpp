#include "i18n/message_args.hpp"

#include <algorithm>
#include <array>

#include "base/format.hpp"
#include "base/utf8.hpp"
#include "i18n/common.hpp"
#include "platform/json/reader.hpp"

namespace zelto::i18n {

zelto::Result<ArgumentMap, platform::json::Error> parse_message_args(std::string_view text) {
    return platform::json::read_json<ArgumentMap>(text);
}

namespace {

// The one-pass reading of the usual args_json shapes. It answers only where the
// full reader would read the same arguments; everything else (escapes, other
// members, a name given twice, malformed text) is left to the full reader,
// which words every error.
class PlainArgsReader {
public:
    explicit PlainArgsReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool read(std::vector<ArgumentView>& out) {
        if (!punct('{')) return false;
        if (!punct('}')) {
            do {
                ArgumentView arg;
                if (!string(arg.name) || !punct(':') || !record(arg)) return false;
                out.push_back(arg);
            } while (punct(','));
            if (!punct('}')) return false;
        }
        skip_ws();
        if (p_ != end_) return false;
        // Callers mostly give the names in order already.
        auto by_name = [](const ArgumentView& a, const ArgumentView& b) { return a.name < b.name; };
        if (!std::is_sorted(out.begin(), out.end(), by_name)) std::sort(out.begin(), out.end(), by_name);
        for (std::size_t i = 1; i < out.size(); ++i)
            if (out[i - 1].name == out[i].name) return false;
        return true;
    }

private:
    const char* p_;
    const char* end_;

    void skip_ws() {
        while (p_ < end_ && platform::json::detail::is_ws(*p_)) ++p_;
    }
    bool punct(char c) {
        if (p_ != end_ && *p_ == c) {  // no space before it, as in compact text
            ++p_;
            return true;
        }
        skip_ws();
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }
    // A string without escapes or controls, its UTF-8 checked. One table
    // look-up per byte finds the bytes that end the plain run.
    bool string(std::string_view& out) {
        static constexpr auto stops = [] {
            std::array<bool, 256> t{};
            for (int b = 0; b < 0x20; ++b) t[std::size_t(b)] = true;
            for (int b = 0x80; b < 0x100; ++b) t[std::size_t(b)] = true;
            t['"'] = t['\\'] = true;
            return t;
        }();
        if (!punct('"')) return false;
        const char* start = p_;
        bool ascii = true;
        for (;; ++p_) {
            while (p_ != end_ && !stops[static_cast<unsigned char>(*p_)]) ++p_;
            if (p_ == end_) return false;
            const auto b = static_cast<unsigned char>(*p_);
            if (b == '"') break;
            if (b < 0x80) return false;  // an escape or a control
            ascii = false;
        }
        out = std::string_view(start, std::size_t(p_ - start));
        ++p_;
        return ascii || base::is_valid_utf8(out);
    }
    // {"type": .., "value": ..} in either order, or [type, value].
    bool record(ArgumentView& arg) {
        if (punct('[')) return string(arg.type) && punct(',') && string(arg.value) && punct(']');
        if (!punct('{')) return false;
        bool has_type = false;
        bool has_value = false;
        do {
            std::string_view key;
            std::string_view text;
            if (!string(key) || !punct(':') || !string(text)) return false;
            const bool is_type = key == "type";
            if (!is_type && key != "value") return false;
            bool& seen = is_type ? has_type : has_value;
            if (seen) return false;
            seen = true;
            (is_type ? arg.type : arg.value) = text;
        } while (punct(','));
        return has_type && has_value && punct('}');
    }
};

}  // namespace

zelto::expected<void, platform::json::Error> read_message_args(std::string_view text, ArgumentMap& storage,
                                                               std::vector<ArgumentView>& out) {
    out.clear();
    if (text == "{}") return {};  // a message without arguments, the most common call
    if (PlainArgsReader(text).read(out)) return {};
    out.clear();
    auto read = parse_message_args(text);
    if (!read) return zelto::unexpected(std::move(read).error());
    storage = std::move(*read);
    out.reserve(storage.size());
    for (const auto& [name, arg] : storage) out.push_back({name, arg.type, arg.value});
    return {};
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
    // Printable ASCII holds neither a bidi control nor a paragraph boundary:
    // the usual value needs one look at each byte.
    const bool printable = std::all_of(value.begin(), value.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f;
    });
    if (!printable && contains_bidi_control(value))
        return zelto::unexpected(I18nError::make(
            "I18N_ARGUMENT_BIDI", base::format("${} contains a prohibited bidi-control character", name)));
    if (!printable && contains_paragraph_separator(value))
        return zelto::unexpected(
            I18nError::make("I18N_ARGUMENT_PARAGRAPH", base::format("${} contains a paragraph boundary", name)));
    if (!matches_wire_grammar(wire_type, value))
        return zelto::unexpected(I18nError::make(
            "I18N_ARGUMENT_VALUE", base::format("${} has an invalid {} wire value", name, source_type)));
    return {};
}

}  // namespace zelto::i18n
