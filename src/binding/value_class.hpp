// The one mechanism behind the syntax-tree classes, TagRules and
// ParseDiagnostic: a class is declared by a ClassDef<R> specialisation holding
// a table of its fields (name, getter docstring, member, options), and that
// table drives the getters, the constructor (parameters, text signature,
// conversions in order), the repr, the debug form, `__match_args__` and the
// value comparison (the record's own operator==).
//
// A ClassDef<R> derives from PlainClass<R> (or sets the same members) and adds:
//   name, debug_name, description    Python name, record name, docstring text
//   fields                           std::tuple of field(...) rows
// and may override Storage/view/make (values held behind Shared<>), has_ctor,
// compares, has_borrow, own_repr, base(), set_class_attrs(), custom_repr(), and
// name a `restorer` to pickle (see "pickling" below).
#pragma once

#include <array>
#include <cstddef>
#include <new>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "binding/args.hpp"
#include "binding/convert.hpp"

namespace zelto::binding {

struct FieldOptions {
    const char* default_text = nullptr;  // optional parameter, shown as name=<text> in the signature
    bool in_repr = true;                 // shown by the class's repr
    bool none_as_empty = false;          // a list parameter that takes None as the empty list
};

// A field the record keeps behind accessors (read, and write for the
// constructor) instead of as a member.
template <class R, class M>
struct Accessors {
    const M& (R::*read)() const;
    M& (R::*write)();
};

// A field the record works out on each read (returned by value) and takes
// through a setter.
template <class R, class M>
struct Computed {
    M (R::*read)() const;
    void (R::*write)(M);
};

template <class R, class M, class Access = M R::*>
struct Field {
    using Record = R;
    using Member = M;
    const char* name;
    const char* doc;
    Access access;
    FieldOptions opt;
};

template <class R, class M>
constexpr Field<R, M> field(const char* name, const char* doc, M R::*member, FieldOptions opt = {}) {
    return {name, doc, member, opt};
}
template <class R, class M>
constexpr Field<R, M, Accessors<R, M>> field(const char* name, const char* doc, const M& (R::*read)() const,
                                             M& (R::*write)(), FieldOptions opt = {}) {
    return {name, doc, {read, write}, opt};
}

template <class R, class M>
constexpr Field<R, M, Computed<R, M>> field(const char* name, const char* doc, M (R::*read)() const,
                                            void (R::*write)(M), FieldOptions opt = {}) {
    return {name, doc, {read, write}, opt};
}

template <class F>
constexpr bool is_computed = false;
template <class R, class M>
constexpr bool is_computed<Field<R, M, Computed<R, M>>> = true;

template <class R, class M>
M field_value(const Field<R, M, Computed<R, M>>& f, const R& r) {
    return (r.*(f.access.read))();
}
template <class R, class M>
const M& field_value(const Field<R, M>& f, const R& r) noexcept {
    return r.*(f.access);
}
template <class R, class M>
M& field_value(const Field<R, M>& f, R& r) noexcept {
    return r.*(f.access);
}
template <class R, class M>
const M& field_value(const Field<R, M, Accessors<R, M>>& f, const R& r) {
    return (r.*(f.access.read))();
}
template <class R, class M>
M& field_value(const Field<R, M, Accessors<R, M>>& f, R& r) {
    return (r.*(f.access.write))();
}

template <class R>
struct ClassDef;

template <class R>
struct PlainClass {
    using Value = R;
    using Storage = R;
    static constexpr bool has_ctor = true;
    static constexpr bool compares = true;
    static constexpr bool has_borrow = true;
    static constexpr bool own_repr = true;
    static constexpr bool is_base = false;
    static const R& view(const Storage& s) noexcept { return s; }
    static Storage make(R&& r) { return std::move(r); }
    static PyTypeObject* base() { return nullptr; }
    static bool set_class_attrs(PyTypeObject*) { return true; }
};

template <class R>
concept HasClassDef = requires { ClassDef<R>::fields; };

// Object layouts: the header, the value and, for value-comparing classes, the
// borrow count of reads in progress.
template <class S, bool HasBorrow>
struct Object {
    PyObject_HEAD
    S value;
    Py_ssize_t borrow;
};
template <class S>
struct Object<S, false> {
    PyObject_HEAD
    S value;
};

template <class R>
using ObjectOf = Object<typename ClassDef<R>::Storage, ClassDef<R>::has_borrow>;

// A shared borrow for the duration of one read. Nothing in this family takes
// an exclusive borrow (no value ever changes), so a read never has to wait.
class SharedBorrow {
public:
    explicit SharedBorrow(Py_ssize_t* flag) noexcept : flag_(flag) {
        if (flag_) ++*flag_;
    }
    ~SharedBorrow() {
        if (flag_) --*flag_;
    }
    SharedBorrow(const SharedBorrow&) = delete;
    SharedBorrow& operator=(const SharedBorrow&) = delete;

private:
    Py_ssize_t* flag_;
};

template <class S, bool B>
Py_ssize_t* borrow_flag(Object<S, B>* o) noexcept {
    if constexpr (B)
        return &o->borrow;
    else
        return nullptr;
}

// Runs `fn` (returning PyObject* or bool) and turns std::bad_alloc into
// MemoryError, since no C++ exception may cross into the interpreter.
template <class Fn>
auto guarded(Fn&& fn) noexcept -> decltype(fn()) {
    try {
        return fn();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::bad_variant_access&) {
        raise_internal_fault("Wrong complex enum variant found in variant wrapper");
    } catch (...) {
        raise_internal_fault("unexpected native exception");
    }
    return decltype(fn())();
}

template <class R>
struct TypeHolder {
    static inline PyTypeObject* type = nullptr;
};

template <class R>
PyTypeObject* create_type();

// The class's type, created on first use and kept for the process.
template <class R>
PyTypeObject* type_of() {
    if (!TypeHolder<R>::type) return create_type<R>();
    return TypeHolder<R>::type;
}

// Allocates an object of `type` and moves `s` into it.
template <class S, bool B>
PyObject* wrap_in(PyTypeObject* type, S&& s) {
    if (!type) return nullptr;
    PyObject* o = type->tp_alloc(type, 0);
    if (!o) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
        return nullptr;
    }
    auto* obj = reinterpret_cast<Object<S, B>*>(o);
    new (&obj->value) S(std::move(s));
    if constexpr (B) obj->borrow = 0;
    return o;
}

template <class R>
PyObject* wrap_storage(PyTypeObject* type, typename ClassDef<R>::Storage&& s) {
    return wrap_in<typename ClassDef<R>::Storage, ClassDef<R>::has_borrow>(type, std::move(s));
}

// A new object of R's class holding `value`.
template <class R>
PyObject* wrap(R&& value) {
    PyTypeObject* type = type_of<R>();
    if (!type) return nullptr;
    return wrap_storage<R>(type, ClassDef<R>::make(std::move(value)));
}

template <class S, bool B>
void dealloc_object(PyObject* self) {
    PyTypeObject* tp = Py_TYPE(self);
    reinterpret_cast<Object<S, B>*>(self)->value.~S();
    tp->tp_free(self);
    Py_DECREF(tp);  // heap-type instances own a reference to their type
}

template <class R>
constexpr std::size_t field_count = std::tuple_size_v<std::remove_cv_t<decltype(ClassDef<R>::fields)>>;

template <class R, std::size_t I>
using FieldMember = typename std::tuple_element_t<I, std::remove_cv_t<decltype(ClassDef<R>::fields)>>::Member;

// ---- debug form and repr -------------------------------------------------

// "Name { a: <debug>, b: <debug> }"
template <class R>
bool append_record_debug(std::string& out, const R& v) {
    using D = ClassDef<R>;
    out += D::debug_name;
    out += " { ";
    bool ok = true;
    std::size_t i = 0;
    std::apply(
        [&](const auto&... f) {
            ((ok = ok && [&] {
                  if (i++) out += ", ";
                  out += f.name;
                  out += ": ";
                  return Codec<typename std::remove_cvref_t<decltype(f)>::Member>::debug(out, field_value(f, v));
              }()),
             ...);
        },
        D::fields);
    if (!ok) return false;
    out += " }";
    return true;
}

// "Prefix(a=<debug>, b=<debug>)" over the fields shown by the repr.
template <class R>
bool append_repr_fields(std::string& out, const char* prefix, const R& v) {
    out += prefix;
    out += '(';
    bool ok = true;
    bool first = true;
    std::apply(
        [&](const auto&... f) {
            ((ok = ok && (!f.opt.in_repr || [&] {
                       if (!first) out += ", ";
                       first = false;
                       out += f.name;
                       out += '=';
                       return Codec<typename std::remove_cvref_t<decltype(f)>::Member>::debug(out, field_value(f, v));
                   }())),
             ...);
        },
        ClassDef<R>::fields);
    if (!ok) return false;
    out += ')';
    return true;
}

template <class R>
const char* repr_prefix() {
    if constexpr (requires { ClassDef<R>::repr_name; })
        return ClassDef<R>::repr_name;
    else
        return ClassDef<R>::name;
}

template <class R>
bool append_repr(std::string& out, const R& v) {
    if constexpr (requires { ClassDef<R>::custom_repr(out, v); })
        return ClassDef<R>::custom_repr(out, v);
    else
        return append_repr_fields(out, repr_prefix<R>(), v);
}

template <class R>
PyObject* repr_slot(PyObject* self) {
    auto* obj = reinterpret_cast<ObjectOf<R>*>(self);
    SharedBorrow b(borrow_flag(obj));
    return guarded([&]() -> PyObject* {
        std::string out;
        if (!append_repr(out, ClassDef<R>::view(obj->value))) return nullptr;
        return to_py_str(out);
    });
}

// ---- Codec for record classes --------------------------------------------

template <HasClassDef R>
struct Codec<R> {
    static PyObject* to_py(const R& v) {
        return guarded([&] { return wrap<R>(R(v)); });
    }
    static bool from_py(PyObject* obj, R& out) {
        PyTypeObject* type = type_of<R>();
        if (!type) return false;
        if (!PyObject_TypeCheck(obj, type)) return cast_error(obj, ClassDef<R>::name);
        auto* o = reinterpret_cast<ObjectOf<R>*>(obj);
        SharedBorrow b(borrow_flag(o));
        out = ClassDef<R>::view(o->value);
        return true;
    }
    static bool debug(std::string& out, const R& v) { return append_record_debug(out, v); }
};

// ---- getters ---------------------------------------------------------------

template <class R, std::size_t I>
PyObject* get_field(PyObject* self, void*) {
    using D = ClassDef<R>;
    auto* obj = reinterpret_cast<ObjectOf<R>*>(self);
    SharedBorrow b(borrow_flag(obj));
    const auto& f = std::get<I>(D::fields);
    return guarded([&] { return Codec<FieldMember<R, I>>::to_py(field_value(f, D::view(obj->value))); });
}

template <class R, std::size_t... I>
PyGetSetDef* getset_defs(std::index_sequence<I...>) {
    static PyGetSetDef defs[] = {
        {std::get<I>(ClassDef<R>::fields).name, &get_field<R, I>, nullptr, std::get<I>(ClassDef<R>::fields).doc,
         nullptr}...,
        {nullptr, nullptr, nullptr, nullptr, nullptr}};
    return defs;
}

// ---- constructor -----------------------------------------------------------

template <class R, std::size_t... I>
const ParamSpec& param_spec(std::index_sequence<I...>) {
    using D = ClassDef<R>;
    static const char* const names[] = {std::get<I>(D::fields).name..., nullptr};
    static const std::string display = std::string(D::name) + ".__new__()";
    static const std::size_t required = ((std::get<I>(D::fields).opt.default_text ? 0 : 1) + ... + 0);
    static const ParamSpec spec{display.c_str(), names, sizeof...(I), required, sizeof...(I)};
    return spec;
}

template <class R, std::size_t I>
bool convert_field(PyObject* arg, R& value) {
    const auto& f = std::get<I>(ClassDef<R>::fields);
    if (!arg) return true;  // an omitted optional parameter keeps its default
    if (f.opt.none_as_empty && arg == Py_None) return true;
    bool converted;
    if constexpr (is_computed<std::remove_cvref_t<decltype(f)>>) {
        FieldMember<R, I> member{};
        converted = Codec<FieldMember<R, I>>::from_py(arg, member);
        if (converted) (value.*(f.access.write))(std::move(member));
    } else {
        converted = Codec<FieldMember<R, I>>::from_py(arg, field_value(f, value));
    }
    if (!converted) reword_conversion_error(f.name);
    return converted;
}

template <class R, std::size_t... I>
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs, std::index_sequence<I...> seq) {
    PyObject* bound[sizeof...(I) + 1];
    if (!bind_tuple(param_spec<R>(seq), args, kwargs, bound)) return nullptr;
    return guarded([&]() -> PyObject* {
        R value{};
        if (!(convert_field<R, I>(bound[I], value) && ...)) return nullptr;
        return wrap_storage<R>(type, ClassDef<R>::make(std::move(value)));
    });
}

template <class R>
PyObject* new_slot(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return construct<R>(type, args, kwargs, std::make_index_sequence<field_count<R>>{});
}

// The same constructor for calls of the class itself, without building an
// argument tuple and dict first.
template <class R, std::size_t... I>
PyObject* construct_fast(PyTypeObject* type, PyObject* const* args, std::size_t nargsf, PyObject* kwnames,
                         std::index_sequence<I...> seq) {
    PyObject* bound[sizeof...(I) + 1];
    if (!bind_fastcall(param_spec<R>(seq), args, static_cast<Py_ssize_t>(nargsf), kwnames, bound)) return nullptr;
    return guarded([&]() -> PyObject* {
        R value{};
        if (!(convert_field<R, I>(bound[I], value) && ...)) return nullptr;
        return wrap_storage<R>(type, ClassDef<R>::make(std::move(value)));
    });
}

template <class R>
PyObject* vectorcall_new(PyObject* type, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) {
    return construct_fast<R>(reinterpret_cast<PyTypeObject*>(type), args, nargsf, kwnames,
                             std::make_index_sequence<field_count<R>>{});
}

// ---- pickling ---------------------------------------------------------------

// A class whose ClassDef names a `restorer` pickles as a call of that function
// with the field values. The class itself cannot be the callable: its module is
// "builtins", where pickle does not find it, and it may have no constructor.
// The restorer is a function of the top module (register_restorer), which
// pickle imports by name; it converts the values as a constructor would, so a
// forged pickle gets the same TypeError or OverflowError as a bad call.
template <class R>
concept Pickles = requires { ClassDef<R>::restorer; };

template <class R>
struct RestorerHolder {
    static inline PyObject* function = nullptr;  // kept for the process
};

template <class R, std::size_t... I>
PyObject* field_values(const R& v, std::index_sequence<I...>) {
    Ref items[] = {Ref::steal(Codec<FieldMember<R, I>>::to_py(field_value(std::get<I>(ClassDef<R>::fields), v)))...};
    for (const Ref& item : items)
        if (!item) return nullptr;
    return PyTuple_Pack(sizeof...(I), items[I].get()...);
}

template <class R>
PyObject* reduce_method(PyObject* self, PyObject*) {
    auto* obj = reinterpret_cast<ObjectOf<R>*>(self);
    PyObject* restorer = RestorerHolder<R>::function;
    if (!restorer) {
        PyErr_Format(PyExc_TypeError, "cannot pickle '%s' object", ClassDef<R>::name);
        return nullptr;
    }
    SharedBorrow b(borrow_flag(obj));
    return guarded([&]() -> PyObject* {
        Ref values = Ref::steal(field_values(ClassDef<R>::view(obj->value), std::make_index_sequence<field_count<R>>{}));
        if (!values) return nullptr;
        return PyTuple_Pack(2, restorer, values.get());
    });
}

template <class R>
PyObject* restore_function(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs) {
    return construct_fast<R>(type_of<R>(), args, static_cast<std::size_t>(nargs), nullptr,
                             std::make_index_sequence<field_count<R>>{});
}

// Adds R's restorer to `module` (outside its __all__) and keeps it for
// reduce_method. False with an exception set on failure.
template <Pickles R>
bool register_restorer(PyObject* module) {
    static PyMethodDef def = {ClassDef<R>::restorer,
                              reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&restore_function<R>)),
                              METH_FASTCALL, "Restores a pickled object from its field values."};
    if (RestorerHolder<R>::function) return true;
    Ref modname = Ref::steal(PyModule_GetNameObject(module));
    if (!modname) return false;
    Ref fn = Ref::steal(PyCMethod_New(&def, module, modname.get(), nullptr));
    if (!fn || PyObject_SetAttrString(module, def.ml_name, fn.get()) < 0) return false;
    RestorerHolder<R>::function = fn.release();
    return true;
}

// ---- comparison ------------------------------------------------------------

// The comparison every value-comparing class shares: `==` by `equal` between
// objects of the same type; `!=` negates the interpreter's full `==`; other
// operands and orderings are declined.
PyObject* compare_by_value(PyObject* a, PyObject* b, int op, PyObject* (*equal)(PyObject*, PyObject*));

template <class R>
PyObject* richcompare_slot(PyObject* a, PyObject* b, int op) {
    return compare_by_value(a, b, op, [](PyObject* a, PyObject* b) -> PyObject* {
        auto* x = reinterpret_cast<ObjectOf<R>*>(a);
        auto* y = reinterpret_cast<ObjectOf<R>*>(b);
        SharedBorrow bx(borrow_flag(x)), by(borrow_flag(y));
        return guarded([&]() -> PyObject* {
            return PyBool_FromLong(ClassDef<R>::view(x->value) == ClassDef<R>::view(y->value));
        });
    });
}

// ---- type creation ---------------------------------------------------------

// "Name(a, b=None)\n--\n\n<description>", or the description alone.
template <class R>
std::string class_doc() {
    using D = ClassDef<R>;
    if (!D::has_ctor) return D::description;
    std::string doc = D::name;
    doc += '(';
    bool first = true;
    auto add = [&](const auto& f) {
        if (!first) doc += ", ";
        first = false;
        doc += f.name;
        if (f.opt.default_text) {
            doc += '=';
            doc += f.opt.default_text;
        }
    };
    std::apply([&](const auto&... f) { (add(f), ...); }, D::fields);
    doc += ")\n--\n\n";
    doc += D::description;
    return doc;
}

// A tuple of the field names, for `__match_args__`.
template <class R>
Ref field_name_tuple() {
    using D = ClassDef<R>;
    Ref t = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(field_count<R>)));
    if (!t) return {};
    Py_ssize_t i = 0;
    bool ok = true;
    std::apply(
        [&](const auto&... f) {
            ((ok = ok && [&] {
                  PyObject* s = PyUnicode_FromString(f.name);
                  if (!s) return false;
                  PyTuple_SET_ITEM(t.get(), i++, s);  // steals
                  return true;
              }()),
             ...);
        },
        D::fields);
    return ok ? std::move(t) : Ref();
}

// Creates a heap type "builtins.<name>" from a spec; `base` may be null.
PyTypeObject* type_from_spec(const char* qualified_name, const std::string& doc, int basicsize, unsigned flags,
                             std::vector<PyType_Slot> slots, PyTypeObject* base);

template <class R>
PyTypeObject* create_type() {
    using D = ClassDef<R>;
    using S = typename D::Storage;
    static const std::string qualified = std::string("builtins.") + D::name;  // tp_name points here
    std::vector<PyType_Slot> slots;
    slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(&dealloc_object<S, D::has_borrow>)});
    if constexpr (D::has_ctor) slots.push_back({Py_tp_new, reinterpret_cast<void*>(&new_slot<R>)});
    if constexpr (D::own_repr) slots.push_back({Py_tp_repr, reinterpret_cast<void*>(&repr_slot<R>)});
    if constexpr (D::compares) slots.push_back({Py_tp_richcompare, reinterpret_cast<void*>(&richcompare_slot<R>)});
    slots.push_back(
        {Py_tp_getset, reinterpret_cast<void*>(getset_defs<R>(std::make_index_sequence<field_count<R>>{}))});
    if constexpr (requires { D::add_slots(slots); }) D::add_slots(slots);
    if constexpr (Pickles<R>) {
        static PyMethodDef methods[] = {
            {"__reduce__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&reduce_method<R>)), METH_NOARGS,
             nullptr},
            {nullptr, nullptr, 0, nullptr}};
        slots.push_back({Py_tp_methods, methods});
    }
    PyTypeObject* base = D::base();
    if (base == nullptr && PyErr_Occurred()) return nullptr;
    // Creating the base creates its variants: a variant asked for first is made there.
    if (TypeHolder<R>::type) return TypeHolder<R>::type;
    unsigned flags = Py_TPFLAGS_DEFAULT;
    if (!D::has_ctor) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
    if (D::is_base) flags |= Py_TPFLAGS_BASETYPE;
    PyTypeObject* type = type_from_spec(qualified.c_str(), class_doc<R>(), static_cast<int>(sizeof(ObjectOf<R>)),
                                        flags, std::move(slots), base);
    if (!type) return nullptr;
    // Only classes that cannot be subclassed have a constructor, so the call
    // always makes exactly this type.
    if constexpr (D::has_ctor) type->tp_vectorcall = &vectorcall_new<R>;
    TypeHolder<R>::type = type;
    if (!D::set_class_attrs(type)) return nullptr;
    return type;
}

}  // namespace zelto::binding
