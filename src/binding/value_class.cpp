#include "binding/value_class.hpp"

namespace zelto::binding {

PyTypeObject* type_from_spec(const char* qualified_name, const std::string& doc, int basicsize, unsigned flags,
                             std::vector<PyType_Slot> slots, PyTypeObject* base) {
    slots.push_back({Py_tp_doc, const_cast<char*>(doc.c_str())});  // copied by the interpreter
    slots.push_back({0, nullptr});
    PyType_Spec spec{qualified_name, basicsize, 0, flags, slots.data()};
    if (!base) return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
    Ref bases = Ref::steal(PyTuple_Pack(1, reinterpret_cast<PyObject*>(base)));
    if (!bases) return nullptr;
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpecWithBases(&spec, bases.get()));
}

}  // namespace zelto::binding
