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

namespace zelto::sandbox {

// A name with its byte range in the parsed (wrapped) text. `name` is the
// parser's NFKC identifier and views the tree's arena.
struct NameSpan {
    std::string_view name;
    std::size_t start = 0;
    std::size_t end = 0;
};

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

// Which comprehension targets a walk accepts: names and tuples of them, the
// targets that a rewritten comprehension keeps; or also starred targets where
// the host's unpacking takes them, for the clauses of a template loop, whose
// rows the host unpacks (refused where the host refuses them).
enum class Targets : std::uint8_t { names, unpacking };

// The names and the refusal that rewrite_expression would report, from the
// same walk, leaving the tree unchanged and building no sandbox calls.
[[nodiscard]] RewriteOutcome analyze_names(platform::python::Expr& root, Targets targets = Targets::names);

}  // namespace zelto::sandbox
