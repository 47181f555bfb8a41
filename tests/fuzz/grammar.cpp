// Fuzzes the template grammar: the first byte picks the rule (template or fill
// data binding). Checks that matches nest inside their parents in source
// order and that the whole input is covered, that errors lie inside the input
// and render, and that the fast paths (searches, memos) give exactly the
// matches and the error of the one-character-at-a-time reference parse, and
// that a tree parse handing its elements over in stretches gives the same.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "template/grammar/grammar.hpp"

namespace {

using namespace zelto::template_;

void check_inner(const RuleMatch& m, std::size_t size) {
    if (m.start() > m.end() || m.end() > size) __builtin_trap();
    std::size_t at = m.start();
    for (RuleMatch c : m.inner()) {
        if (c.start() < at || c.end() > m.end()) __builtin_trap();
        at = c.end();
        check_inner(c, size);
    }
}

bool same_tree(const RuleMatch::Range& a, const RuleMatch::Range& b) {
    auto i = a.begin();
    auto j = b.begin();
    for (; i != a.end() && j != b.end(); ++i, ++j) {
        RuleMatch x = *i;
        RuleMatch y = *j;
        if (x.rule() != y.rule() || x.start() != y.start() || x.end() != y.end()) return false;
        if (!same_tree(x.inner(), y.inner())) return false;
    }
    return i == a.end() && j == b.end();
}

// The elements of a tree parse, each flattened with its matches; a sink
// collects them from a streamed parse.
struct Elements final : MatchSink {
    struct Flat {
        TemplateRule rule;
        std::size_t start, end, next;
        bool operator==(const Flat&) const = default;
    };
    std::vector<std::vector<Flat>> elements;

    void take(const MatchTree& tree) override { add(tree); }
    void add(const MatchTree& tree) {
        for (RuleMatch m : (*tree.top().begin()).inner()) {
            elements.emplace_back();
            flatten(m, elements.back());
        }
    }
    static void flatten(const RuleMatch& m, std::vector<Flat>& out) {
        const std::size_t at = out.size();
        out.push_back({m.rule(), m.start(), m.end(), 0});
        for (RuleMatch c : m.inner()) flatten(c, out);
        out[at].next = out.size();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const TemplateRule rule = (data[0] & 7) == 7 ? TemplateRule::fill_data_pattern : TemplateRule::template_;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto r = TemplateGrammar::parse(rule, text);
    if (r) {
        std::size_t tops = 0;
        for (RuleMatch m : r->top()) {
            if (m.rule() != rule || m.start() != 0 || m.end() != text.size()) __builtin_trap();
            check_inner(m, text.size());
            ++tops;
        }
        if (tops != 1) __builtin_trap();
    } else {
        const GrammarError& e = r.error();
        if (e.position() > text.size() || e.message().empty()) __builtin_trap();
        if (e.render().empty()) __builtin_trap();
    }
    // The error layouts at arbitrary places, as the parser builds them for its
    // own messages: lines and columns stay in range, rendering never fails.
    if (size >= 3) {
        const std::size_t a = data[1] * 31u % (text.size() + 1);
        const std::size_t b = data[2] * 17u % (text.size() + 1);
        const GrammarError span = GrammarError::at_span(text, std::min(a, b), std::max(a, b), "m");
        const GrammarError at = GrammarError::at_position(text, a, "m");
        if (span.start_line_col().line == 0 || span.end_line_col().column == 0 || at.start_line_col().column == 0)
            __builtin_trap();
        if (span.render().empty() || at.render().empty()) __builtin_trap();
    }
    // A tree parse handing its elements over in stretches (of one match and
    // up, by the first byte) gives the elements of one that does not, and the
    // same error.
    if (rule == TemplateRule::template_) {
        const std::size_t stretch = 1 + (data[0] >> 3);
        Elements whole, streamed;
        auto plain = TemplateGrammar::parse_for_tree(rule, text);
        auto rest = TemplateGrammar::parse_for_tree(rule, text, &streamed, stretch);
        if (plain.has_value() != rest.has_value()) __builtin_trap();
        if (plain) {
            whole.add(*plain);
            streamed.add(*rest);
            if (whole.elements != streamed.elements) __builtin_trap();
        } else if (plain.error().position() != rest.error().position() ||
                   plain.error().message() != rest.error().message()) {
            __builtin_trap();
        }
    }
    // The reference parse steps one character at a time and may be quadratic.
    if (text.size() <= 2048) {
        auto ref = detail::parse_reference(rule, text);
        if (ref.has_value() != r.has_value()) __builtin_trap();
        if (ref) {
            if (!same_tree(ref->top(), r->top())) __builtin_trap();
        } else if (ref.error().position() != r.error().position() || ref.error().message() != r.error().message()) {
            __builtin_trap();
        }
    }
    return 0;
}
