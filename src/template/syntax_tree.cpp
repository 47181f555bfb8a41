#include "template/syntax_tree.hpp"

#include <memory>

#include "base/depth_guard.hpp"

namespace zelto::template_ {

namespace {

// Bodies nested up to this many levels are freed by plain recursion (a few
// small frames per level) while the thread's stack has room to spare; below
// that, the nodes whose last holder is a body being freed are parked instead,
// and the outermost destructor frees them one by one, so the stack depth stays
// bounded whatever the nesting and whatever the thread. Plain values
// (trivially destructible) so that trees freed during process exit still find
// them valid.
constexpr unsigned min_checked_depth = 8;  // shallower levels recurse unchecked
constexpr unsigned max_free_depth = 32;
struct Freeing {
    unsigned depth;
    std::vector<Shared<Node>>* parked;
};
thread_local Freeing freeing{0, nullptr};

void park_unique_nodes(TreeList<TemplateElement>& elements, std::vector<Shared<Node>>& out) {
    for (TemplateElement& e : elements) {
        auto* node = std::get_if<Shared<Node>>(&e);
        if (!node || !node->is_unique() || !std::holds_alternative<NodeWithBody>(node->get())) continue;
        try {
            out.push_back(std::move(*node));
        } catch (...) {
            // Out of memory: this node is freed in place, recursing only as deep as
            // memory allowed the tree to be built.
        }
    }
}

bool equal_except_body(const NodeWithBody& a, const NodeWithBody& b) {
    return a.start_tag == b.start_tag && a.end_tag == b.end_tag && a.used_variables == b.used_variables &&
           a.introduced_variables == b.introduced_variables && a.comments == b.comments &&
           a.contains_fills == b.contains_fills;
}

}  // namespace

Template::~Template() {
    if (elements.empty()) return;
    Freeing& f = freeing;
    if (f.depth >= min_checked_depth && (f.depth >= max_free_depth || !base::stack_allows_deeper())) {
        park_unique_nodes(elements, *f.parked);
        return;
    }
    if (f.depth > 0) {
        ++f.depth;
        elements.clear();
        --f.depth;
        return;
    }
    std::vector<Shared<Node>> parked;
    f.depth = 1;
    f.parked = &parked;
    elements.clear();
    while (!parked.empty()) {
        Shared<Node> n = std::move(parked.back());
        parked.pop_back();
    }
    f.parked = nullptr;
    f.depth = 0;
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
            } else if (const auto* xe = std::get_if<Shared<Expr>>(&ex)) {
                if (!(*xe == std::get<Shared<Expr>>(ey))) return false;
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
