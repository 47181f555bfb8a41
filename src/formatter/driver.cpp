#include "formatter/driver.hpp"

#include <algorithm>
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

// The parse trees of the texts that the runs of one verification met, by
// exact text. Parsing is a pure function of the text, so a run that meets a
// text again takes its tree instead of parsing it once more; every run still
// lays out afresh with a pass of its own. Only successful parses are kept.
class ParsedTexts {
public:
    [[nodiscard]] const template_::Template* find(std::string_view text) const {
        for (const auto& [known, tree] : entries_)
            if (known == text) return tree.get();
        return nullptr;
    }
    const template_::Template& add(std::string_view text, template_::Template tree) {
        entries_.emplace_back(std::string(text), std::make_unique<template_::Template>(std::move(tree)));
        return *entries_.back().second;
    }

private:
    std::vector<std::pair<std::string, std::unique_ptr<template_::Template>>> entries_;
};

Result<StableFormat, FormatterError> run_until_stable(std::string_view source, const LayoutPassFn& pass,
                                                      ParsedTexts* trees) {
    // The tree of `text`: the one met before, or a new parse (kept when there is a cache).
    std::optional<template_::Template> fresh;
    auto tree_of = [&](std::string_view text) -> Result<const template_::Template*, template_::TemplateParseError> {
        if (trees)
            if (const template_::Template* known = trees->find(text)) return known;
        auto parsed = template_::parse_template(text);
        if (!parsed) return unexpected(std::move(parsed.error()));
        if (trees) return &trees->add(text, std::move(*parsed));
        return &fresh.emplace(std::move(*parsed));
    };
    auto parsed = tree_of(source);
    if (!parsed) return unexpected(FormatterError::from_parse_error(std::move(parsed.error())));
    auto plan = pass(source, **parsed);
    if (!plan) return unexpected(std::move(plan.error()));

    StableFormat result{std::string(source), *plan};
    const std::uint64_t limit = pass_limit(result.first_plan);
    std::uint64_t passes = 0;
    for (;;) {
        auto edits = collect_pass_edits(result.text, *plan);
        if (!edits) return unexpected(std::move(edits.error()));
        if (auto valid = validate_edits(result.text, *edits, plan->protected_ranges); !valid)
            return unexpected(std::move(valid.error()));
        auto next = apply_edits(result.text, *edits);
        if (!next) return unexpected(std::move(next.error()));
        if (*next == result.text) return result;

        result.text = std::move(*next);
        parsed = tree_of(result.text);
        if (!parsed)
            return unexpected(invariant(base::format("an intermediate formatter pass did not reparse: {}",
                                                     template_::fmt_display(parsed.error()))));
        plan = pass(result.text, **parsed);
        if (!plan)
            return unexpected(invariant(
                base::format("an intermediate formatter pass failed source validation: {}", plan.error().fmt())));
        if (++passes == limit)
            return unexpected(invariant(base::format("formatter did not converge after {} passes", limit)));
    }
}

}  // namespace

Result<StableFormat, FormatterError> format_until_stable(std::string_view source, const LayoutPassFn& pass) {
    return run_until_stable(source, pass, nullptr);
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

// The second run and the run over the output lay out afresh, each with a
// pass of its own, over the trees of the texts that the first run parsed (the
// run returns only a text that it parsed); the projections and the reparse of
// the output use those trees too, and the output's plan, which feeds no
// determinism check, the first run's pass.
Result<std::string, FormatterError> verify_with(std::string_view source, const PassMaker& fresh_pass) {
    ParsedTexts trees;
    const LayoutPassFn first_pass = fresh_pass();
    auto first = run_until_stable(source, first_pass, &trees);
    if (!first) return unexpected(std::move(first.error()));
    const std::string& out = first->text;
    const template_::Template& parsed_source = *trees.find(source);
    const template_::Template& parsed_out = *trees.find(out);

    {
        auto again = run_until_stable(source, fresh_pass(), &trees);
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
        PythonProjectionMemo memo;
        auto before = build_contract_projection(source, parsed_source, memo);
        if (!before) return unexpected(changed(before.error()));
        auto after = build_contract_projection(out, parsed_out, memo);
        if (!after) return unexpected(changed(after.error()));
        if (!(*before == *after)) {
            ProjectionError e;
            e.kind = ProjectionError::Kind::ProjectionChanged;
            e.text = projection_text(*before, ProjectionLayout::MultiLine);
            e.after = projection_text(*after, ProjectionLayout::MultiLine);
            return unexpected(changed(e));
        }
    }

    // The output reparsed: the first run's tree of it.
    auto plan_out = first_pass(out, parsed_out);
    if (!plan_out) return unexpected(std::move(plan_out.error()));

    if (comment_inventory(first->first_plan) != comment_inventory(*plan_out))
        return unexpected(invariant("formatted template changed the canonical markup comment inventory"));

    auto bytes_in = collect_protected_bytes(first->first_plan, source);
    if (!bytes_in) return unexpected(std::move(bytes_in.error()));
    auto bytes_out = collect_protected_bytes(*plan_out, out);
    if (!bytes_out) return unexpected(std::move(bytes_out.error()));
    if (*bytes_in != *bytes_out)
        return unexpected(invariant("formatted template changed protected suppression bytes"));

    if (first->first_plan.verbatim_bodies != plan_out->verbatim_bodies)
        return unexpected(invariant("formatted template changed a verbatim body"));

    auto second = run_until_stable(out, fresh_pass(), &trees);
    if (!second)
        return unexpected(
            invariant(base::format("formatted template failed its second pass: {}", second.error().fmt())));
    if (second->text != out) return unexpected(invariant("formatted template was not byte-idempotent"));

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
