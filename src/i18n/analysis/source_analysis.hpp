// Definitions and references of one catalog source for editors: the
// SourceToken record, its order, the JSON writer of a token list and
// analyze_source, which the binding calls without the compiler's lock.
#pragma once

#include <cstdint>
#include "base/result.hpp"
#include <string>
#include <string_view>
#include <vector>

#include "i18n/error.hpp"
#include "platform/fluent/syntax.hpp"
#include "platform/json/writer.hpp"

namespace zelto::i18n::analysis {

namespace fluent = platform::fluent;

struct SourceToken {
    std::string_view kind;  // "message", "attribute" or "term" (static texts)
    std::string token;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    friend bool operator==(const SourceToken&, const SourceToken&) = default;
};

void collect_pattern_references(const fluent::Pattern& p, std::vector<SourceToken>& tokens);
void collect_expression_references(const fluent::Expression& e, std::vector<SourceToken>& tokens);

// start, then end, then token bytes; kind takes no part.
[[nodiscard]] bool source_token_order(const SourceToken& a, const SourceToken& b) noexcept;
// Stable sort by source_token_order: insertion sort for short lists, the
// general stable sort for longer ones.
void insertion_sort_source_tokens(std::vector<SourceToken>& tokens);

// One member `key`: [{"kind":…,"token":…,"start":…,"end":…},…]; a comma first
// when `has_members` says the object already has one (then it is set).
void write_source_tokens_json(platform::json::Writer& w, bool& has_members, std::string_view key,
                              const std::vector<SourceToken>& tokens);

// The SourceAnalysis document of `source`, or the first error of parsing and
// of the @param checks.
[[nodiscard]] expected<std::string, I18nError> analyze_source(std::string_view path, std::string_view source);

}  // namespace zelto::i18n::analysis
