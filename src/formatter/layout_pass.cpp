#include "formatter/layout_pass.hpp"

#include <algorithm>
#include <iterator>
#include <type_traits>
#include <vector>

#include "base/format.hpp"
#include "formatter/layout_engine.hpp"
#include "formatter/source_text.hpp"
#include "formatter/spans.hpp"
#include "formatter/thread_scratch.hpp"
#include "formatter/tree_access.hpp"

namespace zelto::formatter {

namespace {

// Working lists of the passes of one thread (ThreadScratch): the plan's
// start tags and line breaks are recorded here and copied out at their
// length, so that a pass does not find fresh room for them as they grow.
// Room far beyond what the last pass used goes back, so that one large text
// does not leave its memory held.
struct Scratch {
    std::vector<StartTagLayout> tag_layouts;
    std::vector<LineBreak> line_breaks;
    // What the pass in progress recorded, for the trim at its end.
    std::size_t recorded_tags = 0, recorded_breaks = 0;

    void finish() {
        auto trim = [](auto& list, std::size_t used) {
            list.clear();
            if (list.capacity() > 8 * used + 1024) std::decay_t<decltype(list)>().swap(list);
        };
        trim(tag_layouts, recorded_tags);
        trim(line_breaks, recorded_breaks);
        recorded_tags = recorded_breaks = 0;
    }
};

// The plan's list was written in `kept`'s room: it gets a list of its own,
// exactly as long, and `kept` its room back.
template <class T>
void settle(std::vector<T>& list, std::vector<T>& kept) {
    std::vector<T> exact(std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
    list.clear();
    kept.swap(list);
    list.swap(exact);
}

}  // namespace

Result<LayoutPlan, FormatterError> run_layout_pass(std::string_view source, const template_::Template& parsed,
                                                   const PythonGuard* python, const PrefixRule& prefix_rule) {
    LayoutPlan plan;
    ThreadScratch<Scratch> lease;
    Scratch& scratch = lease.get();
    auto index = build_comment_index(source, tree::comments(parsed));
    if (!index) return unexpected(std::move(index.error()));
    plan.comment_index = std::move(*index);
    plan.tag_layouts.swap(scratch.tag_layouts);
    plan.line_breaks.swap(scratch.line_breaks);

    LayoutContext context;
    context.source = source;
    context.text = source;
    context.text_source = tree::source_if_text(parsed, source);
    context.newline = document_newline(source);
    context.comments = tree::comments(parsed);
    context.python = python;
    ProtectedLookup protected_ranges(source.size());
    auto laid_out = layout_document(context, tree::elements(parsed), 0, source.size(), EnclosingElement{}, true, plan,
                                     protected_ranges, prefix_rule);
    if (!laid_out) return unexpected(std::move(laid_out.error()));

    std::size_t unplaced = std::ranges::count_if(plan.comment_index, [](const auto& kv) {
        return kv.second.placement == static_cast<std::uint8_t>(CommentPlacement::Unplaced);
    });
    if (unplaced != 0)
        return unexpected(FormatterError::make(
            FormatErrorKind::Invariant, base::format("formatter could not associate {} template comment(s)", unplaced)));

    // Mostly recorded in order already (start tags always are).
    auto order = [](auto& list, auto key) {
        stable_order(list, [&](const auto& a, const auto& b) { return key(a) < key(b); });
    };
    scratch.recorded_tags = plan.tag_layouts.size();
    scratch.recorded_breaks = plan.line_breaks.size();
    settle(plan.tag_layouts, scratch.tag_layouts);
    settle(plan.line_breaks, scratch.line_breaks);
    order(plan.tag_layouts, [](const StartTagLayout& t) { return t.tag_span.first; });
    order(plan.line_breaks, [](const LineBreak& b) { return b.start; });
    order(plan.edits, [](const SourceEdit& e) { return e.start; });
    plan.protected_ranges = protected_ranges.take_merged();
    return plan;
}

}  // namespace zelto::formatter
