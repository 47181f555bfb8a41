// Fuzzes the whole template parse (grammar, tree builder, attributes, nested
// attribute templates). Checks that every token of a parsed tree is the source
// text at its range with the line and column of its start, and that a failure
// is positioned inside the source and renders; a tree parsed for holding is
// the same tree, and a part of it kept alone still reads. A z-for attribute
// reads the names that the same clause reads as the each of a <z-for> tag. An
// accepted loop reads none of its own variables from outside, and its clause
// passes the sandbox as the page evaluates it, a list comprehension.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/line_index.hpp"
#include "base/utf8.hpp"
#include "sandbox/sandbox.hpp"
#include "template/parser/names.hpp"
#include "template/parser/parser.hpp"

namespace {

using namespace zelto::template_;

struct Checker {
    std::string_view source;
    TemplateLanguage language = TemplateLanguage::python;
    zelto::base::LineIndex lines{source, zelto::base::LineBreaks::lf_only};
    // Columns count characters, which only valid UTF-8 defines.
    bool check_columns = zelto::base::is_valid_utf8(source);

    void token(const Token& t) const {
        if (t.start_index() > t.end_index() || t.end_index() > source.size()) __builtin_trap();
        if (source.substr(t.start_index(), t.end_index() - t.start_index()) != t.content) __builtin_trap();
        if (!check_columns) return;
        auto lc = lines.line_col(t.start_index());
        if (lc.line != t.line_col().first || lc.column != t.line_col().second) __builtin_trap();
    }
    // Loop variables are named as Python reads them: the NFKC form of their text.
    void introduced(std::span<const Token> ts) const {
        for (const Token& t : ts) {
            if (t.start_index() > t.end_index() || t.end_index() > source.size()) __builtin_trap();
            std::string_view text = source.substr(t.start_index(), t.end_index() - t.start_index());
            if (text == t.content) {
                token(t);
            } else if (parser::normalized_name(text) != t.content) {
                __builtin_trap();
            }
        }
    }
    void comments(std::span<const Comment> cs) const {
        for (const Comment& c : cs) {
            token(c.token);
            token(c.value);
        }
    }
    void tokens(std::span<const Token> ts) const {
        for (const Token& t : ts) token(t);
    }
    // The clause of a z-for attribute as the each of a <z-for> tag, in the
    // same quotes: the same names are read, or the attribute's clause would
    // not have been accepted.
    void same_as_each(const HtmlAttr& a) const {
        if (a.key.content != "z-for" || !a.inner_value) return;
        const std::string_view clause = a.inner_value->content;
        const char quote = a.quote_char == U'\'' ? '\'' : '"';
        if (clause.find(quote) != std::string_view::npos) return;
        const std::string each = std::string("<z-for each=") + quote + std::string(clause) + quote + "></z-for>";
        auto r = parse_template(each, language, nullptr);
        if (!r) {
            if (r.error().text.find("Failed to parse 'each' attribute") != std::string::npos) __builtin_trap();
            return;
        }
        const auto& node = std::get<Shared<Node>>(r->elements[0]).get();
        const HtmlAttr& b = std::get<NodeWithBody>(node).start_tag.attrs[0];
        if (a.used_variables.size() != b.used_variables.size()) __builtin_trap();
        for (std::size_t i = 0; i < a.used_variables.size(); ++i)
            if (a.used_variables[i].content != b.used_variables[i].content) __builtin_trap();
    }
    // The clause that a node's loop variables come from: the each of a
    // <z-for> tag or a z-for attribute, the one that holds the first of them.
    static const HtmlAttr* loop_clause(const HtmlStartTag& tag, const Token& first) {
        if (tag.name.content == "z-fill") return nullptr;
        const std::string_view key = tag.name.content == "z-for" ? "each" : "z-for";
        for (const HtmlAttr& a : tag.attrs)
            if (a.key.content == key && a.inner_value && a.inner_value->start_index() <= first.start_index() &&
                first.end_index() <= a.inner_value->end_index())
                return &a;
        return nullptr;
    }
    void loop(const HtmlStartTag& tag, std::span<const Token> introduced) const {
        if (introduced.empty()) return;
        const HtmlAttr* clause = loop_clause(tag, introduced.front());
        if (!clause) return;
        parser::NameForms bound;
        std::string targets;
        for (const Token& t : introduced) {
            bound.insert(t.content);
            targets += std::string(t.content) + ", ";
        }
        for (const Token& t : clause->used_variables)
            if (bound.contains(t.content)) __builtin_trap();
        // The page evaluates the loop as this comprehension through the sandbox,
        // its `:=` targets among the names it hands to the body.
        const std::string_view text = clause->inner_value->content;
        if (language != TemplateLanguage::python) return;
        auto page = zelto::sandbox::safe_eval("[(" + targets + ") for " + std::string(text) + "\n]");
        if (!page && page.error().message.find("nest") == std::string::npos) __builtin_trap();
    }
    void start_tag(const HtmlStartTag& tag) const {
        token(tag.token);
        token(tag.name);
        comments(tag.comments);
        for (const HtmlAttr& a : tag.attrs) {
            same_as_each(a);
            token(a.token());
            token(a.key);
            if (const OptionalToken v = a.value()) token(*v);
            if (a.inner_value) token(*a.inner_value);
            comments(a.comments());
            tokens(a.used_variables);
        }
    }
    void tree(const Template& t) const {
        comments(t.comments.items());
        tokens(t.used_variables.items());
        for (const TemplateElement& e : t.elements) {
            if (const auto* text = std::get_if<Text>(&e)) {
                token(text->token);
            } else if (const auto* shared_expr = std::get_if<Shared<Expr>>(&e)) {
                const Expr* expr = &shared_expr->get();
                token(expr->token);
                token(expr->value);
                tokens(expr->used_variables);
                comments(expr->comments);
            } else {
                std::visit(
                    [&](const auto& n) {
                        start_tag(n.start_tag);
                        loop(n.start_tag, std::span<const Token>(n.introduced_variables));
                        tokens(std::span<const Token>(n.used_variables));
                        introduced(n.introduced_variables);
                        comments(std::span<const Comment>(n.comments));
                        if constexpr (std::is_same_v<std::decay_t<decltype(n)>, NodeWithBody>) {
                            token(n.end_tag.token);
                            token(n.end_tag.name);
                            tree(*n.body);
                        }
                    },
                    std::get<Shared<Node>>(e).get());
            }
        }
    }
};

// Caller rules for a few tag names, so that the rule and slot checks meet
// rules other than the built-in ones.
SharedTagRulesMap caller_rules() {
    static const SharedTagRulesMap rules = [] {
        auto map = std::make_shared<TagRulesMap>();
        TagRules card;
        card.allowed_slots = std::vector<std::string>{"a", "b", "default"};
        card.required_slots = {"a"};
        card.slot_data_fields = {{"a", {"x", "y"}}, {"b", {}}};
        (*map)["z-card"] = card;
        TagRules list;
        list.allowed_attrs = std::vector<std::vector<std::string>>{{"items", "z-items"}, {"id"}};
        list.required_attrs = {{"items", "z-items"}};
        (*map)["card-list"] = list;
        return SharedTagRulesMap(std::move(map));
    }();
    return rules;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the host language (mostly Python, sometimes one
    // whose provider refuses every expression) and whether caller rules apply.
    const auto language = (data[0] & 7) == 7 ? TemplateLanguage::php : TemplateLanguage::python;
    std::string_view source(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto r = parse_template(source, language, (data[0] & 8) ? caller_rules() : nullptr);
    if (data[0] & 16) {
        // The same tree parsed for holding; its first element kept after the rest is let go.
        auto held = parse_template_held(TextRef::make_source(source), language, (data[0] & 8) ? caller_rules() : nullptr);
        if (held.has_value() != r.has_value()) __builtin_trap();
        if (held) {
            if (!(**held == *r)) __builtin_trap();
            Template kept;
            if (!(*held)->elements.empty()) kept.elements.push_back((*held)->elements[0]);
            held = Shared<Template>();
            Checker{source}.tree(kept);
        }
    }
    if (r) {
        Checker{source, language}.tree(*r);
    } else {
        const TemplateParseError& e = r.error();
        if (e.text.empty()) __builtin_trap();
        if (e.is_grammar()) {
            if (e.start > e.end || e.end > source.size() || e.start_line == 0 || e.start_column == 0) __builtin_trap();
        }
        ParseDiagnostic d = from_parse_error(e);
        if (d.message.rfind("Parse error: ", 0) != 0) __builtin_trap();
    }
    return 0;
}
