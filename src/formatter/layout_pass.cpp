#include "formatter/layout_pass.hpp"

#include <algorithm>

#include "base/format.hpp"
#include "formatter/layout_engine.hpp"
#include "formatter/tree_access.hpp"

namespace zelto::formatter {

Result<LayoutPlan, FormatterError> run_layout_pass(std::string_view source, const template_::Template& parsed,
                                                   const PythonGuard* python) {
    LayoutPlan plan;
    auto index = build_comment_index(source, parsed.comments);
    if (!index) return unexpected(std::move(index.error()));
    plan.comment_index = std::move(*index);

    LayoutContext context;
    context.source = source;
    context.text = source;
    context.comments = parsed.comments;
    context.python = python;
    auto laid_out = layout_document(context, tree::elements(parsed), 0, source.size(), EnclosingElement{}, true, plan);
    if (!laid_out) return unexpected(std::move(laid_out.error()));

    std::size_t unplaced = std::ranges::count_if(plan.comment_index, [](const auto& kv) {
        return kv.second.placement == static_cast<std::uint8_t>(CommentPlacement::Unplaced);
    });
    if (unplaced != 0)
        return unexpected(FormatterError::make(
            FormatErrorKind::Invariant, base::format("formatter could not associate {} template comment(s)", unplaced)));

    // Mostly recorded in order already (start tags always are).
    auto order = [](auto& list, auto key) {
        if (!std::ranges::is_sorted(list, {}, key)) std::ranges::stable_sort(list, {}, key);
    };
    order(plan.tag_layouts, [](const StartTagLayout& t) { return t.tag_span.first; });
    order(plan.line_breaks, [](const LineBreak& b) { return b.start; });
    order(plan.edits, [](const SourceEdit& e) { return e.start; });
    merge_protected_ranges(plan.protected_ranges);
    return plan;
}

}  // namespace zelto::formatter
