// Fuzzes TextCatalog: any locale (first line) and source (the rest) either
// build a catalog or fail with a display text; a built catalog formats every
// value and attribute it lists without error, since its patterns are text only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "i18n/runtime/text_catalog.hpp"

using namespace zelto::i18n;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t line = input.find('\n');
    std::string_view locale = line == std::string_view::npos ? input : input.substr(0, line);
    std::string_view source = line == std::string_view::npos ? std::string_view() : input.substr(line + 1);
    auto catalog = TextCatalog::create(locale, source, "fuzz.ftl");
    if (!catalog) {
        if (catalog.error().display.empty()) __builtin_trap();
        return 0;
    }
    for (const auto& [id, entry] : catalog->entries()) {
        auto value = catalog->format(id, std::nullopt);
        if (value.has_value() != entry.has_value) __builtin_trap();
        if (!value && value.error().kind != TextCatalogErrorKind::missing_part) __builtin_trap();
        for (const std::string& name : entry.attribute_names)
            if (!catalog->format(id, name)) __builtin_trap();
    }
    if (catalog->format("-not an id", std::nullopt).has_value()) __builtin_trap();
    return 0;
}
