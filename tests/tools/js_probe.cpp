// Helper of tests/tools/js_differential.py: reads length-prefixed texts from
// stdin ("<n>\n" then n bytes), parses each as a module and answers with one
// record "<n>\n" + n bytes: the parse errors, then every node in pre-order
// (kind, op, flags, byte range, text), then the scope analysis of a tree that
// parsed (scopes, symbols, references, unresolved names, errors).
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "platform/js/parser.hpp"
#include "platform/js/semantic.hpp"

namespace js = zelto::platform::js;

namespace {

void dump_tree(const js::Node* root, std::string& out) {
    std::vector<const js::Node*> stack{root};
    while (!stack.empty()) {
        const js::Node* n = stack.back();
        stack.pop_back();
        if (!n) {
            out += "-\n";
            continue;
        }
        out += std::to_string(static_cast<int>(n->kind)) + ' ' + std::to_string(n->op) + ' ' +
               std::to_string(n->flags) + ' ' + std::to_string(n->start) + ' ' + std::to_string(n->end) + ' ' +
               std::to_string(n->count) + ' ';
        out.append(n->str);
        out += '\n';
        // Children in reverse, so that they come out in order; a child shared
        // by two slots (an unrenamed export specifier) is named once more.
        for (std::uint32_t i = n->count; i-- > 0;) stack.push_back(n->items[i]);
        stack.push_back(n->d);
        stack.push_back(n->c);
        stack.push_back(n->b == n->a && n->b ? nullptr : n->b);
        stack.push_back(n->a);
    }
}

std::string probe(std::string_view text) {
    std::string out;
    auto result = js::parse_module(text);
    for (const auto& e : result.errors)
        out += "E " + std::to_string(e.start) + ' ' + std::to_string(e.end) + ' ' + e.message + '\n';
    if (!result.program) return out + "no program\n";
    dump_tree(result.program, out);
    if (!result.ok()) return out;
    auto model = js::analyze_scopes(result.program);
    for (const auto& s : model.scopes)
        out += "S " + std::to_string(static_cast<int>(s.kind)) + ' ' + std::to_string(s.parent) + '\n';
    for (const auto& s : model.symbols)
        out += "Y " + std::string(s.name) + ' ' + std::to_string(static_cast<int>(s.kind)) + ' ' +
               std::to_string(s.scope) + ' ' + (s.declaration ? std::to_string(s.declaration->start) : "-") + '\n';
    for (const auto& r : model.references)
        out += "R " + std::to_string(r.identifier->start) + ' ' + std::to_string(r.scope) + ' ' +
               std::to_string(r.symbol) + '\n';
    for (const auto& u : model.unresolved) out += "U " + std::string(u.name) + ' ' + std::to_string(u.references.size()) + '\n';
    for (const auto& e : model.errors)
        out += "SE " + std::to_string(e.start) + ' ' + std::to_string(e.end) + ' ' + e.message + '\n';
    return out;
}

}  // namespace

int main() {
    std::ios::sync_with_stdio(false);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::string text(std::stoul(line), '\0');
        std::cin.read(text.data(), static_cast<std::streamsize>(text.size()));
        std::string out = probe(text);
        std::cout << out.size() << '\n' << out;
        std::cout.flush();
    }
    return 0;
}
