// Control-flow group compilation: an if/elif/else chain or a for/empty pair
// becomes one runtime call with one branch per tag.
#include "base/format.hpp"
#include "template/compiler/compile_parts.hpp"

namespace zelto::template_::compiler {

CompileResult<CodeValue> compile_control_flow_group(std::span<const NodeView> group,
                                                    std::string_view class_name, std::string_view head,
                                                    CompileContext& ctx) {
    if (group.empty()) return fail(base::format("{} requires at least one node ({})", class_name, head));
    if (group.front().name() != head)
        return fail(base::format("First node in {} group must be {}", class_name, head));

    // Group names are compared as written (no normalisation).
    UniqueNames names;
    CodeValues branches;
    branches.reserve(group.size());
    for (const NodeView& node : group) {
        auto attrs = compile_html_attrs(node);
        if (!attrs) return zelto::unexpected(std::move(attrs).error());
        node.for_each_used([&](const Token& t) { names.add(text_copy(t)); });
        CodeValue introduced = unique_variable_tuple(node.introduced());
        auto body = compile_body(node, ctx);
        if (!body) return zelto::unexpected(std::move(body).error());

        CodeValues branch;
        branch.reserve(4);
        branch.push_back(node.range());
        branch.push_back(CodeValue::tuple(std::move(*attrs)));
        branch.push_back(CodeValue::list(std::move(*body)));
        branch.push_back(std::move(introduced));
        branches.push_back(CodeValue::tuple(std::move(branch)));
    }
    CodeValues args;
    args.reserve(3);
    args.push_back(CodeValue::raw("source"));
    args.push_back(CodeValue::tuple(std::move(branches)));
    args.push_back(names.take_tuple());
    return CodeValue::call(std::string(class_name), std::move(args));
}

}  // namespace zelto::template_::compiler
