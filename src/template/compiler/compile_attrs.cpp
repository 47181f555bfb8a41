// Attribute compilation: one runtime attribute call per attribute, the value
// of a z-fill data binding, and the name-list helpers every part shares.
#include <algorithm>
#include <optional>

#include "base/format.hpp"
#include "base/unicode_text.hpp"
#include "template/compiler/compile_parts.hpp"
#include "template/parser/parser.hpp"

namespace zelto::template_::compiler {

namespace {

// Writes each attribute as one runtime call on a CodeSink: source range, key, value, then a tuple
// of the variables it reads. compile_html_attrs walks a node's attributes, has check_attr_depth
// refuse text too deep for the evaluating language, and only then writes the call. It keeps the
// first error and writes nothing after it, so on failure the sink may be left with an unfinished
// call. UniqueNames collects names in first-seen order for the tuples and lists of the helpers
// below; it holds views, so the token texts must outlive it.
std::string_view nfkc_kept(std::string_view text, std::string& storage) {
    // NFKC leaves pure ASCII unchanged, so the caller's own view comes back and storage stays
    // untouched; add_nfkc tells the two cases apart by that pointer.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return text;
    storage = base::nfkc(text);
    return storage;
}

// The text of a nested template attribute: what is inside `<>...</>`.
std::string_view nested_template_text(const HtmlAttr& attr) {
    std::string_view inner;
    // Text without the fragment markers is taken whole. The attribute must have an inner value,
    // which is dereferenced here untested.
    if (parse_template_fragment(text_of(*attr.inner_value), inner)) return inner;
    return text_of(*attr.inner_value);
}

void put_attr_value(const HtmlAttr& attr, CodeSink& out) {
    if (attr.fill_data_pattern()) {
        const FillDataPattern& pattern = *attr.fill_data_pattern();
        std::string normalised;
        if (pattern.whole) return out.str(nfkc_kept(text_of(*pattern.whole), normalised));
        out.open(CodeKind::Call, "FillDataBinding");
        out.open(CodeKind::Tuple);
        for (const FillDataField& f : pattern.fields) {
            out.open(CodeKind::Tuple);
            // The source is written as spelled; the target is normalised, as the names
            // put_unique_variables writes are.
            out.plain_str(text_of(f.source));
            out.plain_str(nfkc_kept(text_of(f.target), normalised));
            out.close();
        }
        out.close();
        // Without a rest name an empty string takes its place, so the call has two arguments
        // either way.
        out.plain_str(pattern.rest ? nfkc_kept(text_of(*pattern.rest), normalised) : std::string_view());
        out.close();
        return;
    }
    if (attr.kind == HtmlAttrKind::Template) {
        // A missing value means an empty template here, while the other kinds turn a missing or
        // empty value into true below.
        if (!attr.inner_value) return out.str({});
        return out.str(nested_template_text(attr));
    }
    if (!attr.inner_value || text_of(*attr.inner_value).empty()) return out.boolean(true);
    out.str(text_of(*attr.inner_value));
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

// "<place> at bytes A..B: <why>", the refusal of a text the page evaluates.
zelto::unexpected<CompileError> too_deep(std::string_view place, std::uint64_t start, std::uint64_t end,
                                         std::string_view why) {
    return fail(base::format("{} at bytes {}..{}: {}", place, start, end, why));
}

}  // namespace

// What the runtime evaluates of an attribute: its expression, its loop's
// clauses, or the expressions of its nested template, which the runtime
// parses as parse_template does; a text shorter than the language names holds
// nothing too deep, and is not read.
Status check_attr_depth(const HtmlAttr& attr, const CompileContext& ctx, const UniqueNames* loop_targets) {
    if (!ctx.evaluated_by) return {};
    const std::string_view text = attr.kind == HtmlAttrKind::Template ? nested_template_text(attr)
                                                                       : text_of(*attr.inner_value);
    if (text.size() < ctx.shortest_too_deep) return {};
    const auto [start, end] = attr.token_span();
    const std::string_view key = text_of(attr.key);
    if (attr.kind == HtmlAttrKind::Template) {
        auto parsed = parse_template(text, ctx.language);
        // Other parse errors count as success here: this check answers for depth only.
        if (parsed || !parsed.error().too_deep) return {};
        return too_deep(base::format("the template of attribute '{}'", key), start, end, fmt_display(parsed.error()));
    }
    std::optional<std::string> why;
    if (loop_targets) {
        std::vector<std::string_view> scratch;
        why = ctx.evaluated_by->loop_depth_refusal(loop_targets->views(scratch), text);
    } else {
        why = ctx.evaluated_by->depth_refusal(text);
    }
    if (!why) return {};
    return too_deep(base::format("attribute '{}'", key), start, end, *why);
}

Status check_expression_depth(const Expr& e, const CompileContext& ctx) {
    if (!ctx.evaluated_by) return {};
    auto why = ctx.evaluated_by->depth_refusal(text_of(e.value));
    if (!why) return {};
    return too_deep("'{{ }}'", e.token.start_index(), e.token.end_index(), *why);
}

void compile_html_attr(const AttrRef& ref, std::string_view class_name, CodeSink& out) {
    const HtmlAttr& attr = *ref.attr;
    const auto [start, end] = attr.token_span();
    out.open_source_call(class_name, start, end);
    out.str(ref.key);
    put_attr_value(attr, out);
    out.open(CodeKind::Tuple);
    // These names stay as the attribute lists them, repeats included, unlike the tuples
    // put_unique_variables writes.
    for (const Token& t : attr.used_variables) out.plain_str(text_of(t));
    out.close();
    out.close();
}

Status compile_html_attrs(const NodeView& node, const CompileContext& ctx, CodeSink& out, bool skip_meta,
                          const UniqueNames* loop_targets) {
    std::optional<CompileError> error;
    node.for_each_attr([&](const AttrRef& ref) {
        // The callback cannot stop the walk, so a stored error turns the remaining visits into
        // no-ops.
        if (error || (skip_meta && ref.attr->kind == HtmlAttrKind::Meta)) return;
        const char* cls = attr_class(ref.attr->kind);
        if (!cls) {
            error = fail(base::format("Internal error: '#z-*' attribute '{}' reached ordinary attribute compilation",
                                      ref.key))
                        .error();
            return;
        }
        if (may_be_too_deep(*ref.attr, ctx)) [[unlikely]] {
            // Only the "each" attribute of z-for is read as loop clauses; other attributes of the
            // same node are checked as ordinary expressions or templates.
            const bool clauses = loop_targets && ref.key == "each" && node.name() == "z-for";
            if (auto ok = check_attr_depth(*ref.attr, ctx, clauses ? loop_targets : nullptr); !ok) {
                error = std::move(ok).error();
                return;
            }
        }
        compile_html_attr(ref, cls, out);
    });
    if (error) return zelto::unexpected(std::move(*error));
    return {};
}

void UniqueNames::add(std::string_view name) {
    // Small lists are the rule; a linear scan beats hashing until they grow.
    if (size_ < 16) {
        for (std::size_t i = 0; i < size_; ++i)
            if (at(i) == name) return;
    } else {
        // The first name to arrive after 16 distinct ones finds seen_ empty, so those 16 go in
        // before the lookup; otherwise a repeat of one of them would be added again.
        if (seen_.empty())
            for (std::size_t i = 0; i < size_; ++i) seen_.insert(at(i));
        if (!seen_.insert(name).second) return;
    }
    if (size_ < inline_count)
        first_[size_] = name;
    else
        rest_.push_back(name);
    ++size_;
}

void UniqueNames::add_nfkc(std::string_view name) {
    std::string normalised;
    const std::string_view kept = nfkc_kept(name, normalised);
    if (kept.data() == name.data()) return add(kept);
    const std::size_t before = size_;
    // The list keeps only a view, so the string needs an owner before it is added. The unique_ptr
    // keeps its characters in place when normalised_ grows; a short string held by value would
    // move with the vector's storage. If the name proves a repeat, the list holds no view of the
    // string and it is dropped again.
    normalised_.push_back(std::make_unique<std::string>(std::move(normalised)));
    add(*normalised_.back());
    if (size_ == before) normalised_.pop_back();
}

void UniqueNames::put_tuple(CodeSink& out) const {
    out.open(CodeKind::Tuple);
    for (std::size_t i = 0; i < size_; ++i) out.plain_str(at(i));
    out.close();
}

std::span<const std::string_view> UniqueNames::views(std::vector<std::string_view>& scratch) const {
    // Up to inline_count names lie in one array and need no copy. Beyond that the inline array is
    // full, so both parts are copied whole into scratch, and the span is valid only while scratch
    // is unchanged.
    if (size_ <= inline_count) return {first_.data(), size_};
    scratch.assign(first_.begin(), first_.end());
    scratch.insert(scratch.end(), rest_.begin(), rest_.end());
    return scratch;
}

std::vector<std::string> UniqueNames::texts() const {
    std::vector<std::string> out;
    out.reserve(size_);
    for (std::size_t i = 0; i < size_; ++i) out.emplace_back(at(i));
    return out;
}

void put_unique_variables(CodeSink& out, std::span<const Token* const> tokens) {
    UniqueNames names;
    for (const Token* t : tokens) names.add_nfkc(text_of(*t));
    names.put_tuple(out);
}

void put_unique_variables(CodeSink& out, std::span<const Token> tokens) {
    UniqueNames names;
    for (const Token& t : tokens) names.add_nfkc(text_of(t));
    names.put_tuple(out);
}

void put_unique_variables(CodeSink& out, const NodeView& node) {
    UniqueNames names;
    node.for_each_used([&](const Token& t) { names.add_nfkc(text_of(t)); });
    names.put_tuple(out);
}

std::vector<std::string> unique_variable_names(std::span<const Token> tokens) {
    UniqueNames names;
    for (const Token& t : tokens) names.add_nfkc(text_of(t));
    return names.texts();
}

bool parse_template_fragment(std::string_view text, std::string_view& inner) noexcept {
    const std::string_view trimmed = base::trim_white_space(text);
    if (trimmed.size() < 5 || !trimmed.starts_with("<>") || !trimmed.ends_with("</>")) return false;
    // Skips the 2 opening characters and drops the 3 closing ones: a trimmed text of 7 keeps 7 - 5
    // = 2, and one of exactly 5 gives an empty inner text. White space inside the markers stays.
    inner = trimmed.substr(2, trimmed.size() - 5);
    return true;
}

}  // namespace zelto::template_::compiler
