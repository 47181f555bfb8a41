// Python face of this submodule part; entries are added as they are built.
#include "binding/module.hpp"

namespace zelto::binding {

bool register_safe_eval_functions(PyObject* /*submodule*/) { return true; }

}  // namespace zelto::binding
