// Test helper for the differential test: reads length-prefixed texts from
// stdin ("<n>\n" then n bytes) and answers each with one record:
//   "E <n>\n" + error text, or
//   "O <a> <b> <c>\n" + printed text + comparison form + comparison form of
//   the printed text parsed again (or "!" and its error).
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/python/python.hpp"

using namespace zelto::platform::python;

int main() {
    std::ios::sync_with_stdio(false);
    std::string line;
    std::string out;
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        std::size_t n = std::stoul(line);
        std::string text(n, '\0');
        std::cin.read(text.data(), static_cast<std::streamsize>(n));
        auto parsed = parse_expression(text);
        if (!parsed) {
            std::string msg = error_text(parsed.error());
            out = "E " + std::to_string(msg.size()) + "\n" + msg;
        } else {
            std::string printed = print_expression(*parsed->expr);
            std::string form = comparison_form(*parsed->expr).text;
            auto again = parse_expression(printed);
            std::string form2 = again ? comparison_form(*again->expr).text : "!" + error_text(again.error());
            out = "O " + std::to_string(printed.size()) + " " + std::to_string(form.size()) + " " +
                  std::to_string(form2.size()) + "\n" + printed + form + form2;
        }
        std::cout << out;
        std::cout.flush();
    }
    return 0;
}
