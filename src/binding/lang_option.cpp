/*
 * Reads the lang option in two stages, so that a wrong type can be reported before other checks
 * and an unknown name after them. The first looks at the type only; the second matches the text
 * against a fixed table and expects a value that passed the first.
 */
#include "binding/lang_option.hpp"

#include <string>

#include "binding/args.hpp"
#include "binding/convert.hpp"

namespace zelto::binding {

namespace {

struct LangRow {
    std::string_view text;
    template_::TemplateLanguage lang;
};

// Two names lead to js. Names match exactly, so "JS" is refused.
constexpr LangRow lang_rows[] = {
    {"python", template_::TemplateLanguage::python}, {"php", template_::TemplateLanguage::php},
    {"js", template_::TemplateLanguage::js},         {"javascript", template_::TemplateLanguage::js},
    {"go", template_::TemplateLanguage::go},         {"rust", template_::TemplateLanguage::rust},
};

}  // namespace

bool check_lang_type(PyObject* obj) {
    // The type alone: the text is read (and a lone surrogate refused) only
    // when the option is read, after the checks that come before it.
    if (!obj || obj == Py_None || PyUnicode_Check(obj)) return true;
    std::string_view text;
    // Reached only for an object that is not a str; the read is made for the error it sets, which
    // is then reworded to name the option.
    if (!read_text(obj, text)) reword_conversion_error("lang");
    return false;
}

bool lang_from_option(PyObject* obj, template_::TemplateLanguage& out) {
    // Set before anything is read, so an omitted option or None means python.
    out = template_::TemplateLanguage::python;
    if (!obj || obj == Py_None) return true;
    std::string_view text;
    if (!read_text(obj, text)) {
        reword_conversion_error("lang");
        return false;
    }
    for (const LangRow& row : lang_rows) {
        if (row.text == text) {
            out = row.lang;
            return true;
        }
    }
    std::string message = "Unknown language: '";
    message.append(text);
    message += "'. Supported: python, js, php, go, rust";
    Ref msg = Ref::steal(to_py_str(message));
    if (msg) PyErr_SetObject(PyExc_ValueError, msg.get());
    return false;
}

}  // namespace zelto::binding
