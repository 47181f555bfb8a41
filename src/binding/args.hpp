// Argument binding for functions and constructors: maps positional and keyword
// arguments onto a fixed parameter list and produces the interpreter-style
// TypeError texts ("f() missing 1 required positional argument: 'x'", ...).
// Converters for the field kinds live in convert.hpp.
#pragma once

#include "binding/ref.hpp"

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zelto::binding {

struct ParamSpec {
    const char* display_name;            // "parse_template()" or "Token.__new__()"
    const char* const* names;            // parameter names in order
    std::size_t count;                   // number of parameters
    std::size_t required;                // the first `required` are required
    std::size_t positional_max;          // parameters after this are keyword-only
};

// Binds vectorcall/fastcall-with-keywords arguments. `out` receives borrowed
// references (nullptr for an omitted optional parameter). Returns false with
// TypeError set on a binding error.
[[nodiscard]] bool bind_fastcall(const ParamSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                                 PyObject** out);

// Same for tuple/dict calls (tp_new).
[[nodiscard]] bool bind_tuple(const ParamSpec& spec, PyObject* args, PyObject* kwargs, PyObject** out);

// Rewords a failed conversion of parameter `name`: a TypeError becomes
// TypeError("argument 'name': <message>") keeping the original __cause__;
// other errors pass unchanged. Call with the conversion's error set.
void reword_conversion_error(const char* name);

// Raises the binding layer's internal fault (a BaseException subclass) with
// `message`. Returns nullptr for convenience.
PyObject* raise_internal_fault(std::string_view message);

// Type of the internal fault exception (created on first use).
PyObject* internal_fault_type();

}  // namespace zelto::binding
