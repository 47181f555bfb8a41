// parse_template of the template_parser submodule.
#pragma once

#include "binding/ref.hpp"

namespace zelto::binding {

// Registers parse_template in `submodule`. False with an exception set.
[[nodiscard]] bool register_parse_template(PyObject* submodule);

}  // namespace zelto::binding
