// Python face of the template formatter: format_template and
// python_expression_provider, then the embedded-format entries, in that order.
#include "binding/args.hpp"
#include "binding/convert.hpp"
#include "binding/embedded_format.hpp"
#include "binding/format_error.hpp"
#include "binding/module.hpp"
#include "binding/value_class.hpp"
#include "formatter/driver.hpp"
#include "platform/python/format.hpp"

namespace zelto::binding {

namespace {

// Exposes the template formatter to Python as two module functions and passes the same formatting
// routine on to the embedded-format entries. A format call binds its one argument, views it as
// text, runs the formatter and turns the outcome into either a Python str or a raised format
// error.
constexpr const char format_template_doc[] =
    "format_template(source)\n--\n\n"
    "Format authored Zelto template text without app discovery or global state.\n\n"
    "Raises `TemplateFormatError` with a stable `code`, optional UTF-8 byte\n"
    "`range`, and optional parser `diagnostic` when the formatter refuses the\n"
    "input.";

// CPython splits the part before the "--" line off as the text signature, so that line has to keep
// the function's name and parameters.
constexpr const char provider_doc[] =
    "python_expression_provider()\n--\n\n"
    "Return the pinned identity of the built-in Python expression formatter.";

const char* const format_template_params[] = {"source"};
const ParamSpec format_template_spec{"format_template()", format_template_params, 1, 1, 1};

PyObject* format_template_entry(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* bound[1];
    if (!bind_fastcall(format_template_spec, args, nargs, kwnames, bound)) return nullptr;
    // The view owns no bytes; it relies on the argument object staying alive until formatting
    // ends.
    std::string_view source;
    if (!read_text(bound[0], source)) {
        reword_conversion_error("source");
        return nullptr;
    }
    return guarded([&]() -> PyObject* {
        auto formatted = formatter::format_and_verify(source);
        // A refusal arrives as a returned value, not a C++ exception, so it must be checked before
        // the result is dereferenced.
        if (!formatted) return raise_format_error(formatted.error());
        return to_py_str(*formatted);
    });
}

PyObject* provider_entry(PyObject* /*module*/, PyObject* /*unused*/) {
    return to_py_str(platform::python::PYTHON_PROVIDER_IDENTITY);
}

// The four-parameter entry does not fit PyCFunction, hence the cast; the flags tell CPython the
// real signature, so change both together.
PyMethodDef format_template_def = {
    "format_template", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&format_template_entry)),
    METH_FASTCALL | METH_KEYWORDS, format_template_doc};
PyMethodDef provider_def = {"python_expression_provider", &provider_entry, METH_NOARGS, provider_doc};

}  // namespace

// Stops at the first failure, leaving entries already added on the submodule.
bool register_template_formatter_entries(PyObject* submodule) {
    return add_function(submodule, &format_template_def) && add_function(submodule, &provider_def) &&
           register_embedded_format_entries(submodule, [](std::string_view source) {
               return formatter::format_and_verify(source);
           });
}

}  // namespace zelto::binding
