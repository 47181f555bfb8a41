// Module-wide registration helpers, the two exception types and the attribute
// setters used by error builders. Each submodule's contents are registered by
// one function of its own binding file (declared here), called by the module
// body in the fixed registration order.
#pragma once

#include "binding/ref.hpp"

#include <string_view>

namespace zelto::binding {

// Appends `name` to module.__all__ (creating it) and sets the attribute.
// Borrows `entry`. Returns false with an exception set on failure.
[[nodiscard]] bool add_entry(PyObject* module, const char* name, PyObject* entry);

// Creates a built-in function bound to `module` from a static method
// definition and registers it under def->ml_name.
[[nodiscard]] bool add_function(PyObject* module, PyMethodDef* def);

// Registers a class type under its name (the part after "builtins.").
[[nodiscard]] bool add_type(PyObject* module, PyTypeObject* type);

// Exception types, created once per process on first use (null on failure).
PyObject* template_format_error_type();
PyObject* i18n_compile_error_type();

// Setters used by the error builders. `value` is taken over (stolen), even on
// failure. Return false with the assignment's error set.
[[nodiscard]] bool set_error_diagnostic(PyObject* exception, PyObject* value);
[[nodiscard]] bool set_error_code(PyObject* exception, std::string_view code);
[[nodiscard]] bool set_error_attr(PyObject* exception, const char* name, PyObject* value);
[[nodiscard]] bool set_error_text(PyObject* exception, const char* name, std::string_view text);
[[nodiscard]] bool set_error_none(PyObject* exception, const char* name);

// Python str from UTF-8 bytes the system produced. The str is sized and
// filled in one go (the interpreter's own decoder grows a buffer once a text
// leaves ASCII, as every isolated placeable does); bytes that are not UTF-8
// raise the interpreter's own UnicodeDecodeError.
PyObject* to_py_str(std::string_view s);

// Registrars, one per binding file, each filling its part of a submodule.
// They return false with an exception set on failure.
bool register_html_transform_functions(PyObject* submodule);   // html_transform.cpp
bool register_i18n_locale_functions(PyObject* submodule);      // i18n_locale.cpp
bool register_i18n_catalog_classes(PyObject* submodule);       // i18n_catalog.cpp
bool register_safe_eval_functions(PyObject* submodule);        // safe_eval.cpp
bool register_template_formatter_entries(PyObject* submodule); // template_formatter.cpp
bool register_template_parser_functions(PyObject* submodule);  // template_parser.cpp
bool register_browser_analysis_functions(PyObject* submodule); // browser_analysis.cpp
bool register_syntax_tree_classes(PyObject* submodule);        // syntax_tree.cpp

// The functions that pickle calls to restore instances of the classes above,
// added to the top module, whose name pickle can import.
bool register_syntax_tree_restorers(PyObject* module);         // syntax_tree.cpp

}  // namespace zelto::binding
