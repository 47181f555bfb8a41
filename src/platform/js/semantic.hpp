// Scope analysis of a parsed module: scopes, declared symbols, every
// identifier reference with the symbol it resolves to (by name, without
// temporal dead zones), the root scope's unresolved references and the
// binding-level early errors. Annotates identifier nodes with their
// reference index (Node::ref); the model keeps views into the tree and source.
#pragma once

#include "platform/js/ast.hpp"
#include "platform/js/parser.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zelto::platform::js {

// A function has two scopes: its parameters (function or arrow), and its body
// (function_body) which parameter defaults cannot see.
enum class ScopeKind : std::uint8_t {
    module, function, arrow, function_body, function_name, block, class_, catch_, static_block,
};

enum class SymbolKind : std::uint8_t {
    var_, let_, const_, function, class_, parameter, import, catch_parameter, function_name, class_name,
    arguments,  // the implicit binding of a non-arrow function
};

struct Scope {
    ScopeKind kind;
    std::uint32_t parent;  // no_index for the module scope
};

struct Symbol {
    std::string_view name;
    SymbolKind kind;
    std::uint32_t scope;
    const Node* declaration;  // the binding identifier (null for implicit bindings)
};

struct Reference {
    const Node* identifier;
    std::uint32_t scope;   // where the reference occurs
    std::uint32_t symbol;  // no_index when it resolves to no declaration
};

struct UnresolvedName {
    std::string_view name;
    std::vector<std::uint32_t> references;  // in the order of the walk
};

// Walks nested beyond this depth end in an error, never a stack overflow
// (operator chains build trees deeper than the parser's nesting).
inline constexpr std::size_t default_max_walk_depth = 4000;

struct SemanticModel {
    std::vector<Scope> scopes;
    std::vector<Symbol> symbols;
    std::vector<Reference> references;
    std::vector<UnresolvedName> unresolved;  // the root scope's, by name, in order of first use
    std::vector<SyntaxError> errors;

    // References of one symbol, in the order of the walk.
    [[nodiscard]] std::span<const std::uint32_t> references_of(std::uint32_t symbol) const {
        return {symbol_ref_list.data() + symbol_ref_offsets[symbol],
                symbol_ref_offsets[symbol + 1] - symbol_ref_offsets[symbol]};
    }
    // The symbol an identifier reference resolves to (no_index when it is
    // no reference or resolves to nothing).
    [[nodiscard]] std::uint32_t symbol_of(const Node* identifier) const {
        return identifier->ref == no_index ? no_index : references[identifier->ref].symbol;
    }

    // Filled by analyze_scopes; read them through references_of.
    std::vector<std::uint32_t> symbol_ref_offsets;  // symbols.size() + 1 entries
    std::vector<std::uint32_t> symbol_ref_list;
};

// Builds the model of a program that parsed without errors.
[[nodiscard]] SemanticModel analyze_scopes(Node* program, std::size_t max_depth = default_max_walk_depth);

}  // namespace zelto::platform::js
