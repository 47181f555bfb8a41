// Element compilation: a plain HTML element becomes static markup text, with
// runtime calls only for a dynamic attribute set and for a `#z-key`.
#include "base/format.hpp"
#include "base/unicode_text.hpp"
#include "template/compiler/compile_parts.hpp"
#include "template/tag_tables.hpp"

namespace zelto::template_::compiler {

namespace {

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) noexcept {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Attributes the runtime must see even though they are written as static text.
bool is_dynamic_attr(const HtmlAttr& a) noexcept {
    if (a.kind == HtmlAttrKind::Expression || a.kind == HtmlAttrKind::Template) return true;
    const std::string_view key = a.key.content;
    if (key.starts_with("@z-") || key.starts_with(":z-") || key.starts_with("$z-")) return true;
    return starts_with_ascii_ci(key, "data-zev-");
}

}  // namespace

Status compile_element(const Node& node, CompileContext& ctx, CodeValues& out) {
    const HtmlStartTag& st = start_tag_of(node);
    const std::string_view name = st.name.content;
    const bool is_void = is_html_void_element(name);
    push_str(out, "<");
    out.back().text += name;

    std::vector<const HtmlAttr*> metas, ordinary;
    ordinary.reserve(st.attrs.size());
    bool dynamic = false;
    for (const HtmlAttr& a : st.attrs) {
        if (a.kind == HtmlAttrKind::Meta) {
            metas.push_back(&a);
        } else {
            ordinary.push_back(&a);
            dynamic = dynamic || is_dynamic_attr(a);
        }
    }

    if (dynamic) {
        auto calls = compile_html_attrs(ordinary);
        if (!calls) return zelto::unexpected(std::move(calls).error());
        std::vector<const Token*> used;
        for (const HtmlAttr* a : ordinary)
            for (const Token& t : a->used_variables) used.push_back(&t);
        CodeValues args;
        args.reserve(4);
        args.push_back(CodeValue::raw("source"));
        args.push_back(CodeValue::range(st.token.start_index, st.token.end_index));
        args.push_back(CodeValue::tuple(std::move(*calls)));
        args.push_back(plain_string_tuple(unique_variable_names(used)));
        out.push_back(CodeValue::call("ElementAttrsNode", std::move(args)));
    } else {
        for (const HtmlAttr* a : ordinary) {
            if (!a->inner_value || a->inner_value->content.empty()) {
                push_str(out, " ");
                out.back().text += a->key.content;
                continue;
            }
            // A parsed attribute with a value always has its quoted form; a
            // hand-built one may not, and writing the inner text unquoted
            // would change the markup.
            if (!a->value)
                return fail(base::format("Internal error: attribute '{}' has an inner value but no value",
                                         a->key.content));
            push_str(out, " ");
            std::string& piece = out.back().text;
            piece += a->key.content;
            piece += '=';
            piece += a->value->content;
        }
    }

    for (const HtmlAttr* m : metas) {
        if (m->key.content == "#z-key") {
            if (!m->inner_value || base::trim_white_space(m->inner_value->content).empty())
                return fail(base::format("Internal error: '{}' reached the compiler without its expression value",
                                         "#z-key"));
            CodeValues args;
            args.push_back(compile_html_attr(*m, "ExprHtmlAttr"));
            out.push_back(CodeValue::call("ElementKeyNode", std::move(args)));
        } else if (m->key.content == "#z-ignore") {
            push_str(out, R"( data-zelto-morph="ignore")");
        } else {
            return fail(base::format(
                "Internal error: unexpected '#z-*' attribute '{}' reached the compiler (the parser accepts only "
                "'{}' and '{}')",
                m->key.content, "#z-key", "#z-ignore"));
        }
    }

    if (const auto* wb = std::get_if<NodeWithBody>(&node)) {
        push_str(out, ">");
        if (auto ok = compile_elements_into(wb->body->elements, ctx, out); !ok) return ok;
    } else if (is_void) {
        push_str(out, "/>");
        return {};
    } else {
        push_str(out, ">");
    }
    push_str(out, "</");
    out.back().text += name;
    out.back().text += '>';
    return {};
}

}  // namespace zelto::template_::compiler
