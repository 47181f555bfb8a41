/*
 * Builds Python heap types from slot lists and gives them one shared comparison. The type builder
 * closes the caller's list before creating the type; the comparison settles operators and operand
 * types, leaving the value test to a callback.
 */
#include "binding/value_class.hpp"

namespace zelto::binding {

PyTypeObject* type_from_spec(const char* qualified_name, const std::string& doc, int basicsize, unsigned flags,
                             std::vector<PyType_Slot> slots, PyTypeObject* base) {
    slots.push_back({Py_tp_doc, const_cast<char*>(doc.c_str())});  // copied by the interpreter
    // The zero entry ends the list, so it must go in last.
    slots.push_back({0, nullptr});
    PyType_Spec spec{qualified_name, basicsize, 0, flags, slots.data()};
    if (!base) return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
    Ref bases = Ref::steal(PyTuple_Pack(1, reinterpret_cast<PyObject*>(base)));
    if (!bases) return nullptr;
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpecWithBases(&spec, bases.get()));
}

PyObject* compare_by_value(PyObject* a, PyObject* b, int op, PyObject* (*equal)(PyObject*, PyObject*)) {
    switch (op) {
        case Py_EQ:
            if (Py_TYPE(a) != Py_TYPE(b)) Py_RETURN_NOTIMPLEMENTED;
            return equal(a, b);
        case Py_NE: {
            // Asking the interpreter, not `equal`, covers mixed types: when both operands decline,
            // `==` falls back to identity and yields False, so `!=` yields True.
            Ref eq = Ref::steal(PyObject_RichCompare(a, b, Py_EQ));
            if (!eq) return nullptr;
            int t = PyObject_IsTrue(eq.get());
            if (t < 0) return nullptr;
            return PyBool_FromLong(!t);
        }
        case Py_LT:
        case Py_LE:
        case Py_GT:
        case Py_GE:
            Py_RETURN_NOTIMPLEMENTED;
        default:
            return raise_internal_fault("invalid compareop");
    }
}

}  // namespace zelto::binding
