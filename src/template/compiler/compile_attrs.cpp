// Attribute compilation: one runtime attribute call per attribute, the value
// of a z-fill data binding, and the name-list helpers every part shares.
#include <optional>

#include "base/format.hpp"
#include "base/unicode_text.hpp"
#include "template/compiler/compile_parts.hpp"

namespace zelto::template_::compiler {

namespace {

CodeValue attr_value(const HtmlAttr& attr) {
    if (attr.fill_data_pattern) {
        const FillDataPattern& pattern = *attr.fill_data_pattern;
        if (pattern.whole) return CodeValue::str(base::nfkc(text_of(*pattern.whole)));
        CodeValues fields;
        fields.reserve(pattern.fields.size());
        for (const FillDataField& f : pattern.fields) {
            CodeValues pair;
            pair.reserve(2);
            pair.push_back(CodeValue::plain_str(text_copy(f.source)));
            pair.push_back(CodeValue::plain_str(base::nfkc(text_of(f.target))));
            fields.push_back(CodeValue::tuple(std::move(pair)));
        }
        CodeValues args;
        args.reserve(2);
        args.push_back(CodeValue::tuple(std::move(fields)));
        args.push_back(CodeValue::plain_str(pattern.rest ? base::nfkc(text_of(*pattern.rest)) : std::string()));
        return CodeValue::call("FillDataBinding", std::move(args));
    }
    if (attr.kind == HtmlAttrKind::Template) {
        if (!attr.inner_value) return CodeValue::str({});
        std::string_view inner;
        if (parse_template_fragment(text_of(*attr.inner_value), inner)) return CodeValue::str(std::string(inner));
        return CodeValue::str(text_copy(*attr.inner_value));
    }
    if (!attr.inner_value || text_of(*attr.inner_value).empty()) return CodeValue::boolean(true);
    return CodeValue::str(text_copy(*attr.inner_value));
}

const char* attr_class(HtmlAttrKind kind) noexcept {
    switch (kind) {
        case HtmlAttrKind::Static: return "StaticHtmlAttr";
        case HtmlAttrKind::Expression: return "ExprHtmlAttr";
        case HtmlAttrKind::Template: return "TemplateHtmlAttr";
        case HtmlAttrKind::Meta: break;
    }
    return nullptr;
}

}  // namespace

CodeValue compile_html_attr(const AttrRef& ref, std::string_view class_name) {
    const HtmlAttr& attr = *ref.attr;
    CodeValues args;
    args.reserve(5);
    args.push_back(CodeValue::raw("source"));
    args.push_back(CodeValue::range(attr.token.start_index, attr.token.end_index));
    args.push_back(CodeValue::str(std::string(ref.key)));
    args.push_back(attr_value(attr));
    CodeValues names;
    names.reserve(attr.used_variables.size());
    for (const Token& t : attr.used_variables) names.push_back(CodeValue::plain_str(text_copy(t)));
    args.push_back(CodeValue::tuple(std::move(names)));
    return CodeValue::call(std::string(class_name), std::move(args));
}

CompileResult<CodeValues> compile_html_attrs(const NodeView& node, bool skip_meta) {
    CodeValues out;
    std::optional<CompileError> error;
    node.for_each_attr([&](const AttrRef& ref) {
        if (error || (skip_meta && ref.attr->kind == HtmlAttrKind::Meta)) return;
        const char* cls = attr_class(ref.attr->kind);
        if (!cls) {
            error = fail(base::format("Internal error: '#z-*' attribute '{}' reached ordinary attribute compilation",
                                      ref.key))
                        .error();
            return;
        }
        out.push_back(compile_html_attr(ref, cls));
    });
    if (error) return zelto::unexpected(std::move(*error));
    return out;
}

void UniqueNames::add(std::string name) {
    // Small lists are the rule; a linear scan beats hashing until they grow.
    if (items_.size() < 16) {
        for (const CodeValue& v : items_)
            if (v.text == name) return;
    } else {
        if (seen_.empty())
            for (const CodeValue& v : items_) seen_.insert(v.text);
        if (!seen_.insert(name).second) return;
    }
    items_.push_back(CodeValue::plain_str(std::move(name)));
}

CodeValue unique_variable_tuple(std::span<const Token* const> tokens) {
    UniqueNames names(tokens.size());
    for (const Token* t : tokens) names.add(base::nfkc(text_of(*t)));
    return names.take_tuple();
}

CodeValue unique_variable_tuple(std::span<const Token> tokens) {
    UniqueNames names(tokens.size());
    for (const Token& t : tokens) names.add(base::nfkc(text_of(t)));
    return names.take_tuple();
}

CodeValue unique_variable_tuple(const NodeView& node) {
    UniqueNames names;
    node.for_each_used([&](const Token& t) { names.add(base::nfkc(text_of(t))); });
    return names.take_tuple();
}

std::vector<std::string> unique_variable_names(std::span<const Token> tokens) {
    CodeValue tuple = unique_variable_tuple(tokens);
    std::vector<std::string> out;
    out.reserve(tuple.items.size());
    for (CodeValue& v : tuple.items) out.push_back(std::move(v.text));
    return out;
}

bool parse_template_fragment(std::string_view text, std::string_view& inner) noexcept {
    const std::string_view trimmed = base::trim_white_space(text);
    if (trimmed.size() < 5 || !trimmed.starts_with("<>") || !trimmed.ends_with("</>")) return false;
    inner = trimmed.substr(2, trimmed.size() - 5);
    return true;
}

}  // namespace zelto::template_::compiler
