// Python face of embedded formatting: `prepare_embedded_format`, the plan
// class `_EmbeddedFormatPlan` and `finish_embedded_format`.
#include "binding/embedded_format.hpp"

#include <string>
#include <vector>

#include "binding/args.hpp"
#include "binding/convert.hpp"
#include "binding/format_error.hpp"
#include "binding/module.hpp"
#include "binding/value_class.hpp"
#include "formatter/embedded_format.hpp"

namespace zelto::binding {

namespace {

using formatter::EmbeddedPlan;

// Set once by register_embedded_format_entries and handed to the formatter by both prepare_entry
// and finish_entry, so registration must come before either function can be called.
formatter::FormatAndVerify verifier;

// The object header must come first, because the code casts between PyObject* and PlanObject*. The
// allocator supplies only raw memory for `plan`: wrap_plan constructs it with placement new and
// plan_dealloc destroys it by an explicit destructor call, so the two must stay paired.
struct PlanObject {
    PyObject_HEAD
    EmbeddedPlan plan;
};

PyTypeObject* plan_type_object = nullptr;

// Undoes wrap_plan in reverse. The type is read first because `self` is gone after tp_free, and
// its reference is dropped last: an instance of a heap type owns one reference to its type, taken
// by tp_alloc.
void plan_dealloc(PyObject* self) {
    PyTypeObject* tp = Py_TYPE(self);
    reinterpret_cast<PlanObject*>(self)->plan.~EmbeddedPlan();
    tp->tp_free(self);
    Py_DECREF(tp);
}

// An unchecked cast. Attribute access has already matched `self` to the type, and finish_entry
// compares the type itself before calling this.
const EmbeddedPlan& plan_of(PyObject* self) { return reinterpret_cast<PlanObject*>(self)->plan; }

PyObject* optional_language(formatter::EmbeddedLanguage language) {
    if (language == formatter::EmbeddedLanguage::AlternateOrDynamic) Py_RETURN_NONE;
    return to_py_str(formatter::embedded_language_name(language));
}

// The "N" unit takes over the new reference from optional_language, so nothing is released here.
// If that call returned null, Py_BuildValue fails too and the error already set stays. The lengths
// are cast because variadic arguments are not converted, and "s#" reads a Py_ssize_t.
PyObject* notice_tuple(const formatter::EmbeddedNotice& n) {
    return Py_BuildValue("(s#s#s#N)", n.code.data(), static_cast<Py_ssize_t>(n.code.size()), n.message.data(),
                         static_cast<Py_ssize_t>(n.message.size()), n.region_id.data(),
                         static_cast<Py_ssize_t>(n.region_id.size()), optional_language(n.language));
}

// Builds an eight-item tuple whose sixth item is itself a pair: start 10 and end 25 arrive as (10,
// 25), followed by the indentation and the newline text. The language is given by name in every
// case, while notice_tuple turns AlternateOrDynamic into None.
PyObject* request_tuple(const formatter::EmbeddedFormatRequest& r) {
    std::string_view language = formatter::embedded_language_name(r.language);
    std::string_view kind = formatter::embedded_kind_name(r.kind);
    return Py_BuildValue("(s#s#s#s#s#(KK)Ks#)", r.region_id.data(), static_cast<Py_ssize_t>(r.region_id.size()),
                         language.data(), static_cast<Py_ssize_t>(language.size()), kind.data(),
                         static_cast<Py_ssize_t>(kind.size()), r.body.data(), static_cast<Py_ssize_t>(r.body.size()),
                         r.dedented_body.data(), static_cast<Py_ssize_t>(r.dedented_body.size()),
                         static_cast<unsigned long long>(r.start), static_cast<unsigned long long>(r.end),
                         static_cast<unsigned long long>(r.indentation), r.newline.data(),
                         static_cast<Py_ssize_t>(r.newline.size()));
}

// `make` must return a new reference, or null with an exception set. An empty vector gives an
// empty list, not None.
template <class T, class F>
PyObject* list_of(const std::vector<T>& items, F make) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(items.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < items.size(); ++i) {
        PyObject* item = make(items[i]);
        // Returning here drops the half-filled list. Its remaining slots are still null, which
        // list deallocation accepts.
        if (!item) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);  // steals
    }
    return list.release();
}

PyObject* get_id(PyObject* self, void*) { return to_py_str(plan_of(self).id); }
PyObject* get_formatted_source(PyObject* self, void*) { return to_py_str(plan_of(self).formatted_source); }
// The list is built anew on each access, so changing it from Python does not alter the plan that
// finish_entry later reads.
PyObject* get_requests(PyObject* self, void*) {
    return guarded([&] { return list_of(plan_of(self).requests, request_tuple); });
}
PyObject* get_notices(PyObject* self, void*) {
    return guarded([&] { return list_of(plan_of(self).notices, notice_tuple); });
}

// The null setters make the attributes read-only, and the all-null entry ends the table.
PyGetSetDef plan_getset[] = {
    {"id", &get_id, nullptr, nullptr, nullptr},
    {"formatted_source", &get_formatted_source, nullptr, nullptr, nullptr},
    {"requests", &get_requests, nullptr, nullptr, nullptr},
    {"notices", &get_notices, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Creates the type on first use and returns the same object afterwards. finish_entry compares
// against this pointer, so a second type object would make it refuse existing plans. After a
// failure the pointer is still null and the next call tries again.
PyTypeObject* plan_type() {
    if (plan_type_object) return plan_type_object;
    std::vector<PyType_Slot> slots = {
        {Py_tp_dealloc, reinterpret_cast<void*>(&plan_dealloc)},
        {Py_tp_getset, reinterpret_cast<void*>(plan_getset)},
    };
    // Instantiation from Python is disallowed because such an object would hold a `plan` that was
    // never constructed, which plan_dealloc would then destroy. Without the base-type flag there
    // are no subclasses either, so an exact type comparison is enough.
    plan_type_object = type_from_spec("builtins._EmbeddedFormatPlan",
                                      "Opaque source-bound handle used to finish an embedded-formatting pass.",
                                      static_cast<int>(sizeof(PlanObject)),
                                      Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, std::move(slots), nullptr);
    return plan_type_object;
}

// The plan is moved only after allocation has succeeded; on an earlier failure it stays with the
// caller.
PyObject* wrap_plan(EmbeddedPlan&& plan) {
    PyTypeObject* type = plan_type();
    if (!type) return nullptr;
    PyObject* o = type->tp_alloc(type, 0);
    if (!o) return nullptr;
    new (&reinterpret_cast<PlanObject*>(o)->plan) EmbeddedPlan(std::move(plan));
    return o;
}

constexpr const char prepare_doc[] =
    "prepare_embedded_format(source)\n--\n\nPrepare structural Zelto output and discover safe embedded provider "
    "regions.";
constexpr const char finish_doc[] =
    "finish_embedded_format(plan, results)\n--\n\nValidate provider replies and atomically compose the prepared plan.";

const char* const prepare_params[] = {"source"};
const ParamSpec prepare_spec{"prepare_embedded_format()", prepare_params, 1, 1, 1};
const char* const finish_params[] = {"plan", "results"};
const ParamSpec finish_spec{"finish_embedded_format()", finish_params, 2, 2, 2};

PyObject* prepare_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* bound[1];
    if (!bind_fastcall(prepare_spec, args, nargs, kwnames, bound)) return nullptr;
    std::string_view source;
    if (!read_text(bound[0], source)) {
        // Puts the argument name into the conversion error that read_text has just set, so it must
        // follow the failed call directly.
        reword_conversion_error("source");
        return nullptr;
    }
    return guarded([&]() -> PyObject* {
        auto plan = formatter::prepare_embedded_format(source, verifier);
        if (!plan) return raise_format_error(plan.error());
        return wrap_plan(std::move(*plan));
    });
}

// One optional item of a reply: str or None.
bool read_optional(PyObject* item, std::optional<std::string_view>& out) {
    // None leaves `out` unset, which keeps it distinct from an empty str, stored as an empty view.
    if (item == Py_None) return true;
    std::string_view s;
    if (!read_text(item, s)) return false;
    out = s;
    return true;
}

// The replies as views into the caller's tuples, which `items` keeps alive.
bool read_replies(PyObject* obj, std::vector<Ref>& items, std::vector<formatter::EmbeddedReply>& replies) {
    Py_ssize_t hint = 0;
    Ref it = open_sequence(obj, hint);
    if (!it) return false;
    // PyIter_Next returns null both at the end and on an error. The loop stops either way, and the
    // final PyErr_Occurred check tells the two apart.
    while (Ref item = Ref::steal(PyIter_Next(it.get()))) {
        if (!PyTuple_Check(item.get())) return cast_error(item.get(), "tuple");
        if (PyTuple_GET_SIZE(item.get()) != 6) {
            PyErr_Format(PyExc_TypeError, "expected a tuple of 6 items, got %zd", PyTuple_GET_SIZE(item.get()));
            return false;
        }
        formatter::EmbeddedReply reply;
        PyObject* t = item.get();
        // The order of the items is fixed: status, plan id and region id must be str; text,
        // provider and message may also be None. The chain stops at the first item that fails,
        // leaving its error set.
        if (!read_text(PyTuple_GET_ITEM(t, 0), reply.status) || !read_text(PyTuple_GET_ITEM(t, 1), reply.plan_id) ||
            !read_text(PyTuple_GET_ITEM(t, 2), reply.region_id) || !read_optional(PyTuple_GET_ITEM(t, 3), reply.text) ||
            !read_optional(PyTuple_GET_ITEM(t, 4), reply.provider) ||
            !read_optional(PyTuple_GET_ITEM(t, 5), reply.message))
            return false;
        replies.push_back(reply);
        // The reply holds only views into the tuple's strings. If the sequence is a generator,
        // this may be the last reference to the tuple, so dropping it here would leave the views
        // dangling.
        items.push_back(std::move(item));
    }
    return !PyErr_Occurred();
}

PyObject* finish_entry(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* bound[2];
    if (!bind_fastcall(finish_spec, args, nargs, kwnames, bound)) return nullptr;
    PyTypeObject* type = plan_type();
    if (!type) return nullptr;
    // plan_of casts blindly, so any other object has to be refused before it is reached.
    if (Py_TYPE(bound[0]) != type) {
        cast_error(bound[0], "_EmbeddedFormatPlan");
        reword_conversion_error("plan");
        return nullptr;
    }
    return guarded([&]() -> PyObject* {
        // Must live until finish_embedded_format has returned, since `replies` points into the
        // strings these tuples own.
        std::vector<Ref> items;
        std::vector<formatter::EmbeddedReply> replies;
        if (!read_replies(bound[1], items, replies)) {
            reword_conversion_error("results");
            return nullptr;
        }
        auto done = formatter::finish_embedded_format(plan_of(bound[0]), replies, verifier);
        if (!done) return raise_format_error(done.error());
        // Each conversion runs only if the one before it succeeded, so no further Python objects
        // are built while an exception is pending and the single test of `providers` covers all
        // three.
        Ref source = Ref::steal(to_py_str(done->source));
        Ref notices = Ref::steal(source ? list_of(done->notices, notice_tuple) : nullptr);
        Ref providers = Ref::steal(
            notices ? list_of(done->providers, [](const std::string& s) { return to_py_str(s); }) : nullptr);
        if (!providers) return nullptr;
        // PyTuple_Pack takes its own references, so the Refs still release theirs on return.
        return PyTuple_Pack(3, source.get(), notices.get(), providers.get());
    });
}

// The flags must match the entry's four-parameter signature, since the cast hides it from the
// compiler. The same holds for finish_def.
PyMethodDef prepare_def = {"prepare_embedded_format",
                           reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&prepare_entry)),
                           METH_FASTCALL | METH_KEYWORDS, prepare_doc};
PyMethodDef finish_def = {"finish_embedded_format",
                          reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&finish_entry)),
                          METH_FASTCALL | METH_KEYWORDS, finish_doc};

}  // namespace

bool register_embedded_format_entries(PyObject* submodule, formatter::FormatAndVerify format_and_verify) {
    // Stored before the functions are added, so neither can be called with the verifier unset.
    verifier = std::move(format_and_verify);
    PyTypeObject* type = plan_type();
    return type && add_function(submodule, &prepare_def) && add_function(submodule, &finish_def) &&
           add_type(submodule, type);
}

}  // namespace zelto::binding
