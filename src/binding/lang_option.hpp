// The `lang` option of the template parser functions: None or a str naming a
// host language. Shared by parse_template and compile_template.
#pragma once

#include "binding/ref.hpp"
#include "template/lang/expression_language.hpp"

namespace zelto::binding {

// Checks that `obj` (borrowed; null when the argument was omitted) is None or a
// str. False with TypeError naming `lang` otherwise. The text is not looked at
// yet.
[[nodiscard]] bool check_lang_type(PyObject* obj);

// Reads the option (already type-checked) into a language: None or omitted is
// python. False with ValueError "Unknown language: ..." for an unlisted text,
// or the interpreter's UnicodeEncodeError for a lone surrogate.
[[nodiscard]] bool lang_from_option(PyObject* obj, template_::TemplateLanguage& out);

}  // namespace zelto::binding
