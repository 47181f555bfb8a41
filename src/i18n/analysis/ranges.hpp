// Byte ranges of Fluent expressions as written in the catalog (quotes,
// sigils and call parentheses included), recovered from the tree's leaves and
// the text. Every failure is I18N_INTERNAL_SOURCE_MAP without a place.
#pragma once

#include <cstdint>
#include "base/result.hpp"
#include <string_view>

#include "i18n/error.hpp"
#include "platform/fluent/syntax.hpp"

namespace zelto::i18n::analysis {

namespace fluent = platform::fluent;

// Half-open; start <= end <= text size, both on character boundaries.
struct SourceRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    friend bool operator==(const SourceRange&, const SourceRange&) = default;
};

// `text` is always the text of the catalog that holds the expression.
[[nodiscard]] expected<SourceRange, I18nError> inline_expression_range(const fluent::Expression& e,
                                                                            std::string_view text);
// An inline expression, or a select from its selector's start to the end of
// the last token of its last variant.
[[nodiscard]] expected<SourceRange, I18nError> expression_range(const fluent::Expression& e,
                                                                     std::string_view text);
// The offset just past the ")" that closes the call whose "(" follows
// `offset` (after blanks and line breaks); string literals inside are skipped.
[[nodiscard]] expected<std::uint64_t, I18nError> call_arguments_end(std::string_view text,
                                                                         std::uint64_t offset);
// "unbalanced call parenthesis".
[[nodiscard]] I18nError unbalanced_call_error();

}  // namespace zelto::i18n::analysis
