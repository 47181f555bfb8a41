// TextCatalog: a checked catalog of plain-text messages. Every failure is a
// ValueError with the failure's display text.
#include <array>

#include "binding/i18n/catalog_class.hpp"
#include "binding/i18n/catalog_types.hpp"
#include "binding/module.hpp"
#include "i18n/runtime/text_catalog.hpp"

namespace zelto::binding {

namespace {

using namespace catalog;
using i18n::TextCatalog;

PyObject* raise_value_error(const i18n::TextCatalogError& error) {
    Ref text = Ref::steal(to_py_str(error.display));
    if (text) PyErr_SetObject(PyExc_ValueError, text.get());
    return nullptr;
}

constexpr Param new_params[] = {{"locale", Kind::text}, {"source", Kind::text}, {"origin", Kind::text}};
constexpr Param format_params[] = {{"message_id", Kind::text}, {"attribute", Kind::optional_text, "None"}};

PyObject* format(TextCatalog& self, Args a) {
    auto text = self.format(a[0].text, a[1].optional_text());
    if (!text) return raise_value_error(text.error());
    return to_py_str(*text);
}

PyObject* entries(TextCatalog& self, Args) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(self.entries().size())));
    if (!list) return nullptr;
    Py_ssize_t i = 0;
    for (const auto& [id, entry] : self.entries()) {
        Ref names = Ref::steal(Codec<std::vector<std::string>>::to_py(entry.attribute_names));
        Ref key = Ref::steal(to_py_str(id));
        if (!names || !key) return nullptr;
        PyObject* item = PyTuple_Pack(3, key.get(), entry.has_value ? Py_True : Py_False, names.get());
        if (!item) return nullptr;
        PyList_SET_ITEM(list.get(), i++, item);  // steals
    }
    return list.release();
}

PyObject* origin(TextCatalog& self) { return to_py_str(self.origin()); }

struct TextCatalogClass {
    using Value = TextCatalog;
    static constexpr const char* name = "TextCatalog";
    static constexpr const char* doc =
        "TextCatalog(locale, source, origin)\n--\n\nA checked expression-free source unit kept for compatibility.";
    static constexpr bool instantiable = true;
    static constexpr std::span<const Param> ctor_params = new_params;
    static PyObject* construct(PyTypeObject* type, Args a) {
        auto made = TextCatalog::create(a[0].text, a[1].text, a[2].text);
        if (!made) return raise_value_error(made.error());
        return new_instance<TextCatalogClass>(type, std::move(*made));
    }
    static constexpr std::array methods{Method<Value>{"format", format_params, &format},
                                        Method<Value>{"entries", {}, &entries}};
    static constexpr std::array getters{Getter<Value>{"origin", &origin}};
};

}  // namespace

PyTypeObject* text_catalog_type() { return catalog::type_of<TextCatalogClass>(); }

}  // namespace zelto::binding
