#include "formatter/driver.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "base/format.hpp"
#include "formatter/edits.hpp"
#include "formatter/layout_pass.hpp"
#include "formatter/projection.hpp"
#include "formatter/projection_build.hpp"
#include "formatter/python_attribute.hpp"
#include "formatter/source_text.hpp"
#include "template/parser/parser.hpp"

namespace zelto::formatter {

namespace {

FormatterError invariant(std::string message) {
    return FormatterError::make(FormatErrorKind::Invariant, std::move(message));
}

}  // namespace

namespace {

// A pass with the built-in guard and a memo of its own. Each run of passes
// gets a fresh one, so the runs that verification compares (determinism,
// idempotence) never share a Python result: the memo only spares a run the
// expressions it meets again in later passes or elsewhere in the template.
LayoutPassFn memo_layout_pass() {
    std::shared_ptr<const PythonGuard> guard = make_memo_python_guard();
    return [guard](std::string_view text, const template_::Template& parsed) {
        return run_layout_pass(text, parsed, guard.get());
    };
}

using PassMaker = std::function<LayoutPassFn()>;

}  // namespace

std::uint64_t pass_limit(const LayoutPlan& first_plan) noexcept {
    return first_plan.edits.size() + first_plan.line_breaks.size() + first_plan.tag_layouts.size() + 2;
}

namespace {

// Texts parsed before whose trees a run may take instead of parsing again:
// the verification's input and output only. Parsing is a pure function of
// the text; every run still lays out afresh with a pass of its own.
class KnownTrees {
public:
    KnownTrees() = default;
    KnownTrees(std::string_view input, const template_::Template& input_tree, std::string_view output,
               const template_::Template& output_tree)
        : entries_{{{input, &input_tree}, {output, &output_tree}}}, count_(2) {}
    KnownTrees(std::string_view text, const template_::Template& tree) : entries_{{{text, &tree}}}, count_(1) {}
    [[nodiscard]] const template_::Template* find(std::string_view text) const {
        for (std::size_t i = 0; i < count_; ++i)
            if (entries_[i].first == text) return entries_[i].second;
        return nullptr;
    }

private:
    std::array<std::pair<std::string_view, const template_::Template*>, 2> entries_{};
    std::size_t count_ = 0;
};

// What a run hands back besides its result: the tree of its input, and the
// tree and plan of its result when the result differs from the input (the
// first plan is the result's plan otherwise).
struct RunTrees {
    std::optional<template_::Template> input, result;
    std::optional<LayoutPlan> result_plan;
};

// Each pass drops the tree of the text before it: a run holds the tree of
// its input and of its current text, nothing more. A run whose plans nobody
// reads (`keep_first_plan` false) drops its first plan too once it has
// changed the text.
Result<StableFormat, FormatterError> run_until_stable(std::string_view source, const LayoutPassFn& pass,
                                                      const KnownTrees& known, RunTrees* keep,
                                                      bool keep_first_plan = true) {
    RunTrees own;
    RunTrees& trees = keep ? *keep : own;
    auto tree_of = [&](std::string_view text, std::optional<template_::Template>& slot)
        -> Result<const template_::Template*, template_::TemplateParseError> {
        if (const template_::Template* tree = known.find(text)) return tree;
        slot.reset();
        auto parsed = template_::parse_template(text);
        if (!parsed) return unexpected(std::move(parsed.error()));
        return &slot.emplace(std::move(*parsed));
    };
    auto parsed = tree_of(source, trees.input);
    if (!parsed) return unexpected(FormatterError::from_parse_error(std::move(parsed.error())));
    auto first_plan = pass(source, **parsed);
    if (!first_plan) return unexpected(std::move(first_plan.error()));

    StableFormat result{std::string(source), std::move(*first_plan)};
    const std::uint64_t limit = pass_limit(result.first_plan);
    // The plan of the current text once a pass has changed it; until then
    // the first plan serves, not a copy of it.
    std::optional<LayoutPlan> later;
    std::uint64_t passes = 0;
    for (;;) {
        const LayoutPlan& plan = later ? *later : result.first_plan;
        {
            auto edits = collect_pass_edits(result.text, plan);
            if (!edits) return unexpected(std::move(edits.error()));
            if (auto valid = validate_edits(result.text, *edits, plan.protected_ranges); !valid)
                return unexpected(std::move(valid.error()));
            auto next = apply_edits(result.text, *edits);
            if (!next) return unexpected(std::move(next.error()));
            if (*next == result.text) {
                trees.result_plan = std::move(later);
                return result;
            }
            result.text = std::move(*next);
        }

        later.reset();
        if (!keep_first_plan) result.first_plan = LayoutPlan{};
        parsed = tree_of(result.text, trees.result);
        if (!parsed)
            return unexpected(invariant(base::format("an intermediate formatter pass did not reparse: {}",
                                                     template_::fmt_display(parsed.error()))));
        auto next_plan = pass(result.text, **parsed);
        if (!next_plan)
            return unexpected(invariant(
                base::format("an intermediate formatter pass failed source validation: {}", next_plan.error().fmt())));
        later = std::move(*next_plan);
        if (++passes == limit)
            return unexpected(invariant(base::format("formatter did not converge after {} passes", limit)));
    }
}

}  // namespace

Result<StableFormat, FormatterError> format_until_stable(std::string_view source, const LayoutPassFn& pass) {
    return run_until_stable(source, pass, KnownTrees(), nullptr);
}

Result<StableFormat, FormatterError> format_until_stable(std::string_view source) {
    return format_until_stable(source, memo_layout_pass());
}

std::vector<std::pair<CommentEntryKind, std::string>> comment_inventory(const LayoutPlan& plan) {
    std::vector<std::pair<CommentEntryKind, std::string>> inventory;
    for (const auto& [key, entry] : plan.comment_index)
        if (entry.kind == CommentEntryKind::Template || entry.kind == CommentEntryKind::Html)
            inventory.emplace_back(entry.kind, entry.text);
    // Byte order: std::string compares as unsigned char, a prefix first.
    std::ranges::sort(inventory);
    return inventory;
}

Result<std::vector<std::string>, FormatterError> collect_protected_bytes(const LayoutPlan& plan,
                                                                         std::string_view text) {
    std::vector<std::string> bytes;
    bytes.reserve(plan.protected_ranges.size());
    for (const ProtectedRange& r : plan.protected_ranges) {
        if (!is_valid_span(text, r.start, r.end))
            return unexpected(
                FormatterError::source_invariant("protected formatter range is not valid UTF-8 source", r.start, r.end));
        bytes.emplace_back(text.substr(r.start, r.end - r.start));
    }
    return bytes;
}

namespace {

// What the checks after the projections read of a plan, taken from it so
// that the plans can go before the second run.
struct PlanFacts {
    std::vector<std::pair<CommentEntryKind, std::string>> comments;
    Result<std::vector<std::string>, FormatterError> protected_bytes;
    std::vector<std::string> verbatim_bodies;
};

PlanFacts take_facts(LayoutPlan&& plan, std::string_view text) {
    PlanFacts facts{comment_inventory(plan), collect_protected_bytes(plan, text), std::move(plan.verbatim_bodies)};
    plan = LayoutPlan{};
    return facts;
}

// The second run lays out afresh, with a pass of its own, taking the first
// run's trees of the input and the output (a run returns only a text that it
// parsed); the projections use those trees too. The output's plan, which
// feeds no determinism check, is the one the first run made for it. The
// second run is also the check that the output is stable: it ends only when
// its last pass, fresh, has laid the output out and changed nothing, which is
// all that another run over the output would do again with the same text and
// tree. Intermediate texts of the second run are parsed again rather than
// kept; the plans of the first run give way to the facts the last checks
// read before the second run starts, and the input's tree goes once its
// projection is made.
Result<std::string, FormatterError> verify_with(std::string_view source, const PassMaker& fresh_pass) {
    RunTrees kept;
    auto first = run_until_stable(source, fresh_pass(), KnownTrees(), &kept);
    if (!first) return unexpected(std::move(first.error()));
    const std::string& out = first->text;
    const template_::Template& parsed_out = kept.result ? *kept.result : *kept.input;
    PlanFacts facts_in = take_facts(std::move(first->first_plan), source);
    // The output's plan is the first plan when the input was stable already.
    PlanFacts facts_out = kept.result_plan ? take_facts(std::move(*kept.result_plan), out) : facts_in;
    kept.result_plan.reset();

    {
        const KnownTrees trees(source, *kept.input, out, parsed_out);
        auto again = run_until_stable(source, fresh_pass(), trees, nullptr, false);
        if (!again)
            return unexpected(invariant(base::format(
                "formatter could not reproduce its edit plan during verification: {}", again.error().fmt())));
        if (again->text != out)
            return unexpected(invariant("formatted template does not match the deterministic structural edit plan"));
    }

    {
        auto changed = [](const ProjectionError& e) {
            return invariant(base::format("formatted template changed the structural layout contract: {}", e.message()));
        };
        // Python texts that formatting kept are projected once for both sides.
        // The output's projection is compared with the input's while it is
        // built, in their compact forms; only forms that differ are made
        // again as records, to tell for sure and to show how they differ.
        PythonProjectionMemo memo;
        CompactProjection before;
        if (auto e = build_compact_projection(source, *kept.input, memo, before)) return unexpected(changed(*e));
        if (kept.result) kept.input.reset();
        auto after = CompactProjection::compared_with(before);
        if (auto e = build_compact_projection(out, parsed_out, memo, after)) return unexpected(changed(*e));
        if (!after.matches()) {
            auto records_in = build_contract_projection(source);
            if (!records_in) return unexpected(changed(records_in.error()));
            auto records_out = build_contract_projection(out, parsed_out, memo);
            if (!records_out) return unexpected(changed(records_out.error()));
            if (!(*records_in == *records_out)) {
                ProjectionError e;
                e.kind = ProjectionError::Kind::ProjectionChanged;
                e.text = projection_text(*records_in, ProjectionLayout::MultiLine);
                e.after = projection_text(*records_out, ProjectionLayout::MultiLine);
                return unexpected(changed(e));
            }
        }
    }

    if (facts_in.comments != facts_out.comments)
        return unexpected(invariant("formatted template changed the canonical markup comment inventory"));

    if (!facts_in.protected_bytes) return unexpected(std::move(facts_in.protected_bytes.error()));
    if (!facts_out.protected_bytes) return unexpected(std::move(facts_out.protected_bytes.error()));
    if (*facts_in.protected_bytes != *facts_out.protected_bytes)
        return unexpected(invariant("formatted template changed protected suppression bytes"));

    if (facts_in.verbatim_bodies != facts_out.verbatim_bodies)
        return unexpected(invariant("formatted template changed a verbatim body"));

    return std::move(first->text);
}

}  // namespace

Result<std::string, FormatterError> format_and_verify(std::string_view source) {
    return verify_with(source, memo_layout_pass);
}

Result<std::string, FormatterError> format_and_verify(std::string_view source, const LayoutPassFn& pass) {
    return verify_with(source, [&pass] { return pass; });
}

}  // namespace zelto::formatter
