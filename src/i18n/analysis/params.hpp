// "@param" declarations in the comment attached to a source message: the
// line parser, the reduced name -> type form, and the check that every
// declared variable is used.
#pragma once

#include "base/result.hpp"
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "i18n/analysis/positions.hpp"
#include "i18n/error.hpp"
#include "platform/fluent/syntax.hpp"

namespace zelto::i18n::analysis {

struct ParamDeclaration {
    std::string type;                        // "str", "int", "Decimal", "datetime" or "Slot"
    std::optional<std::string> description;  // absent when empty after trimming
    fluent::Span range;                      // the declaring comment line (after the marker, untrimmed)
    friend bool operator==(const ParamDeclaration&, const ParamDeclaration&) = default;
};

// Keyed by variable name without "$", in byte order.
using ParamDeclarations = std::map<std::string, ParamDeclaration, std::less<>>;
using ParamTypes = std::map<std::string, std::string, std::less<>>;

// Errors are placed at the offending comment line, message_id = the message.
[[nodiscard]] expected<ParamDeclarations, I18nError> parse_param_comment(const fluent::Message& msg,
                                                                             const CatalogRef& catalog);
[[nodiscard]] expected<ParamTypes, I18nError> collect_param_declarations(const fluent::Message& msg,
                                                                             const CatalogRef& catalog);
// I18N_PARAM_UNUSED for the first declared name (byte order) that neither the
// value nor any attribute uses.
[[nodiscard]] expected<void, I18nError> check_unused_params(const fluent::Message& msg,
                                                                 const ParamTypes& declared,
                                                                 const CatalogRef& catalog);

// Sorted, unique variable names of the message's value and attributes.
[[nodiscard]] std::vector<std::string_view> message_variables(const fluent::Message& msg);

}  // namespace zelto::i18n::analysis
