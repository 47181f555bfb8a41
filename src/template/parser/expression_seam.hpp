// The parser's view of an expression-language provider: reading the names of a
// template expression and the loop variables of a `z-for` clause. The parser
// reaches providers only through this header, so the real providers replace the
// stand-ins of expression_seam.cpp by changing select_expression_language alone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "template/syntax_tree.hpp"

namespace zelto::template_::parser {

// Host language of a template, numbered as the `lang` option lists it.
enum class TemplateLanguage : std::uint8_t { python = 0, php = 1, js = 2, go = 3, rust = 4 };

// Positions are relative to the text handed to the operation.
struct ParsedExpression {
    std::vector<Token> used_variables;
    std::vector<Token> assigned_variables;
    std::vector<Comment> comments;
};

struct ForClauseVariables {
    std::vector<Token> loop_variables;
    std::vector<Token> used_variables;
};

// Stateless; failures are bare messages that the caller positions.
class ExpressionLanguage {
public:
    virtual ~ExpressionLanguage() = default;
    [[nodiscard]] virtual Result<ParsedExpression, std::string> parse_expression(std::string_view text) const = 0;
    [[nodiscard]] virtual Result<ForClauseVariables, std::string> extract_for_loop_variables(
        std::string_view text) const = 0;
};

using SharedExpressionLanguage = std::shared_ptr<const ExpressionLanguage>;

[[nodiscard]] SharedExpressionLanguage select_expression_language(TemplateLanguage language);

}  // namespace zelto::template_::parser
