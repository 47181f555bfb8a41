// The extension's entry point: builds `_native` once per process with its five
// submodules, in the fixed registration order, and refuses sub-interpreters.
#include "binding/module.hpp"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <span>
#include <string>

#include "binding/args.hpp"
#include "template/tag_tables.hpp"

namespace zelto::binding {

namespace {

// The definition has no method table and no slots: PyInit__native creates the module directly and
// module_body fills it.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_native",
    "The single Python interface that brings together all the native libraries of zelto_core;\n"
    "each library is exposed as a submodule.\n\n"
    "Note for maintainers: the init function's name is the Python module's name and must match\n"
    "the module name set in the package's build configuration.",
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

constexpr std::int64_t unset_interpreter = -1;
// Holds -1 until the first import claims it with its interpreter's id, and is never reset.
// Negative ids are turned away before the claim, so -1 cannot collide with a real one.
std::atomic<std::int64_t> first_interpreter{unset_interpreter};
// An owned reference kept for the rest of the process. It is set only after module_body has
// succeeded, so a non-null value means a finished module.
PyObject* the_module = nullptr;
std::mutex build_mutex;

Ref frozenset_of(std::span<const std::string_view> items) {
    Ref set = Ref::steal(PyFrozenSet_New(nullptr));
    if (!set) return {};
    for (std::string_view s : items) {
        Ref item = Ref::steal(to_py_str(s));
        // PySet_Add may fill a frozenset only while it is brand new and no other code has seen it,
        // as here.
        if (!item || PySet_Add(set.get(), item.get()) < 0) return {};
    }
    return set;
}

// The submodule gets the bare name, such as "i18n", not a dotted path. add_entry makes the parent
// hold it, so the returned Ref is just the caller's handle for filling it.
Ref new_submodule(PyObject* parent, const char* name) {
    Ref n = Ref::steal(PyUnicode_FromString(name));
    if (!n) return {};
    Ref sub = Ref::steal(PyModule_NewObject(n.get()));
    if (!sub || !add_entry(parent, name, sub.get())) return {};
    return sub;
}

bool add_constants(PyObject* sub) {
    using namespace zelto::template_;
    struct Set {
        const char* name;
        std::span<const std::string_view> items;
    };
    const Set sets[] = {{"HTML_VOID_ELEMENTS", html_void_elements},
                        {"RESERVED_TAG_NAMES", reserved_tag_names},
                        {"ZELTO_DIRECTIVE_NAMES", zelto_directive_names}};
    for (const Set& s : sets) {
        Ref fs = frozenset_of(s.items);
        if (!fs || !add_entry(sub, s.name, fs.get())) return false;
    }
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) return false;
    for (const StructuralTagAttributes& row : structural_tag_attribute_names) {
        Ref fs = frozenset_of(row.attributes);
        // A string_view need not end in a zero byte, which this C call requires, hence the
        // temporary std::string. It lives until the call is done.
        if (!fs || PyDict_SetItemString(dict.get(), std::string(row.tag).c_str(), fs.get()) < 0) return false;
    }
    Ref types = Ref::steal(PyImport_ImportModule("types"));
    if (!types) return false;
    Ref proxy_type = Ref::steal(PyObject_GetAttrString(types.get(), "MappingProxyType"));
    if (!proxy_type) return false;
    // The proxy is a read-only view of the dict. Once the local references are gone, the dict is
    // reached only through it, and its values are frozensets, so Python code gets a constant
    // table.
    Ref proxy = Ref::steal(PyObject_CallOneArg(proxy_type.get(), dict.get()));
    return proxy && add_entry(sub, "STRUCTURAL_TAG_ATTRIBUTE_NAMES", proxy.get());
}

// Builds one submodule after another and stops at the first failure, leaving the half-filled
// module to the caller to drop. The order of the blocks is also the order of names in the module's
// __all__.
bool module_body(PyObject* m) {
    Ref html = new_submodule(m, "html_transform");
    if (!html || !register_html_transform_functions(html.get())) return false;

    Ref i18n = new_submodule(m, "i18n");
    if (!i18n || !register_i18n_locale_functions(i18n.get()) || !register_i18n_catalog_classes(i18n.get()))
        return false;
    // Borrowed from a static that keeps the type alive, so it is not wrapped in a Ref, which would
    // release a reference this function does not own.
    PyObject* i18n_error = i18n_compile_error_type();
    if (!i18n_error || !add_entry(i18n.get(), "I18nCompileError", i18n_error)) return false;

    Ref sandbox = new_submodule(m, "safe_eval");
    if (!sandbox || !register_safe_eval_functions(sandbox.get())) return false;

    Ref formatter = new_submodule(m, "template_formatter");
    if (!formatter || !register_template_formatter_entries(formatter.get())) return false;
    PyObject* format_error = template_format_error_type();
    if (!format_error || !add_entry(formatter.get(), "TemplateFormatError", format_error)) return false;

    Ref parser = new_submodule(m, "template_parser");
    if (!parser || !register_template_parser_functions(parser.get()) ||
        !register_browser_analysis_functions(parser.get()) || !register_syntax_tree_classes(parser.get()) ||
        !add_constants(parser.get()))
        return false;

    // Outside __all__, which lists the submodules: the package exports the fault
    // as zelto_core.InternalFault, the name the class gives, and pickle calls
    // the restorers by their names here.
    PyObject* fault = internal_fault_type();
    if (!fault || PyObject_SetAttrString(m, "InternalFault", fault) < 0) return false;
    return register_syntax_tree_restorers(m);
}

// Python splits the full name at its last dot: "zelto_core.i18n.I18nCompileError" gives the class
// I18nCompileError with the module zelto_core.i18n. Both exceptions made here can be caught as
// ValueError.
PyObject* create_exception(const char* full_name) {
    return PyErr_NewExceptionWithDoc(full_name, nullptr, PyExc_ValueError, nullptr);
}

}  // namespace

// Sets the attribute and lists its name in the module's __all__, which is created on first use.
// Only a missing __all__ is forgiven; any other error while reading it is passed on.
bool add_entry(PyObject* module, const char* name, PyObject* entry) {
    Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
        PyErr_Clear();
        all = Ref::steal(PyList_New(0));
        if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return false;
    } else if (!PyList_Check(all.get())) {
        PyErr_SetString(PyExc_TypeError, "__all__ must be a list");
        return false;
    }
    Ref n = Ref::steal(PyUnicode_FromString(name));
    if (!n || PyList_Append(all.get(), n.get()) < 0) return false;
    return PyObject_SetAttr(module, n.get(), entry) == 0;
}

bool add_function(PyObject* module, PyMethodDef* def) {
    Ref modname = Ref::steal(PyModule_GetNameObject(module));
    if (!modname) return false;
    // The function object keeps the pointer to def, so def must outlive it; a static definition
    // does.
    Ref fn = Ref::steal(PyCMethod_New(def, module, modname.get(), nullptr));
    return fn && add_entry(module, def->ml_name, fn.get());
}

bool add_type(PyObject* module, PyTypeObject* type) {
    // A null type means its creation failed, so callers can pass the result of a type function
    // without testing it.
    if (!type) return false;
    const char* name = type->tp_name;
    // Only the part after the last dot is used: "a.b.C" is entered as "C", and a name without a
    // dot is used whole.
    if (const char* dot = std::strrchr(name, '.')) name = dot + 1;
    return add_entry(module, name, reinterpret_cast<PyObject*>(type));
}

PyObject* template_format_error_type() {
    static PyObject* type = create_exception("zelto_core.template_formatter.TemplateFormatError");
    return type;
}

PyObject* i18n_compile_error_type() {
    static PyObject* type = create_exception("zelto_core.i18n.I18nCompileError");
    return type;
}

// Takes over the reference to value whether or not the call succeeds. A null value counts as a
// failure that has already set its error, so the result of a conversion can be passed straight in.
bool set_error_attr(PyObject* exception, const char* name, PyObject* value) {
    Ref v = Ref::steal(value);
    if (!v) return false;
    return PyObject_SetAttrString(exception, name, v.get()) == 0;
}

bool set_error_diagnostic(PyObject* exception, PyObject* value) {
    return set_error_attr(exception, "diagnostic", value);
}

bool set_error_text(PyObject* exception, const char* name, std::string_view text) {
    return set_error_attr(exception, name, to_py_str(text));
}

bool set_error_code(PyObject* exception, std::string_view code) { return set_error_text(exception, "code", code); }

bool set_error_none(PyObject* exception, const char* name) {
    // set_error_attr releases what it is given, so None needs a new reference first.
    return set_error_attr(exception, name, Py_NewRef(Py_None));
}

}  // namespace zelto::binding

extern "C" __attribute__((visibility("default"))) PyObject* PyInit__native() {
    using namespace zelto::binding;
    PyInterpreterState* interp = PyInterpreterState_Get();
    std::int64_t id = PyInterpreterState_GetID(interp);
    if (id < 0) return nullptr;
    std::int64_t expected = unset_interpreter;
    // The first import swaps -1 for its id. Later the swap fails and expected receives the stored
    // id: with 0 stored, interpreter 0 goes on and interpreter 1 gets the ImportError.
    if (!first_interpreter.compare_exchange_strong(expected, id) && expected != id) {
        PyErr_SetString(PyExc_ImportError,
                        "zelto_core._native does not support sub-interpreters: it can be imported only once per "
                        "process, by the first interpreter");
        return nullptr;
    }
    if (the_module) return Py_NewRef(the_module);
    // A second importing thread waits here without the interpreter lock, so the
    // first one can finish the body.
    {
        // Deferred so that the mutex is taken only after the interpreter lock is let go. A thread
        // waiting with that lock held would block a builder that had given it up midway, and
        // neither could go on.
        std::unique_lock<std::mutex> lock(build_mutex, std::defer_lock);
        Py_BEGIN_ALLOW_THREADS
        lock.lock();
        Py_END_ALLOW_THREADS
        if (the_module) return Py_NewRef(the_module);
        Ref m = Ref::steal(PyModule_Create2(&module_def, PYTHON_API_VERSION));
        // On failure the Ref drops the partial module and the_module stays null, so a later import
        // in the same interpreter builds it afresh.
        if (!m || !module_body(m.get())) return nullptr;
        the_module = m.release();
    }
    // The global keeps its own reference, and each import gets another one.
    return Py_NewRef(the_module);
}
