// Python face of this submodule part; entries are added as they are built.
#include "binding/module.hpp"

namespace zelto::binding {

bool register_syntax_tree_classes(PyObject* /*submodule*/) { return true; }

}  // namespace zelto::binding
