// The tag-specific pass over a tag's attributes: z-bind refused on control
// flow, z-for clauses, z-if/z-elif conditions and z-fill data bindings. It
// returns the variables the tag introduces for its body.
#include <algorithm>
#include <unordered_set>

#include "base/format.hpp"
#include "template/parser/context.hpp"
#include "template/parser/names.hpp"

namespace zelto::template_::parser {

namespace {

using R = TemplateRule;

// The names are compared whole. z-fill is left out on purpose: z_fill_tag reads z-bind itself, as
// a spread that cancels what stood before it.
bool refuses_z_bind(std::string_view tag) {
    return tag == "z-if" || tag == "z-elif" || tag == "z-else" || tag == "z-empty" || tag == "z-for" ||
           tag == "z-raw";
}

TemplateParseError at_attribute(const ParserContext& ctx, const HtmlAttr& attr, std::string message) {
    return at_token(ctx, std::move(message), attr.token());
}

// Returns the clause's loop variables as the ones visible in the body, and records the names the
// clause reads on the 'each' attribute itself. The tag's range serves only the error for a missing
// 'each', where there is no attribute to point at. Must also work on an empty attribute list,
// since the caller sends a bare z-for here to get that error.
ParseResult<std::vector<Token>> z_for_tag(const ParserContext& ctx, std::uint64_t tag_start, std::uint64_t tag_end,
                                          TreeList<HtmlAttr>& attrs) {
    auto each = std::find_if(attrs.begin(), attrs.end(), [](const HtmlAttr& a) { return a.key.content == "each"; });
    if (each == attrs.end())
        return unexpected(
            error_at_source_range(ctx, "Tag '<z-for>' must have an 'each' attribute.", tag_start, tag_end));
    // An attribute written without a value has no inner_value, so this test has to come before the
    // dereference below.
    if (!each->inner_value)
        return unexpected(at_attribute(ctx, *each, "Tag '<z-for>' attribute 'each' must have a value."));
    auto clause = parse_for_clause(ctx, *each->inner_value);
    if (!clause) return unexpected(std::move(clause.error()));
    // The attribute is changed only once the clause has parsed; on failure it keeps its kind and
    // variables.
    each->kind = HtmlAttrKind::Expression;
    each->used_variables = std::move(clause->used_variables);
    return std::move(clause->loop_variables);
}

// One data binding being read: the slot-data keys read (as written) and the
// variables defined (NFKC), each refused a second time.
class FillBinding {
public:
    // Keeps references to the context and the value, and the placer points into the value's
    // content, so an instance must not outlive either. z_fill_tag uses it as a temporary within
    // one statement.
    FillBinding(const ParserContext& ctx, const Token& inner) : ctx_(ctx), inner_(inner), placer_(inner) {}

    // Fills the pattern as it goes and returns the defined variables in binding order. On error
    // the pattern may be half filled, so the caller must drop it. The duplicate sets are never
    // cleared, so one instance serves one read.
    ParseResult<std::vector<Token>> read(FillDataPattern& pattern) {
        auto parsed = TemplateGrammar::parse(R::fill_data_pattern, inner_.content);
        if (!parsed || parsed->top().empty()) return unexpected(invalid());
        std::optional<RuleMatch> form;
        for (RuleMatch m : (*parsed->top().begin()).inner()) {
            if (m.rule() == R::fill_data_identifier || m.rule() == R::fill_data_destructure) {
                form = m;
                break;
            }
        }
        if (!form) return unexpected(invalid());
        pattern.token = inner_;
        std::vector<Token> variables;
        // The whole slot data bound to one name: data="d" sets pattern.whole to d and returns just
        // d. The token is copied into the list before it is moved into the pattern.
        if (form->rule() == R::fill_data_identifier) {
            Token whole = token_of(*form);
            if (auto e = check_fill_identifier(ctx_, whole)) return unexpected(std::move(*e));
            variables.push_back(whole);
            pattern.whole = std::move(whole);
            return variables;
        }
        // Items are collected before any is read because the rest binding must know whether it is
        // last. In "{ a, **r, b }" there are three items and r has index 1, so 1 + 1 differs from
        // 3 and the binding is refused.
        std::vector<RuleMatch> items;
        for (RuleMatch m : form->inner())
            if (m.rule() == R::fill_data_item) items.push_back(m);
        for (std::size_t i = 0; i < items.size(); ++i) {
            auto item = items[i].first_inner();
            if (!item) continue;
            if (item->rule() == R::fill_data_field) {
                if (auto e = field(*item, pattern)) return unexpected(std::move(*e));
            } else if (item->rule() == R::fill_data_rest) {
                if (auto e = rest(*item, i + 1 == items.size(), pattern)) return unexpected(std::move(*e));
            }
        }
        // Targets come in written order with the rest name at the end: "{ a, b as c, **r }" yields
        // a, c, r. The source name b is not among them, as it only names the slot-data key.
        variables.reserve(pattern.fields.size() + (pattern.rest ? 1 : 0));
        for (const FillDataField& f : pattern.fields) variables.push_back(f.target);
        if (pattern.rest) variables.push_back(*pattern.rest);
        return variables;
    }

private:
    TemplateParseError invalid() const {
        return at_token(ctx_,
                        "Invalid <z-fill> data binding. Use a variable name or one-level destructuring such as "
                        "'{ root_attrs, table_attrs as inner_table_attrs, **rest }'.",
                        inner_);
    }

    // The match's offsets count from the start of the binding text; the placer turns them into
    // source positions and fills in the line and column left empty here.
    Token token_of(const RuleMatch& m) {
        Token t{std::string(m.text()), m.start(), m.end(), {}};
        placer_.place(t);
        return t;
    }

    // Returns no value on success and the error on a repeat. Fields and the rest binding share
    // this set, so "{ a, **a }" is refused. Names are compared in normalized form, but the message
    // quotes the spelling as written.
    std::optional<TemplateParseError> define(const Token& t) {
        if (defined_.insert(normalized_name(t.content)).second) return std::nullopt;
        return at_token(
            ctx_, base::format("Cannot define variable '{}' more than once in a <z-fill> data binding.", t.content),
            t);
    }

    // Reads "source" or "source as target". The first identifier is the slot-data key, the second
    // the variable.
    std::optional<TemplateParseError> field(const RuleMatch& m, FillDataPattern& pattern) {
        std::optional<Token> source, target;
        for (RuleMatch part : m.inner()) {
            if (part.rule() != R::fill_data_identifier) continue;
            if (!source)
                source = token_of(part);
            else if (!target)
                target = token_of(part);
        }
        if (!source) return std::nullopt;
        // Without a second identifier the key doubles as the variable, so "{ a }" reads a and
        // defines a.
        if (!target) target = source;
        if (auto e = check_fill_identifier(ctx_, *source)) return e;
        if (auto e = check_fill_identifier(ctx_, *target)) return e;
        // Keys and variables are tracked apart. "{ a as x, a as y }" fails here because a is read
        // twice, "{ a as x, b as x }" passes here and fails in define, and "{ a as b, b as a }" is
        // accepted.
        if (!read_.insert(source->content).second)
            return at_token(
                ctx_,
                base::format("Cannot read slot-data field '{}' more than once in a <z-fill> data binding.",
                             source->content),
                *source);
        if (auto e = define(*target)) return e;
        pattern.fields.push_back(FillDataField{std::move(*source), std::move(*target)});
        return std::nullopt;
    }

    // The name is checked as an identifier before its place in the list, so a bad name that is
    // also misplaced gets the identifier error. The rest name is not added to the keys read, as it
    // stands for no single key.
    std::optional<TemplateParseError> rest(const RuleMatch& m, bool is_last, FillDataPattern& pattern) {
        std::optional<Token> name;
        for (RuleMatch part : m.inner()) {
            if (part.rule() == R::fill_data_identifier) {
                name = token_of(part);
                break;
            }
        }
        if (!name) return std::nullopt;
        if (auto e = check_fill_identifier(ctx_, *name)) return e;
        if (!is_last)
            return at_token(ctx_, "The '**rest' binding must be the last item in a <z-fill> data binding.", *name);
        if (auto e = define(*name)) return e;
        pattern.rest = std::move(*name);
        return std::nullopt;
    }

    const ParserContext& ctx_;
    const Token& inner_;
    ValuePlacer placer_;
    std::unordered_set<std::string> read_;
    std::unordered_set<std::string> defined_;
};

// The variables one attribute contributes, with the attribute's index so that they can be put back
// in source order.
struct FillSlot {
    std::size_t position = 0;
    std::vector<Token> variables;
};

// Returns the variables of the data and fallback attributes in the order the attributes are
// written. An attribute of either name without a value is passed over, and a later one with a
// value replaces an earlier one of the same name.
ParseResult<std::vector<Token>> z_fill_tag(const ParserContext& ctx, TreeList<HtmlAttr>& attrs) {
    std::optional<FillSlot> data, fallback;
    for (std::size_t i = 0; i < attrs.size(); ++i) {
        HtmlAttr& attr = attrs[i];
        const std::string_view key = attr.key.content;
        if (key == "data" && attr.inner_value) {
            FillDataPattern pattern;
            auto variables = FillBinding(ctx, *attr.inner_value).read(pattern);
            if (!variables) return unexpected(std::move(variables.error()));
            // The pattern is stored on the attribute even if a later z-bind drops its variables
            // from the result.
            attr.fill_data_pattern_mut() = std::move(pattern);
            data = FillSlot{i, std::move(*variables)};
        } else if (key == "fallback" && attr.inner_value) {
            fallback = FillSlot{i, {*attr.inner_value}};
        } else if (key == "z-bind") {
            // A spread cancels what was collected before it, so only attributes after the last
            // z-bind count. With data at 0, z-bind at 1 and fallback at 2, only the fallback
            // variable is returned.
            data.reset();
            fallback.reset();
        }
    }
    std::vector<Token> out;
    // Puts the earlier attribute first: fallback at 0 and data at 2 are swapped, so the fallback
    // variable leads. If only fallback is set, the swap moves it into the other slot and the
    // result is the same.
    if (fallback && (!data || fallback->position < data->position)) std::swap(data, fallback);
    for (std::optional<FillSlot>* slot : {&data, &fallback})
        if (*slot) out.insert(out.end(), (*slot)->variables.begin(), (*slot)->variables.end());
    return out;
}

// Handles z-for attributes on the tags that reach it, plus 'cond' on z-if and z-elif. Only z-for
// adds to the returned variables; a condition just has the names it reads recorded on its
// attribute.
ParseResult<std::vector<Token>> other_tag(const ParserContext& ctx, std::string_view tag,
                                          TreeList<HtmlAttr>& attrs) {
    const bool has_cond = tag == "z-if" || tag == "z-elif";
    std::vector<Token> out;
    for (HtmlAttr& attr : attrs) {
        const std::string_view key = attr.key.content;
        const bool is_for = key == "z-for";
        if (!is_for && !(has_cond && key == "cond")) continue;
        // A missing or blank value is passed over without an error here, and the attribute keeps
        // its kind.
        if (!attr.inner_value || is_blank(attr.inner_value->content)) continue;
        if (is_for) {
            auto clause = parse_for_clause(ctx, *attr.inner_value);
            if (!clause) return unexpected(std::move(clause.error()));
            attr.used_variables = std::move(clause->used_variables);
            if (!clause->comments.empty())
                attr.comments_mut().append(std::make_move_iterator(clause->comments.begin()),
                                           std::make_move_iterator(clause->comments.end()));
            attr.kind = HtmlAttrKind::Expression;
            out = std::move(clause->loop_variables);
        } else {
            // parse_attribute_expression appends to this list, so names already there would
            // otherwise remain beside the new ones.
            attr.used_variables.clear();
            if (auto e = parse_attribute_expression(ctx, attr))
                return unexpected(std::move(*e));
            attr.kind = HtmlAttrKind::Expression;
        }
    }
    return out;
}

}  // namespace

// Picks the handler by tag name and passes on its first error. Attributes are updated in place, so
// after an error some of them may already carry their new kind and variables.
ParseResult<std::vector<Token>> process_directive_attributes(const ParserContext& ctx, std::string_view tag_name,
                                                             std::uint64_t tag_start, std::uint64_t tag_end,
                                                             TreeList<HtmlAttr>& attrs) {
    // Only the tags named here, and z-for attributes, introduce or check anything.
    if (attrs.empty()) {
        // The shortcut for empty lists must not swallow this case: a z-for with no attributes
        // still has to report the missing 'each'.
        if (tag_name == "z-for") return z_for_tag(ctx, tag_start, tag_end, attrs);
        return std::vector<Token>();
    }
    if (!has_z_prefix(tag_name)) return other_tag(ctx, tag_name, attrs);
    if (tag_name == "z-fill") return z_fill_tag(ctx, attrs);
    // Runs before any expression is read, so a z-if with both a z-bind and a malformed condition
    // reports the z-bind. Tags that pass go on to the handlers below.
    if (refuses_z_bind(tag_name)) {
        for (const HtmlAttr& attr : attrs) {
            if (attr.key.content != "z-bind") continue;
            return unexpected(at_attribute(
                ctx, attr,
                base::format("'z-bind' is not supported directly on '<{}>'. Put the spread on an element or "
                             "component inside it, or write control flow on the spread host (for example, "
                             "'<div z-if=\"...\" z-bind=\"...\">').",
                             tag_name)));
        }
    }
    if (tag_name == "z-for") return z_for_tag(ctx, tag_start, tag_end, attrs);
    return other_tag(ctx, tag_name, attrs);
}

}  // namespace zelto::template_::parser
