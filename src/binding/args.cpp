/*
 * Places call arguments into an array with one slot per parameter and words the TypeErrors for
 * calls that do not fit. Both binders follow the same order: clear the slots, refuse too many
 * positional arguments, place these, then the keywords, and last look for empty required slots. A
 * null slot means "not given", which is how duplicates and missing arguments are found. The rest
 * rewords conversion errors and raises the internal fault.
 */
#include "binding/args.hpp"

#include <cstring>
#include <string>

#include "base/format.hpp"

namespace zelto::binding {

namespace {

using base::format;

std::size_t find_param(const ParamSpec& spec, PyObject* key) {
    Py_ssize_t len = 0;
    const char* k = PyUnicode_AsUTF8AndSize(key, &len);
    // A key with no UTF-8 form, such as a lone surrogate, matches no name. Its encoding error is
    // cleared so that place_keyword can report an unexpected keyword instead.
    if (!k) {
        PyErr_Clear();
        return spec.count;
    }
    for (std::size_t i = 0; i < spec.count; ++i) {
        // Comparing lengths first keeps memcmp within both strings and stops a key with an
        // embedded NUL from matching a shorter name.
        if (std::strlen(spec.names[i]) == static_cast<std::size_t>(len) && std::memcmp(spec.names[i], k, len) == 0)
            return i;
    }
    return spec.count;
}

// Returns false in all cases, so a binder can return the call directly. With required 1,
// positional_max 2 and 3 given, the text reads "takes from 1 to 2 positional arguments but 3 were
// given".
bool too_many_positional(const ParamSpec& spec, Py_ssize_t given) {
    const char* verb = given == 1 ? "was" : "were";
    std::string msg;
    if (spec.required == spec.positional_max) {
        msg = format("{} takes {} positional arguments but {} {} given", spec.display_name, spec.positional_max,
                     given, verb);
    } else {
        msg = format("{} takes from {} to {} positional arguments but {} {} given", spec.display_name, spec.required,
                     spec.positional_max, given, verb);
    }
    PyErr_SetString(PyExc_TypeError, msg.c_str());
    return false;
}

bool check_missing(const ParamSpec& spec, PyObject** out) {
    std::size_t missing[64];
    std::size_t n = 0;
    // The bound of 64 keeps the indexes within `missing`; required parameters beyond it are not
    // looked at.
    for (std::size_t i = 0; i < spec.required && i < 64; ++i)
        if (!out[i]) missing[n++] = i;
    if (n == 0) return true;
    // Indexes are collected in rising order, so if the first is keyword-only, all are.
    bool keyword_only = missing[0] >= spec.positional_max;
    std::string msg = format("{} missing {} required {} argument{}: ", spec.display_name, n,
                             keyword_only ? "keyword-only" : "positional", n == 1 ? "" : "s");
    // Joins the names as 'a', then 'a' and 'b', then 'a', 'b', and 'c'.
    for (std::size_t j = 0; j < n; ++j) {
        if (j > 0) {
            if (n == 2) {
                msg += " and ";
            } else {
                msg += j + 1 == n ? ", and " : ", ";
            }
        }
        msg += '\'';
        msg += spec.names[missing[j]];
        msg += '\'';
    }
    PyErr_SetString(PyExc_TypeError, msg.c_str());
    return false;
}

bool place_keyword(const ParamSpec& spec, PyObject* key, PyObject* value, PyObject** out) {
    std::size_t i = find_param(spec, key);
    if (i == spec.count) {
        PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", spec.display_name, key);
        return false;
    }
    // A filled slot came from a positional argument or an earlier keyword, so the slots must be
    // cleared and the positionals placed before any keyword.
    if (out[i]) {
        PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'", spec.display_name,
                     spec.names[i]);
        return false;
    }
    out[i] = value;
    return true;
}

}  // namespace

bool bind_fastcall(const ParamSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                   PyObject** out) {
    // The vectorcall protocol may set a flag bit in the count; it has to be masked off before the
    // number is used.
    nargs = PyVectorcall_NARGS(nargs);
    for (std::size_t i = 0; i < spec.count; ++i) out[i] = nullptr;
    // Checked before copying, so that `out` is not overrun.
    if (static_cast<std::size_t>(nargs) > spec.positional_max) return too_many_positional(spec, nargs);
    for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
    if (kwnames) {
        // Keyword values follow the positional ones in `args`, in the order of kwnames.
        Py_ssize_t nk = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < nk; ++k)
            if (!place_keyword(spec, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], out)) return false;
    }
    return check_missing(spec, out);
}

bool bind_tuple(const ParamSpec& spec, PyObject* args, PyObject* kwargs, PyObject** out) {
    for (std::size_t i = 0; i < spec.count; ++i) out[i] = nullptr;
    // A null `args` or `kwargs` counts as empty. The references stored are borrowed from these
    // containers, which must outlive the use of `out`.
    Py_ssize_t nargs = args ? PyTuple_GET_SIZE(args) : 0;
    if (static_cast<std::size_t>(nargs) > spec.positional_max) return too_many_positional(spec, nargs);
    for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = PyTuple_GET_ITEM(args, i);
    if (kwargs) {
        PyObject *key, *value;
        Py_ssize_t pos = 0;
        while (PyDict_Next(kwargs, &pos, &key, &value))
            if (!place_keyword(spec, key, value, out)) return false;
    }
    return check_missing(spec, out);
}

void reword_conversion_error(const char* name) {
    if (!PyErr_Occurred() || !PyErr_ExceptionMatches(PyExc_TypeError)) return;
    PyObject *type, *value, *tb;
    // Fetching clears the error and passes ownership of all three objects here, so each path must
    // restore or release them.
    PyErr_Fetch(&type, &value, &tb);
    // Makes `value` a real exception instance, which PyException_GetCause needs.
    PyErr_NormalizeException(&type, &value, &tb);
    // Only an exception of exactly TypeError is reworded; subclasses pass.
    if (type != PyExc_TypeError) {
        PyErr_Restore(type, value, tb);
        return;
    }
    Ref t = Ref::steal(type), v = Ref::steal(value), tr = Ref::steal(tb);
    Ref text = Ref::steal(PyObject_Str(v.get()));
    // If a step fails from here on, the error it raised stands in place of the original.
    if (!text) return;
    Ref cause = Ref::steal(PyException_GetCause(v.get()));
    Ref msg = Ref::steal(PyUnicode_FromFormat("argument '%s': %U", name, text.get()));
    if (!msg) return;
    Ref exc = Ref::steal(PyObject_CallOneArg(PyExc_TypeError, msg.get()));
    if (!exc) return;
    if (cause) PyException_SetCause(exc.get(), cause.release());  // steals
    PyErr_SetObject(PyExc_TypeError, exc.get());
}

PyObject* internal_fault_type() {
    static PyObject* type = nullptr;
    // The static keeps its reference for good and callers borrow it. A failed creation leaves
    // null, so the next call tries again.
    if (!type) {
        type = PyErr_NewExceptionWithDoc("zelto_core.InternalFault",
                                         "A broken internal invariant of the native core.", PyExc_BaseException,
                                         nullptr);
    }
    return type;
}

PyObject* raise_internal_fault(std::string_view message) {
    PyObject* type = internal_fault_type();
    if (!type) return nullptr;
    Ref msg = Ref::steal(PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
    // If the message cannot be decoded as UTF-8, that decoding error stays set instead of the
    // fault.
    if (msg) PyErr_SetObject(type, msg.get());
    return nullptr;
}

}  // namespace zelto::binding
