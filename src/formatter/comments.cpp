/*
 * Finds the template comments lying between a body's items and records in a comment index where
 * each belongs: a placement, an owner span and perhaps an anchor span. The index must already hold
 * the entries, since placing only looks them up and fails when one is absent. Tree spans count
 * from the start of the parsed text, and `base` shifts them to the source positions that index
 * keys, owners and anchors use. Language detection for script and style elements stands apart: it
 * reads only the tag name and the attributes.
 */
#include "formatter/comments.hpp"

#include <algorithm>
#include <array>

#include "formatter/source_text.hpp"
#include "formatter/spans.hpp"
#include "formatter/tree_access.hpp"
#include "template/builtin_rules.hpp"

namespace zelto::formatter {

namespace {

using template_::ascii_iequals;

// Decided by the opening characters of the token's text, so comments written in another syntax are
// passed over by both the gap scan and the attribute pass.
bool is_template_comment(const template_::Comment& c) noexcept {
    return tree::content(c).starts_with("{#");
}

// Matched whole, ignoring ASCII case, after trimming. A value with parameters, such as
// "text/javascript; charset=utf-8", therefore matches no entry.
constexpr std::array<std::string_view, 17> javascript_types = {
    "module",          "text/javascript",    "text/ecmascript",    "text/jscript",       "text/livescript",
    "text/x-javascript", "text/x-ecmascript", "text/javascript1.0", "text/javascript1.1", "text/javascript1.2",
    "text/javascript1.3", "text/javascript1.4", "text/javascript1.5", "application/javascript",
    "application/ecmascript", "application/x-javascript", "application/x-ecmascript",
};

}  // namespace

// The result points into the caller's list, which must outlive it and must not be reallocated
// meanwhile.
std::vector<const template_::Comment*> comments_by_start(std::span<const template_::Comment> comments) {
    std::vector<const template_::Comment*> out;
    out.reserve(comments.size());
    for (const auto& c : comments) out.push_back(&c);
    // Ties on the start are broken by the end, which puts comments with equal spans side by side.
    // The duplicate test in collect_gap_comments relies on that.
    auto less = [](const template_::Comment* a, const template_::Comment* b) {
        return tree::start_of(*a) != tree::start_of(*b) ? tree::start_of(*a) < tree::start_of(*b)
                                                        : tree::end_of(*a) < tree::end_of(*b);
    };
    // Mostly in source order already.
    stable_order(out, less);
    return out;
}

std::vector<const template_::Comment*> collect_gap_comments(std::span<const template_::Comment* const> comments,
                                                            std::span<const template_::TemplateElement> items,
                                                            ByteSpan range) {
    std::vector<const template_::Comment*> out;
    collect_gap_comments(comments, items, range, out);
    return out;
}

// `comments` must be sorted by start for the binary search to hold. `out` is cleared before the
// early return, so a body without comments never keeps the results of the one before.
void collect_gap_comments(std::span<const template_::Comment* const> comments,
                          std::span<const template_::TemplateElement> items, ByteSpan range,
                          std::vector<const template_::Comment*>& out) {
    out.clear();
    if (comments.empty()) return;
    auto by_start = [](const template_::Comment* c, std::uint64_t p) { return tree::start_of(*c) < p; };
    // The gaps between items; items of a parsed body are ordered and disjoint.
    auto scan = [&](std::uint64_t from, std::uint64_t to) {
        // A comment that starts inside an item lies before `from` or at or past `to` of every gap,
        // so it is not picked up.
        auto it = std::lower_bound(comments.begin(), comments.end(), from, by_start);
        for (; it != comments.end() && tree::start_of(**it) < to; ++it) {
            const template_::Comment& c = **it;
            // The scan bounds only where a comment starts; this also drops one that starts in the
            // range but runs past its end.
            if (!is_template_comment(c) || tree::end_of(c) > range.second) continue;
            // Comparing with the last one taken is enough, because equal spans are neighbours in
            // the sorted list.
            if (!out.empty() && tree::span_of(*out.back()) == tree::span_of(c))
                continue;
            out.push_back(&c);
        }
    };
    // With range 0..30 and items 5..10 and 10..20, the scans cover 0..5 and 20..30; the touching
    // items leave no gap between them.
    std::uint64_t prev = range.first;
    for (const auto& item : items) {
        ByteSpan s = tree::item_span(item);
        if (s.first > prev) scan(prev, s.first);
        // The maximum keeps `prev` from moving back at an empty or nested span, which would scan
        // the same stretch twice.
        prev = std::max(prev, s.second);
    }
    // The gap after the last item, or the whole range when there are no items.
    if (range.second > prev) scan(prev, range.second);
    // A comment token of zero length at an item's edge still counts once.
    stable_order(out, [](const template_::Comment* a, const template_::Comment* b) {
        return tree::start_of(*a) < tree::start_of(*b);
    });
}

std::vector<ByteSpan> nonblank_item_spans(std::span<const template_::TemplateElement> items, std::string_view source,
                                          std::uint64_t base) {
    std::vector<ByteSpan> out;
    nonblank_item_spans(items, source, base, out);
    return out;
}

// `items` are positioned in the parsed text but `source` is indexed by source position, so spans
// are shifted before the text is read. The output keeps the order of the items, which
// place_comments needs of its anchors.
void nonblank_item_spans(std::span<const template_::TemplateElement> items, std::string_view source,
                         std::uint64_t base, std::vector<ByteSpan>& out) {
    out.clear();
    for (const auto& item : items) {
        ByteSpan s = tree::item_span(item);
        s = {s.first + base, s.second + base};
        // Leaves out empty spans and those reaching past the source, so the substr below stays
        // within bounds.
        if (s.first >= s.second || s.second > source.size()) continue;
        if (!is_formatter_blank(source.substr(s.first, s.second - s.first))) out.push_back(s);
    }
}

// Overwrites any placement the entry already has, so the last call for a comment wins.
// associate_attribute_comments, in contrast, gives way to an earlier placement.
Result<void, FormatterError> associate_comment(CommentIndex& index, const template_::Comment& comment,
                                               std::uint64_t base, CommentPlacement placement, ByteSpan owner,
                                               std::optional<ByteSpan> anchor) {
    // A comment at 4..12 in a text with base 100 is looked up as 104..112. The kind is part of the
    // key, so a matching span alone does not find the entry.
    CommentKey key{tree::start_of(comment) + base, tree::end_of(comment) + base,
                   comment_entry_kind(tree::content(comment))};
    auto it = index.find(key);
    if (it == index.end())
        return unexpected(FormatterError::make(FormatErrorKind::Invariant,
                                               "formatter comment association did not match the parser inventory"));
    it->second.placement = static_cast<std::uint8_t>(placement);
    it->second.owner = owner;
    it->second.anchor = anchor;
    return {};
}

// `anchors` must be in source order and must not overlap, as both binary searches depend on it. On
// a failure the comments handled before it keep the placements already written.
Result<void, FormatterError> place_comments(CommentIndex& index, std::string_view source, std::uint64_t base,
                                            std::span<const template_::Comment* const> comments,
                                            std::span<const ByteSpan> anchors, ByteSpan owner, bool in_start_tag) {
    for (const template_::Comment* c : comments) {
        const std::uint64_t cs = tree::start_of(*c) + base, ce = tree::end_of(*c) + base;
        // P: the last span ending at or before the comment; N: the first starting at or after its end.
        auto p = std::partition_point(anchors.begin(), anchors.end(), [&](const ByteSpan& s) { return s.second <= cs; });
        // Both searches compare source positions, so a span overlapping the comment is neither P
        // nor N.
        auto n = std::partition_point(anchors.begin(), anchors.end(), [&](const ByteSpan& s) { return s.first < ce; });
        CommentPlacement placement = in_start_tag ? CommentPlacement::TagStandalone : CommentPlacement::Standalone;
        std::optional<ByteSpan> anchor;
        auto between = [&](std::uint64_t a, std::uint64_t b) {
            return a <= b && b <= source.size() ? source.substr(a, b - a) : std::string_view("\n#");
        };
        // Trailing is tried first: with anchors 0..5 and 14..20 and a comment at 6..13, all on one
        // line, the comment goes with 0..5. A line break after 5 rules that out, and the comment
        // then leads 14..20 if only white space lies between them.
        if (p != anchors.begin() && !find_line_break(between(std::prev(p)->second, cs))) {
            placement = in_start_tag ? CommentPlacement::AttributeTrailing : CommentPlacement::Trailing;
            anchor = *std::prev(p);
        } else if (n != anchors.end() && is_formatter_blank(between(ce, n->first))) {
            placement = in_start_tag ? CommentPlacement::AttributeLeading : CommentPlacement::Leading;
            anchor = *n;
        }
        // A comment that met neither test is recorded without an anchor, and only its owner tells
        // where it belongs.
        auto r = associate_comment(index, *c, base, placement, owner, anchor);
        if (!r) return r;
    }
    return {};
}

// The tag's comments are not compared with neighbours: each is owned by the whole tag token and
// anchored to the tag name.
Result<void, FormatterError> associate_end_tag_comments(CommentIndex& index, const template_::HtmlEndTag& tag,
                                                        std::uint64_t base) {
    const ByteSpan owner = shifted(tree::span_of(tree::tag_token(tag)), base);
    const ByteSpan anchor = shifted(tree::span_of(tree::name_token(tag)), base);
    for (const auto& c : tree::comments(tag)) {
        auto r = associate_comment(index, c, base, CommentPlacement::EndTag, owner, anchor);
        if (!r) return r;
    }
    return {};
}

Result<void, FormatterError> associate_attribute_comments(CommentIndex& index, const template_::HtmlStartTag& tag,
                                                          std::uint64_t base) {
    for (const auto& attr : tree::attrs(tag)) {
        const ByteSpan span = shifted(tree::span_of(attr), base);
        for (const auto& c : tree::comments(attr)) {
            // Other comments inside an attribute are skipped before the lookup, so they need no
            // entry in the index.
            if (!is_template_comment(c)) continue;
            auto it = index.find(
                CommentKey{tree::start_of(c) + base, tree::end_of(c) + base, CommentEntryKind::Template});
            if (it == index.end())
                return unexpected(FormatterError::make(
                    FormatErrorKind::Invariant, "formatter attribute comment did not match the parser inventory"));
            // Only an unplaced entry is filled in, so a more exact placement made earlier survives
            // this pass.
            if (it->second.placement == static_cast<std::uint8_t>(CommentPlacement::Unplaced)) {
                it->second.placement = static_cast<std::uint8_t>(CommentPlacement::InAttribute);
                // Owner and anchor are both the whole attribute, not its value.
                it->second.owner = span;
                it->second.anchor = span;
            }
        }
    }
    return {};
}

std::optional<EmbeddedLanguageInfo> detect_embedded_language(std::span<const template_::HtmlAttr> attrs,
                                                             std::string_view tag_name) {
    EmbeddedKind kind;
    if (ascii_iequals(tag_name, "script")) kind = EmbeddedKind::ScriptBody;
    else if (ascii_iequals(tag_name, "style")) kind = EmbeddedKind::StyleBody;
    else return std::nullopt;
    const bool is_script = kind == EmbeddedKind::ScriptBody;
    // The language used when the type attribute is absent, empty or a known name for the default.
    const EmbeddedLanguage plain = is_script ? EmbeddedLanguage::JavaScript : EmbeddedLanguage::Css;

    const template_::HtmlAttr* type = nullptr;
    std::size_t count = 0;
    for (const auto& a : attrs)
        if (ascii_iequals(tree::attr_key(a), "type")) {
            // Holds the last match, but is read only when exactly one was found.
            type = &a;
            ++count;
        }
    if (count == 0) return EmbeddedLanguageInfo{kind, plain};
    // Repeated type attributes count as undecidable, even if their values agree.
    if (count > 1) return EmbeddedLanguageInfo{kind, EmbeddedLanguage::AlternateOrDynamic};
    // A value that is not static text cannot be known here, so the body is not taken for plain
    // JavaScript or CSS.
    if (tree::kind(*type) != template_::HtmlAttrKind::Static)
        return EmbeddedLanguageInfo{kind, EmbeddedLanguage::AlternateOrDynamic};
    const template_::OptionalToken& inner = tree::inner_value(*type);
    if (!inner) return EmbeddedLanguageInfo{kind, plain};
    std::string_view value = trim_formatter_space(tree::content(*inner));
    if (value.empty()) return EmbeddedLanguageInfo{kind, plain};
    // A script typed "application/json" is not in the table and becomes AlternateOrDynamic, while
    // a style typed "TEXT/CSS" is still Css.
    bool known = is_script ? std::ranges::any_of(javascript_types,
                                                 [&](std::string_view t) { return ascii_iequals(value, t); })
                           : ascii_iequals(value, "text/css");
    return EmbeddedLanguageInfo{kind, known ? plain : EmbeddedLanguage::AlternateOrDynamic};
}

}  // namespace zelto::formatter
