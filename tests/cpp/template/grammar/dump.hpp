// One-line dump of a match tree for table tests: a match without inner
// matches is name"text", one with inner matches is name(inner inner ...).
// Without `expression_pieces` a python_expr is written as a match without
// inner matches.
#pragma once

#include <string>
#include <string_view>

#include "template/grammar/grammar.hpp"

namespace zelto::template_::test_support {

inline void dump_to(std::string& out, const RuleMatch& m, bool expression_pieces = true) {
    out.append(rule_name(m.rule()));
    if (!m.has_inner() || (!expression_pieces && m.rule() == TemplateRule::python_expr)) {
        out.push_back('"');
        for (char c : m.text()) {
            if (c == '\n')
                out.append("\\n");
            else if (c == '\r')
                out.append("\\r");
            else if (c == '\t')
                out.append("\\t");
            else
                out.push_back(c);
        }
        out.push_back('"');
        return;
    }
    out.push_back('(');
    bool first = true;
    for (RuleMatch c : m.inner()) {
        if (!first) out.push_back(' ');
        first = false;
        dump_to(out, c, expression_pieces);
    }
    out.push_back(')');
}

inline std::string dump(const MatchTree& tree, bool expression_pieces = true) {
    std::string out;
    for (RuleMatch m : tree.top()) dump_to(out, m, expression_pieces);
    return out;
}

// The dump of `input` parsed with `rule`, or "error@offset: message".
inline std::string parse_dump(TemplateRule rule, std::string_view input) {
    auto r = TemplateGrammar::parse(rule, input);
    if (!r) return "error@" + std::to_string(r.error().position()) + ": " + r.error().message();
    return dump(*r);
}

}  // namespace zelto::template_::test_support
