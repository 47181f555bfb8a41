// The Python provider's expression and z-for clause reading. Not built yet:
// both refuse with a fixed message until the expression reader lands here.
#include "template/lang/python_provider.hpp"

namespace zelto::template_ {

LanguageResult<ParsedExpression> PythonLanguage::parse_expression(std::string_view) const {
    return zelto::unexpected(std::string("Python expression parsing is not built"));
}

LanguageResult<ForClauseVariables> PythonLanguage::extract_for_loop_variables(std::string_view) const {
    return zelto::unexpected(std::string("Python for-loop variable extraction is not built"));
}

}  // namespace zelto::template_
