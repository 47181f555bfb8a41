// A stand-alone catalog of plain-text Fluent messages in one locale: the
// source is checked once (no placeables, terms or bidi controls), installed in
// a bundle of its own, and its messages are formatted without arguments.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/fluent/bundle.hpp"

namespace zelto::i18n {

struct TextEntry {
    bool has_value = false;
    std::vector<std::string> attribute_names;  // each once, ascending byte order
};

enum class TextCatalogErrorKind : std::uint8_t {
    invalid_locale,
    invalid_source,
    unsupported_expression,
    unsupported_term,
    duplicate_message,
    duplicate_attribute,
    bidi_control,
    install_failed,
    unknown_message,
    missing_part,
    format_failed,
};

// The failure and its display text, which is what the caller is shown.
struct TextCatalogError {
    TextCatalogErrorKind kind;
    std::string display;
};

class TextCatalog {
public:
    // Message id to entry, in byte order of the ids.
    using Entries = std::map<std::string, TextEntry, std::less<>>;

    [[nodiscard]] static zelto::expected<TextCatalog, TextCatalogError> create(std::string_view locale,
                                                                               std::string_view source,
                                                                               std::string_view origin);

    [[nodiscard]] const std::string& origin() const noexcept { return origin_; }
    [[nodiscard]] const Entries& entries() const noexcept { return entries_; }
    // The text of the message's value, or of the named attribute.
    [[nodiscard]] zelto::expected<std::string, TextCatalogError> format(
        std::string_view message_id, std::optional<std::string_view> attribute) const;

private:
    TextCatalog(std::string origin, std::unique_ptr<platform::fluent::Bundle> bundle, Entries entries)
        : origin_(std::move(origin)), bundle_(std::move(bundle)), entries_(std::move(entries)) {}

    std::string origin_;
    std::unique_ptr<platform::fluent::Bundle> bundle_;
    Entries entries_;
};

}  // namespace zelto::i18n
