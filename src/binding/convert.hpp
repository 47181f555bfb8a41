// Converters between Python objects and the native field kinds (text, index,
// flag, pair of indices, single character, optional, list, ordered map), with
// the exact refusal texts of the binding layer, and the debug form of each kind.
// Codec<T> has three static members:
//   to_py(const T&)            -> new reference, or null with an exception set
//   from_py(PyObject*, T&)     -> false with the conversion's exception set
//   debug(std::string&, const T&) -> false with an exception set (deep values)
// Record classes get their Codec from value_class.hpp.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "binding/module.hpp"
#include "binding/ref.hpp"
#include "template/debug_form.hpp"
#include "template/shared.hpp"
#include "template/token_text.hpp"
#include "template/syntax_tree.hpp"
#include "template/tree_list.hpp"

namespace zelto::binding {

template <class T>
struct Codec;

// The qualified name of obj's type, as a str.
[[nodiscard]] Ref type_qualname(PyObject* obj);

// TypeError "'<type>' object cannot be cast as '<expected>'". Returns false.
bool cast_error(PyObject* obj, const char* expected);

// Reads `obj` as text (str or a subclass), UTF-8 encoded; a lone surrogate
// leaves the interpreter's UnicodeEncodeError. The view lives as long as `obj`.
[[nodiscard]] bool read_other_text(PyObject* obj, std::string_view& out);
[[nodiscard]] inline bool read_text(PyObject* obj, std::string_view& out) {
    // An ASCII str is its own UTF-8: read in place, without a call.
    if (PyUnicode_Check(obj) && PyUnicode_IS_COMPACT_ASCII(obj)) {
        out = std::string_view(static_cast<const char*>(PyUnicode_DATA(obj)), std::size_t(PyUnicode_GET_LENGTH(obj)));
        return true;
    }
    return read_other_text(obj, out);
}

// TypeError "argument '<name>': '<type>' object cannot be cast as 'str'"
// unless `obj` is a str. Returns false with it set.
[[nodiscard]] bool check_text_argument(PyObject* obj, const char* name);

template <>
struct Codec<template_::TokenText> {
    static PyObject* to_py(const template_::TokenText& v) { return to_py_str(v.view()); }
    // Text from Python is the token's own.
    static bool from_py(PyObject* obj, template_::TokenText& out) {
        std::string_view s;
        if (!read_text(obj, s)) return false;
        out = template_::TokenText(s);
        return true;
    }
    static bool debug(std::string& out, const template_::TokenText& v) {
        template_::append_debug_text(out, v.view());
        return true;
    }
};

template <>
struct Codec<std::string> {
    static PyObject* to_py(const std::string& v) { return to_py_str(v); }
    static bool from_py(PyObject* obj, std::string& out) {
        std::string_view s;
        if (!read_text(obj, s)) return false;
        out.assign(s);
        return true;
    }
    static bool debug(std::string& out, const std::string& v) {
        template_::append_debug_text(out, v);
        return true;
    }
};

template <>
struct Codec<std::uint64_t> {
    static PyObject* to_py(std::uint64_t v) { return PyLong_FromUnsignedLongLong(v); }
    static bool from_py(PyObject* obj, std::uint64_t& out);
    static bool debug(std::string& out, std::uint64_t v) {
        out += std::to_string(v);
        return true;
    }
};

template <>
struct Codec<bool> {
    static PyObject* to_py(bool v) { return Py_NewRef(v ? Py_True : Py_False); }
    static bool from_py(PyObject* obj, bool& out);
    static bool debug(std::string& out, bool v) {
        out += v ? "true" : "false";
        return true;
    }
};

template <>
struct Codec<std::pair<std::uint64_t, std::uint64_t>> {
    using Pair = std::pair<std::uint64_t, std::uint64_t>;
    static PyObject* to_py(const Pair& v);
    static bool from_py(PyObject* obj, Pair& out);
    static bool debug(std::string& out, const Pair& v) {
        out += '(';
        out += std::to_string(v.first);
        out += ", ";
        out += std::to_string(v.second);
        out += ')';
        return true;
    }
};

template <>
struct Codec<char32_t> {
    static PyObject* to_py(char32_t v) { return PyUnicode_FromOrdinal(static_cast<int>(v)); }
    static bool from_py(PyObject* obj, char32_t& out);
    static bool debug(std::string& out, char32_t v) {
        template_::append_debug_char(out, v);
        return true;
    }
};

template <class T>
struct Codec<std::optional<T>> {
    static PyObject* to_py(const std::optional<T>& v) { return v ? Codec<T>::to_py(*v) : Py_NewRef(Py_None); }
    static bool from_py(PyObject* obj, std::optional<T>& out) {
        if (obj == Py_None) {
            out.reset();
            return true;
        }
        T value{};
        if (!Codec<T>::from_py(obj, value)) return false;
        out = std::move(value);
        return true;
    }
    static bool debug(std::string& out, const std::optional<T>& v) {
        if (!v) {
            out += "None";
            return true;
        }
        out += "Some(";
        if (!Codec<T>::debug(out, *v)) return false;
        out += ')';
        return true;
    }
};

// The tree's compact optionals read and convert as the optionals they stand for.
template <class T>
    requires std::same_as<T, template_::OptionalToken> || std::same_as<T, template_::OptionalChar>
struct Codec<T> {
    using Plain = std::optional<typename T::value_type>;
    static PyObject* to_py(const T& v) { return Codec<Plain>::to_py(v.get()); }
    static bool from_py(PyObject* obj, T& out) {
        Plain plain;
        if (!Codec<Plain>::from_py(obj, plain)) return false;
        if (plain)
            out = std::move(*plain);
        else
            out.reset();
        return true;
    }
    static bool debug(std::string& out, const T& v) { return Codec<Plain>::debug(out, v.get()); }
};

// The list checks shared by every item type: refuses a str and non-sequences,
// and returns an iterator plus a capacity hint.
[[nodiscard]] Ref open_sequence(PyObject* obj, Py_ssize_t& size_hint);

template <class T>
struct Codec<std::vector<T>> {
    static PyObject* to_py(std::span<const T> v) {
        Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(v.size())));
        if (!list) return nullptr;
        for (std::size_t i = 0; i < v.size(); ++i) {
            PyObject* item = Codec<T>::to_py(v[i]);
            if (!item) return nullptr;
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);  // steals
        }
        return list.release();
    }
    static bool from_py(PyObject* obj, std::vector<T>& out) {
        Py_ssize_t hint = 0;
        Ref it = open_sequence(obj, hint);
        if (!it) return false;
        std::vector<T> items;
        // A sequence may claim any length; the hint only saves regrowth.
        if (hint > 0) items.reserve(static_cast<std::size_t>(std::min<Py_ssize_t>(hint, 4096)));
        while (Ref item = Ref::steal(PyIter_Next(it.get()))) {
            T value{};
            if (!Codec<T>::from_py(item.get(), value)) return false;
            items.push_back(std::move(value));
        }
        if (PyErr_Occurred()) return false;
        out = std::move(items);
        return true;
    }
    static bool debug(std::string& out, std::span<const T> v) {
        out += '[';
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i) out += ", ";
            if (!Codec<T>::debug(out, v[i])) return false;
        }
        out += ']';
        return true;
    }
};

// A shared or rare list of the tree reads and converts as the list it holds.
template <class List, class T = typename List::value_type>
struct ItemsCodec {
    static PyObject* to_py(const List& v) { return Codec<std::vector<T>>::to_py(v.items()); }
    static bool from_py(PyObject* obj, List& out) {
        std::vector<T> items;
        if (!Codec<std::vector<T>>::from_py(obj, items)) return false;
        out = List(std::move(items));
        return true;
    }
    static bool debug(std::string& out, const List& v) { return Codec<std::vector<T>>::debug(out, v.items()); }
};
template <class T>
struct Codec<template_::SharedList<T>> : ItemsCodec<template_::SharedList<T>> {};
template <class T>
struct Codec<template_::RareList<T>> : ItemsCodec<template_::RareList<T>> {};

// A tree list reads and converts as a list.
template <class T>
struct Codec<template_::TreeList<T>> {
    static PyObject* to_py(const template_::TreeList<T>& v) { return Codec<std::vector<T>>::to_py(v); }
    static bool from_py(PyObject* obj, template_::TreeList<T>& out) {
        std::vector<T> items;
        if (!Codec<std::vector<T>>::from_py(obj, items)) return false;
        out = template_::TreeList<T>(std::move(items));
        return true;
    }
    static bool debug(std::string& out, const template_::TreeList<T>& v) { return Codec<std::vector<T>>::debug(out, v); }
};

// Walks a dict's entries with strong references to each key and value, so the
// callback may run Python code. A change of the dict's size, or more entries
// met than it had, ends the walk with `fault_type` and the interpreter's
// wording ("dictionary changed size during iteration", "dictionary keys
// changed during iteration"). `fn(key, value)` returns false to stop with its
// own error.
template <class Fn>
bool walk_dict(PyObject* dict, PyObject* fault_type, Fn&& fn) {
    const Py_ssize_t size = PyDict_GET_SIZE(dict);
    Py_ssize_t pos = 0, seen = 0;
    PyObject *k = nullptr, *v = nullptr;
    while (PyDict_Next(dict, &pos, &k, &v)) {
        if (++seen > size) {
            PyErr_SetString(fault_type, "dictionary keys changed during iteration");
            return false;
        }
        Ref key = Ref::borrow(k), value = Ref::borrow(v);
        if (!fn(key.get(), value.get())) return false;
        if (PyDict_GET_SIZE(dict) != size) {
            PyErr_SetString(fault_type, "dictionary changed size during iteration");
            return false;
        }
    }
    return true;
}

// slot_data_fields: a dict (or subclass) from str to a list; later equal keys
// replace earlier ones. A dict changed by its own conversion raises RuntimeError.
template <class V>
struct Codec<std::map<std::string, V>> {
    static PyObject* to_py(const std::map<std::string, V>& m) {
        Ref dict = Ref::steal(PyDict_New());
        if (!dict) return nullptr;
        for (const auto& [k, v] : m) {
            Ref key = Ref::steal(to_py_str(k));
            Ref value = Ref::steal(Codec<V>::to_py(v));
            if (!key || !value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
        }
        return dict.release();
    }
    static bool from_py(PyObject* obj, std::map<std::string, V>& out) {
        if (!PyDict_Check(obj)) return cast_error(obj, "dict");
        std::map<std::string, V> m;
        bool ok = walk_dict(obj, PyExc_RuntimeError, [&](PyObject* key, PyObject* value) {
            std::string k;
            V v{};
            if (!Codec<std::string>::from_py(key, k) || !Codec<V>::from_py(value, v)) return false;
            m.insert_or_assign(std::move(k), std::move(v));
            return true;
        });
        if (!ok) return false;
        out = std::move(m);
        return true;
    }
    static bool debug(std::string& out, const std::map<std::string, V>& m) {
        out += '{';
        bool first = true;
        for (const auto& [k, v] : m) {
            if (!first) out += ", ";
            first = false;
            template_::append_debug_text(out, k);
            out += ": ";
            if (!Codec<V>::debug(out, v)) return false;
        }
        out += '}';
        return true;
    }
};

}  // namespace zelto::binding
