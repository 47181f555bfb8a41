// Component, slot and fill compilation: each such node becomes one runtime
// call whose body values are an argument rather than inline output.
#include "base/format.hpp"
#include "template/compiler/compile_parts.hpp"

namespace zelto::template_::compiler {

CompileResult<CodeValues> compile_body(const Node& node, CompileContext& ctx) {
    if (const auto* wb = std::get_if<NodeWithBody>(&node)) return compile_element_list(wb->body->elements, ctx);
    return CodeValues{};
}

CompileResult<CodeValue> compile_component(const Node& node, std::string_view mode, CompileContext& ctx) {
    const HtmlStartTag& st = start_tag_of(node);
    const std::string_view tag = st.name.content;
    if (tag.size() < 2 || !tag.starts_with("z-"))
        return fail(base::format("Component node must start with 'z-' prefix: {}", tag));
    std::string component(tag.substr(2));
    for (char& c : component)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

    std::vector<const HtmlAttr*> metas, ordinary;
    ordinary.reserve(st.attrs.size());
    for (const HtmlAttr& a : st.attrs) (a.kind == HtmlAttrKind::Meta ? metas : ordinary).push_back(&a);

    auto attrs = compile_html_attrs(ordinary);
    if (!attrs) return zelto::unexpected(std::move(attrs).error());
    auto used = unique_variable_names(used_variables_of(node));
    auto body = compile_body(node, ctx);
    if (!body) return zelto::unexpected(std::move(body).error());

    CodeValues args;
    args.reserve(8);
    args.push_back(CodeValue::raw("source"));
    args.push_back(node_range(node));
    args.push_back(CodeValue::tuple(std::move(*attrs)));
    args.push_back(CodeValue::list(std::move(*body)));
    args.push_back(plain_string_tuple(std::move(used)));
    args.push_back(CodeValue::str(std::move(component)));
    args.push_back(CodeValue::boolean(contains_fills_of(node)));

    if (!metas.empty()) {
        const HtmlAttr* key = nullptr;
        const HtmlAttr* ignore = nullptr;
        for (const HtmlAttr* m : metas) {
            const HtmlAttr** slot = m->key.content == "#z-key"      ? &key
                                    : m->key.content == "#z-ignore" ? &ignore
                                                                    : nullptr;
            if (!slot)
                return fail(base::format("Internal error: unexpected '#z-*' attribute '{}' on component tag",
                                         m->key.content));
            if (*slot)
                return fail(base::format("Internal error: duplicate '{}' metadata on component tag", m->key.content));
            *slot = m;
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

CompileResult<CodeValue> compile_slot_or_fill(const Node& node, std::string_view class_name, CompileContext& ctx) {
    auto attrs = compile_html_attrs(start_tag_of(node).attrs);
    if (!attrs) return zelto::unexpected(std::move(attrs).error());
    auto used = unique_variable_names(used_variables_of(node));
    auto introduced = unique_variable_names(introduced_variables_of(node));
    auto body = compile_body(node, ctx);
    if (!body) return zelto::unexpected(std::move(body).error());

    CodeValues args;
    args.reserve(6);
    args.push_back(CodeValue::raw("source"));
    args.push_back(node_range(node));
    args.push_back(CodeValue::tuple(std::move(*attrs)));
    args.push_back(CodeValue::list(std::move(*body)));
    args.push_back(plain_string_tuple(std::move(used)));
    args.push_back(plain_string_tuple(std::move(introduced)));
    return CodeValue::call(std::string(class_name), std::move(args));
}

}  // namespace zelto::template_::compiler
