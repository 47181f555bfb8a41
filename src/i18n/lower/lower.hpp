// Lowering: an authored Fluent pattern becomes the compiled Fluent text that
// the message bundles run. Variables go through the bundle functions, public
// references through internal message ids, private terms through internal
// term ids and selectors through ZELTO_PLURAL; every generated construct
// records an operation for the source maps.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "i18n/error.hpp"
#include "i18n/link/candidates.hpp"
#include "i18n/link/checked_catalog.hpp"
#include "platform/fluent/syntax.hpp"

namespace zelto::i18n {

namespace fluent = platform::fluent;

struct GeneratedOperation {
    std::string kind;  // "scalar", "slot", "number", "datetime", "public-reference", "private-term",
                       // "plural-selector", "ordinal-selector"
    std::optional<std::string> detail;
    std::uint64_t authored_start = 0;  // absolute, in the catalog that holds the construct
    std::uint64_t authored_end = 0;
    std::uint64_t generated_start = 0;  // relative to the start of the lowered text
    std::uint64_t generated_end = 0;
    friend bool operator==(const GeneratedOperation&, const GeneratedOperation&) = default;
};

struct LoweredPattern {
    std::string text;
    std::vector<GeneratedOperation> operations;  // in the order they were made
};

// Variable name -> type name ("str", "int", "Decimal", "datetime", "Slot",
// "scalar"); empty for a private term.
using VariableTypes = std::map<std::string, std::string, std::less<>>;

// What every step of one lowering reads. For a private term `output` is the
// public output whose graph reached it.
struct LowerContext {
    const OutputId& output;
    std::size_t catalog;  // index of the catalog that holds the pattern
    const CandidateGraph& graph;
    const std::vector<CheckedCatalog>& catalogs;
    const VariableTypes& types;
};

[[nodiscard]] expected<LoweredPattern, I18nError> lower_pattern(const fluent::Pattern& pattern,
                                                                const LowerContext& context);
// One inline expression, without the surrounding braces.
[[nodiscard]] expected<LoweredPattern, I18nError> lower_inline_expression(const fluent::Expression& expression,
                                                                          const LowerContext& context);
// A select expression, without the surrounding braces.
[[nodiscard]] expected<LoweredPattern, I18nError> lower_select_expression(const fluent::Expression& select,
                                                                          const LowerContext& context);

// Appends `part`'s text to `target` and moves its operations over, shifted by
// the target's former length.
void append_lowered_pattern(LoweredPattern& target, LoweredPattern&& part);
// Appends `generated` and records one operation covering exactly it.
void push_generated_text(LoweredPattern& target, std::string_view generated, std::string_view kind,
                         std::optional<std::string> detail, std::uint64_t authored_start,
                         std::uint64_t authored_end);

// "zelto-" and 20 hexadecimal digits; the inputs are those of the output's
// selected definition.
[[nodiscard]] std::string internal_message_id(std::string_view locale, const OutputId& output,
                                              const CatalogHead& catalog);
// "zelto-term-" and 20 hexadecimal digits; `term` without the "-".
[[nodiscard]] std::string internal_term_id(std::string_view locale, std::string_view term,
                                           const CatalogHead& catalog);

// I18N_INTERNAL_SOURCE_MAP "generated entry {} is missing".
[[nodiscard]] I18nError generated_entry_missing_error(std::string_view internal_id);

// Exact table of a plural select: (canonical value, exact key) in variant
// order; "value:key" texts, and the values joined by ",".
using ExactTable = std::vector<std::pair<std::string, std::string>>;
[[nodiscard]] std::vector<std::string> format_exact_pairs(const ExactTable& table);
[[nodiscard]] std::string join_exact_values(const ExactTable& table);

}  // namespace zelto::i18n
