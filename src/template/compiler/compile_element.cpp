// Element compilation: a plain HTML element becomes static markup text, with
// runtime calls only for a dynamic attribute set and for a `#z-key`.
#include <optional>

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
bool is_dynamic_attr(const HtmlAttr& a, std::string_view key) noexcept {
    if (a.kind == HtmlAttrKind::Expression || a.kind == HtmlAttrKind::Template) return true;
    if (key.starts_with("@z-") || key.starts_with(":z-") || key.starts_with("$z-")) return true;
    return starts_with_ascii_ci(key, "data-zev-");
}

}  // namespace

Status compile_element(const NodeView& node, CompileContext& ctx, CodeSink& out) {
    const std::string_view name = node.name();
    out.str({"<", name});

    bool dynamic = false, has_meta = false;
    // Whether the static markup so far ends in an unquoted attribute value:
    // HTML reads a "/" written right after one as part of the value.
    bool ends_unquoted = false;
    node.for_each_attr([&](const AttrRef& a) {
        if (a.attr->kind == HtmlAttrKind::Meta)
            has_meta = true;
        else
            dynamic = dynamic || is_dynamic_attr(*a.attr, a.key);
    });

    if (dynamic) {
        const Token& tag = node.start_tag().token;
        out.open_source_call("ElementAttrsNode", tag.start_index(), tag.end_index());
        out.open(CodeKind::Tuple);
        if (auto ok = compile_html_attrs(node, ctx, out, /*skip_meta=*/true); !ok) return ok;
        out.close();
        std::vector<const Token*> used;
        node.for_each_attr([&](const AttrRef& a) {
            if (a.attr->kind != HtmlAttrKind::Meta)
                for (const Token& t : a.attr->used_variables) used.push_back(&t);
        });
        put_unique_variables(out, used);
        out.close();
    } else {
        const HtmlAttr* unquoted = nullptr;
        node.for_each_attr([&](const AttrRef& ref) {
            const HtmlAttr& a = *ref.attr;
            if (unquoted || a.kind == HtmlAttrKind::Meta) return;
            if (!a.inner_value || text_of(*a.inner_value).empty()) {
                out.str({" ", ref.key});
                ends_unquoted = false;
                return;
            }
            // A parsed attribute with a value always has its quoted form; a
            // hand-built one may not, and writing the inner text unquoted
            // would change the markup.
            const OptionalToken value = a.value();
            if (!value) {
                unquoted = &a;
                return;
            }
            const std::string_view written = text_of(*value);
            out.str({" ", ref.key, "=", written});
            ends_unquoted = written.empty() || (written.front() != '"' && written.front() != '\'');
        });
        if (unquoted)
            return fail(base::format("Internal error: attribute '{}' has an inner value but no value",
                                     text_of(unquoted->key)));
    }

    if (has_meta) {
        std::optional<CompileError> error;
        node.for_each_attr([&](const AttrRef& m) {
            if (error || m.attr->kind != HtmlAttrKind::Meta) return;
            if (m.key == "#z-key") {
                if (!m.attr->inner_value || base::trim_white_space(text_of(*m.attr->inner_value)).empty()) {
                    error = fail(base::format(
                                     "Internal error: '{}' reached the compiler without its expression value", "#z-key"))
                                .error();
                    return;
                }
                // The key is no markup we can count on: an unquoted value
                // before it still ends the static text.
                if (may_be_too_deep(*m.attr, ctx)) {
                    if (auto ok = check_attr_depth(*m.attr, ctx); !ok) {
                        error = std::move(ok).error();
                        return;
                    }
                }
                out.open(CodeKind::Call, "ElementKeyNode");
                compile_html_attr(m, "ExprHtmlAttr", out);
                out.close();
            } else if (m.key == "#z-ignore") {
                out.str(R"( data-zelto-morph="ignore")");
                ends_unquoted = false;
            } else {
                error = fail(base::format("Internal error: unexpected '#z-*' attribute '{}' reached the compiler (the "
                                          "parser accepts only '{}' and '{}')",
                                          m.key, "#z-key", "#z-ignore"))
                            .error();
            }
        });
        if (error) return zelto::unexpected(std::move(*error));
    }

    if (node.has_body()) {
        out.str(">");
        if (auto ok = compile_elements_into(node.body_elements(), ctx, out); !ok) return ok;
    } else if (is_html_void_element(name)) {
        out.str(ends_unquoted ? " />" : "/>");
        return {};
    } else {
        out.str(">");
    }
    out.str({"</", name, ">"});
    return {};
}

}  // namespace zelto::template_::compiler
