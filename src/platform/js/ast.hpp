// Syntax tree of a JavaScript module: one node shape for every kind, held in an
// arena that the parse result owns. Names and raw texts are views into the
// source (which the caller keeps alive) or into the arena (decoded texts).
// Use parser.hpp to build a tree and semantic.hpp to resolve its names.
#pragma once

#include "base/arena.hpp"
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace zelto::platform::js {

enum class NodeKind : std::uint8_t {
    program,
    // statements
    expression_statement, block_statement, empty_statement, debugger_statement, with_statement,
    return_statement, labeled_statement, break_statement, continue_statement, if_statement,
    switch_statement, switch_case, throw_statement, try_statement, catch_clause, while_statement,
    do_while_statement, for_statement, for_in_statement, for_of_statement, variable_declaration,
    variable_declarator, function_declaration, class_declaration, class_body, method_definition,
    property_definition, static_block, import_declaration, import_specifier, import_default_specifier,
    import_namespace_specifier, import_attribute, export_named_declaration, export_specifier,
    export_default_declaration, export_all_declaration,
    // expressions
    identifier, private_identifier, literal, template_literal, template_element, tagged_template,
    this_expression, super_expression, array_expression, object_expression, property, spread_element,
    function_expression, arrow_function_expression, class_expression, unary_expression,
    update_expression, binary_expression, logical_expression, assignment_expression,
    conditional_expression, call_expression, new_expression, member_expression, chain_expression,
    sequence_expression, yield_expression, await_expression, meta_property, import_expression,
    parenthesized_expression,
    // patterns
    object_pattern, array_pattern, assignment_pattern, rest_element,
};

// Literal subtypes (Node::op of a literal).
enum class LiteralKind : std::uint8_t { string, number, bigint, regexp, null, boolean };

// Identifier roles (Node::op of an identifier), set by the parser.
enum class IdentRole : std::uint8_t {
    reference,        // reads or writes a binding
    binding,          // declares a binding
    name,             // property key, member name, label, import/export name, meta property part
};

// Variable declaration kinds (Node::op of a variable_declaration).
enum class VarKind : std::uint8_t { var_, let_, const_ };

// Property and method kinds (Node::op of property / method_definition).
enum class PropKind : std::uint8_t { init, get, set, method, constructor };

// Assignment operators (Node::op of an assignment_expression).
enum class AssignOp : std::uint8_t {
    assign, add, sub, mul, div, mod, exp, shl, sar, shr, bit_and, bit_or, bit_xor, and_, or_, nullish,
};

// Node::flags bits; their meaning depends on the kind.
namespace flag {
inline constexpr std::uint16_t is_async = 1;         // functions
inline constexpr std::uint16_t is_generator = 2;     // functions
inline constexpr std::uint16_t is_expression = 4;    // arrow with expression body
inline constexpr std::uint16_t computed = 8;         // member, property, method, field
inline constexpr std::uint16_t shorthand = 16;       // property
inline constexpr std::uint16_t is_static = 32;       // class members
inline constexpr std::uint16_t optional = 64;        // member, call in an optional chain
inline constexpr std::uint16_t prefix = 128;         // update expression
inline constexpr std::uint16_t delegate = 256;       // yield*
inline constexpr std::uint16_t is_await = 512;       // for await
inline constexpr std::uint16_t cooked_invalid = 1024;// template element with a bad escape
inline constexpr std::uint16_t escaped = 2048;       // identifier or string written with escapes
inline constexpr std::uint16_t method = 4096;        // property written as a method
inline constexpr std::uint16_t trailing_comma = 8192;// spread followed by a comma in a literal
inline constexpr std::uint16_t cover_init = 16384;   // shorthand "a = 1" that must become a pattern
}  // namespace flag

inline constexpr std::uint32_t no_index = 0xFFFFFFFFu;

// Children by kind (a, b, c, d are null when absent; `items` may hold nulls for
// array holes):
//   program: items; expression_statement: a; block_statement/static_block/class_body: items
//   with: a object, b body; return/throw: a; labeled: a label, b body; break/continue: a label
//   if: a test, b consequent, c alternate; switch: a discriminant, items cases
//   switch_case: a test (null for default), items; try: a block, b handler, c finalizer
//   catch_clause: a param, b body; while: a test, b body; do_while: a body, b test
//   for: a init, b test, c update, d body; for_in/for_of: a left, b right, c body
//   variable_declaration: op VarKind, items declarators; variable_declarator: a id, b init
//   function_*/arrow: a id, items params, b body; class_*: a id, b super, c body
//   method_definition: a key, b function_expression, op PropKind
//   property_definition: a key, b value; property: a key, b value, op PropKind
//   import_declaration: items specifiers, a source, b attributes (an object_expression of import_attribute)
//   import_specifier: a imported, b local; default/namespace specifier: b local
//   import_attribute: a key, b value; export_named: a declaration, items specifiers, b source, c attributes
//   export_specifier: a local, b exported (the same node when not renamed); export_default: a
//   export_all: a exported, b source, c attributes
//   template_literal: items alternating template_element and expressions (quasis first and last)
//   tagged_template: a tag, b quasi; array/object expression and patterns: items
//   spread/rest/await/yield/unary/update/chain/parenthesized: a
//   binary/logical/assignment/assignment_pattern: a left, b right, op operator
//   conditional: a test, b consequent, c alternate; call/new: a callee, items arguments
//   member: a object, b property; sequence: items; meta_property: a meta, b property
//   import_expression: a source, b options
struct Node {
    NodeKind kind{};
    std::uint8_t op = 0;
    std::uint16_t flags = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    // Index of the semantic model's reference for identifier references, set
    // by the semantic analysis; no_index otherwise.
    std::uint32_t ref = no_index;
    // Index of the symbol that a binding identifier declares, set by the
    // semantic analysis; no_index otherwise.
    std::uint32_t symbol = no_index;
    Node* a = nullptr;
    Node* b = nullptr;
    Node* c = nullptr;
    Node* d = nullptr;
    Node** items = nullptr;
    std::uint32_t count = 0;
    // identifier / private name: the name (escapes decoded); string literal
    // and template element: the cooked value; number/bigint/regexp: raw text.
    std::string_view str;

    [[nodiscard]] bool has(std::uint16_t f) const noexcept { return (flags & f) != 0; }
};

// The shared bump arena, with the two shapes the parser asks for: nodes and
// decoded texts. Memory is freed all at once when the arena dies.
class Arena : public base::Arena {
public:
    Node* node(NodeKind kind, std::uint32_t start) {
        Node* n = new (allocate(sizeof(Node), alignof(Node))) Node{};
        n->kind = kind;
        n->start = start;
        return n;
    }
    std::string_view copy(std::string_view s) { return store(s); }
};

}  // namespace zelto::platform::js
