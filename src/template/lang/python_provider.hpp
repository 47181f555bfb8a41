// The Python provider. generate_code renders the compiler's values as the
// source of a generate_template() function (python_provider.cpp); the two
// parsing operations live in python_provider_parse.cpp.
#pragma once

#include <optional>
#include <span>
#include <utility>

#include "template/lang/expression_language.hpp"

namespace zelto::template_ {

class PythonLanguage final : public ExpressionLanguage {
public:
    [[nodiscard]] LanguageResult<ParsedExpression> parse_expression(std::string_view text) const override;
    [[nodiscard]] LanguageResult<ForClauseVariables> extract_for_loop_variables(
        std::string_view each) const override;
    [[nodiscard]] LanguageResult<std::string> generate_code(CodeValues values) const override;

    // Readings that need no parse, for callers that place names themselves:
    // the name that an expression made of one name or a chain of attribute
    // reads reads, and the names a "name in chain" clause binds and reads.
    // Offsets into the text given; nullopt when the text needs the full reading
    // (which gives the same names for these texts).
    struct Span {
        std::size_t start;
        std::size_t end;
    };
    [[nodiscard]] static std::optional<Span> simple_chain_read(std::string_view text) noexcept;
    [[nodiscard]] static std::optional<std::pair<Span, Span>> simple_clause_names(std::string_view each) noexcept;
};

// The Python generate_code in pieces: values are printed and released as they
// are added, then finish() gives the source (or refuses it, as generate_code
// does), valid while the writer lives. Prints into a buffer the thread keeps
// between writers.
class PythonCodeWriter {
public:
    PythonCodeWriter();
    ~PythonCodeWriter();
    PythonCodeWriter(const PythonCodeWriter&) = delete;
    PythonCodeWriter& operator=(const PythonCodeWriter&) = delete;

    // Appends the values to the body list, releasing each once printed.
    void add(std::span<CodeValue> values);
    [[nodiscard]] LanguageResult<std::string_view> finish();

private:
    std::string out_;
    std::size_t count_ = 0;
    std::size_t deepest_ = 0;
};

// The Python list display of `values` ("[]", or "[a, b,]").
[[nodiscard]] std::string render_python_list(const CodeValues& values);

// One Python expression per value, in order.
[[nodiscard]] std::vector<std::string> render_python_values(const CodeValues& values);

// Appends the Python expression of one value (what render_python_values gives
// for it) to `out`.
void append_python_value(std::string& out, const CodeValue& value);

}  // namespace zelto::template_
