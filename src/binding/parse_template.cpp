// parse_template(input, lang=None, user_rules=None): checks and converts the
// arguments in their fixed order, runs the parser and raises a failure as
// SyntaxError (positioned) or ValueError (message only) with its diagnostic.
#include "binding/parse_template.hpp"

#include <memory>
#include <new>

#include "binding/args.hpp"
#include "binding/convert.hpp"
#include "binding/lang_option.hpp"
#include "binding/module.hpp"
#include "binding/syntax_tree.hpp"
#include "template/parser/parser.hpp"

namespace zelto::binding {

namespace {

// Turns a Python call into a parsed tree and hands back that tree or a Python exception.
// parse_template_impl binds and converts the arguments, lets the native parser run on the str's
// own bytes and passes the result to template_to_python; a refusal goes to raise_parse_error
// instead. register_parse_template puts the method definition that leads to it on the submodule.
constexpr const char* parse_template_names[] = {"input", "lang", "user_rules"};
constexpr ParamSpec parse_template_spec{"parse_template()", parse_template_names, 3, 1, 3};

// Returns null with an exception set: the parse failure or, when building it fails midway, the
// error of that step. The type is chosen before the error is moved into the record, and the
// message is copied to a str before the record is moved into the diagnostic; swapping either pair
// would read a moved-from value.
PyObject* raise_parse_error(template_::TemplateParseError&& error) {
    PyObject* type = error.is_grammar() ? PyExc_SyntaxError : PyExc_ValueError;
    template_::ParseDiagnostic record = template_::from_parse_error(std::move(error));
    Ref message = Ref::steal(to_py_str(record.message));
    if (!message) return nullptr;
    Ref diagnostic = Ref::steal(parse_diagnostic_to_python(std::move(record)));
    if (!diagnostic) return nullptr;
    Ref exception = Ref::steal(PyObject_CallOneArg(type, message.get()));
    if (!exception) return nullptr;
    if (!set_error_diagnostic(exception.get(), diagnostic.release())) return nullptr;  // steals the diagnostic
    PyErr_SetObject(type, exception.get());
    return nullptr;
}

PyObject* parse_template_impl(PyObject* /*module*/, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // lang and user_rules stay null when the caller leaves them out, so the later steps meet null
    // as well as None.
    PyObject* bound[3] = {nullptr, nullptr, nullptr};
    if (!bind_fastcall(parse_template_spec, args, nargs, kwnames, bound)) return nullptr;
    std::string_view source;
    if (!read_text(bound[0], source)) {
        reword_conversion_error("input");
        return nullptr;
    }
    // Only the type of lang is checked here; its value is read after user_rules. With an unknown
    // language name and faulty rules, the rules' error is the one raised.
    if (!check_lang_type(bound[1])) return nullptr;
    try {
        template_::SharedTagRulesMap rules;
        // An omitted or None user_rules leaves the rules pointer empty, whereas an empty dict
        // yields a map with no entries.
        if (bound[2] != nullptr && bound[2] != Py_None) {
            auto map = std::make_shared<template_::TagRulesMap>();
            if (!tag_rules_map_from_python(bound[2], *map)) {
                reword_conversion_error("user_rules");
                return nullptr;
            }
            rules = std::move(map);
        }
        template_::TemplateLanguage language;
        if (!lang_from_option(bound[1], language)) return nullptr;
        // The tree views the str's own UTF-8 and keeps the str, instead of a copy.
        Ref keep = Ref::borrow(bound[0]);
        // source points into the str, so the text needs a reference that lasts as long as the
        // view; the callback drops it. keep owns that reference until make_source_view has
        // returned.
        template_::TextRef text = template_::TextRef::make_source_view(
            source, [](void* str) noexcept { Py_DECREF(static_cast<PyObject*>(str)); }, keep.get());
        (void)keep.release();  // the text holds it now
        auto parsed = template_::parse_template_held(std::move(text), language, std::move(rules));
        if (!parsed) return raise_parse_error(std::move(parsed.error()));
        return template_to_python(std::move(*parsed));
    } catch (const std::bad_alloc&) {
        // Keeps an allocation failure from passing as a C++ exception into the interpreter's C
        // frames.
        return PyErr_NoMemory();
    }
}

PyMethodDef parse_template_def = {
    "parse_template", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(parse_template_impl)),
    METH_FASTCALL | METH_KEYWORDS,
    "parse_template(input, lang=None, user_rules=None)\n--\n\nParse a Zelto template string into a Template AST.\n\n"
    "**Args:**\n\n- input (str): The template string to parse.\n- lang (str, optional): Expression language. One of "
    "\"python\" (default),\n  \"js\", \"php\", \"go\", \"rust\".\n- user_rules (dict[str, TagRules], optional): Custom "
    "validation rules\n  keyed by tag name.\n\n**Returns:**\n\n- Template: The parsed AST.\n\n**Raises:**\n\n- "
    "SyntaxError: If the template has invalid syntax.\n- ValueError: If an unknown language is specified or a semantic "
    "error occurs."};

}  // namespace

bool register_parse_template(PyObject* submodule) { return add_function(submodule, &parse_template_def); }

}  // namespace zelto::binding
