// Python face of this submodule part; entries are added as they are built, in
// the submodule's fixed order (parse_template first).
#include "binding/module.hpp"
#include "binding/parse_template.hpp"

namespace zelto::binding {

bool register_template_parser_functions(PyObject* submodule) { return register_parse_template(submodule); }

}  // namespace zelto::binding
