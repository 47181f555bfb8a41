// The template grammar: splits a template source (rule `template`) or a fill
// data binding (rule `fill_data_pattern`) into a tree of rule matches, or
// rejects it with a positioned GrammarError. Building the syntax tree from the
// matches is the parser's work. The grammar is re-entrant: every call owns its
// own parse state, so the parser may call it again while it walks a result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/line_index.hpp"
#include "base/result.hpp"
#include "platform/peg/error.hpp"

namespace zelto::template_ {

// The 75 rules; the numeric value is the rule's identity (match order of the
// expected lists in errors).
enum class TemplateRule : std::uint16_t {
    EOI,
    template_,  // text form "template"
    template_element,
    html_comment,
    html_comment_content,
    html_directive,
    directive_content,
    html_processing_instruction,
    processing_instruction_content,
    html_raw,
    html_raw_start_tag,
    html_raw_end_tag,
    html_raw_content,
    html_raw_tag_name,
    html_text_container,
    html_script,
    html_script_start_tag,
    html_script_end_tag,
    html_script_content,
    html_script_text,
    html_script_tag_name,
    html_style,
    html_style_start_tag,
    html_style_end_tag,
    html_style_content,
    html_style_text,
    html_style_tag_name,
    html_textarea,
    html_textarea_start_tag,
    html_textarea_end_tag,
    html_textarea_content,
    html_textarea_text,
    html_textarea_tag_name,
    html_title,
    html_title_start_tag,
    html_title_end_tag,
    html_title_content,
    html_title_text,
    html_title_tag_name,
    html_tag,
    html_start_tag,
    html_end_tag,
    html_self_closing_tag,
    html_tag_name,
    html_attribute,
    html_meta_attribute_name,
    html_attribute_name,
    html_attribute_value,
    double_quoted_value,
    single_quoted_value,
    unquoted_value,
    template_expression,
    template_comment,
    template_comment_content,
    text,
    python_expr,
    python_comment,
    python_str_triple_double,
    python_str_triple_single,
    python_str_double,
    python_str_single,
    python_esc,
    python_nested_curly,
    python_other_char,
    fill_data_pattern,
    fill_data_destructure,
    fill_data_item,
    fill_data_rest,
    fill_data_field,
    fill_data_identifier,
    fill_data_ws,
    fill_data_ws_required,
    spacing,
    spacing_with_whitespace,
    WHITESPACE,
};

inline constexpr std::size_t template_rule_count = 75;

// The rule's name as errors write it ("template", "html_tag_name", ...).
[[nodiscard]] std::string_view rule_name(TemplateRule rule) noexcept;

// Names indexed by rule identity, for the runtime's error text.
[[nodiscard]] const std::array<std::string_view, template_rule_count>& rule_names() noexcept;

using GrammarError = platform::peg::GrammarError;

// The rules of a GrammarError's attempt lists, as TemplateRule values.
[[nodiscard]] std::vector<TemplateRule> expected_rules(const GrammarError& error);
[[nodiscard]] std::vector<TemplateRule> unexpected_rules(const GrammarError& error);

class MatchTree;

namespace detail {
struct MatchData {
    std::string_view source;
    platform::peg::NodeBuffer nodes;
    mutable std::optional<base::LineIndex> lines;
    MatchData() = default;
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
    ~MatchData();  // leaves its buffer to the thread's next parse
};
}  // namespace detail

// A view of one recorded match inside a MatchTree; valid while the tree lives.
class RuleMatch {
public:
    class Iterator;
    class Range;

    [[nodiscard]] TemplateRule rule() const noexcept { return static_cast<TemplateRule>(node().rule); }
    [[nodiscard]] std::size_t start() const noexcept { return node().start; }
    [[nodiscard]] std::size_t end() const noexcept { return node().end; }
    [[nodiscard]] std::string_view text() const noexcept {
        const auto& n = node();
        return {tree_->source.data() + n.start, n.end - n.start};
    }
    // Inner matches, in source order.
    [[nodiscard]] inline Range inner() const noexcept;
    [[nodiscard]] bool has_inner() const noexcept { return node().next > index_ + 1; }
    // The first inner match, when there is one.
    [[nodiscard]] std::optional<RuleMatch> first_inner() const noexcept {
        if (!has_inner()) return std::nullopt;
        return RuleMatch(tree_, index_ + 1);
    }

private:
    friend class MatchTree;
    RuleMatch(const detail::MatchData* tree, std::uint32_t index) noexcept : tree_(tree), index_(index) {}
    [[nodiscard]] const platform::peg::MatchNode& node() const noexcept { return tree_->nodes[index_]; }

    const detail::MatchData* tree_;
    std::uint32_t index_;
};

class RuleMatch::Iterator {
public:
    using value_type = RuleMatch;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::forward_iterator_tag;

    Iterator() = default;
    RuleMatch operator*() const noexcept { return RuleMatch(tree_, index_); }
    Iterator& operator++() noexcept {
        index_ = tree_->nodes[index_].next;
        return *this;
    }
    Iterator operator++(int) noexcept {
        Iterator old = *this;
        ++*this;
        return old;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) noexcept { return a.index_ == b.index_; }

private:
    friend class RuleMatch;
    friend class MatchTree;
    Iterator(const detail::MatchData* tree, std::uint32_t index) noexcept : tree_(tree), index_(index) {}
    const detail::MatchData* tree_ = nullptr;
    std::uint32_t index_ = 0;
};

class RuleMatch::Range {
public:
    [[nodiscard]] Iterator begin() const noexcept { return first_; }
    [[nodiscard]] Iterator end() const noexcept { return last_; }
    [[nodiscard]] bool empty() const noexcept { return first_ == last_; }
    [[nodiscard]] std::size_t size() const noexcept;  // walks the siblings

private:
    friend class RuleMatch;
    friend class MatchTree;
    Range(Iterator first, Iterator last) noexcept : first_(first), last_(last) {}
    Iterator first_;
    Iterator last_;
};

// The accessors above are read for every match the parser visits: inline.
RuleMatch::Range RuleMatch::inner() const noexcept {
    return Range(Iterator(tree_, index_ + 1), Iterator(tree_, node().next));
}

// The matches of one successful parse, stored flat in pre-order. Keeps a view
// of the parsed text: the caller keeps that text alive and unchanged while the
// tree or any RuleMatch from it is used. Moving the tree keeps views valid.
class MatchTree {
public:
    explicit MatchTree(std::unique_ptr<detail::MatchData> data) noexcept : data_(std::move(data)) {}
    MatchTree(MatchTree&&) noexcept = default;
    MatchTree& operator=(MatchTree&&) noexcept = default;

    // The top-level matches (one `template` or one `fill_data_pattern`).
    [[nodiscard]] RuleMatch::Range top() const noexcept {
        return {RuleMatch::Iterator(data_.get(), 0),
                RuleMatch::Iterator(data_.get(), static_cast<std::uint32_t>(data_->nodes.size()))};
    }
    [[nodiscard]] std::string_view source() const noexcept { return data_->source; }
    [[nodiscard]] std::size_t match_count() const noexcept { return data_->nodes.size(); }
    // Line starts of the text (offset 0 and after every "\n"); built on first use.
    [[nodiscard]] const base::LineIndex& line_index() const;

private:
    std::unique_ptr<detail::MatchData> data_;
};

// Takes the elements of a `template` parse in stretches while the parse goes
// on, so that its match buffer stays the size of one stretch at any input size.
class MatchSink {
public:
    // `tree`'s one `template` match holds the elements matched since the last
    // call, in source order. Views into `tree` last only for the call.
    virtual void take(const MatchTree& tree) = 0;

protected:
    ~MatchSink() = default;
};

// Nesting bound of one parse, counted in rule calls (two per brace group
// inside an expression): deep enough for any real template, far below what
// would exhaust a thread's stack.
inline constexpr std::size_t max_rule_depth = 512;

class TemplateGrammar {
public:
    // Runs `rule` over `input` from position 0 in a fresh parse state. On
    // failure the error is positioned in `input` (a caller parsing a slice
    // shifts it itself); one that stopped at the nesting bound has
    // `is_too_deep` set and the message "nesting too deep".
    [[nodiscard]] static Result<MatchTree, GrammarError> parse(TemplateRule rule, std::string_view input);
    // The same without the matches inside a python_expr (its match stays):
    // the tree builder reads an expression's text, not its pieces. Outcome,
    // errors and every other match are as parse gives them.
    // With a `sink` and the rule `template`, a successful parse hands the
    // template's elements to it as they are matched, once they hold at least
    // `stretch` matches, and the result's template match holds only those it
    // did not hand over; a failed one may hand over some first (what was built
    // of them is to be dropped). The default stretch is small enough to stay
    // in the nearest caches between being written and read.
    static constexpr std::size_t default_stretch = 2048;
    [[nodiscard]] static Result<MatchTree, GrammarError> parse_for_tree(TemplateRule rule, std::string_view input,
                                                                        MatchSink* sink = nullptr,
                                                                        std::size_t stretch = default_stretch);
};

namespace detail {
// The same parse without searches or memos, stepping one character at a time
// as the rule definitions read; slow, for checking the fast paths in tests.
[[nodiscard]] Result<MatchTree, GrammarError> parse_reference(TemplateRule rule, std::string_view input);
}  // namespace detail

}  // namespace zelto::template_
