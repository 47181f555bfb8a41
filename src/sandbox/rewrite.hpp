// The sandbox rewrite of one parsed expression tree, in place. Callers outside
// the sandbox use sandbox.hpp; this header is for the entry and the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/python/python.hpp"
#include "sandbox/sandbox.hpp"

namespace zelto::sandbox {

struct RewriteOutcome {
    // The last refusal met in the walk; when set the rewritten tree is to be
    // discarded (refused nodes were left as they were).
    std::optional<std::string> refusal;
    std::vector<NameSpan> read;      // free names, in walk order
    std::vector<NameSpan> assigned;  // `:=` targets, in walk order
};

// The names that generated code calls or passes; an expression may not bind
// them (as lambda parameters or comprehension targets), or the generated
// calls inside would reach the expression's own values instead.
inline constexpr std::string_view reserved_names[] = {
    "context", "source", "variable", "call", "attribute", "subscript",
    "assign", "slice", "format", "template", "interpolation",
};

// The host's refusal of a `:=` anywhere inside a comprehension's iterable,
// lambdas and nested comprehensions there included.
inline constexpr std::string_view walrus_in_iterable_message =
    "SyntaxError: assignment expression cannot be used in a comprehension iterable expression";

// The refusal of a tree too deep for the stack left to the current thread.
inline constexpr std::string_view too_deep_message = "Validation Error: Expression nested too deeply";

// Rewrites `root` (replacing it when the root itself becomes a sandbox call).
// New nodes go into `arena`; the position tuples of sandbox calls are node
// ranges minus `wrapper_offset`, floored at 0.
[[nodiscard]] RewriteOutcome rewrite_expression(platform::python::Arena& arena, platform::python::Expr*& root,
                                                std::size_t wrapper_offset);

// The names and the refusal that rewrite_expression would report, from the
// same walk, leaving the tree unchanged and building no sandbox calls.
[[nodiscard]] RewriteOutcome analyze_names(platform::python::Expr& root);

// The same walk over the clauses of a template loop (see read_loop_clauses):
// its reads and `:=` targets, and the refusal of its first part that has one.
[[nodiscard]] RewriteOutcome analyze_loop_clauses(platform::python::ComprehensionExpr& clauses);

}  // namespace zelto::sandbox
