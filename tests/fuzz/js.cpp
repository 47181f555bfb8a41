// Fuzzes the JavaScript parser, the scope analysis and the two browser
// analyses: no crash, error ranges inside the input, every node's range
// inside its parent's and the input, and results inside the input.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "browser/js/analysis.hpp"
#include "platform/js/parser.hpp"
#include "platform/js/semantic.hpp"

namespace js = zelto::platform::js;

namespace {

// Walks the tree with an explicit stack, so a deep tree cannot exhaust the call stack here. A
// child is compared with its parent before it is pushed, and with the input size when it is
// popped.
void check_tree(const js::Node* root, std::size_t size) {
    std::vector<const js::Node*> stack{root};
    while (!stack.empty()) {
        const js::Node* n = stack.back();
        stack.pop_back();
        if (n->start > n->end || n->end > size) __builtin_trap();
        auto child = [&](const js::Node* c) {
            if (!c) return;
            // Template parts and arrow parameters sit inside their parent.
            if (c->start < n->start || c->end > n->end) __builtin_trap();
            stack.push_back(c);
        };
        child(n->a);
        // Both fields may hold the same node. Pushing it twice would repeat its whole subtree, and
        // ten such nodes nested in each other would mean 1024 visits to the innermost.
        if (n->b != n->a) child(n->b);
        child(n->c);
        child(n->d);
        for (std::uint32_t i = 0; i < n->count; ++i) child(n->items[i]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = js::parse_module(text, {.max_depth = 200});
    for (auto& e : parsed.errors)
        if (e.start > e.end || e.end > size) __builtin_trap();
    // The tree and its scopes are checked only after a parse without errors; the browser analyses
    // below run on any input.
    if (parsed.ok()) {
        check_tree(parsed.program, size);
        auto model = js::analyze_scopes(parsed.program, 800);
        // A reference either carries no_index or must index an existing symbol.
        for (auto& r : model.references)
            if (r.symbol != js::no_index && r.symbol >= model.symbols.size()) __builtin_trap();
    }
    auto comp = zelto::browser::run_component_analysis(text);
    for (auto& w : comp.scope_writes)
        if (w.property_end > size || w.value_end > size || w.property_start > w.property_end) __builtin_trap();
    // Free identifiers must cover at least one byte, so an empty range traps too.
    for (auto& f : comp.free_identifiers)
        if (f.end > size || f.start >= f.end) __builtin_trap();
    for (auto mode : {zelto::browser::BrowserMode::statement, zelto::browser::BrowserMode::expression}) {
        auto b = zelto::browser::analyze_browser_source(text, mode);
        // A failed analysis must not report free identifiers alongside its failure.
        if (!b.ok && !b.free_identifiers.empty()) __builtin_trap();
        for (auto& f : b.free_identifiers)
            if (f.end > size || f.start >= f.end) __builtin_trap();
    }
    return 0;
}
