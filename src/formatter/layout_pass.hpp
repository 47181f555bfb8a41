// One layout pass over a parsed text: index its comments, run the layout
// engine over the whole template, require every template comment placed, and
// order the plan's lists (protected ranges merged).
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "formatter/error.hpp"
#include "formatter/plan.hpp"
#include "template/syntax_tree.hpp"

namespace zelto::formatter {

class PythonGuard;

// `parsed` must be the parse of exactly `source`. `python` may be null
// (expressions and attribute values left as written).
[[nodiscard]] Result<LayoutPlan, FormatterError> run_layout_pass(std::string_view source,
                                                                 const template_::Template& parsed,
                                                                 const PythonGuard* python = nullptr,
                                                                 const PrefixRule& prefix_rule = {});

}  // namespace zelto::formatter
