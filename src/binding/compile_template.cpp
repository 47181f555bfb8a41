// compile_template: copies a Template's tree, compiles it and renders it in the
// selected host language. Failures become "Compile error: " exceptions.
#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>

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

// Generated Python code is ASCII unless the template's texts are not: it is
// printed straight into a str of its own, which is handed back as it is.
class StrBlock final : public template_::AsciiBlock {
public:
    StrBlock() = default;
    StrBlock(const StrBlock&) = delete;
    StrBlock& operator=(const StrBlock&) = delete;
    ~StrBlock() override { Py_XDECREF(str_); }

    char* resize(std::size_t, std::size_t size) override {
        if (size > static_cast<std::size_t>(PY_SSIZE_T_MAX)) return nullptr;
        if (!str_)
            str_ = PyUnicode_New(static_cast<Py_ssize_t>(size), 0x7F);
        else if (PyUnicode_Resize(&str_, static_cast<Py_ssize_t>(size)) < 0)
            return nullptr;
        if (!str_) return nullptr;
        return static_cast<char*>(PyUnicode_DATA(str_));
    }
    // The str, cut to the `size` bytes printed.
    PyObject* take(std::size_t size) {
        if (PyUnicode_Resize(&str_, static_cast<Py_ssize_t>(size)) < 0) return nullptr;
        return std::exchange(str_, nullptr);
    }

private:
    PyObject* str_ = nullptr;
};

// Generated code takes about four bytes for each byte of markup. A small
// template's code is printed into the thread's buffer, which stays in the
// caches, and copied once.
constexpr std::uint64_t printed_in_place_from = std::uint64_t{16} << 10;
constexpr std::uint64_t code_per_source_byte = 4;
// A hand-built tree may claim any offsets: the first block asked for stays
// below this, and grows as needed.
constexpr std::uint64_t first_block_cap = std::uint64_t{32} << 20;

// The largest str this thread handed back.
std::size_t& largest_in_place() {
    thread_local std::size_t size = 0;
    return size;
}

// The first block for a template whose source ends at `source_size`. The
// allocator maps fresh pages for a block larger than the free memory it
// holds, which a str cut to size after it was printed leaves behind: a guess
// is cut to the largest str this thread handed back when that comes close
// (the block grows if need be), so that templates of a size compiled before
// reuse the memory their strs had.
std::size_t first_block_size(std::uint64_t source_size) {
    const std::uint64_t guess = std::min(source_size, first_block_cap / code_per_source_byte) * code_per_source_byte;
    const std::uint64_t largest = largest_in_place();
    return static_cast<std::size_t>(largest < guess && largest >= guess / 2 ? largest : guess);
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
            const std::uint64_t source_size = template_::source_end(*tree);
            StrBlock block;
            std::optional<template_::PythonCodeWriter> held;
            template_::PythonCodeWriter& writer = source_size >= printed_in_place_from
                                                      ? held.emplace(block, first_block_size(source_size))
                                                      : held.emplace();
            // A parsed tree holds only what its parse checked the runtime can
            // evaluate; one built by hand is checked as it compiles.
            auto compiled = template_::compile_elements_to(*tree, writer,
                                                           tree.is_sealed() ? std::nullopt : std::optional(lang));
            if (!compiled) return raise_compile_error(compiled.error().kind, compiled.error().message);
            auto source = writer.finish();
            if (!source) return raise_compile_error(template_::CompileErrorKind::Value, source.error());
            if (writer.in_block()) {
                largest_in_place() = std::max(largest_in_place(), source->size());
                return block.take(source->size());
            }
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
