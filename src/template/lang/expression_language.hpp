// Expression-language providers: everything that depends on a template's host
// language (reading expression names, reading z-for loop variables, rendering
// the compiler's output values as source) goes through ExpressionLanguage.
// select_expression_language makes the provider; only Python is implemented.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "template/compiler/code_value.hpp"
#include "template/syntax_tree.hpp"

namespace zelto::template_ {

// Host languages, in their fixed numbering.
enum class TemplateLanguage : std::uint8_t { python = 0, php = 1, js = 2, go = 3, rust = 4 };

// What parse_expression reports; positions relative to the text it was given.
struct ParsedExpression {
    std::vector<Token> used_variables;
    std::vector<Token> assigned_variables;
    std::vector<Comment> comments;
};

// What extract_for_loop_variables reports; positions relative to the clause text.
struct ForClauseVariables {
    std::vector<Token> loop_variables;
    std::vector<Token> used_variables;
    std::vector<Comment> comments;  // in text order
};

// A provider's failure is a message without position; the caller positions it.
template <class T>
using LanguageResult = zelto::expected<T, std::string>;

// The provider interface; the three operations in their fixed order, then the
// checks of what a page evaluates. Providers hold no state, so one may be
// called in any order from any number of parses.
class ExpressionLanguage {
public:
    virtual ~ExpressionLanguage() = default;
    [[nodiscard]] virtual LanguageResult<ParsedExpression> parse_expression(std::string_view text) const = 0;
    [[nodiscard]] virtual LanguageResult<ForClauseVariables> extract_for_loop_variables(
        std::string_view each) const = 0;
    // Consumes `values` whatever the outcome.
    [[nodiscard]] virtual LanguageResult<std::string> generate_code(CodeValues values) const = 0;

    // Why the page's runtime cannot evaluate an expression, or the clauses of
    // a loop whose variables are `targets`, for how deep it nests: the
    // message, without position. Nothing where it can, or where the text is
    // refused for another reason. parse_expression refuses the former too.
    [[nodiscard]] virtual std::optional<std::string> depth_refusal(std::string_view) const { return std::nullopt; }
    [[nodiscard]] virtual std::optional<std::string> loop_depth_refusal(std::span<const std::string_view>,
                                                                        std::string_view) const {
        return std::nullopt;
    }
    // No text shorter than this is refused so.
    [[nodiscard]] virtual std::size_t shortest_too_deep() const noexcept { return SIZE_MAX; }
};

using ExpressionLanguageHandle = std::shared_ptr<const ExpressionLanguage>;

// A new handle to the provider of `lang`. Cannot fail (but may throw bad_alloc).
[[nodiscard]] ExpressionLanguageHandle select_expression_language(TemplateLanguage lang);

}  // namespace zelto::template_
