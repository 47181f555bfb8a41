/*
 * Turns formatter error records into Python exception objects and raises them. Building and
 * raising are separate steps: `build` creates the instance and fills its attributes, and
 * raise_exception_object makes it the current error. If a Python call fails while building,
 * take_pending_error converts that failure into the returned object, so callers handle both
 * outcomes alike.
 */
#include "binding/format_error.hpp"

#include <optional>

#include "binding/module.hpp"
#include "binding/syntax_tree.hpp"

namespace zelto::binding {

namespace {

// The pending Python error as an exception object (normalised, traceback
// attached); clears the error indicator.
Ref take_pending_error() {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (!type) return Ref();
    // The fetched value may be null or not yet an instance; normalising makes it one, which
    // attaching the traceback requires.
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value && traceback) PyException_SetTraceback(value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    // PyErr_Fetch handed over three references. Type and traceback are released above, and this
    // one passes to the Ref.
    return Ref::steal(value);
}

Ref build(std::string_view code, std::string_view message, const std::optional<formatter::ByteSpan>& range,
          const std::optional<template_::ParseDiagnostic>& diagnostic) {
    PyObject* type = template_format_error_type();
    if (!type) return take_pending_error();
    Ref text = Ref::steal(to_py_str(message));
    if (!text) return take_pending_error();
    Ref exception = Ref::steal(PyObject_CallOneArg(type, text.get()));
    if (!exception) return take_pending_error();
    if (!set_error_code(exception.get(), code)) return take_pending_error();
    // Gives up the reference, so `text` is empty from here on.
    if (!set_error_attr(exception.get(), "message", text.release())) return take_pending_error();  // steals
    // A range of 4 and 9 becomes the tuple (4, 9).
    bool ok = range ? set_error_attr(exception.get(), "range",
                                     Py_BuildValue("(KK)", static_cast<unsigned long long>(range->first),
                                                   static_cast<unsigned long long>(range->second)))
                    : set_error_none(exception.get(), "range");
    if (!ok) return take_pending_error();
    if (diagnostic) {
        // The record is const and the converter takes its argument by move, so a copy is given
        // away.
        template_::ParseDiagnostic copy = *diagnostic;
        ok = set_error_diagnostic(exception.get(), parse_diagnostic_to_python(std::move(copy)));  // steals
    } else {
        ok = set_error_none(exception.get(), "diagnostic");
    }
    if (!ok) return take_pending_error();
    return exception;
}

}  // namespace

Ref to_template_format_error(const formatter::FormatterError& error) {
    return build(error.code(), error.fmt(), error.range, error.diagnostic);
}

Ref provider_invalid_error(std::string_view message) {
    return build(formatter::format_error_code(formatter::FormatErrorKind::ProviderInvalid), message, std::nullopt,
                 std::nullopt);
}

PyObject* raise_exception_object(Ref exception) {
    if (!exception) {
        // Returning null without an error set would make the interpreter raise SystemError, so
        // MemoryError stands in.
        if (!PyErr_Occurred()) PyErr_NoMemory();
        return nullptr;
    }
    // PyErr_SetObject takes its own references; `exception` releases its one on return.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.get())), exception.get());
    return nullptr;
}

}  // namespace zelto::binding
