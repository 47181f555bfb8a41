// The layout engine's window on the Python side of the formatter: formatting
// template expressions and Python-valued attributes. The engine receives an
// implementation through its LayoutContext; without one it leaves every
// expression and attribute value as written.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "formatter/error.hpp"
#include "formatter/plan.hpp"

namespace zelto::formatter {

class PythonGuard {
public:
    virtual ~PythonGuard() = default;

    // Whether an expression's Python text carries a formatter pragma comment
    // (false for text that does not parse as one expression).
    [[nodiscard]] virtual bool has_suppression_comment(std::string_view text) const = 0;

    // The expression formatted for `width` columns, lines joined by LF, later
    // lines indented from column 0.
    [[nodiscard]] virtual Result<std::string, FormatterError> format_expression(std::string_view text,
                                                                               std::uint64_t width,
                                                                               std::string_view newline) const = 0;

    // Appends the edits that format the Python-valued attributes of one start
    // tag standing at `tag_indent`; edits touching `protected_ranges` are not made.
    [[nodiscard]] virtual Result<void, FormatterError> format_attributes(
        const LayoutContext& context, const template_::HtmlStartTag& tag, std::uint64_t tag_indent,
        std::span<const ProtectedRange> protected_ranges, std::vector<SourceEdit>& edits) const = 0;
};

}  // namespace zelto::formatter
