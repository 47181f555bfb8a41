// The generated Fluent catalog that the catalog benchmarks share: messages
// msg-0 ... msg-(N-1) of five shapes (plain, variables, plural select, term
// call with a message reference and an attribute, multi-line with an
// attribute), with comments, terms and group comments between.
#pragma once

#include <cstddef>
#include <string>

inline std::string generate_catalog(std::size_t target_bytes, std::size_t& messages) {
    std::string out;
    out.reserve(target_bytes + 4096);
    out += "### Generated catalog for the benchmark.\n\n";
    std::size_t i = 0;
    while (out.size() < target_bytes) {
        std::string id = "msg-" + std::to_string(i);
        switch (i % 5) {
            case 0:
                out += "# Plain text with a comment attached.\n";
                out += id + " = Some plain text for entry " + std::to_string(i) + " with several ordinary words.\n";
                break;
            case 1:
                out += id + " = Hello { $name }, you have { $count } new messages in { $place }.\n";
                break;
            case 2:
                out += id + " =\n    { $count ->\n        [one] One item is waiting in { $place }.\n       *[other] { $count } items are waiting in { $place }.\n    }\n";
                break;
            case 3:
                out += "-brand-" + std::to_string(i) + " = Zelto { $case ->\n       *[nom] Framework\n        [gen] Framework's\n    }\n";
                out += id + " = { -brand-" + std::to_string(i) + "(case: \"gen\") } news: { msg-" + std::to_string(i - 3) +
                       " }\n    .title = Title of " + std::to_string(i) + "\n";
                break;
            case 4:
                out += id + " =\n    A longer text that spans\n    several lines of the catalog\n    and ends here, { $name }.\n    .aria-label = Label { $place }\n";
                break;
        }
        if (i % 50 == 49) out += "\n## Group " + std::to_string(i / 50) + "\n\n";
        ++i;
    }
    messages = i;
    return out;
}

