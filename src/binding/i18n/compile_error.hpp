// Catalog failures as Python exceptions: an I18nError becomes an
// I18nCompileError whose argument is the message, with the attributes `code`
// and `diagnostic_json`.
#pragma once

#include "binding/ref.hpp"
#include "i18n/error.hpp"

namespace zelto::binding {

// The exception to raise (a new reference), or null with the error of
// decorating it set.
[[nodiscard]] PyObject* to_i18n_compile_error(i18n::I18nError&& error);

// Sets the exception of `error` and returns null.
PyObject* raise_i18n_error(i18n::I18nError&& error);

// NotImplementedError for a member whose native core is not part of this build.
PyObject* raise_not_built(const char* member, const char* missing);

}  // namespace zelto::binding
