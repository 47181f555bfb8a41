// A readable text form of a LayoutPlan, one record per line, for tests and
// debugging. Comment entries are listed by position, placed ones only.
#pragma once

#include <string>

#include "formatter/plan.hpp"

namespace zelto::formatter {

[[nodiscard]] std::string dump_plan(const LayoutPlan& plan);

}  // namespace zelto::formatter
