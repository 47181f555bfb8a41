// The catalogs and packages that linking joins, and public outputs: a
// CheckedCatalog is one catalog of a compile (authored or from a link unit)
// with its parsed form; an OutputId names a message or one of its attributes.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_hash.hpp"
#include "i18n/analysis/parsed_catalog.hpp"
#include "i18n/analysis/positions.hpp"

namespace zelto::i18n {

enum class MissingParamTypePolicy : std::uint8_t { ignore, warning, error };

struct PackageSpec {
    std::string name;
    std::string source_locale;
    std::vector<std::string> exports;  // possibly empty: the source messages are exported
    friend bool operator==(const PackageSpec&, const PackageSpec&) = default;
};

// A public output. Ordered by message bytes, the bare message before its
// attributes, then attribute bytes.
struct OutputId {
    std::string message;
    std::optional<std::string> attribute;
    friend bool operator==(const OutputId&, const OutputId&) = default;
    friend std::strong_ordering operator<=>(const OutputId&, const OutputId&) = default;
};

struct OutputIdHash {
    [[nodiscard]] std::size_t operator()(const OutputId& o) const noexcept {
        std::size_t h = std::hash<std::string_view>{}(o.message);
        return o.attribute ? h ^ (std::hash<std::string_view>{}(*o.attribute) * 31 + 1) : h;
    }
};

using base::TextHash;

// "id" or "id.attribute".
[[nodiscard]] std::string output_id_text(const OutputId& output);

// The output's pattern in the catalog: the message's value, or the first
// attribute of that name; null when the catalog does not define the output.
[[nodiscard]] const analysis::fluent::Pattern* output_pattern(const analysis::ParsedCatalog& parsed,
                                                              const OutputId& output);
// The same for the output's message itself.
[[nodiscard]] const analysis::fluent::Pattern* output_pattern(const analysis::fluent::Message& message,
                                                              const OutputId& output);

// What a compile request says of one catalog besides its text.
struct CatalogHead {
    std::string path;
    std::string package;
    std::string layer;
    std::string locale;
    std::int32_t precedence = 0;  // a larger value wins
    MissingParamTypePolicy missing_param_type = MissingParamTypePolicy::warning;
};

// One catalog ready for linking. Its offsets refer to `source()`: the parsed
// source itself, or for a catalog of a link unit the layout text given at
// construction (same byte lengths and line breaks). Copies share the parsed
// catalog and the text; the line index is rebuilt on demand.
class CheckedCatalog : public CatalogHead {
public:
    CheckedCatalog(CatalogHead head, std::shared_ptr<const analysis::ParsedCatalog> parsed,
                   std::shared_ptr<const std::string> layout = nullptr);

    [[nodiscard]] const analysis::ParsedCatalog& parsed() const noexcept { return *parsed_; }
    [[nodiscard]] const std::shared_ptr<const analysis::ParsedCatalog>& shared_parsed() const noexcept {
        return parsed_;
    }
    [[nodiscard]] std::string_view source() const noexcept { return lines_.text(); }
    [[nodiscard]] const analysis::SourceText& lines() const noexcept { return lines_; }
    // Message id -> identifier range.
    [[nodiscard]] const analysis::DefinitionMap& definitions() const noexcept { return *definitions_; }
    // Path, text and definition map for placing errors in this catalog.
    [[nodiscard]] analysis::CatalogRef ref() const noexcept { return {path, &lines_, definitions_.get()}; }

    // Range of the output's attribute identifier when the message has that
    // attribute, else of the message identifier; 0..0 when the message is absent.
    [[nodiscard]] analysis::fluent::Span output_span(const OutputId& output) const;

private:
    std::shared_ptr<const analysis::ParsedCatalog> parsed_;
    std::shared_ptr<const std::string> layout_;
    analysis::SourceText lines_;
    std::shared_ptr<const analysis::DefinitionMap> definitions_;  // shared by copies
};

}  // namespace zelto::i18n
