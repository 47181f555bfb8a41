// The machinery of the catalog classes (TextCatalog, CatalogCompiler,
// CompiledCatalog): a class is declared by a definition struct holding its
// name, docstring, constructor table and tables of methods and getters; each
// row names its parameters with their kinds, and every call goes through the
// same steps: bind the arguments to the table, take a shared borrow of the
// instance, convert the arguments in order, run the work.
//
// A definition struct C has:
//   using Value                       the native value an instance holds
//   name, doc                         class name and its whole docstring
//   instantiable                      whether Python may call the class
//   ctor_params, construct(type, a)   (instantiable classes) the constructor
//   methods, getters                  std::array of Method<Value> / Getter<Value>
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/convert.hpp"
#include "binding/value_class.hpp"

namespace zelto::binding::catalog {

enum class Kind : std::uint8_t { text, optional_text, text_sequence, u8, i32, u32, i64 };

struct Param {
    const char* name;
    Kind kind;
    const char* default_doc = nullptr;   // the default as the signature shows it; set for optional parameters
    const char* default_text = nullptr;  // the text an omitted text parameter takes
};

// One converted argument; texts view the caller's str objects, which outlive the call.
struct Arg {
    PyObject* object = nullptr;  // the caller's object (borrowed); null when omitted
    bool present = false;        // false for an omitted parameter without default text, or None
    std::string_view text;
    std::int64_t integer = 0;
    std::vector<std::string> texts;

    [[nodiscard]] std::optional<std::string_view> optional_text() const {
        return present ? std::optional<std::string_view>(text) : std::nullopt;
    }
};
using Args = std::span<const Arg>;

inline constexpr std::size_t max_params = 12;

template <class V>
struct Method {
    const char* name;
    std::span<const Param> params;
    PyObject* (*work)(V& value, Args args);  // new reference, or null with an exception set
};

template <class V>
struct Getter {
    const char* name;
    PyObject* (*get)(V& value);
};

// Calls in progress on one instance. Every call holds the interpreter lock
// where there is one, so a plain count does; a free-threaded build counts
// atomically.
#ifdef Py_GIL_DISABLED
using BorrowCount = std::atomic<std::size_t>;
#else
using BorrowCount = std::size_t;
#endif

template <class V>
struct CatalogObject {
    PyObject_HEAD
    BorrowCount borrow;  // no call ever borrows exclusively
    V value;
};

// Holds the shared borrow of one call.
class Borrow {
public:
    explicit Borrow(BorrowCount& count) noexcept : count_(count) { ++count_; }
    ~Borrow() { --count_; }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;

private:
    BorrowCount& count_;
};

// The argument table of one member as the binder reads it, with the member's
// display name ("Class.member()").
struct CallSpec {
    CallSpec(const char* class_name, const char* member, std::span<const Param> params);
    std::string display;
    std::vector<const char*> names;
    ParamSpec spec;
};

// "name($self, a, b=None)\n--\n\n"
[[nodiscard]] std::string method_doc(const char* name, std::span<const Param> params);

// Converts the bound arguments in parameter order, stopping at the first
// failure (a TypeError is reworded with the parameter's name).
[[nodiscard]] bool convert_args(std::span<const Param> params, PyObject* const* bound, Arg* out);

// Creates a heap type that cannot be subclassed; `qualified_name` is
// "builtins.<name>" and must outlive the type.
PyTypeObject* create_catalog_type(const char* qualified_name, const char* doc, int basicsize, bool instantiable,
                                  std::vector<PyType_Slot> slots);

template <class C>
struct TypeSlot {
    static inline PyTypeObject* type = nullptr;
};

template <class C>
PyTypeObject* create_type();

// The class's type, created on first use and kept for the process.
template <class C>
PyTypeObject* type_of() {
    if (!TypeSlot<C>::type) TypeSlot<C>::type = create_type<C>();
    return TypeSlot<C>::type;
}

template <class C>
using ObjectOf = CatalogObject<typename C::Value>;

// The instance behind `self`, or null with TypeError when `self` is foreign.
template <class C>
ObjectOf<C>* instance(PyObject* self) {
    PyTypeObject* type = type_of<C>();
    if (!type) return nullptr;
    if (!PyObject_TypeCheck(self, type)) {
        cast_error(self, C::name);
        return nullptr;
    }
    return reinterpret_cast<ObjectOf<C>*>(self);
}

// A new instance of `type` whose value is built in place from `args`.
template <class C, class... A>
PyObject* new_instance(PyTypeObject* type, A&&... args) {
    PyObject* o = type->tp_alloc(type, 0);
    if (!o) return nullptr;
    auto* obj = reinterpret_cast<ObjectOf<C>*>(o);
    new (&obj->borrow) BorrowCount(0);
    try {
        new (&obj->value) typename C::Value(std::forward<A>(args)...);
    } catch (...) {
        type->tp_free(o);
        Py_DECREF(type);
        throw;
    }
    return o;
}

template <class C>
void dealloc(PyObject* self) {
    PyTypeObject* tp = Py_TYPE(self);
    auto* obj = reinterpret_cast<ObjectOf<C>*>(self);
    std::destroy_at(&obj->value);
    std::destroy_at(&obj->borrow);
    tp->tp_free(self);
    Py_DECREF(tp);  // heap-type instances own a reference to their type
}

template <class C, std::size_t I>
PyObject* call_method(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const auto& m = C::methods[I];
    static const CallSpec call(C::name, m.name, m.params);
    PyObject* bound[max_params + 1];
    // Positional arguments alone, as many as the parameters take: nothing to bind.
    const auto given = std::size_t(PyVectorcall_NARGS(nargs));
    if (!kwnames && given >= call.spec.required && given <= m.params.size()) {
        for (std::size_t i = 0; i < m.params.size(); ++i) bound[i] = i < given ? args[i] : nullptr;
    } else if (!bind_fastcall(call.spec, args, nargs, kwnames, bound)) {
        return nullptr;
    }
    auto* obj = instance<C>(self);
    if (!obj) return nullptr;
    Borrow borrow(obj->borrow);
    return guarded([&]() -> PyObject* {
        std::array<Arg, m.params.size()> converted;
        if (!convert_args(m.params, bound, converted.data())) return nullptr;
        return m.work(obj->value, Args(converted));
    });
}

// Methods without parameters: the interpreter itself refuses any argument.
template <class C, std::size_t I>
PyObject* call_noargs(PyObject* self, PyObject*) {
    auto* obj = instance<C>(self);
    if (!obj) return nullptr;
    Borrow borrow(obj->borrow);
    return guarded([&]() -> PyObject* { return C::methods[I].work(obj->value, Args()); });
}

template <class C, std::size_t I>
PyObject* call_getter(PyObject* self, void*) {
    auto* obj = instance<C>(self);
    if (!obj) return nullptr;
    Borrow borrow(obj->borrow);
    return guarded([&]() -> PyObject* { return C::getters[I].get(obj->value); });
}

template <class C>
PyObject* call_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static const CallSpec call(C::name, "__new__", C::ctor_params);
    PyObject* bound[max_params + 1];
    if (!bind_tuple(call.spec, args, kwargs, bound)) return nullptr;
    return guarded([&]() -> PyObject* {
        std::array<Arg, C::ctor_params.size()> converted;
        if (!convert_args(C::ctor_params, bound, converted.data())) return nullptr;
        return C::construct(type, Args(converted));
    });
}

template <class C, std::size_t... I>
PyMethodDef* method_defs(std::index_sequence<I...>) {
    static const std::array<std::string, sizeof...(I)> docs{method_doc(C::methods[I].name, C::methods[I].params)...};
    static PyMethodDef defs[] = {
        (C::methods[I].params.empty()
             ? PyMethodDef{C::methods[I].name, reinterpret_cast<PyCFunction>(&call_noargs<C, I>), METH_NOARGS,
                           docs[I].c_str()}
             : PyMethodDef{C::methods[I].name,
                           reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&call_method<C, I>)),
                           METH_FASTCALL | METH_KEYWORDS, docs[I].c_str()})...,
        {nullptr, nullptr, 0, nullptr}};
    return defs;
}

template <class C, std::size_t... I>
PyGetSetDef* getset_defs(std::index_sequence<I...>) {
    static PyGetSetDef defs[] = {{C::getters[I].name, &call_getter<C, I>, nullptr, "", nullptr}...,
                                 {nullptr, nullptr, nullptr, nullptr, nullptr}};
    return defs;
}

template <class C>
PyTypeObject* create_type() {
    std::vector<PyType_Slot> slots;
    slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<C>)});
    if constexpr (C::instantiable) slots.push_back({Py_tp_new, reinterpret_cast<void*>(&call_new<C>)});
    slots.push_back({Py_tp_methods, method_defs<C>(std::make_index_sequence<C::methods.size()>{})});
    if constexpr (C::getters.size() > 0)
        slots.push_back({Py_tp_getset, getset_defs<C>(std::make_index_sequence<C::getters.size()>{})});
    static const std::string qualified = std::string("builtins.") + C::name;
    return create_catalog_type(qualified.c_str(), C::doc, static_cast<int>(sizeof(ObjectOf<C>)), C::instantiable,
                               std::move(slots));
}

}  // namespace zelto::binding::catalog
