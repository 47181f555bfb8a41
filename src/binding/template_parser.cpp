// Python face of this submodule part: the template parser functions, in their
// fixed registration order (parse_template, then compile_template).
#include "binding/module.hpp"
#include "binding/parse_template.hpp"

namespace zelto::binding {

bool register_compile_template_function(PyObject* submodule);  // compile_template.cpp

bool register_template_parser_functions(PyObject* submodule) {
    return register_parse_template(submodule) && register_compile_template_function(submodule);
}

}  // namespace zelto::binding
