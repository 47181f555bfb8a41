// The type objects of the three catalog classes, created on first use.
#pragma once

#include <memory>
#include <string>

#include "binding/ref.hpp"

namespace zelto::i18n {
class CatalogRuntime;
}

namespace zelto::binding {

PyTypeObject* text_catalog_type();
PyTypeObject* catalog_compiler_type();
PyTypeObject* compiled_catalog_type();

// A new CompiledCatalog holding the compile result text and the runtime built from it.
PyObject* new_compiled_catalog(std::shared_ptr<const std::string> artifact_json, std::shared_ptr<const i18n::CatalogRuntime> runtime);

}  // namespace zelto::binding
