// The type objects of the three catalog classes, created on first use.
#pragma once

#include <string>

#include "binding/ref.hpp"

namespace zelto::binding {

PyTypeObject* text_catalog_type();
PyTypeObject* catalog_compiler_type();
PyTypeObject* compiled_catalog_type();

}  // namespace zelto::binding
