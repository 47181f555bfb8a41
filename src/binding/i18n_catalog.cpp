// Registers the catalog classes of `i18n`, in their fixed order; the classes
// themselves live in binding/i18n/.
#include "binding/i18n/catalog_types.hpp"
#include "binding/module.hpp"

namespace zelto::binding {

bool register_i18n_catalog_classes(PyObject* submodule) {
    return add_type(submodule, text_catalog_type()) && add_type(submodule, catalog_compiler_type()) &&
           add_type(submodule, compiled_catalog_type());
}

}  // namespace zelto::binding
