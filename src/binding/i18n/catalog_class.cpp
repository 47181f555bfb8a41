/*
 * Turns tables of parameter descriptions into what a Python call needs: the binder's spec, the
 * signature docstring and converted argument values. A call is first bound against the spec of a
 * CallSpec, which yields one object pointer per parameter, null where an optional one was omitted.
 * convert_args then walks the same table in the same order and fills one Arg per row. A failed
 * conversion returns false with a Python exception set.
 */
#include "binding/i18n/catalog_class.hpp"

#include <limits>

namespace zelto::binding::catalog {

namespace {

// Having no default_doc is what makes a parameter required; default_text plays no part. An
// optional_text row without default_doc must therefore be passed, though None is accepted for it.
std::size_t required_count(std::span<const Param> params) {
    std::size_t n = 0;
    for (const Param& p : params)
        if (!p.default_doc) ++n;
    return n;
}

bool read_integer(PyObject* obj, std::int64_t lo, std::int64_t hi, std::int64_t& out) {
    long long v = 0;
    int overflow = 0;
    // A plain int is read as it is; anything else (and a value past 64 bits,
    // for its error) goes through __index__.
    if (!PyLong_CheckExact(obj) || ((v = PyLong_AsLongLongAndOverflow(obj, &overflow)) == -1 && overflow)) {
        Ref index = Ref::steal(PyNumber_Index(obj));
        if (!index) return false;
        v = PyLong_AsLongLong(index.get());
    }
    // -1 is both a legal value and the error return, so only a pending exception tells them apart.
    if (v == -1 && PyErr_Occurred()) return false;
    // Both bounds are inclusive: for u8, 255 passes and 256 raises OverflowError.
    if (v < lo || v > hi) {
        PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
        return false;
    }
    out = v;
    return true;
}

bool convert_one(const Param& param, PyObject* obj, Arg& out) {
    switch (param.kind) {
        case Kind::optional_text:
            // None succeeds with present left false, so optional_text() gives nullopt; any other
            // object is read as plain text.
            if (obj == Py_None) return true;
            [[fallthrough]];
        case Kind::text:
            out.present = true;
            return read_text(obj, out.text);
        case Kind::text_sequence:
            out.present = true;
            return Codec<std::vector<std::string>>::from_py(obj, out.texts);
        case Kind::u8:
            out.present = true;
            return read_integer(obj, 0, 255, out.integer);
        case Kind::i32:
            out.present = true;
            return read_integer(obj, std::numeric_limits<std::int32_t>::min(),
                                std::numeric_limits<std::int32_t>::max(), out.integer);
        case Kind::u32:
            out.present = true;
            return read_integer(obj, 0, std::numeric_limits<std::uint32_t>::max(), out.integer);
        case Kind::i64:
            out.present = true;
            return read_integer(obj, std::numeric_limits<std::int64_t>::min(),
                                std::numeric_limits<std::int64_t>::max(), out.integer);
    }
    return true;
}

}  // namespace

CallSpec::CallSpec(const char* class_name, const char* member, std::span<const Param> params)
    : display(std::string(class_name) + "." + member + "()") {
    for (const Param& p : params) names.push_back(p.name);
    // The closing null is not counted in the spec, whose sizes come from params.
    names.push_back(nullptr);
    // The spec points into display and names, so both are complete before this line and must not
    // change afterwards.
    spec = ParamSpec{display.c_str(), names.data(), params.size(), required_count(params), params.size()};
}

std::string method_doc(const char* name, std::span<const Param> params) {
    std::string doc = name;
    doc += "($self";
    for (const Param& p : params) {
        doc += ", ";
        doc += p.name;
        if (p.default_doc) {
            doc += '=';
            doc += p.default_doc;
        }
    }
    // CPython splits the docstring at this "--" marker and serves the part before it as the text
    // signature.
    doc += ")\n--\n\n";
    return doc;
}

bool convert_args(std::span<const Param> params, PyObject* const* bound, Arg* out) {
    for (std::size_t i = 0; i < params.size(); ++i) {
        const Param& p = params[i];
        if (!bound[i]) {  // an omitted optional parameter takes its default unconverted
            // An omitted args_json with default text "{}" ends up present with that text; an
            // omitted attribute without one keeps present false. In both cases object stays null.
            if (p.default_text) {
                out[i].present = true;
                out[i].text = p.default_text;
            }
            continue;
        }
        out[i].object = bound[i];
        if (!convert_one(p, bound[i], out[i])) {
            reword_conversion_error(p.name);
            return false;
        }
    }
    return true;
}

PyTypeObject* create_catalog_type(const char* qualified_name, const char* doc, int basicsize, bool instantiable,
                                  std::vector<PyType_Slot> slots) {
    unsigned flags = Py_TPFLAGS_DEFAULT;
    // Without the flag, a type lacking its own tp_new would inherit one from object and could be
    // called from Python.
    if (!instantiable) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
    return type_from_spec(qualified_name, doc, basicsize, flags, std::move(slots), nullptr);
}

}  // namespace zelto::binding::catalog
