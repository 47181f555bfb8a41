// Parsing of one authored catalog: bidi-control checks (raw text and decoded
// string literals), the Fluent parse, duplicate messages and terms. The result
// keeps the parsed resource alive; every view it hands out lives as long as it.
#pragma once

#include <cstdint>
#include "base/result.hpp"
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "i18n/analysis/positions.hpp"
#include "i18n/analysis/ranges.hpp"
#include "i18n/error.hpp"
#include "platform/fluent/syntax.hpp"

namespace zelto::i18n::analysis {

// One parsed catalog. `messages` and `terms` (keys without "-") are sorted by
// identifier bytes; their keys and nodes are views into `resource`, which the
// catalog shares with its copies.
struct ParsedCatalog {
    std::string digest;  // SHA-256 of the source, 64 lower-case hex digits
    std::shared_ptr<const fluent::Resource> resource;
    std::map<std::string_view, const fluent::Message*, std::less<>> messages;
    std::map<std::string_view, const fluent::Term*, std::less<>> terms;

    [[nodiscard]] std::string_view source() const noexcept {
        return resource ? resource->source.text : std::string_view{};
    }
    // Message identifier -> identifier range, as the compile driver keeps it.
    [[nodiscard]] DefinitionMap definition_map() const;
    // That map, made once by the parse (null for a catalog read from a link
    // unit), so that each compile that reuses the catalog shares it.
    std::shared_ptr<const DefinitionMap> definitions;
};

// Authored text nests one level less deep than compiled text may: lowering
// adds up to one level (`$x` becomes `ZELTO_TEXT($x)`, a plural selector a
// call, leading blanks a literal placeable), and the compiled text is read
// back with the parser's own limit. A source too deep is refused where it is
// written, not as a broken artifact.
inline constexpr fluent::ParseOptions authored_parse_options{fluent::ParseOptions{}.max_depth - 1};

// Parses `source`; errors are placed with `path`. `options` bounds nesting.
[[nodiscard]] expected<ParsedCatalog, I18nError> parse_authored_catalog(
    std::string_view path, std::string_view source, const fluent::ParseOptions& options = authored_parse_options);

// The checks after the Fluent parse, split out so that a resource that holds
// Junk without a reported error reaches its own branch.
[[nodiscard]] expected<ParsedCatalog, I18nError> build_parsed_catalog(
    std::string_view path, std::shared_ptr<const fluent::Resource> resource);

// True when the raw literal text holds a prohibited control as written or as a
// \uXXXX / \UXXXXXX escape.
[[nodiscard]] bool string_literal_has_bidi_control(std::string_view raw) noexcept;
// The range (quotes included) of the first string literal that fails that
// test; literals whose range cannot be recovered are passed over.
[[nodiscard]] std::optional<SourceRange> find_bidi_string_literal(const fluent::Pattern& p,
                                                                  std::string_view text);
[[nodiscard]] std::optional<SourceRange> find_bidi_string_literal_in_expression(const fluent::Expression& e,
                                                                                std::string_view text);
// I18N_BIDI_CONTROL_CATALOG at the first such literal, message_id = `id`.
[[nodiscard]] expected<void, I18nError> check_decoded_string_literals(const fluent::Pattern& p,
                                                                           const CatalogRef& catalog,
                                                                           std::string_view id);

}  // namespace zelto::i18n::analysis
