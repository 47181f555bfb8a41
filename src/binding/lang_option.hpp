// The `lang` option of parse_template and compile_template: None or a language
// name, read into a TemplateLanguage. Shared by both functions.
#pragma once

#include <string>
#include <string_view>

#include "binding/args.hpp"
#include "binding/convert.hpp"
#include "binding/ref.hpp"
#include "template/parser/expression_seam.hpp"

namespace zelto::binding {

using template_::parser::TemplateLanguage;

// The type check alone (None, omitted, or a str): TypeError naming `lang`.
[[nodiscard]] inline bool check_lang_type(PyObject* lang) {
    if (lang == nullptr || lang == Py_None || PyUnicode_Check(lang)) return true;
    cast_error(lang, "str");
    reword_conversion_error("lang");
    return false;
}

// The option table over a value that passed check_lang_type; ValueError for a
// name it does not list, UnicodeEncodeError for a lone surrogate.
[[nodiscard]] inline bool lang_from_option(PyObject* lang, TemplateLanguage& out) {
    out = TemplateLanguage::python;
    if (lang == nullptr || lang == Py_None) return true;
    std::string_view text;
    if (!read_text(lang, text)) return false;
    if (text == "python") {
        out = TemplateLanguage::python;
    } else if (text == "php") {
        out = TemplateLanguage::php;
    } else if (text == "js" || text == "javascript") {
        out = TemplateLanguage::js;
    } else if (text == "go") {
        out = TemplateLanguage::go;
    } else if (text == "rust") {
        out = TemplateLanguage::rust;
    } else {
        std::string message = "Unknown language: '";
        message.append(text).append("'. Supported: python, js, php, go, rust");
        Ref value = Ref::steal(to_py_str(message));
        if (value) PyErr_SetObject(PyExc_ValueError, value.get());
        return false;
    }
    return true;
}

}  // namespace zelto::binding
