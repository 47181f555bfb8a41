/*
 * Builds a Python exception from an I18nError, attaches its code and diagnostic JSON, and raises
 * it; the raising functions return null so that a caller can return their result directly.
 */
#include "binding/i18n/compile_error.hpp"

#include <string>

#include "binding/module.hpp"
#include "i18n/diagnostic_json.hpp"

namespace zelto::binding {

PyObject* to_i18n_compile_error(i18n::I18nError&& error) {
    i18n::I18nError e = std::move(error);  // released on every path
    PyObject* type = i18n_compile_error_type();
    if (!type) return nullptr;
    Ref message = Ref::steal(to_py_str(e.message));
    if (!message) return nullptr;
    Ref exception = Ref::steal(PyObject_CallOneArg(type, message.get()));
    // On an early return the Ref drops the half-decorated exception, and the error that stopped
    // the work stays pending.
    if (!exception || !set_error_code(exception.get(), e.code)) return nullptr;
    // Written into memory, the document cannot fail but for lack of memory.
    if (!set_error_text(exception.get(), "diagnostic_json", i18n::write_diagnostic_json(e))) return nullptr;
    return exception.release();
}

PyObject* raise_i18n_error(i18n::I18nError&& error) {
    Ref exception = Ref::steal(to_i18n_compile_error(std::move(error)));
    // PyErr_SetObject takes its own references, so the Ref still releases this one. If building
    // the exception failed, that failure is what Python sees.
    if (exception) PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.get())), exception.get());
    return nullptr;
}

PyObject* raise_not_built(const char* member, const char* missing) {
    PyErr_Format(PyExc_NotImplementedError, "%s is not available in this build: %s is not built yet", member,
                 missing);
    return nullptr;
}

}  // namespace zelto::binding
