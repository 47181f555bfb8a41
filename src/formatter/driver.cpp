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

// How many passes of a run read the lines of an element as written when they
// ask whether it may move under a line indented by tabs. Keeping an element
// where it stands rewrites some of its lines (its end tag, its body), so the
// next pass may move it, and then the element holding it: a page nested d
// levels deep could take d passes. Real pages settle in 3 passes.
constexpr int passes_as_written = 4;

// The passes of one run: the built-in guard with a memo of its own, and
// after passes_as_written passes, the foreseen rule. Each run of passes gets
// a fresh one, so the runs that verification compares (determinism,
// idempotence) never share a Python result: the memo only spares a run the
// expressions it meets again in later passes or elsewhere in the template.
class RunPasses {
public:
    explicit RunPasses(RunBudget budget) : guard_(make_memo_python_guard()), budget_(budget) {}

    Result<LayoutPlan, FormatterError> operator()(std::string_view text, const template_::Template& parsed) {
        if (auto refused = spend(text)) return unexpected(std::move(*refused));
        // Only a tab or a form feed gives an indentation a prefix.
        if (++passes_ <= passes_as_written || as_written_ || !holds_prefix_blank(text))
            return run_layout_pass(text, parsed, guard_.get());
        if (waiting_ > 0) {
            --waiting_;
            return run_layout_pass(text, parsed, guard_.get());
        }
        if (auto plan = foreseen_pass(text, parsed)) {
            // One that moves nothing more than a pass reading the lines as
            // written is tried again only after twice as many passes as last
            // time, so that the passes it cannot spare cost little more.
            if (*plan && !(*plan)->foreseen_otherwise) {
                waiting_ = wait_next_;
                wait_next_ *= 2;
            }
            return std::move(*plan);
        }
        as_written_ = true;
        return run_layout_pass(text, parsed, guard_.get());
    }

private:
    // A pass that reads the lines of each element as a pass ignoring the
    // blanks they begin with would leave them: an element moves once the
    // lines it leaves as written begin with the blanks of the line it moves
    // under, without waiting for the passes that rewrite the others. None
    // where the run goes on with passes reading lines as written: a pass
    // ignoring the blanks fails, or this one would end the run (changing
    // nothing) on a text where a pass reading them as written would move or
    // keep an element otherwise, so that its output would not be theirs.
    std::optional<Result<LayoutPlan, FormatterError>> foreseen_pass(std::string_view text,
                                                                    const template_::Template& parsed) {
        auto blind = run_layout_pass(text, parsed, guard_.get(), PrefixRule{PrefixLines::Ignored, {}});
        if (!blind) return std::nullopt;
        if (auto refused = spend(text)) return unexpected(std::move(*refused));
        auto rewrites = collect_pass_edits(text, *blind);
        if (!rewrites || !validate_edits(text, *rewrites, blind->protected_ranges)) return std::nullopt;
        std::ranges::sort(blind->unasked_lines);
        const std::string foreseen = lines_left_as_written(text, *rewrites, blind->unasked_lines);
        auto plan = run_layout_pass(text, parsed, guard_.get(), PrefixRule{PrefixLines::Foreseen, foreseen});
        if (!plan || !plan->foreseen_otherwise) return plan;
        auto edits = collect_pass_edits(text, *plan);
        if (!edits) return plan;
        if (!edits->empty()) {
            auto next = apply_edits(text, *edits);
            if (!next || *next != text) return plan;
        }
        return std::nullopt;
    }

    // Counts a layout of `text` against the run's budget: a page whose
    // layout settled a level a pass would cost passes x text, which grows
    // with the cube of its nesting, where its twin in spaces costs a few
    // layouts. Past the budget the page is refused.
    std::optional<FormatterError> spend(std::string_view text) {
        largest_ = std::max<std::uint64_t>(largest_, text.size());
        laid_out_ += text.size();
        if (laid_out_ <= budget_.layouts * std::max<std::uint64_t>(largest_, budget_.floor_bytes)) return std::nullopt;
        return FormatterError::make(
            FormatErrorKind::Unsupported,
            base::format("template layout does not settle within the formatter's budget ({} passes){}", passes_,
                         holds_prefix_blank(text) ? ": blocks nested under lines indented by tabs settle a level a pass"
                                                  : ""));
    }

    std::shared_ptr<const PythonGuard> guard_;
    RunBudget budget_;
    std::uint64_t laid_out_ = 0;
    std::uint64_t largest_ = 0;
    int passes_ = 0;
    bool as_written_ = false;  // the foreseen rule given up
    int waiting_ = 0;          // passes before it is tried again
    int wait_next_ = 1;
};

}  // namespace

LayoutPassFn builtin_run_passes(RunBudget budget) {
    return [passes = std::make_shared<RunPasses>(budget)](std::string_view text, const template_::Template& parsed) {
        return (*passes)(text, parsed);
    };
}

namespace {

using PassMaker = std::function<LayoutPassFn()>;

}  // namespace

std::uint64_t pass_limit(const LayoutPlan& first_plan) noexcept {
    return first_plan.edits.size() + first_plan.line_breaks.size() + first_plan.tag_layouts.size() + 2;
}

namespace {

using Tree = std::shared_ptr<const template_::Template>;

Result<Tree, template_::TemplateParseError> parse(std::string_view text) {
    auto parsed = template_::parse_template(text);
    if (!parsed) return unexpected(std::move(parsed.error()));
    return std::make_shared<const template_::Template>(std::move(*parsed));
}

// One run of passes, advanced a step at a time so that verification can run
// two side by side over the same texts and trees: `start` lays the input out,
// `apply` turns the current plan into the next text, `relayout` lays a
// changed text out with its tree. Each step drops what the next no longer
// reads: a later plan once its edits are applied, the tree once its text is
// laid out (the caller holds the trees); the first plan stays until the
// caller drops it. A run reads the caller's source until a pass changes it;
// two runs at the same text may share it.
class PassRun {
public:
    explicit PassRun(const LayoutPassFn& pass) : pass_(pass) {}

    [[nodiscard]] std::optional<FormatterError> start(std::string_view source, const template_::Template& tree) {
        text_ = source;
        auto plan = pass_(source, tree);
        if (!plan) return std::move(plan.error());
        first_ = std::move(*plan);
        limit_ = pass_limit(first_);
        return std::nullopt;
    }

    [[nodiscard]] std::optional<FormatterError> apply() {
        const LayoutPlan& plan = later_ ? *later_ : first_;
        auto edits = collect_pass_edits(text_, plan);
        if (!edits) return std::move(edits.error());
        if (auto valid = validate_edits(text_, *edits, plan.protected_ranges); !valid) return std::move(valid.error());
        // No edit leaves the text as it is, with no copy to compare.
        if (edits->empty()) {
            stable_ = true;
            return std::nullopt;
        }
        auto next = apply_edits(text_, *edits);
        if (!next) return std::move(next.error());
        if (*next == text_) {
            stable_ = true;
            return std::nullopt;
        }
        owned_ = std::make_shared<std::string>(std::move(*next));
        text_ = *owned_;
        later_.reset();
        return std::nullopt;
    }

    [[nodiscard]] std::optional<FormatterError> relayout(const Result<Tree, template_::TemplateParseError>& tree) {
        if (!tree)
            return invariant(base::format("an intermediate formatter pass did not reparse: {}",
                                          template_::fmt_display(tree.error())));
        auto plan = pass_(text_, **tree);
        if (!plan) {
            // Nesting too deep for the layout is the template's, found once
            // the passes have moved its blocks: refused as on the input, its
            // range dropped, being in a text no caller sees.
            if (plan.error().kind == FormatErrorKind::Unsupported)
                return FormatterError::make(FormatErrorKind::Unsupported, std::move(plan.error().message));
            return invariant(
                base::format("an intermediate formatter pass failed source validation: {}", plan.error().fmt()));
        }
        later_ = std::move(*plan);
        if (++passes_ == limit_)
            return invariant(base::format("formatter did not converge after {} passes", limit_));
        return std::nullopt;
    }

    [[nodiscard]] bool stable() const noexcept { return stable_; }
    [[nodiscard]] std::string_view text() const noexcept { return text_; }
    [[nodiscard]] std::string take_text() {
        if (!owned_) return std::string(text_);
        return owned_.use_count() == 1 ? std::move(*owned_) : *owned_;
    }
    // Holds the other run's text instead of an equal one of its own. Whether
    // the two texts are equal.
    [[nodiscard]] bool share_text(const PassRun& other) {
        if (text_.data() == other.text_.data() && text_.size() == other.text_.size()) return true;
        if (text_ != other.text_) return false;
        if (owned_ && other.owned_) {
            owned_ = other.owned_;
            text_ = *owned_;
        }
        return true;
    }
    void drop_text() noexcept {
        owned_.reset();
        text_ = {};
    }
    // The first plan, kept or not yet dropped.
    [[nodiscard]] LayoutPlan& first_plan() noexcept { return first_; }
    // The plan of the current text: the first plan until the text changes.
    [[nodiscard]] LayoutPlan& plan() noexcept { return later_ ? *later_ : first_; }
    // Once nobody reads the plans.
    void drop_plans() noexcept {
        first_ = LayoutPlan{};
        later_.reset();
    }

private:
    const LayoutPassFn& pass_;
    std::string_view text_;
    std::shared_ptr<std::string> owned_;  // the text once a pass changed it
    LayoutPlan first_;
    std::optional<LayoutPlan> later_;
    std::uint64_t limit_ = 0;
    std::uint64_t passes_ = 0;
    bool stable_ = false;
};

}  // namespace

Result<StableFormat, FormatterError> format_until_stable(std::string_view source, const LayoutPassFn& pass) {
    auto tree = parse(source);
    if (!tree) return unexpected(FormatterError::from_parse_error(std::move(tree.error())));
    PassRun run(pass);
    if (auto e = run.start(source, **tree)) return unexpected(std::move(*e));
    for (;;) {
        if (auto e = run.apply()) return unexpected(std::move(*e));
        if (run.stable()) return StableFormat{run.take_text(), std::move(run.first_plan())};
        tree = parse(run.text());
        if (auto e = run.relayout(tree)) return unexpected(std::move(*e));
    }
}

Result<StableFormat, FormatterError> format_until_stable(std::string_view source) {
    return format_until_stable(source, builtin_run_passes());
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

namespace {

// The first protected range of the plan that is not valid in `text`.
std::optional<FormatterError> invalid_protected_range(const LayoutPlan& plan, std::string_view text) {
    for (const ProtectedRange& r : plan.protected_ranges) {
        if (!is_valid_span(text, r.start, r.end))
            return FormatterError::source_invariant("protected formatter range is not valid UTF-8 source", r.start,
                                                    r.end);
    }
    return std::nullopt;
}

}  // namespace

Result<std::vector<std::string_view>, FormatterError> collect_protected_bytes(const LayoutPlan& plan,
                                                                              std::string_view text) {
    if (auto e = invalid_protected_range(plan, text)) return unexpected(std::move(*e));
    std::vector<std::string_view> bytes;
    bytes.reserve(plan.protected_ranges.size());
    for (const ProtectedRange& r : plan.protected_ranges) bytes.push_back(text.substr(r.start, r.end - r.start));
    return bytes;
}

namespace {

// What the checks after the projections read of a plan, taken from it so
// that the plan can go as soon as its edits are applied. The protected bytes
// are views into the text the plan was made for: the input, or the output
// that the first run holds until the end; copies of them would cost more
// than the text where "fmt: off" holds.
struct PlanFacts {
    std::vector<std::pair<CommentEntryKind, std::string>> comments;
    Result<std::vector<std::string_view>, FormatterError> protected_bytes;
    std::vector<std::string> verbatim_bodies;
};

// Taken before the plan goes: its verbatim bodies move out. Without
// `bytes_compared` only a failure to take the protected bytes is kept: the
// facts of an unchanged input are the output's, compared with themselves,
// and its protected bytes are as many as its pieces under "fmt: off".
PlanFacts take_facts(LayoutPlan& plan, std::string_view text, bool bytes_compared) {
    PlanFacts facts{comment_inventory(plan), std::vector<std::string_view>(), std::move(plan.verbatim_bodies)};
    if (bytes_compared) facts.protected_bytes = collect_protected_bytes(plan, text);
    else if (auto e = invalid_protected_range(plan, text)) facts.protected_bytes = unexpected(std::move(*e));
    return facts;
}

// The two runs over the input that verification compares go side by side,
// a step each in turn, so that a tree serves both while they meet the same
// text and each tree and plan goes as soon as both are done with it: while
// the runs agree, one tree and one plan are held at a time, besides the
// input's compact projection and the output's tree once the first run ends. Each run still lays every text out afresh with a pass of its
// own and ends as it would alone; the second run's failure waits until the
// first has ended, whose own failure comes first. The second run is also the
// check that the output is stable: it ends only when its last pass, fresh,
// has laid the output out and changed nothing, which is all that another
// run over the output would do again with the same text and tree. The
// output's plan is the one the first run made for it.
Result<std::string, FormatterError> verify_with(std::string_view source, const PassMaker& fresh_pass) {
    auto tree_in = parse(source);
    if (!tree_in) return unexpected(FormatterError::from_parse_error(std::move(tree_in.error())));
    const LayoutPassFn pass_a = fresh_pass(), pass_b = fresh_pass();
    PassRun first(pass_a), again(pass_b);
    std::optional<FormatterError> again_failed;
    auto not_reproduced = [](const FormatterError& e) {
        return invariant(
            base::format("formatter could not reproduce its edit plan during verification: {}", e.fmt()));
    };

    // Whether the two runs' texts are known to be equal: found by the second
    // run's last step, forgotten once the first goes on alone.
    bool same_text = false;
    // A step of the second run, once laid out (or failing to).
    auto again_step = [&](std::optional<FormatterError> laid_out) {
        if (!laid_out) laid_out = again.apply();
        if (laid_out) again_failed = not_reproduced(*laid_out);
        again.drop_plans();
        same_text = again.share_text(first);
    };

    Tree tree = std::move(*tree_in);
    if (auto e = first.start(source, *tree)) return unexpected(std::move(*e));
    if (auto e = first.apply()) return unexpected(std::move(*e));
    PlanFacts facts_in = take_facts(first.first_plan(), source, !first.stable());
    first.drop_plans();
    again_step(again.start(source, *tree));
    // The input's projection is made while its tree is at hand; a failure
    // waits for its turn. Python texts that formatting kept are projected
    // once for both sides.
    PythonProjectionMemo memo;
    CompactProjection projected_in;
    std::optional<ProjectionError> in_failed = build_compact_projection(source, *tree, memo, projected_in);
    // The output's tree and the facts of its plan, once the first run ends;
    // without a change the input's serve.
    Tree tree_out = first.stable() ? std::move(tree) : nullptr;
    tree.reset();
    std::optional<PlanFacts> facts_out;

    for (;;) {
        const bool first_going = !first.stable(), again_going = !again_failed && !again.stable();
        if (!first_going && !again_going) break;
        if (first_going) {
            auto parsed = parse(first.text());
            if (auto e = first.relayout(parsed)) return unexpected(std::move(*e));
            tree = std::move(*parsed);
            if (auto e = first.apply()) return unexpected(std::move(*e));
            if (first.stable()) {
                facts_out = take_facts(first.plan(), first.text(), true);
                tree_out = tree;
            }
            first.drop_plans();
        } else {
            tree = tree_out;
        }
        if (again_going) {
            // The tree of the text the first run had at the start of this step.
            auto parsed = same_text ? Result<Tree, template_::TemplateParseError>(std::move(tree)) : parse(again.text());
            again_step(again.relayout(parsed));
        } else {
            same_text = false;
        }
        tree.reset();
    }
    if (again_failed) return unexpected(std::move(*again_failed));
    if (!same_text && again.text() != first.text())
        return unexpected(invariant("formatted template does not match the deterministic structural edit plan"));
    again.drop_text();
    const std::string_view out = first.text();

    {
        auto changed = [](const ProjectionError& e) {
            return invariant(base::format("formatted template changed the structural layout contract: {}", e.message()));
        };
        if (in_failed) return unexpected(changed(*in_failed));
        // The output's projection is compared with the input's while it is
        // built, in their compact forms; only forms that differ are made
        // again as records, to tell for sure and to show how they differ. An
        // unchanged text projects as it did.
        if (out != source) {
            auto projected_out = CompactProjection::compared_with(projected_in);
            if (auto e = build_compact_projection(out, *tree_out, memo, projected_out))
                return unexpected(changed(*e));
            if (!projected_out.matches()) {
                auto records_in = build_contract_projection(source);
                if (!records_in) return unexpected(changed(records_in.error()));
                auto records_out = build_contract_projection(out, *tree_out, memo);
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
        tree_out.reset();
    }

    const PlanFacts& facts_of_out = facts_out ? *facts_out : facts_in;
    if (facts_in.comments != facts_of_out.comments)
        return unexpected(invariant("formatted template changed the canonical markup comment inventory"));

    if (!facts_in.protected_bytes) return unexpected(std::move(facts_in.protected_bytes.error()));
    if (!facts_of_out.protected_bytes) return unexpected(facts_of_out.protected_bytes.error());
    if (*facts_in.protected_bytes != *facts_of_out.protected_bytes)
        return unexpected(invariant("formatted template changed protected suppression bytes"));

    if (facts_in.verbatim_bodies != facts_of_out.verbatim_bodies)
        return unexpected(invariant("formatted template changed a verbatim body"));

    return first.take_text();
}

}  // namespace

Result<std::string, FormatterError> format_and_verify(std::string_view source) {
    return verify_with(source, [] { return builtin_run_passes(); });
}

Result<std::string, FormatterError> format_and_verify(std::string_view source, const LayoutPassFn& pass) {
    return verify_with(source, [&pass] { return pass; });
}

}  // namespace zelto::formatter
