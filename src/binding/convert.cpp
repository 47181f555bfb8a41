#include "binding/convert.hpp"

#include "binding/args.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/utf8.hpp"
#include "binding/module.hpp"

namespace zelto::binding {

Ref type_qualname(PyObject* obj) {
    Ref name = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__qualname__"));
    if (!name || !PyUnicode_Check(name.get())) {
        PyErr_Clear();
        name = Ref::steal(PyUnicode_FromString(Py_TYPE(obj)->tp_name));
    }
    return name;
}

bool cast_error(PyObject* obj, const char* expected) {
    Ref name = type_qualname(obj);
    if (name) PyErr_Format(PyExc_TypeError, "'%U' object cannot be cast as '%s'", name.get(), expected);
    return false;
}

bool read_other_text(PyObject* obj, std::string_view& out) {
    if (!PyUnicode_Check(obj)) return cast_error(obj, "str");
    Py_ssize_t len = 0;
    const char* s = PyUnicode_AsUTF8AndSize(obj, &len);
    if (!s) return false;
    out = std::string_view(s, static_cast<std::size_t>(len));
    return true;
}

bool check_text_argument(PyObject* obj, const char* name) {
    if (PyUnicode_Check(obj)) return true;
    cast_error(obj, "str");
    reword_conversion_error(name);
    return false;
}

bool Codec<std::uint64_t>::from_py(PyObject* obj, std::uint64_t& out) {
    Ref number;
    if (!PyLong_Check(obj)) {
        number = Ref::steal(PyNumber_Index(obj));
        if (!number) return false;
        obj = number.get();
    }
    unsigned long long v = PyLong_AsUnsignedLongLong(obj);
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
    out = v;
    return true;
}

namespace {

// numpy's boolean scalar ("numpy.bool_", named "numpy.bool" from numpy 2).
bool is_numpy_bool(PyObject* obj) {
    PyTypeObject* t = Py_TYPE(obj);
    const char* name = t->tp_name;  // "numpy.bool_" or "numpy.bool" for static types
    return std::strcmp(name, "numpy.bool_") == 0 || std::strcmp(name, "numpy.bool") == 0;
}

// Code points and the largest of them in well-formed UTF-8 (no overlongs,
// surrogates or values past U+10FFFF); false for anything else. One pass:
// the check and the count are most of the cost of a short result.
bool measure_utf8(std::string_view s, Py_ssize_t& count, Py_UCS4& max_char) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0;
    Py_ssize_t n = 0;
    Py_UCS4 top = 0;
    while (i < s.size()) {
        // A run of ASCII, eight bytes at a time while it lasts.
        for (std::uint64_t w; s.size() - i >= 8; i += 8, n += 8) {
            std::memcpy(&w, bytes + i, 8);
            if (w & 0x8080808080808080u) break;
        }
        while (i < s.size() && bytes[i] < 0x80) ++i, ++n;
        if (i == s.size()) break;
        const base::Decoded d = base::decode_utf8(s, i);
        if (!d.ok) return false;
        ++n;
        top = std::max(top, static_cast<Py_UCS4>(d.cp));
        i += d.len;
    }
    count = n;
    max_char = top;
    return true;
}

// Writes the code points of checked UTF-8 as units of type U.
template <class U>
void fill_units(std::string_view s, U* out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
    for (std::size_t i = 0; i < s.size();) {
        if (bytes[i] < 0x80) {
            *out++ = U(bytes[i++]);
            continue;
        }
        const base::Decoded d = base::decode_utf8(s, i);
        *out++ = U(d.cp);
        i += d.len;
    }
}

// Texts of at most this many bytes are decoded once, into code points on the
// stack, and then narrowed into the str.
constexpr std::size_t decoded_on_stack = 256;
constexpr std::size_t copy_while_checking = std::size_t{64} << 10;
constexpr std::size_t checked_piece = std::size_t{4} << 10;

// A str of checked code points, narrowed to the smallest unit that holds `max_char`.
PyObject* narrowed(const char32_t* cps, Py_ssize_t count, Py_UCS4 max_char) {
    PyObject* out = PyUnicode_New(count, max_char);
    if (!out) return nullptr;
    void* data = PyUnicode_DATA(out);
    if (max_char < 0x100) std::copy_n(cps, count, static_cast<Py_UCS1*>(data));
    else if (max_char < 0x10000) std::copy_n(cps, count, static_cast<Py_UCS2*>(data));
    else std::copy_n(cps, count, static_cast<Py_UCS4*>(data));
    return out;
}

}  // namespace

PyObject* to_py_str(std::string_view s) {
    Py_ssize_t count = 0;
    Py_UCS4 max_char = 0;
    // Empty and one-character texts come from the interpreter's shared objects.
    if (s.size() < 2) return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t ascii = 0;  // the ASCII run that opens the text, eight bytes at a time while it lasts
    // A long text (generated code) is copied into an ASCII string while it is
    // checked, a piece that stays in the nearest cache at a time: read from
    // memory once, not once to check and again to copy. One that turns out
    // not to be ASCII is converted below, from where its ASCII run ends.
    if (s.size() >= copy_while_checking) {
        PyObject* out = PyUnicode_New(Py_ssize_t(s.size()), 0x7F);
        if (!out) return nullptr;
        auto* data = static_cast<char*>(PyUnicode_DATA(out));
        while (ascii < s.size()) {
            const std::size_t n = std::min(checked_piece, s.size() - ascii);
            std::memcpy(data + ascii, s.data() + ascii, n);
            if (!base::is_ascii(s.substr(ascii, n))) break;
            ascii += n;
        }
        if (ascii == s.size()) return out;
        Py_DECREF(out);
    }
    for (std::uint64_t w; s.size() - ascii >= 8; ascii += 8) {
        std::memcpy(&w, bytes + ascii, 8);
        if (w & 0x8080808080808080u) break;
    }
    while (ascii < s.size() && bytes[ascii] < 0x80) ++ascii;
    if (ascii == s.size()) {
        PyObject* out = PyUnicode_New(Py_ssize_t(s.size()), 0x7F);
        if (out) std::memcpy(PyUnicode_DATA(out), s.data(), s.size());
        return out;
    }
    if (s.size() <= decoded_on_stack) {
        char32_t cps[decoded_on_stack];
        std::copy_n(bytes, ascii, cps);
        count = Py_ssize_t(ascii);
        for (std::size_t i = ascii; i < s.size();) {
            if (bytes[i] < 0x80) {
                cps[count++] = bytes[i++];
                continue;
            }
            const base::Decoded d = base::decode_utf8(s, i);
            if (!d.ok) return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
            cps[count++] = d.cp;
            max_char = std::max(max_char, static_cast<Py_UCS4>(d.cp));
            i += d.len;
        }
        return narrowed(cps, count, max_char);
    }
    if (!measure_utf8(s, count, max_char))
        return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
    PyObject* out = PyUnicode_New(count, max_char);
    if (!out) return nullptr;
    void* data = PyUnicode_DATA(out);
    if (max_char < 0x80) std::memcpy(data, s.data(), s.size());
    else if (max_char < 0x100) fill_units(s, static_cast<Py_UCS1*>(data));
    else if (max_char < 0x10000) fill_units(s, static_cast<Py_UCS2*>(data));
    else fill_units(s, static_cast<Py_UCS4*>(data));
    return out;
}

bool Codec<bool>::from_py(PyObject* obj, bool& out) {
    if (PyBool_Check(obj)) {
        out = obj == Py_True;
        return true;
    }
    if (is_numpy_bool(obj)) {
        PyNumberMethods* nb = Py_TYPE(obj)->tp_as_number;
        if (!nb || !nb->nb_bool) {
            Ref name = type_qualname(obj);
            if (name)
                PyErr_Format(PyExc_TypeError, "object of type '%U' does not define a '__bool__' conversion",
                             name.get());
            return false;
        }
        int r = nb->nb_bool(obj);
        if (r < 0) return false;
        out = r != 0;
        return true;
    }
    return cast_error(obj, "bool");
}

PyObject* Codec<std::pair<std::uint64_t, std::uint64_t>>::to_py(const Pair& v) {
    Ref a = Ref::steal(PyLong_FromUnsignedLongLong(v.first));
    Ref b = Ref::steal(PyLong_FromUnsignedLongLong(v.second));
    if (!a || !b) return nullptr;
    return PyTuple_Pack(2, a.get(), b.get());
}

bool Codec<std::pair<std::uint64_t, std::uint64_t>>::from_py(PyObject* obj, Pair& out) {
    if (!PyTuple_Check(obj)) return cast_error(obj, "tuple");
    Py_ssize_t n = PyTuple_GET_SIZE(obj);
    if (n != 2) {
        PyErr_Format(PyExc_ValueError, "expected tuple of length 2, but got tuple of length %zd", n);
        return false;
    }
    Pair p;
    if (!Codec<std::uint64_t>::from_py(PyTuple_GET_ITEM(obj, 0), p.first) ||
        !Codec<std::uint64_t>::from_py(PyTuple_GET_ITEM(obj, 1), p.second))
        return false;
    out = p;
    return true;
}

bool Codec<char32_t>::from_py(PyObject* obj, char32_t& out) {
    if (!PyUnicode_Check(obj)) return cast_error(obj, "str");
    if (PyUnicode_GET_LENGTH(obj) != 1) {
        PyErr_SetString(PyExc_ValueError, "expected a string of length 1");
        return false;
    }
    // Encoding refuses a lone surrogate, which is no Unicode scalar value.
    std::string_view s;
    if (!read_text(obj, s)) return false;
    out = base::decode_utf8(s, 0).cp;
    return true;
}

Ref open_sequence(PyObject* obj, Py_ssize_t& size_hint) {
    if (PyUnicode_Check(obj)) {
        PyErr_SetString(PyExc_TypeError, "Can't extract `str` to `Vec`");
        return {};
    }
    if (!PySequence_Check(obj)) {
        cast_error(obj, "Sequence");
        return {};
    }
    size_hint = PySequence_Size(obj);
    if (size_hint < 0) {
        PyErr_Clear();
        size_hint = 0;
    }
    return Ref::steal(PyObject_GetIter(obj));
}

}  // namespace zelto::binding
