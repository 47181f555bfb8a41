// Attributes of start and self-closing tags: tokens, value forms, the kind that
// tells the compiler how to read the value, expression values and values that
// hold markup (parsed as nested templates at their place in the source).
#include <algorithm>
#include <array>

#include "base/format.hpp"
#include "base/utf8.hpp"
#include "template/parser/context.hpp"
#include "template/parser/names.hpp"
#include "template/parser/parser.hpp"

namespace zelto::template_::parser {

namespace {

using R = TemplateRule;

bool is_void_tag_name_match(const RuleMatch& m) { return is_void_element(m.text()); }

// Decides whether a value without the fragment delimiters is markup: it runs the template grammar
// over the trimmed text and judges by the last template element. Raw elements, text containers,
// end tags, self-closing tags and void start tags count as a finished end, so `<b>x</b>` and
// `<br>` are markup, while `<b>` and `<b>x` are not. Text the grammar refuses is not markup
// either.
bool value_looks_like_markup(std::string_view inner) {
    std::string_view t = trim_white_space(inner).text;
    // A cheap test before the grammar runs: `<` and then an ASCII letter. Setting bit 0x20 folds
    // case, so `B` gives 1; anything below `a` goes negative and wraps to a huge unsigned number,
    // so `<1` and `</` fail the same comparison. The size test must come first, since t[1] is
    // read.
    if (t.size() < 2 || t[0] != '<' || static_cast<unsigned>((t[1] | 0x20) - 'a') >= 26u) return false;
    auto parsed = TemplateGrammar::parse_for_tree(R::template_, t);
    if (!parsed || parsed->top().empty()) return false;
    std::optional<RuleMatch> last;
    // Each element overwrites the one before, so the last one stays. Matches of other rules, such
    // as trailing spacing, are passed over and do not hide it.
    for (RuleMatch m : (*parsed->top().begin()).inner())
        if (m.rule() == R::template_element) last = m;
    if (!last) return false;
    auto first = last->first_inner();
    if (!first) return false;
    if (first->rule() == R::html_raw || first->rule() == R::html_text_container) return true;
    if (first->rule() != R::html_tag) return false;
    auto tag = first->first_inner();
    if (!tag) return false;
    if (tag->rule() == R::html_end_tag || tag->rule() == R::html_self_closing_tag) return true;
    if (tag->rule() != R::html_start_tag) return false;
    // A start tag that ends the text is complete only if its element is void, which takes no end
    // tag.
    for (RuleMatch part : tag->inner())
        if (part.rule() == R::html_tag_name) return is_void_tag_name_match(part);
    return false;
}

// The rule, range and inner rules of a match, for the one message that has
// to describe a match the grammar never yields.
std::string describe_match(const RuleMatch& m) {
    // Inner matches appear by rule name only and one level deep, in the form `outer(3..9) [first,
    // second]`.
    std::string out = base::format("{}({}..{})", rule_name(m.rule()), m.start(), m.end());
    if (m.has_inner()) {
        out += " [";
        bool first = true;
        for (RuleMatch i : m.inner()) {
            if (!first) out += ", ";
            first = false;
            out += rule_name(i.rule());
        }
        out += "]";
    }
    return out;
}

// Parses the token as a template of its own, with the context shifted to the token's place so that
// positions refer to the outer source. `outer_open` is the number of elements open around the tag
// being built, not counting that tag.
ParseResult<Template> parse_nested_template(const Token& token, const ParserContext& ctx, std::size_t outer_open) {
    ParserContext nested = ctx;
    nested.base_offset = token.start_index();
    nested.base_line = token.line_col().first - 1;
    nested.base_column = token.line_col().second - 1;
    // The 1 stands for this attribute template: at depth 0 with two elements open, the nested
    // parse starts at depth 3. TreeBuilder adds its own open elements to this number and tests
    // against the same limit.
    nested.depth = ctx.depth + outer_open + 1;
    // Tested before the recursion through build_template, which can come back here for attributes
    // inside the value; this bounds that recursion.
    if (nested.depth > max_template_depth)
        return unexpected(
            error_at_source_range(ctx, nesting_too_deep_message(), token.start_index(), token.end_index()));
    return build_template(token.content, nested);
}

// Builds the attributes of one tag, one after the other: the name and value are read first, then
// the key and value decide the kind. It holds references to the walk, the list and the slots, so
// all three must outlive it.
class AttributeBuilder {
public:
    AttributeBuilder(Walk& w, TreeList<HtmlAttr>& attrs, std::vector<StaticNamedSlot>& slots)
        : w_(w), attrs_(attrs), slots_(slots) {}

    // Builds the attribute in its place at the end of the list; on failure
    // the list is as it was.
    std::optional<TemplateParseError> build(const RuleMatch& m) {
        // The record is filled through a reference into the list, so nothing may be added to
        // `attrs_` until the inner build returns. The slots need no undoing, because nested() adds
        // them after its last step that can fail.
        auto e = build(m, attrs_.emplace_back());
        if (e) attrs_.pop_back();
        return e;
    }

private:
    // Sets `value_` to the value as written and `inner_value` to the text without quotes; for an
    // unquoted value the two are the same.
    std::optional<TemplateParseError> value(const RuleMatch& v, HtmlAttr& attr) {
        auto form = v.first_inner();
        if (!form)
            return error_at_match(
                w_.ctx,
                "html_attribute_value should contain double_quoted_value, single_quoted_value, or unquoted_value", v);
        switch (form->rule()) {
            case R::unquoted_value:
                value_ = w_.token_of(*form);
                attr.inner_value = value_;
                return std::nullopt;
            case R::single_quoted_value:
            case R::double_quoted_value:
                // With `"ab"` at 10..14, `value_` covers 10..14 and the inner value 11..13.
                value_ = w_.token_of(*form);
                // Inside the quotes.
                attr.inner_value = form->end() - form->start() >= 2 ? w_.token_at(form->start() + 1, form->end() - 1)
                                                                    : narrow_token(*value_, 1, -1);
                attr.quote_char = form->rule() == R::single_quoted_value ? U'\'' : U'"';
                return std::nullopt;
            default:
                return error_at_match(
                    w_.ctx,
                    base::format("Expected double_quoted_value, single_quoted_value, or unquoted_value, got {}",
                                 describe_match(*form)),
                    *form);
        }
    }

    std::optional<TemplateParseError> build(const RuleMatch& m, HtmlAttr& attr) {
        token_ = w_.token_of(m);
        // The builder is reused, so without this a bare attribute would take over the value of the
        // one before it.
        value_ = std::nullopt;
        auto it = m.inner().begin();
        const auto end = m.inner().end();
        if (it == end) return error_at_match(w_.ctx, "html_attribute should contain html_attribute_name", m);
        static constexpr std::array<R, 2> name_rules = {R::html_attribute_name, R::html_meta_attribute_name};
        if (auto e = expect_one_of_rules(w_.text, *it, name_rules)) return e;
        const RuleMatch name = *it;
        const bool is_meta = name.rule() == R::html_meta_attribute_name;
        attr.key = w_.token_of(name);
        if (++it != end) {
            if (auto e = value(*it, attr)) return e;
        }
        attr.place(token_, value_);
        return kind(name, is_meta, attr);
    }

    // An error over the whole attribute being built.
    TemplateParseError at_attribute(std::string message) const {
        return at_token(w_.ctx, std::move(message), token_);
    }

    // The attribute is fresh: its lists are empty.
    std::optional<TemplateParseError> expression(HtmlAttr& attr) {
        return parse_attribute_expression(w_.ctx, attr);
    }

    // Picks the kind from the key and reads the value accordingly. Wherever `has_value` is true,
    // value() has also set `inner_value`, which is what makes the dereferences below valid.
    std::optional<TemplateParseError> kind(const RuleMatch& name, bool is_meta, HtmlAttr& attr) {
        const std::string_view key = attr.key.content;
        const bool has_value = value_.has_value();
        // Must precede the `z-` branch, which would read the value as an expression. The test is
        // for presence, not content, so `z-else=""` is refused too.
        if ((key == "z-else" || key == "z-empty") && has_value)
            return at_attribute(base::format("'{}' takes no value. Write it as a bare control-flow marker.", key));
        if (is_meta) {
            attr.kind = HtmlAttrKind::Meta;
            if (key == "#z-key") {
                if (!has_value || is_blank(attr.inner_value->content))
                    return at_attribute(base::format("'{}' must have an expression value whose result is the "
                                                     "node's key, e.g. {}=\"item.id\".",
                                                     "#z-key", "#z-key"));
                return expression(attr);
            }
            if (key == "#z-ignore") {
                if (has_value)
                    return at_attribute(base::format("'{}' takes no value. Write the bare marker ('{}') to opt "
                                                     "the element subtree or component range out of morphing.",
                                                     "#z-ignore", "#z-ignore"));
                return std::nullopt;
            }
            return error_at_match(w_.ctx,
                                  base::format("Unknown '#z-*' attribute '{}'. The '#z-*' channel is reserved for "
                                               "framework metadata about the node, and has exactly two members: "
                                               "'{}' and '{}'.",
                                               key, "#z-key", "#z-ignore"),
                                  name);
        }
        if (key.size() >= 2 && key.starts_with("z-")) {
            // Provisional: nested() changes it to Template once the value has parsed as markup.
            attr.kind = HtmlAttrKind::Expression;
            if (!has_value) return std::nullopt;
            const std::string_view inner = attr.inner_value->content;
            // The explicit `<>...</>` form is tried first and makes the value a template whatever
            // it holds, even plain text; only without it does the look of the text decide.
            auto fragment = parse_template_fragment(inner);
            // A z-for value is a loop clause, which the tag's directive pass
            // reads; as an expression it would refuse valid clauses.
            if (!fragment && !value_looks_like_markup(inner)) return key == "z-for" ? std::nullopt : expression(attr);
            if (key == "z-if" || key == "z-elif")
                return at_attribute(
                    base::format("'{}' condition must be an expression; template values are not allowed.", key));
            if (key == "z-for")
                return at_attribute(
                    "'z-for' must contain a for-loop clause expression; template values are not allowed.");
            return nested(attr, fragment);
        }
        attr.kind = HtmlAttrKind::Static;
        return std::nullopt;
    }

    std::optional<TemplateParseError> nested(HtmlAttr& attr, const std::optional<TemplateFragment>& fragment) {
        const Token& inner = *attr.inner_value;
        // The end is given as a negative distance from the end of the value. For ` <>hi</> `, 9
        // bytes long, the fragment is 3..5, so the token is narrowed by 3 and 5 - 9 = -4, which
        // leaves `hi`.
        Token text = fragment ? narrow_token(inner, static_cast<std::int64_t>(fragment->start),
                                             static_cast<std::int64_t>(fragment->end) -
                                                 static_cast<std::int64_t>(inner.content.size()))
                              : inner;
        auto tree = parse_nested_template(text, w_.ctx, w_.open_count);
        if (!tree) return std::move(tree.error());
        record_nested_variables(w_.ctx, attr, collect_introduced_variables(w_.ctx, tree->elements));
        if (!tree->comments.empty()) attr.comments_mut() = tree->comments.to_vector();
        attr.used_variables = tree->used_variables.to_vector();
        // Slots found inside the value are handed up to the list of the tag that carries the
        // attribute.
        for (StaticNamedSlot& s : tree->slots) slots_.push_back(std::move(s));
        attr.kind = HtmlAttrKind::Template;
        return std::nullopt;
    }

    Walk& w_;
    // The attribute being built, whose record keeps them only where they do
    // not follow from its key and value.
    Token token_;
    // The value as written, quotes included; empty for a bare attribute.
    OptionalToken value_;
    TreeList<HtmlAttr>& attrs_;
    std::vector<StaticNamedSlot>& slots_;
};

}  // namespace

// `matches` are the tag's inner matches after its name. The first error ends the work, and the
// attributes built before it stay in `attrs`.
std::optional<TemplateParseError> build_attributes(Walk& w, std::span<const RuleMatch> matches,
                                                   TreeList<HtmlAttr>& attrs, std::vector<StaticNamedSlot>& slots) {
    // Exactly: the list's room stays carved in the parse's arena.
    attrs.reserve(static_cast<std::size_t>(std::ranges::count_if(
        matches, [](const RuleMatch& m) { return m.rule() != R::spacing && m.rule() != R::spacing_with_whitespace; })));
    AttributeBuilder builder(w, attrs, slots);
    for (const RuleMatch& m : matches) {
        // The same two rules are left out of the count above; keep the two tests in step, or the
        // reserved size no longer fits.
        if (m.rule() == R::spacing || m.rule() == R::spacing_with_whitespace) continue;
        if (auto e = expect_rule(w.text, m, R::html_attribute)) return e;
        if (auto e = builder.build(m)) return e;
    }
    return std::nullopt;
}

// Recognises a value wrapped in `<>` and `</>`, ignoring white space around it. The delimiters
// take 5 bytes, so `<></>` is the shortest fragment; its content is empty, for which
// build_template returns an empty template.
std::optional<TemplateFragment> parse_template_fragment(std::string_view text) {
    Trimmed t = trim_white_space(text);
    if (t.text.size() < 5 || !t.text.starts_with("<>") || !t.text.ends_with("</>")) return std::nullopt;
    // Offsets count from the start of the untrimmed text, hence the leading white space is added
    // back to the 2 bytes of `<>`.
    const std::size_t start = t.lead + 2;
    return TemplateFragment{t.text.substr(2, t.text.size() - 5), start, start + (t.text.size() - 5)};
}

}  // namespace zelto::template_::parser
