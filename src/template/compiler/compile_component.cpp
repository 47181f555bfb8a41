// Component, slot and fill compilation: each such node becomes one runtime
// call whose body values are an argument rather than inline output.
#include "base/format.hpp"
#include "template/compiler/compile_parts.hpp"

namespace zelto::template_::compiler {

// Writes a component, slot or fill as one call whose arguments come in a fixed order: attribute
// tuple, list of compiled body values, unique variable names. A component adds its lower-cased
// name, whether it contains fills and, only if '#z-*' attributes are present, a metadata tuple
// that starts with the mode. A slot or fill adds the names its node introduces instead. Errors
// return with the call still open, so the sink's content is usable only on success.
Status compile_component(const NodeView& node, std::string_view mode, CompileContext& ctx, CodeSink& out) {
    const std::string_view tag = node.name();
    if (tag.size() < 2 || !tag.starts_with("z-"))
        return fail(base::format("Component node must start with 'z-' prefix: {}", tag));
    // Drops the prefix and lowers ASCII letters only: "z-MyCard" becomes "mycard".
    std::string component(tag.substr(2));
    for (char& c : component)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');

    const auto [start, end] = node.range();
    out.open_source_call("ComponentNode", start, end);
    out.open(CodeKind::Tuple);
    if (auto ok = compile_html_attrs(node, ctx, out, /*skip_meta=*/true); !ok) return ok;
    out.close();
    out.open(CodeKind::List);
    if (auto ok = compile_body(node, ctx, out); !ok) return ok;
    out.close();
    put_unique_variables(out, node);
    out.str(component);
    out.boolean(node.contains_fills());

    std::vector<AttrRef> metas;
    node.for_each_attr([&](const AttrRef& a) {
        if (a.attr->kind == HtmlAttrKind::Meta) metas.push_back(a);
    });
    if (!metas.empty()) {
        const AttrRef* key = nullptr;
        const AttrRef* ignore = nullptr;
        for (const AttrRef& m : metas) {
            // key and ignore point into metas, which no longer grows here, so they stay valid.
            // Each name has one slot, and a slot already filled means a duplicate.
            const AttrRef** slot = m.key == "#z-key" ? &key : m.key == "#z-ignore" ? &ignore : nullptr;
            if (!slot)
                return fail(base::format("Internal error: unexpected '#z-*' attribute '{}' on component tag", m.key));
            if (*slot) return fail(base::format("Internal error: duplicate '{}' metadata on component tag", m.key));
            *slot = &m;
        }
        out.open(CodeKind::Tuple);
        out.plain_str(mode);
        if (key) {
            out.open(CodeKind::Tuple);
            out.plain_str("key");
            if (may_be_too_deep(*key->attr, ctx))
                if (auto ok = check_attr_depth(*key->attr, ctx); !ok) return ok;
            compile_html_attr(*key, "ExprHtmlAttr", out);
            out.close();
        }
        if (ignore) {
            out.open(CodeKind::Tuple);
            out.plain_str("morph");
            out.plain_str("ignore");
            out.close();
        }
        out.close();
    }
    out.close();
    return {};
}

Status compile_slot_or_fill(const NodeView& node, std::string_view class_name, CompileContext& ctx,
                            CodeSink& out) {
    const auto [start, end] = node.range();
    out.open_source_call(class_name, start, end);
    out.open(CodeKind::Tuple);
    if (auto ok = compile_html_attrs(node, ctx, out); !ok) return ok;
    out.close();
    out.open(CodeKind::List);
    if (auto ok = compile_body(node, ctx, out); !ok) return ok;
    out.close();
    put_unique_variables(out, node);
    // Written even when nothing is introduced, as an empty tuple, so the argument count stays the
    // same.
    put_unique_variables(out, node.introduced());
    out.close();
    return {};
}

}  // namespace zelto::template_::compiler
