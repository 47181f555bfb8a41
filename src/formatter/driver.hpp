// The formatter's entry points: repeated layout passes until a pass changes
// nothing, and the verified run that every caller goes through (determinism,
// unchanged layout contract, reparse, intact comments, protected bytes and
// verbatim bodies, idempotence).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "formatter/error.hpp"
#include "formatter/plan.hpp"
#include "template/syntax_tree.hpp"

namespace zelto::formatter {

// One layout pass over a text and its parse. By default run_layout_pass with
// the built-in Python formatter; tests substitute faulty ones.
using LayoutPassFn =
    std::function<Result<LayoutPlan, FormatterError>(std::string_view text, const template_::Template& parsed)>;

struct StableFormat {
    std::string text;
    LayoutPlan first_plan;  // the plan made for the input text
};

// What the layouts of one run may cost: `layouts` times the bytes of its
// largest text, or of `floor_bytes` where that is larger (a small page costs
// little whatever its passes). Past it the run fails with kind Unsupported.
struct RunBudget {
    std::uint64_t layouts = 32;
    std::uint64_t floor_bytes = 64 * 1024;
};

// The passes of one run as those without a pass make them: the built-in
// guard with a memo of its own, within `budget`; a run needs a fresh one.
[[nodiscard]] LayoutPassFn builtin_run_passes(RunBudget budget = {});

// Without a pass: the built-in guard, with a memo of Python results that
// lives for one run of passes (never shared between the runs compared).
[[nodiscard]] Result<StableFormat, FormatterError> format_until_stable(std::string_view source);
[[nodiscard]] Result<StableFormat, FormatterError> format_until_stable(std::string_view source,
                                                                      const LayoutPassFn& pass);

[[nodiscard]] Result<std::string, FormatterError> format_and_verify(std::string_view source);
[[nodiscard]] Result<std::string, FormatterError> format_and_verify(std::string_view source,
                                                                   const LayoutPassFn& pass);

// Edits + line breaks + start-tag layouts of the first plan, plus 2.
[[nodiscard]] std::uint64_t pass_limit(const LayoutPlan& first_plan) noexcept;

// The template and HTML comments of a plan, ordered by kind, then text bytes.
[[nodiscard]] std::vector<std::pair<CommentEntryKind, std::string>> comment_inventory(const LayoutPlan& plan);

// The texts of the plan's protected ranges within `text`, in plan order:
// views into `text`, valid while it is.
[[nodiscard]] Result<std::vector<std::string_view>, FormatterError> collect_protected_bytes(const LayoutPlan& plan,
                                                                                           std::string_view text);

}  // namespace zelto::formatter
