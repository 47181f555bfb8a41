// Control-flow group compilation: an if/elif/else chain or a for/empty pair
// becomes one runtime call with one branch per tag.
#include "base/format.hpp"
#include "template/compiler/compile_parts.hpp"

namespace zelto::template_::compiler {

Status compile_control_flow_group(std::span<const NodeView> group, std::string_view class_name,
                                  std::string_view head, CompileContext& ctx, CodeSink& out) {
    if (group.empty()) return fail(base::format("{} requires at least one node ({})", class_name, head));
    if (group.front().name() != head)
        return fail(base::format("First node in {} group must be {}", class_name, head));

    // Group names are compared as written (no normalisation).
    UniqueNames names;
    out.open(CodeKind::Call, class_name);
    out.raw("source");
    out.open(CodeKind::Tuple);
    for (const NodeView& node : group) {
        out.open(CodeKind::Tuple);
        const auto [start, end] = node.range();
        out.range(start, end);
        // A loop's variables are read with its clauses.
        UniqueNames introduced;
        for (const Token& t : node.introduced()) introduced.add_nfkc(text_of(t));
        out.open(CodeKind::Tuple);
        if (auto ok = compile_html_attrs(node, ctx, out, false, &introduced); !ok) return ok;
        out.close();
        node.for_each_used([&](const Token& t) { names.add(text_of(t)); });
        out.open(CodeKind::List);
        if (auto ok = compile_body(node, ctx, out); !ok) return ok;
        out.close();
        introduced.put_tuple(out);
        out.close();
    }
    out.close();
    names.put_tuple(out);
    out.close();
    return {};
}

}  // namespace zelto::template_::compiler
