/*
 * Maps a host language to a shared provider object. Python gets a PythonLanguage; the other four
 * get one common class that differs only in the three messages it is built with. Those failures
 * come back as error values when an operation is called, so selecting an unsupported language
 * still succeeds.
 */
#include "template/lang/expression_language.hpp"

#include "template/lang/python_provider.hpp"

namespace zelto::template_ {

namespace {

// A host language whose provider is not built: every operation refuses with
// its fixed message without looking at its argument.
class RefusingLanguage final : public ExpressionLanguage {
public:
    // Keeps views, not copies, so the text passed in must outlive the object. String literals and
    // the function-local statics below meet that; a temporary std::string would leave the views
    // dangling.
    RefusingLanguage(std::string_view parse, std::string_view loop, std::string_view generate) noexcept
        : parse_(parse), loop_(loop), generate_(generate) {}

    LanguageResult<ParsedExpression> parse_expression(std::string_view) const override {
        return zelto::unexpected(std::string(parse_));
    }
    LanguageResult<ForClauseVariables> extract_for_loop_variables(std::string_view) const override {
        return zelto::unexpected(std::string(loop_));
    }
    // Empties the values before refusing, since the interface promises they are consumed on
    // failure too.
    LanguageResult<std::string> generate_code(CodeValues values) const override {
        values.clear();
        return zelto::unexpected(std::string(generate_));
    }

private:
    std::string_view parse_, loop_, generate_;
};

// The leading space separates the two sentences when this is appended to a message that ends in a
// full stop, as in "...not yet implemented. Go templates are meant...".
constexpr std::string_view go_note =
    " Go templates are meant to use CEL or Expr expressions; raw Go source code is not accepted.";
constexpr std::string_view rust_note =
    " Rust templates are meant to use CEL or Rhai expressions; raw Rust source code is not accepted.";

constexpr std::string_view go_parse = "Go expression parsing is not yet implemented.";
constexpr std::string_view go_loop = "Go for-loop variable extraction is not yet implemented.";
constexpr std::string_view rust_parse = "Rust expression parsing is not yet implemented.";
constexpr std::string_view rust_loop = "Rust for-loop variable extraction is not yet implemented.";

}  // namespace

ExpressionLanguageHandle select_expression_language(TemplateLanguage lang) {
    // The go and rust messages are two sentences; joined once per process.
    static const std::string go_parse_msg = std::string(go_parse) + std::string(go_note);
    // Static because the provider holds only a view of it and the returned handle outlives this
    // call.
    static const std::string go_loop_msg = std::string(go_loop) + std::string(go_note);
    static const std::string rust_parse_msg = std::string(rust_parse) + std::string(rust_note);
    static const std::string rust_loop_msg = std::string(rust_loop) + std::string(rust_note);
    // There is no default label: python, and a value outside the enumerators, both reach the
    // return after the switch, so the handle is never null.
    switch (lang) {
        case TemplateLanguage::php:
            return std::make_shared<RefusingLanguage>("PHP expression parsing is not yet implemented",
                                                      "PHP foreach loop variable extraction is not yet implemented",
                                                      "PHP code generation is not yet implemented");
        case TemplateLanguage::js:
            return std::make_shared<RefusingLanguage>(
                "JavaScript/TypeScript expression parsing is not yet implemented",
                "JavaScript for-loop variable extraction is not yet implemented",
                "JavaScript code generation is not yet implemented");
        case TemplateLanguage::go:
            // Only the parse and loop messages carry the note; the code generation message is a
            // plain literal.
            return std::make_shared<RefusingLanguage>(go_parse_msg, go_loop_msg,
                                                      "Go code generation is not yet implemented");
        case TemplateLanguage::rust:
            return std::make_shared<RefusingLanguage>(rust_parse_msg, rust_loop_msg,
                                                      "Rust code generation is not yet implemented");
        case TemplateLanguage::python:
            break;
    }
    return std::make_shared<PythonLanguage>();
}

}  // namespace zelto::template_
