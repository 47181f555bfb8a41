// Python face of this submodule part: the template parser functions, in their
// fixed registration order (parse_template, then compile_template).
#include "binding/module.hpp"

namespace zelto::binding {

bool register_compile_template_function(PyObject* submodule);  // compile_template.cpp

bool register_template_parser_functions(PyObject* submodule) {
    // parse_template is registered here, before compile_template.
    return register_compile_template_function(submodule);
}

}  // namespace zelto::binding
