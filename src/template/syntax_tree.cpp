#include "template/syntax_tree.hpp"

#include <memory>

namespace zelto::template_ {

namespace {

// Nodes whose last holder was a Template being destroyed. The outermost
// destructor frees them one by one; a body freed meanwhile adds its own nodes
// here instead of recursing, so the stack depth stays constant.
struct Graveyard {
    std::vector<std::shared_ptr<Node>> pending;
    bool draining = false;
};

thread_local Graveyard graveyard;

bool equal_except_body(const NodeWithBody& a, const NodeWithBody& b) {
    return a.start_tag == b.start_tag && a.end_tag == b.end_tag && a.used_variables == b.used_variables &&
           a.introduced_variables == b.introduced_variables && a.comments == b.comments &&
           a.contains_fills == b.contains_fills;
}

}  // namespace

Template::~Template() {
    Graveyard& g = graveyard;
    for (TemplateElement& e : elements) {
        if (auto* node = std::get_if<Shared<Node>>(&e); node && node->is_unique() &&
                                                         std::holds_alternative<NodeWithBody>(node->get())) {
            try {
                g.pending.push_back(std::move(*node).take());
            } catch (...) {
                // Out of memory: free this one in place (recursion, but bounded by
                // what memory allowed to be built).
            }
        }
    }
    if (g.draining) return;
    g.draining = true;
    while (!g.pending.empty()) {
        std::shared_ptr<Node> n = std::move(g.pending.back());
        g.pending.pop_back();
        n.reset();
    }
    g.draining = false;
}

bool operator==(const NodeWithBody& a, const NodeWithBody& b) { return equal_except_body(a, b) && a.body == b.body; }

bool operator==(const Template& a, const Template& b) {
    std::vector<std::pair<const Template*, const Template*>> work{{&a, &b}};
    while (!work.empty()) {
        auto [x, y] = work.back();
        work.pop_back();
        if (x == y) continue;
        if (x->elements.size() != y->elements.size()) return false;
        for (std::size_t i = 0; i < x->elements.size(); ++i) {
            const TemplateElement& ex = x->elements[i];
            const TemplateElement& ey = y->elements[i];
            if (ex.index() != ey.index()) return false;
            if (const auto* nx = std::get_if<Shared<Node>>(&ex)) {
                const auto& ny = std::get<Shared<Node>>(ey);
                if (nx->same_as(ny)) continue;
                const Node& vx = nx->get();
                const Node& vy = ny.get();
                if (vx.index() != vy.index()) return false;
                if (const auto* wx = std::get_if<NodeWithBody>(&vx)) {
                    const auto& wy = std::get<NodeWithBody>(vy);
                    if (!equal_except_body(*wx, wy)) return false;
                    if (!wx->body.same_as(wy.body)) work.emplace_back(&wx->body.get(), &wy.body.get());
                } else if (std::get<NodeSelfClosing>(vx) != std::get<NodeSelfClosing>(vy)) {
                    return false;
                }
            } else if (const auto* xe = std::get_if<Expr>(&ex)) {
                if (!(*xe == std::get<Expr>(ey))) return false;
            } else if (!(std::get<Text>(ex) == std::get<Text>(ey))) {
                return false;
            }
        }
        if (x->comments != y->comments || x->used_variables != y->used_variables || x->slots != y->slots)
            return false;
    }
    return true;
}

}  // namespace zelto::template_
