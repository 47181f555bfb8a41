// compile_template: copies a Template's tree, compiles it and renders it in the
// selected host language. Failures become "Compile error: " exceptions.
#include <new>

#include "binding/args.hpp"
#include "binding/lang_option.hpp"
#include "binding/module.hpp"
#include "binding/syntax_tree.hpp"
#include "template/compiler/compiler.hpp"
#include "template/lang/python_provider.hpp"

namespace zelto::binding {

namespace {

PyObject* raise_compile_error(template_::CompileErrorKind kind, std::string_view message) {
    std::string text = "Compile error: ";
    text.append(message);
    Ref msg = Ref::steal(to_py_str(text));
    if (msg)
        PyErr_SetObject(kind == template_::CompileErrorKind::Syntax ? PyExc_SyntaxError : PyExc_ValueError,
                        msg.get());
    return nullptr;
}

PyObject* compile_template(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const char* const names[] = {"template", "lang"};
    static const ParamSpec spec{"compile_template()", names, 2, 1, 2};
    PyObject* bound[2] = {nullptr, nullptr};
    if (!bind_fastcall(spec, args, nargs, kwnames, bound)) return nullptr;

    // The tree's subtrees are shared by count: holding them is the copy, and
    // the compiler never writes to what it reads.
    template_::Shared<template_::Template> tree;
    if (!template_from_python(bound[0], tree)) {
        reword_conversion_error("template");
        return nullptr;
    }
    if (!check_lang_type(bound[1])) return nullptr;
    template_::TemplateLanguage lang{};
    if (!lang_from_option(bound[1], lang)) return nullptr;

    try {
        if (lang == template_::TemplateLanguage::python) {
            // The compiler's values are printed as they are made; the result
            // is the same as generate_code's.
            template_::PythonCodeWriter writer;
            auto compiled = template_::compile_elements_to(*tree, writer);
            if (!compiled) return raise_compile_error(compiled.error().kind, compiled.error().message);
            auto source = writer.finish();
            if (!source) return raise_compile_error(template_::CompileErrorKind::Value, source.error());
            return to_py_str(*source);
        }
        template_::ExpressionLanguageHandle provider = template_::select_expression_language(lang);
        auto values = template_::compile_elements(*tree);
        if (!values) return raise_compile_error(values.error().kind, values.error().message);
        auto source = provider->generate_code(std::move(*values));
        if (!source) return raise_compile_error(template_::CompileErrorKind::Value, source.error());
        return to_py_str(*source);
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    } catch (...) {
        return raise_internal_fault("unexpected native exception");
    }
}

PyMethodDef compile_template_def = {
    "compile_template", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&compile_template)),
    METH_FASTCALL | METH_KEYWORDS,
    "compile_template(template, lang=None)\n--\n\nCompile a parsed Template AST into host-language source code.\n\n"
    "For Python (the default), the output is a `generate_template()` function\nthat returns a list of runtime "
    "node objects.\n\n**Args:**\n\n- template (Template): The parsed AST from `parse_template`.\n- lang (str, "
    "optional): Target language. One of \"python\" (default),\n  \"js\", \"php\", \"go\", \"rust\".\n\n"
    "**Returns:**\n\n- str: The generated source code.\n\n**Raises:**\n\n- ValueError: If compilation fails or an "
    "unknown language is specified."};

}  // namespace

bool register_compile_template_function(PyObject* submodule) { return add_function(submodule, &compile_template_def); }

}  // namespace zelto::binding
