// Python-valued attributes of a start tag: z-for clauses, expression
// attributes and #z-key go through the guarded Python formatter; z-fill data
// bindings are written again from their parsed fields. Values that would not
// survive inside their quotes are left alone. Also the built-in PythonGuard
// that hands the layout engine these operations.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"
#include "formatter/error.hpp"
#include "formatter/plan.hpp"
#include "formatter/python_expression.hpp"
#include "formatter/python_guard.hpp"
#include "template/syntax_tree.hpp"

namespace zelto::formatter {

// How an attribute's value reads: the way the parser read it. Names compare
// exactly, as the parser compares them, and a value is Python only where the
// parser parsed it as Python; a value it kept as text (`#Z-key`, `Z-for`)
// stays text here too, so the layout and the projection never read it as
// Python. The projection and the attribute layout both choose by this.
enum class ValueReading : char {
    Text = 0,
    LoopClause = 'l',
    DataBinding = 'd',
    Expression = 'e',
    Template = 't',
};
[[nodiscard]] ValueReading value_reading(std::string_view tag_name, const template_::HtmlAttr& attr);

// Appends one SourceEdit per formatted attribute value (even an unchanged
// one); the first error ends the walk, edits made before it stay.
[[nodiscard]] Result<void, FormatterError> format_python_attribute(const LayoutContext& context,
                                                                   const template_::HtmlStartTag& tag,
                                                                   const Indent& tag_indent,
                                                                   std::span<const ProtectedRange> protected_ranges,
                                                                   std::vector<SourceEdit>& edits,
                                                                   const PythonFormatter& formatter =
                                                                       builtin_python_formatter());

// The guard with the built-in Python formatter.
[[nodiscard]] const PythonGuard& builtin_python_guard();

// Results of the guard by input (text, width, newline, treatment): a
// template repeats expressions, and every pass meets them again.
struct PythonMemo {
    std::unordered_map<std::string, bool> suppression;
    std::unordered_map<std::string, Result<std::string, FormatterError>> expressions;
    std::unordered_map<std::string, Result<std::optional<std::string>, FormatterError>> attributes;
    // The key being looked up, written in place: a result found again costs
    // no new string.
    std::string key;
};

// The built-in guard with a memo of its own: one per run of passes, so that
// each run of the verified format computes every result afresh.
[[nodiscard]] std::unique_ptr<PythonGuard> make_memo_python_guard();

}  // namespace zelto::formatter
