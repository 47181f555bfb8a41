// Component, slot and fill compilation: each such node becomes one runtime
// call whose body values are an argument rather than inline output.
#include "base/format.hpp"
#include "template/compiler/compile_parts.hpp"

namespace zelto::template_::compiler {

CompileResult<CodeValue> compile_component(const NodeView& node, std::string_view mode, CompileContext& ctx) {
    const std::string_view tag = node.name();
    if (tag.size() < 2 || !tag.starts_with("z-"))
        return fail(base::format("Component node must start with 'z-' prefix: {}", tag));
    std::string component(tag.substr(2));
    for (char& c : component)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

    std::vector<AttrRef> metas;
    node.for_each_attr([&](const AttrRef& a) {
        if (a.attr->kind == HtmlAttrKind::Meta) metas.push_back(a);
    });

    auto attrs = compile_html_attrs(node, /*skip_meta=*/true);
    if (!attrs) return zelto::unexpected(std::move(attrs).error());
    CodeValue used = unique_variable_tuple(node);
    auto body = compile_body(node, ctx);
    if (!body) return zelto::unexpected(std::move(body).error());

    CodeValues args;
    args.reserve(8);
    args.push_back(CodeValue::raw("source"));
    args.push_back(node.range());
    args.push_back(CodeValue::tuple(std::move(*attrs)));
    args.push_back(CodeValue::list(std::move(*body)));
    args.push_back(std::move(used));
    args.push_back(CodeValue::str(std::move(component)));
    args.push_back(CodeValue::boolean(node.contains_fills()));

    if (!metas.empty()) {
        const AttrRef* key = nullptr;
        const AttrRef* ignore = nullptr;
        for (const AttrRef& m : metas) {
            const AttrRef** slot = m.key == "#z-key" ? &key : m.key == "#z-ignore" ? &ignore : nullptr;
            if (!slot)
                return fail(base::format("Internal error: unexpected '#z-*' attribute '{}' on component tag", m.key));
            if (*slot) return fail(base::format("Internal error: duplicate '{}' metadata on component tag", m.key));
            *slot = &m;
        }
        CodeValues meta;
        meta.push_back(CodeValue::plain_str(std::string(mode)));
        if (key) {
            CodeValues pair;
            pair.push_back(CodeValue::plain_str("key"));
            pair.push_back(compile_html_attr(*key, "ExprHtmlAttr"));
            meta.push_back(CodeValue::tuple(std::move(pair)));
        }
        if (ignore) {
            CodeValues pair;
            pair.push_back(CodeValue::plain_str("morph"));
            pair.push_back(CodeValue::plain_str("ignore"));
            meta.push_back(CodeValue::tuple(std::move(pair)));
        }
        args.push_back(CodeValue::tuple(std::move(meta)));
    }
    return CodeValue::call("ComponentNode", std::move(args));
}

CompileResult<CodeValue> compile_slot_or_fill(const NodeView& node, std::string_view class_name,
                                              CompileContext& ctx) {
    auto attrs = compile_html_attrs(node);
    if (!attrs) return zelto::unexpected(std::move(attrs).error());
    CodeValue used = unique_variable_tuple(node);
    CodeValue introduced = unique_variable_tuple(node.introduced());
    auto body = compile_body(node, ctx);
    if (!body) return zelto::unexpected(std::move(body).error());

    CodeValues args;
    args.reserve(6);
    args.push_back(CodeValue::raw("source"));
    args.push_back(node.range());
    args.push_back(CodeValue::tuple(std::move(*attrs)));
    args.push_back(CodeValue::list(std::move(*body)));
    args.push_back(std::move(used));
    args.push_back(std::move(introduced));
    return CodeValue::call(std::string(class_name), std::move(args));
}

}  // namespace zelto::template_::compiler
