// Registration of the embedded-format functions and the plan class in the
// template_formatter submodule, in their fixed order: prepare, finish, then
// `_EmbeddedFormatPlan`.
#pragma once

#include "binding/ref.hpp"
#include "formatter/embedded_format.hpp"

namespace zelto::binding {

// `format_and_verify` is the formatter's verified entry point that both
// phases run. Returns false with an exception set on failure.
[[nodiscard]] bool register_embedded_format_entries(PyObject* submodule, formatter::FormatAndVerify format_and_verify);

}  // namespace zelto::binding
