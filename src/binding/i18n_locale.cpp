// Python face of the locale functions of `i18n`: canonicalize_locale and
// locale_direction. The work is i18n/locale_direction.hpp's.
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "binding/args.hpp"
#include "binding/convert.hpp"
#include "binding/module.hpp"
#include "i18n/locale_direction.hpp"

namespace zelto::binding {

namespace {

const char* const value_names[] = {"value"};
constexpr ParamSpec canonicalize_spec{"canonicalize_locale()", value_names, 1, 1, 1};
constexpr ParamSpec direction_spec{"locale_direction()", value_names, 1, 1, 1};

PyObject* raise_value_error(const i18n::LocaleTextError& error, std::string_view text) {
    std::string message = i18n::describe(error, text);
    Ref msg = Ref::steal(to_py_str(message));
    if (msg) PyErr_SetObject(PyExc_ValueError, msg.get());
    return nullptr;
}

// A str holding a lone surrogate has no UTF-8 form, yet it is a str that no
// parser accepts: the parse error is raised for its "surrogatepass" bytes,
// whose quoted form writes the surrogate as its code point.
PyObject* raise_for_surrogates(PyObject* value) {
    PyErr_Clear();
    Ref bytes = Ref::steal(PyUnicode_AsEncodedString(value, "utf-8", "surrogatepass"));
    if (!bytes) return nullptr;
    std::string_view text(PyBytes_AS_STRING(bytes.get()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.get())));
    auto parsed = i18n::parse_canonical_locale(text);
    if (parsed) {  // cannot happen: every subtag is ASCII
        raise_internal_fault("a locale text with a lone surrogate parsed");
        return nullptr;
    }
    return raise_value_error(parsed.error(), text);
}

// The one argument as a str and its UTF-8 text.
PyObject* value_text(const ParamSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                     std::string_view& out) {
    PyObject* value = nullptr;
    if (!bind_fastcall(spec, args, nargs, kwnames, &value)) return nullptr;
    if (!check_text_argument(value, "value")) return nullptr;
    Py_ssize_t len = 0;
    const char* s = PyUnicode_AsUTF8AndSize(value, &len);
    if (!s) {
        if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return nullptr;
        try {
            return raise_for_surrogates(value);
        } catch (const std::bad_alloc&) {
            return PyErr_NoMemory();
        }
    }
    out = std::string_view(s, static_cast<std::size_t>(len));
    return value;
}

// The canonical text as a str: the caller's own str when it is already
// canonical (most values are), else a new one (the standard form is ASCII).
PyObject* canonical_str(PyObject* value, std::string_view text, std::string_view canonical) {
    if (canonical == text && PyUnicode_CheckExact(value)) {
        Py_INCREF(value);
        return value;
    }
    PyObject* result = PyUnicode_New(static_cast<Py_ssize_t>(canonical.size()), 127);
    if (result) std::memcpy(PyUnicode_DATA(result), canonical.data(), canonical.size());
    return result;
}

PyObject* canonicalize_locale(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    std::string_view text;
    PyObject* value = value_text(canonicalize_spec, args, nargs, kwnames, text);
    if (!value) return nullptr;
    try {
        if (auto basic = platform::cldr::parse_basic_canonical(text)) return canonical_str(value, text, basic->view());
        auto parsed = i18n::parse_canonical_locale(text);
        if (!parsed) return raise_value_error(parsed.error(), text);
        return canonical_str(value, text, platform::cldr::write_locale(*parsed));
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}

PyObject* direction_text(i18n::TextDirection d) {
    // Made once per process (retried if making one failed); handed out as new
    // references.
    static PyObject* texts[2] = {nullptr, nullptr};
    PyObject*& s = texts[d == i18n::TextDirection::rtl ? 1 : 0];
    if (!s) s = PyUnicode_InternFromString(d == i18n::TextDirection::rtl ? "rtl" : "ltr");
    if (!s) return nullptr;
    Py_INCREF(s);
    return s;
}

PyObject* locale_direction(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    std::string_view text;
    if (!value_text(direction_spec, args, nargs, kwnames, text)) return nullptr;
    try {
        std::optional<i18n::TextDirection> direction;
        if (auto basic = platform::cldr::parse_basic_canonical(text)) {
            direction = i18n::locale_direction(basic->language(), basic->script(), basic->region());
        } else {
            auto parsed = i18n::parse_canonical_locale(text);
            if (!parsed) return raise_value_error(parsed.error(), text);
            direction = i18n::locale_direction(*parsed);
        }
        if (!direction) Py_RETURN_NONE;
        return direction_text(*direction);
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}

PyMethodDef canonicalize_def = {
    "canonicalize_locale", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(canonicalize_locale)),
    METH_FASTCALL | METH_KEYWORDS,
    "canonicalize_locale(value)\n--\n\nParse a strict Unicode BCP 47 locale identifier and apply CLDR aliases."};
PyMethodDef direction_def = {
    "locale_direction", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(locale_direction)),
    METH_FASTCALL | METH_KEYWORDS,
    "locale_direction(value)\n--\n\nReturn the writing direction derived from a canonical locale's likely script."};

}  // namespace

bool register_i18n_locale_functions(PyObject* submodule) {
    return add_function(submodule, &canonicalize_def) && add_function(submodule, &direction_def);
}

}  // namespace zelto::binding
