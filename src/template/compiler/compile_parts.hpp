// Internal to the compiler: the operations that element, component, slot,
// fill, group and attribute compilation share. Callers use compiler.hpp.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/result.hpp"
#include "template/compiler/code_value.hpp"
#include "template/syntax_tree.hpp"

namespace zelto::template_::compiler {

template <class T>
using CompileResult = zelto::expected<T, CompileError>;
using Status = zelto::expected<void, CompileError>;

struct CompileContext {
    std::size_t depth = 0;
    // With a taker, finished values of the top-level list `top` are handed
    // over between elements (compile_elements_to).
    CodeValues* top = nullptr;
    const std::function<void(std::span<CodeValue>)>* take = nullptr;
};

[[nodiscard]] inline zelto::unexpected<CompileError> fail(std::string message) {
    return zelto::unexpected(CompileError{CompileErrorKind::Value, std::move(message)});
}
[[nodiscard]] inline zelto::unexpected<CompileError> fail_syntax(std::string message) {
    return zelto::unexpected(CompileError{CompileErrorKind::Syntax, std::move(message)});
}

// The text of a token, read through this one accessor so that the compiler
// does not depend on how a token stores it.
[[nodiscard]] inline std::string_view text_of(const Token& t) noexcept { return t.content; }
[[nodiscard]] inline std::string text_copy(const Token& t) { return std::string(text_of(t)); }

// Field access common to both node variants.
[[nodiscard]] inline std::span<const Token> used_variables_of(const Node& n) noexcept {
    return std::visit([](const auto& v) -> std::span<const Token> { return std::span<const Token>(v.used_variables); },
                      n);
}
[[nodiscard]] inline const std::vector<Token>& introduced_variables_of(const Node& n) noexcept {
    return std::visit([](const auto& v) -> const std::vector<Token>& { return v.introduced_variables; }, n);
}
[[nodiscard]] inline bool contains_fills_of(const Node& n) noexcept {
    return std::visit([](const auto& v) { return v.contains_fills; }, n);
}
[[nodiscard]] inline HtmlStartTag& start_tag_mut(Node& n) noexcept {
    return std::visit([](auto& v) -> HtmlStartTag& { return v.start_tag; }, n);
}
// The byte range of a whole node: to its end tag, or to the end of its own tag.
[[nodiscard]] inline CodeValue node_range(const Node& n) {
    if (const auto* wb = std::get_if<NodeWithBody>(&n))
        return CodeValue::range(wb->start_tag.token.start_index, wb->end_tag.token.end_index);
    const auto& st = std::get<NodeSelfClosing>(n).start_tag.token;
    return CodeValue::range(st.start_index, st.end_index);
}

// Appends a Str, merging it into a Str that already ends `out` (the merge that
// the final coalescing would make anyway).
inline void push_str(CodeValues& out, std::string_view text) {
    if (!out.empty() && out.back().kind == CodeKind::Str)
        out.back().text += text;
    else
        out.push_back(CodeValue::str(std::string(text)));
}

// Element bodies: the elements compiled, strings coalesced. Counts nesting.
[[nodiscard]] CompileResult<CodeValues> compile_element_list(const std::vector<TemplateElement>& elements,
                                                             CompileContext& ctx);
// The same elements appended to `out`, strings not yet coalesced: an element's
// body goes straight into its parent's list, so no value is moved up once per
// level. Counts nesting.
[[nodiscard]] Status compile_elements_into(const std::vector<TemplateElement>& elements, CompileContext& ctx,
                                           CodeValues& out);
[[nodiscard]] CompileResult<CodeValues> compile_body(const Node& node, CompileContext& ctx);

[[nodiscard]] Status compile_element(const Node& node, CompileContext& ctx, CodeValues& out);
[[nodiscard]] CompileResult<CodeValue> compile_component(const Node& node, std::string_view mode,
                                                         CompileContext& ctx);
[[nodiscard]] CompileResult<CodeValue> compile_slot_or_fill(const Node& node, std::string_view class_name,
                                                            CompileContext& ctx);
[[nodiscard]] CompileResult<CodeValue> compile_control_flow_group(std::span<const Node* const> group,
                                                                  std::string_view class_name,
                                                                  std::string_view head, CompileContext& ctx);

[[nodiscard]] CodeValue compile_html_attr(const HtmlAttr& attr, std::string_view class_name);
// One call per attribute in order; with `skip_meta`, '#z-*' attributes are
// left out, otherwise one of them is an error.
[[nodiscard]] CompileResult<CodeValues> compile_html_attrs(const std::vector<HtmlAttr>& attrs,
                                                           bool skip_meta = false);
// Names, each once, in order of first occurrence, gathered straight into the
// PlainStr items of a Tuple.
class UniqueNames {
public:
    explicit UniqueNames(std::size_t expected = 0) { items_.reserve(expected); }
    void add(std::string name);
    [[nodiscard]] CodeValue take_tuple() { return CodeValue::tuple(std::move(items_)); }

private:
    CodeValues items_;
    std::unordered_set<std::string> seen_;  // filled once the list grows long
};
// NFKC names, each once, in order of first occurrence: as a Tuple of PlainStr,
// or as texts.
[[nodiscard]] CodeValue unique_variable_tuple(std::span<const Token* const> tokens);
[[nodiscard]] CodeValue unique_variable_tuple(std::span<const Token> tokens);
[[nodiscard]] std::vector<std::string> unique_variable_names(std::span<const Token> tokens);

// The inner text of a `<>...</>` fragment, or nothing.
[[nodiscard]] bool parse_template_fragment(std::string_view text, std::string_view& inner) noexcept;

}  // namespace zelto::template_::compiler
