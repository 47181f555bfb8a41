// Test helper for the differential test: reads length-prefixed texts from
// stdin ("<n>\n" then n bytes) and answers each with one record:
//   "E <n>\n" + error text, or
//   "O <a> <b> <c> <d>\n" + printed text + comparison form + comparison form
//   of the printed text parsed again (or "!" and its error) + the forms used
//   that only newer hosts read ("starred-subscript"), blank-separated.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/python/python.hpp"

using namespace zelto::platform::python;

namespace {

// `a[*b]`: hosts before 3.11 refuse a starred item among subscript indices.
std::string newer_host_forms(Expr& root) {
    std::vector<Expr*> stack{&root};
    while (!stack.empty()) {
        Expr* e = stack.back();
        stack.pop_back();
        if (e->kind == ExprKind::Subscript) {
            const Expr& index = *as<SubscriptExpr>(*e).slice;
            if (index.kind == ExprKind::Tuple)
                for (const Expr* x : as<SequenceExpr>(index).elts)
                    if (x->kind == ExprKind::Starred) return "starred-subscript";
        }
        for_each_child(*e, [&](Expr*& child) {
            if (child) stack.push_back(child);
        });
    }
    return "";
}

}  // namespace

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
            std::string newer = newer_host_forms(*parsed->expr);
            out = "O " + std::to_string(printed.size()) + " " + std::to_string(form.size()) + " " +
                  std::to_string(form2.size()) + " " + std::to_string(newer.size()) + "\n" + printed + form + form2 +
                  newer;
        }
        std::cout << out;
        std::cout.flush();
    }
    return 0;
}
