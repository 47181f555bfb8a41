// The layout engine's window on the Python side of the formatter: formatting
// template expressions and Python-valued attributes. The engine receives an
// implementation through its LayoutContext; without one it leaves every
// expression and attribute value as written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "formatter/error.hpp"
#include "formatter/plan.hpp"

namespace zelto::formatter {

// Whether the source range [start, end) overlaps a protected range.
using ProtectedOverlap = std::function<bool(std::uint64_t start, std::uint64_t end)>;

// The widest line a Python expression is formatted for: nothing is split
// for want of room. Held, with the formatter's 2 columns more, in 16 bits.
inline constexpr std::uint64_t unlimited_python_width = 0xFFFF - 2;

class PythonGuard {
public:
    virtual ~PythonGuard() = default;

    // Whether an expression's Python text carries a formatter pragma comment
    // (false for text that does not parse as one expression).
    [[nodiscard]] virtual bool has_suppression_comment(std::string_view text) const = 0;

    // The expression formatted for `width` columns (at most
    // unlimited_python_width), lines joined by LF, later lines indented from
    // column 0.
    [[nodiscard]] virtual Result<std::string, FormatterError> format_expression(std::string_view text,
                                                                               std::uint64_t width,
                                                                               std::string_view newline) const = 0;

    // Appends the edits that format the Python-valued attributes of one start
    // tag standing at `tag_indent` (its prefix in context.source); values that
    // `is_protected` reports are left alone.
    [[nodiscard]] virtual Result<void, FormatterError> format_attributes(
        const LayoutContext& context, const template_::HtmlStartTag& tag, const Indent& tag_indent,
        const ProtectedOverlap& is_protected, std::vector<SourceEdit>& edits) const = 0;
};

}  // namespace zelto::formatter
