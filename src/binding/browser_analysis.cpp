// Python face of the browser JavaScript analyses in `template_parser`:
// analyze_browser_source, analyze_component_scope_writes and
// analyze_component_source. Invalid JavaScript is a result, never an exception.
#include "binding/args.hpp"
#include "binding/convert.hpp"
#include "binding/module.hpp"

#include "browser/js/analysis.hpp"

#include <new>
#include <optional>
#include <string_view>

namespace zelto::binding {

namespace {

// UTF-8 view of a str argument, or false with TypeError naming the argument
// (or the interpreter's UnicodeEncodeError for a lone surrogate).
bool str_arg(PyObject* obj, const char* pname, std::string_view& out) {
    if (!check_text_argument(obj, pname)) return false;
    Py_ssize_t len = 0;
    const char* s = PyUnicode_AsUTF8AndSize(obj, &len);
    if (!s) return false;
    // The view points into the UTF-8 copy cached in the str object, so it is good only as long as
    // `obj` lives.
    out = std::string_view(s, static_cast<std::size_t>(len));
    return true;
}

// (name, start, end) without format parsing; null with an exception set on failure.
PyObject* name_span(const browser::NameSpan& s) {
    Ref t = Ref::steal(PyTuple_New(3));
    if (!t) return nullptr;
    // All three are created before any is checked. Handing even a null to the tuple gives it
    // ownership of those that succeeded, so dropping `t` on failure frees them.
    PyObject* items[3] = {to_py_str(s.name), PyLong_FromUnsignedLong(s.start), PyLong_FromUnsignedLong(s.end)};
    for (Py_ssize_t i = 0; i < 3; ++i) PyTuple_SET_ITEM(t.get(), i, items[i]);  // steals, also a null
    for (PyObject* x : items)
        if (!x) return nullptr;
    return t.release();
}

// Builds a list of (name, start, end) tuples in the order of `spans`. On a failure halfway, the
// Ref drops the list with its unfilled slots still null, which list deallocation accepts.
PyObject* name_spans(const std::vector<browser::NameSpan>& spans) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(spans.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        PyObject* t = name_span(spans[i]);
        if (!t) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), t);  // steals t
    }
    return list.release();
}

PyObject* scope_writes(const std::vector<browser::ScopeWrite>& writes) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(writes.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const auto& w = writes[i];
        // `s#` takes a pointer and a Py_ssize_t length, hence the cast, and needs no terminating
        // NUL. `I` reads an unsigned int from the variadic arguments, so the four offsets must
        // keep that width; a wider field would not be narrowed for it.
        PyObject* t = Py_BuildValue("(s#IIII)", w.name.data(), static_cast<Py_ssize_t>(w.name.size()),
                                    w.property_start, w.property_end, w.value_start, w.value_end);
        if (!t) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), t);  // steals t
    }
    return list.release();
}

// Each fact becomes (key, local, start, end, references), where references is a list of number
// pairs. The inner list is finished first, so that the outer tuple can be built in one call.
PyObject* facts(const std::vector<browser::ComponentSourceFact>& facts) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(facts.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < facts.size(); ++i) {
        const auto& f = facts[i];
        Ref refs = Ref::steal(PyList_New(static_cast<Py_ssize_t>(f.references.size())));
        if (!refs) return nullptr;
        for (std::size_t j = 0; j < f.references.size(); ++j) {
            PyObject* r = Py_BuildValue("(II)", f.references[j].first, f.references[j].second);
            if (!r) return nullptr;
            PyList_SET_ITEM(refs.get(), static_cast<Py_ssize_t>(j), r);  // steals r
        }
        // `O` adds a reference of its own, so `refs` still releases its one at the end of the
        // round; releasing it into the call would leak the list.
        PyObject* t = Py_BuildValue("(s#s#IIO)", f.key.data(), static_cast<Py_ssize_t>(f.key.size()), f.local.data(),
                                    static_cast<Py_ssize_t>(f.local.size()), f.start, f.end, refs.get());
        if (!t) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), t);  // steals t
    }
    return list.release();
}

const char* const browser_params[] = {"input", "mode"};
// The three numbers are count, required and positional_max: both parameters are required and may
// be given by position or by keyword.
const ParamSpec browser_spec{"analyze_browser_source()", browser_params, 2, 2, 2};
const char* const component_params[] = {"input"};
const ParamSpec component_spec{"analyze_component_source()", component_params, 1, 1, 1};
// Shares the parameter names of component_spec; a spec of its own is needed so that errors name
// the function that was called.
const ParamSpec writes_spec{"analyze_component_scope_writes()", component_params, 1, 1, 1};

PyObject* py_analyze_browser_source(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    try {
        PyObject* bound[2] = {};
        if (!bind_fastcall(browser_spec, args, nargs, kwnames, bound)) return nullptr;
        // Both types are checked before the mode is looked up, so a wrong type for `input` is
        // reported ahead of an unknown mode.
        if (!check_text_argument(bound[0], "input") || !check_text_argument(bound[1], "mode")) return nullptr;
        // A mode that is not even UTF-8 (a lone surrogate) is just another unknown mode.
        Py_ssize_t mode_len = 0;
        const char* mode_utf8 = PyUnicode_AsUTF8AndSize(bound[1], &mode_len);
        // The ValueError below is meant to be the one error the caller sees, so the encoding error
        // is dropped first.
        if (!mode_utf8) PyErr_Clear();
        auto mode = mode_utf8 ? browser::browser_mode(std::string_view(mode_utf8, static_cast<std::size_t>(mode_len)))
                              : std::nullopt;
        if (!mode) {
            // `%U` takes the str object itself, so the message can also show a mode that has no
            // UTF-8 form. If building it fails, that failure is what gets raised.
            Ref msg = Ref::steal(PyUnicode_FromFormat("unknown browser analysis mode: %U", bound[1]));
            if (msg) PyErr_SetObject(PyExc_ValueError, msg.get());
            return nullptr;
        }
        std::string_view input;
        // The UTF-8 form of the input is asked for only once the mode is known, so a bad mode wins
        // over a lone surrogate in the input.
        if (!str_arg(bound[0], "input", input)) return nullptr;
        // `input` borrows from bound[0], which the caller keeps alive for the length of the call.
        auto result = browser::analyze_browser_source(input, *mode);
        Ref spans = Ref::steal(name_spans(result.free_identifiers));
        if (!spans) return nullptr;
        // Created last: nothing after this point can fail, so a plain pointer is enough.
        PyObject* pair = PyTuple_New(2);
        if (!pair) return nullptr;
        // The tuple takes over a reference, so the shared True or False needs a new one first.
        PyTuple_SET_ITEM(pair, 0, Py_NewRef(result.ok ? Py_True : Py_False));  // steals
        PyTuple_SET_ITEM(pair, 1, spans.release());                             // steals
        return pair;
    } catch (const std::bad_alloc&) {
        // A C++ exception must not unwind into the interpreter's C frames, so running out of
        // memory becomes a MemoryError.
        return PyErr_NoMemory();
    }
}

PyObject* py_analyze_component_scope_writes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    try {
        PyObject* bound[1] = {};
        if (!bind_fastcall(writes_spec, args, nargs, kwnames, bound)) return nullptr;
        std::string_view input;
        if (!str_arg(bound[0], "input", input)) return nullptr;
        // The same analysis as in py_analyze_component_source, of which only the scope writes are
        // handed back; result.ok is not passed on, so the caller gets a list either way.
        auto result = browser::run_component_analysis(input);
        return scope_writes(result.scope_writes);
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}

PyObject* py_analyze_component_source(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    try {
        PyObject* bound[1] = {};
        if (!bind_fastcall(component_spec, args, nargs, kwnames, bound)) return nullptr;
        std::string_view input;
        if (!str_arg(bound[0], "input", input)) return nullptr;
        auto result = browser::run_component_analysis(input);
        // Each part is converted and checked in turn. A failure returns at once with its exception
        // set, and the Refs release the parts already built.
        Ref free = Ref::steal(name_spans(result.free_identifiers));
        if (!free) return nullptr;
        Ref fs = Ref::steal(facts(result.facts));
        if (!fs) return nullptr;
        Ref ws = Ref::steal(scope_writes(result.scope_writes));
        if (!ws) return nullptr;
        // `O` takes new references, so the three Refs can release theirs on return, and True or
        // False needs no Py_NewRef here, unlike with PyTuple_SET_ITEM.
        return Py_BuildValue("(OOOO)", result.ok ? Py_True : Py_False, free.get(), fs.get(), ws.get());
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}

// The flags must match the four-parameter signature, because the interpreter picks its calling
// convention by them; the casts hide that signature from the compiler. The object is static since
// a built-in function keeps a pointer to its definition. The first docstring line up to "--" is
// what Python reads as the text signature.
PyMethodDef analyze_browser_source_def = {
    "analyze_browser_source", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_analyze_browser_source)),
    METH_FASTCALL | METH_KEYWORDS,
    "analyze_browser_source(input, mode)\n--\n\n"
    "Parse one Alpine expression/statement and return exact free identifier ranges."};

PyMethodDef analyze_component_scope_writes_def = {
    "analyze_component_scope_writes",
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_analyze_component_scope_writes)),
    METH_FASTCALL | METH_KEYWORDS,
    "analyze_component_scope_writes(input)\n--\n\n"
    "Return direct synchronous `$component` scope writes and their source ranges."};

PyMethodDef analyze_component_source_def = {
    "analyze_component_source",
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(py_analyze_component_source)),
    METH_FASTCALL | METH_KEYWORDS,
    "analyze_component_source(input)\n--\n\n"
    "Return detached source facts for runtime `$component` initializers."};

}  // namespace

// Stops at the first function that cannot be added and returns false; those added before it stay
// in the submodule.
bool register_browser_analysis_functions(PyObject* submodule) {
    return add_function(submodule, &analyze_browser_source_def) &&
           add_function(submodule, &analyze_component_scope_writes_def) &&
           add_function(submodule, &analyze_component_source_def);
}

}  // namespace zelto::binding
