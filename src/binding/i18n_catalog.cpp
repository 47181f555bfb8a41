// Python face of this submodule part; entries are added as they are built.
#include "binding/module.hpp"

namespace zelto::binding {

bool register_i18n_catalog_classes(PyObject* /*submodule*/) { return true; }

}  // namespace zelto::binding
