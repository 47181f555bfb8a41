// The template compiler: turns a syntax tree into the list of CodeValues that
// an expression language's generate_code renders, or hands them to a CodeSink
// as they are made. It consults the host language only where asked to check
// what the page will evaluate. Use this header; compile_parts.hpp is the
// compiler's own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "base/result.hpp"
#include "template/compiler/code_sink.hpp"
#include "template/compiler/code_value.hpp"
#include "template/lang/expression_language.hpp"
#include "template/syntax_tree.hpp"

namespace zelto::template_ {

// Deepest nesting of element bodies that a compilation accepts; deeper trees
// fail with a CompileError instead of exhausting the stack or giving code that
// the host cannot compile. The parser accepts deeper templates (up to 10,000
// elements), and one element that carries both a conditional and a loop
// attribute compiles three levels deep (two wrappers and itself).
inline constexpr std::size_t max_compile_nesting = 1024;

// Compiles the template's elements (its comments, used variables and slots are
// not read) into `out`: the values of the top-level list, in order. The tree is
// only read, and nothing of it is copied: rewrites are views over the nodes
// they change, so a tree shared with Python objects is never altered. Trees
// built by hand may break the parser's invariants; they compile to valid
// values or fail with a CompileError, never worse. On failure, what `out`
// received belongs to a compilation that failed. May throw std::bad_alloc.
// With `evaluated_in`, an expression, loop or nested template that the runtime
// of that language cannot evaluate for how deep it nests is refused
// (ExpressionLanguage::depth_refusal), as parse_template refuses it: a tree
// built by hand holds what no parse checked.
[[nodiscard]] zelto::expected<void, CompileError> compile_elements_to(
    const Template& tree, CodeSink& out, std::optional<TemplateLanguage> evaluated_in = std::nullopt);

// The same compilation as values.
[[nodiscard]] zelto::expected<CodeValues, CompileError> compile_elements(const Template& tree);

// The same compilation, handing the values of the top-level list to `take` in
// order, as soon as no later value can merge with them, instead of returning
// them. `take` consumes the values it is given. On failure, values already
// handed over belong to a compilation that failed.
[[nodiscard]] zelto::expected<void, CompileError> compile_elements_to(
    const Template& tree, const std::function<void(std::span<CodeValue>)>& take);

// Where the source of the template's last element ends (0 for none): close to
// the source's size in a parsed tree, for sizing what a compile writes.
[[nodiscard]] std::uint64_t source_end(const Template& tree) noexcept;

}  // namespace zelto::template_
