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

// Returns null in every case, so a caller can return its result directly. If the message str
// cannot be made, the error from that attempt stays set in place of the ValueError.
PyObject* raise_value_error(const i18n::TextCatalogError& error) {
    Ref text = Ref::steal(to_py_str(error.display));
    if (text) PyErr_SetObject(PyExc_ValueError, text.get());
    return nullptr;
}

constexpr Param new_params[] = {{"locale", Kind::text}, {"source", Kind::text}, {"origin", Kind::text}};
constexpr Param format_params[] = {{"message_id", Kind::text}, {"attribute", Kind::optional_text, "None"}};

// The catalog and, since its texts never change, each formatted text as a
// ready str: message id to value text, and message id to a dict of attribute
// texts. A call whose text is not there takes the catalog's own road, which
// gives its failure.
struct TextCatalogValue {
    TextCatalog catalog;
    Ref values;
    Ref attributes;
};

// A text that failed to format counts as success here and simply gets no entry. False means that a
// Python call failed, and the caller must stop.
bool cache_text(PyObject* dict, std::string_view key,
                const zelto::expected<std::string, i18n::TextCatalogError>& text) {
    if (!text) return true;
    Ref k = Ref::steal(to_py_str(key));
    Ref v = Ref::steal(to_py_str(*text));
    return k && v && PyDict_SetItem(dict, k.get(), v.get()) == 0;
}

// Declared early because construct() below calls it, while its body needs the finished
// TextCatalogClass.
PyObject* make_catalog(PyTypeObject* type, TextCatalog&& catalog);

// Only an exact str is looked up, so no Python-level __hash__ or __eq__ runs.
PyObject* cached(PyObject* dict, PyObject* key) {
    if (!key || !PyUnicode_CheckExact(key)) return nullptr;
    PyObject* hit = PyDict_GetItemWithError(dict, key);  // borrowed
    // A failed lookup is treated as a miss, so no stale exception is left behind when the slower
    // path then succeeds.
    if (!hit) PyErr_Clear();
    return hit;
}

// A value is found in one step, an attribute in two: message id to inner dict, then attribute name
// to text. A miss at either step falls through to the catalog itself.
PyObject* format(TextCatalogValue& self, Args a) {
    PyObject* hit = nullptr;
    if (!a[1].present) {
        hit = cached(self.values.get(), a[0].object);
    } else if (PyObject* attrs = cached(self.attributes.get(), a[0].object)) {
        hit = cached(attrs, a[1].object);
    }
    // The hit is borrowed from the dict, so the caller needs a reference of its own.
    if (hit) return Py_NewRef(hit);
    auto text = self.catalog.format(a[0].text, a[1].optional_text());
    if (!text) return raise_value_error(text.error());
    return to_py_str(*text);
}

PyObject* entries(TextCatalogValue& value, Args) {
    const TextCatalog& self = value.catalog;
    // Allocated at full size with empty slots, which the loop must fill one per entry. An early
    // return drops the list with the slots filled so far.
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(self.entries().size())));
    if (!list) return nullptr;
    Py_ssize_t i = 0;
    for (const auto& [id, entry] : self.entries()) {
        Ref names = Ref::steal(Codec<std::vector<std::string>>::to_py(entry.attribute_names));
        Ref key = Ref::steal(to_py_str(id));
        if (!names || !key) return nullptr;
        // The tuple takes its own references to its three items, so key and names still release
        // theirs at the end of each pass.
        PyObject* item = PyTuple_Pack(3, key.get(), entry.has_value ? Py_True : Py_False, names.get());
        if (!item) return nullptr;
        PyList_SET_ITEM(list.get(), i++, item);  // steals
    }
    return list.release();
}

PyObject* origin(TextCatalogValue& self) { return to_py_str(self.catalog.origin()); }

struct TextCatalogClass {
    using Value = TextCatalogValue;
    static constexpr const char* name = "TextCatalog";
    static constexpr const char* doc =
        "TextCatalog(locale, source, origin)\n--\n\nA checked expression-free source unit kept for compatibility.";
    static constexpr bool instantiable = true;
    static constexpr std::span<const Param> ctor_params = new_params;
    static PyObject* construct(PyTypeObject* type, Args a) {
        auto made = TextCatalog::create(a[0].text, a[1].text, a[2].text);
        if (!made) return raise_value_error(made.error());
        return make_catalog(type, std::move(*made));
    }
    static constexpr std::array methods{Method<Value>{"format", format_params, &format},
                                        Method<Value>{"entries", {}, &entries}};
    static constexpr std::array getters{Getter<Value>{"origin", &origin}};
};

// Formats every text up front and fills both dicts before the instance exists. The catalog is
// moved only in the last statement, because the loop walks its entries and calls its format().
PyObject* make_catalog(PyTypeObject* type, TextCatalog&& catalog) {
    Ref values = Ref::steal(PyDict_New());
    Ref attributes = Ref::steal(PyDict_New());
    if (!values || !attributes) return nullptr;
    for (const auto& [id, entry] : catalog.entries()) {
        // A message without a value gets no key in values, so a call for its value misses and goes
        // to the catalog.
        if (entry.has_value && !cache_text(values.get(), id, catalog.format(id, std::nullopt))) return nullptr;
        if (entry.attribute_names.empty()) continue;
        Ref attrs = Ref::steal(PyDict_New());
        Ref key = Ref::steal(to_py_str(id));
        // The inner dict is stored while still empty. The outer dict holds a reference to the same
        // object, so the texts added below show up there.
        if (!attrs || !key || PyDict_SetItem(attributes.get(), key.get(), attrs.get()) < 0) return nullptr;
        for (const std::string& name : entry.attribute_names)
            if (!cache_text(attrs.get(), name, catalog.format(id, name))) return nullptr;
    }
    return new_instance<TextCatalogClass>(type, TextCatalogValue{std::move(catalog), std::move(values),
                                                                 std::move(attributes)});
}

}  // namespace

PyTypeObject* text_catalog_type() { return catalog::type_of<TextCatalogClass>(); }

}  // namespace zelto::binding
