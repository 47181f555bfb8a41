// What other binding files need of the syntax-tree classes: turning native
// records into Python objects (a parsed Template in O(1), a ParseDiagnostic)
// and reading native values back out of Python objects (compile_template's
// Template, parse_template's user_rules). Conversion errors are left unworded
// ("'int' object cannot be cast as 'Template'"); the caller names its argument
// with reword_conversion_error.
#pragma once

#include "binding/ref.hpp"
#include "template/parse_error.hpp"
#include "template/syntax_tree.hpp"
#include "template/tag_rules.hpp"

namespace zelto::binding {

// A new Template object that takes the tree over; nothing inside is converted
// until a getter reads it. Null with an exception set on failure.
[[nodiscard]] PyObject* template_to_python(template_::Template&& tree);
[[nodiscard]] PyObject* template_to_python(template_::Shared<template_::Template> tree);

// A new ParseDiagnostic object holding the record.
[[nodiscard]] PyObject* parse_diagnostic_to_python(template_::ParseDiagnostic&& diagnostic);

// The tree of a Template object, shared (a copy in effect, since it never
// changes). False with TypeError when `obj` is no Template.
[[nodiscard]] bool template_from_python(PyObject* obj, template_::Shared<template_::Template>& out);

// A copy of a TagRules object's record. False with TypeError otherwise.
[[nodiscard]] bool tag_rules_from_python(PyObject* obj, template_::TagRules& out);

// parse_template's user_rules: a dict (or subclass) from str to TagRules, read
// with the low-level dict walk; a later key with the same text replaces an
// earlier one. TypeError for a wrong container, key or value; a key with a lone
// surrogate leaves UnicodeEncodeError; a dict changed while read raises the
// internal fault exception.
[[nodiscard]] bool tag_rules_map_from_python(PyObject* obj, template_::TagRulesMap& out);

// Class types (created on first use).
PyTypeObject* template_type();
PyTypeObject* parse_diagnostic_type();
PyTypeObject* tag_rules_type();

}  // namespace zelto::binding
