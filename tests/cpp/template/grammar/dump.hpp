// One-line dump of a match tree for table tests: a match without inner
// matches is name"text", one with inner matches is name(inner inner ...).
#pragma once

#include <string>
#include <string_view>

#include "template/grammar/grammar.hpp"

namespace zelto::template_::test_support {

inline void dump_to(std::string& out, const RuleMatch& m) {
    out.append(rule_name(m.rule()));
    if (!m.has_inner()) {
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
        dump_to(out, c);
    }
    out.push_back(')');
}

inline std::string dump(const MatchTree& tree) {
    std::string out;
    for (RuleMatch m : tree.top()) dump_to(out, m);
    return out;
}

// The dump of `input` parsed with `rule`, or "error@offset: message".
inline std::string parse_dump(TemplateRule rule, std::string_view input) {
    auto r = TemplateGrammar::parse(rule, input);
    if (!r) return "error@" + std::to_string(r.error().position()) + ": " + r.error().message();
    return dump(*r);
}

}  // namespace zelto::template_::test_support
