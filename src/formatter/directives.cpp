/*
 * Turns directive comments into per-item formatting flags and protected source ranges held in the
 * layout state. Each walk goes through items or attributes together with comments in source order,
 * carrying an enabled state and `prev`, the end of the last entry handled. While disabled, it
 * protects the gap before an entry and then usually the entry itself; a skip protects its target
 * whatever the state. Misplaced directives end a walk with a Suppression error, leaving ranges
 * already written in place. The body's ending state is returned so that it can be passed on to the
 * end tag.
 */
#include "formatter/directives.hpp"

#include <algorithm>

#include "base/unicode_text.hpp"
#include "formatter/source_text.hpp"
#include "formatter/spans.hpp"
#include "formatter/tree_access.hpp"

namespace zelto::formatter {

namespace {

// Shifts the comment's span by `base`, so the error points into the source and not into the nested
// text.
FormatterError suppression(std::string_view message, const template_::Comment& c, std::uint64_t base) {
    return FormatterError::make(FormatErrorKind::Suppression, std::string(message),
                                shifted(tree::span_of(c), base));
}

}  // namespace

// The match is exact apart from the outer white space: "fmt:off" or "FMT: OFF" is None and acts as
// an ordinary comment.
Directive directive_of(const template_::Comment& comment) noexcept {
    std::string_view v = base::trim_white_space(tree::content(tree::comment_value(comment)));
    if (v == "fmt: off") return Directive::Off;
    if (v == "fmt: on") return Directive::On;
    if (v == "fmt: skip") return Directive::Skip;
    return Directive::None;
}

// Returns the new state, or an error if the directive would not change it. An "on" is accepted
// when the disabled state was inherited from outside, since only the current state is checked.
Result<bool, FormatterError> apply_range_directive(const template_::Comment& comment, std::uint64_t base,
                                                  bool enabled) {
    switch (directive_of(comment)) {
        case Directive::Off:
            if (!enabled)
                return unexpected(suppression(
                    "nested 'fmt: off' directives are not allowed in an inherited disabled scope", comment, base));
            return false;
        case Directive::On:
            if (enabled)
                return unexpected(suppression(
                    "'fmt: on' has no matching or inherited 'fmt: off' in this formatter scope", comment, base));
            return true;
        default: return enabled;
    }
}

TemplateFragment template_fragment_span(std::string_view inner_value) noexcept {
    std::string_view trimmed = trim_formatter_space(inner_value);
    // Five is the size of the two markers with nothing between them, which gives an empty text.
    if (trimmed.size() >= 5 && trimmed.starts_with("<>") && trimmed.ends_with("</>")) {
        // The trimmed view points into `inner_value`, so the pointer difference counts the white
        // space cut from the front. One leading space and two bytes of text between the markers
        // give offset 3.
        std::uint64_t leading = static_cast<std::uint64_t>(trimmed.data() - inner_value.data());
        return {trimmed.substr(2, trimmed.size() - 5), leading + 2, true};
    }
    // Without the markers the value is returned untrimmed, so that offset 0 stays right.
    return {inner_value, 0, false};
}

bool is_skip_target(const template_::TemplateElement& item) noexcept {
    const template_::Text* text = tree::text_of(item);
    return !text || !is_formatter_blank(tree::content(tree::text_token(*text)));
}

// `comments` must be ordered by start, and `flags` needs room for every item. Unlike the walk, it
// accepts a repeated "off" or "on" and just sets the state again.
bool read_body_directives(std::span<const template_::TemplateElement> items,
                          std::span<const template_::Comment* const> comments, bool enabled,
                          std::span<std::uint8_t> flags) {
    // The cursor only moves forward, so each comment is applied once across all items.
    std::size_t c = 0;
    bool skip = false;
    auto take = [&](const template_::Comment& comment) {
        const Directive d = directive_of(comment);
        if (d == Directive::Off) enabled = false;
        else if (d == Directive::On) enabled = true;
        else if (d == Directive::Skip) skip = true;
    };
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::uint64_t start = tree::item_span(items[i]).first;
        for (; c < comments.size() && tree::start_of(*comments[c]) < start; ++c) take(*comments[c]);
        const bool target = is_skip_target(items[i]);
        // An enabled item named by a skip gets 3, a skipped one in a disabled stretch gets 2.
        // Blank text never gets the skip bit.
        flags[i] = static_cast<std::uint8_t>((enabled ? move_enabled : 0) | (skip && target ? move_skipped : 0));
        // A skip is used up by the first target; blank text in between leaves it pending.
        if (target) skip = false;
    }
    // Comments after the last item can still change the returned state, whereas a skip among them
    // has nothing left to mark.
    for (; c < comments.size(); ++c) take(*comments[c]);
    return enabled;
}

Result<bool, FormatterError> walk_body_directives(LayoutState& state, std::span<const template_::TemplateElement> items,
                                                  std::span<const template_::Comment* const> gap_comments,
                                                  ByteSpan range, std::uint64_t base, bool enabled,
                                                  std::span<std::uint8_t> enabled_at) {
    // Filled before the early return, so `enabled_at` is complete even when there is nothing to
    // walk.
    std::ranges::fill(enabled_at, enabled);
    // Without comments, an enabled body stays enabled and protects nothing.
    if (enabled && gap_comments.empty()) return true;
    using Entry = LayoutState::DirectiveEntry;
    // Marks an entry as a comment; in any other entry `item` indexes both `items` and
    // `enabled_at`.
    constexpr std::size_t no_item = static_cast<std::size_t>(-1);
    // The buffer belongs to the state and is shared with walk_start_tag_directives, so its entries
    // hold only until the next walk begins.
    std::vector<Entry>& entries = state.directive_entries;
    entries.clear();
    for (std::size_t i = 0; i < items.size(); ++i) {
        entries.push_back({shifted(tree::item_span(items[i]), base), i, nullptr, is_skip_target(items[i])});
    }
    for (const template_::Comment* c : gap_comments)
        entries.push_back({shifted(tree::span_of(*c), base), no_item, c, false});
    // Items were added first and the sort is stable, so an item comes before a comment with an
    // equal span.
    stable_order(entries, [](const Entry& a, const Entry& b) { return a.span < b.span; });

    // Index of the first skip target at or after each entry, made at the
    // body's first "fmt: skip".
    std::vector<std::size_t>& next_target = state.next_target;
    // An empty table means not yet built. Indices left from another body would otherwise be taken
    // for this one's.
    next_target.clear();

    std::uint64_t prev = range.first + base;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const Entry& e = entries[k];
        // Runs before the entry is examined, so the gap leading up to a "fmt: on" still counts as
        // disabled.
        if (!enabled) state.protect(prev, e.span.first, false);
        if (e.item != no_item) {
            enabled_at[e.item] = enabled;
            // A node gets only its flag here and no range of its own; other items are protected
            // whole.
            if (!enabled && !tree::node_of(items[e.item])) state.protect(e.span.first, e.span.second, false);
        } else {
            Directive d = directive_of(*e.comment);
            if (d == Directive::Off || d == Directive::On) {
                auto next = apply_range_directive(*e.comment, base, enabled);
                // The protected ranges written so far are not undone, so the state is incomplete
                // after an error.
                if (!next) return unexpected(std::move(next.error()));
                enabled = *next;
            } else if (d == Directive::Skip) {
                if (next_target.empty()) {
                    // The extra last slot holds entries.size(), meaning no target, and lets
                    // lookups at k + 1 stay in bounds. For a skip comment, blank text and a node,
                    // the table is 2, 2, 2, 3.
                    next_target.assign(entries.size() + 1, entries.size());
                    for (std::size_t i = entries.size(); i-- > 0;)
                        next_target[i] = entries[i].is_target ? i : next_target[i + 1];
                }
                // The loop that follows passes over targets starting at the same position as the
                // comment, since a target has to start after it.
                std::size_t t = next_target[k + 1];
                while (t < entries.size() && entries[t].span.first <= e.span.first) t = next_target[t + 1];
                if (t == entries.size())
                    return unexpected(suppression("'fmt: skip' must be followed by a node, expression, or rendered text",
                                                  *e.comment, base));
                // The last argument is true only for ranges made by a skip; those of a disabled
                // stretch pass false.
                state.protect(entries[t].span.first, entries[t].span.second, true);
            } else if (!enabled) {
                // Reached by ordinary comments only; "off" and "on" comments are not protected
                // themselves.
                state.protect(e.span.first, e.span.second, false);
            }
        }
        // Moves on whatever the state. With no items between, "off" at 10..24 and "on" at 40..53
        // thus protect just 24..40.
        prev = e.span.second;
    }
    if (!enabled) state.protect(prev, range.second + base, false);
    return enabled;
}

// `delimiter_start` is already a source position, unlike the tree spans, which still need `base`
// added.
Result<std::vector<bool>, FormatterError> walk_start_tag_directives(LayoutState& state,
                                                                    const template_::HtmlStartTag& tag,
                                                                    std::uint64_t delimiter_start, std::uint64_t base,
                                                                    bool enabled) {
    auto attrs = tree::attrs(tag);
    // Without comments, an enabled tag stays enabled and protects nothing.
    if (enabled && tree::comments(tag).empty()) return std::vector<bool>(attrs.size(), true);
    using Entry = LayoutState::DirectiveEntry;  // `item`: the attribute's index
    constexpr std::size_t no_attr = static_cast<std::size_t>(-1);
    std::vector<Entry>& entries = state.directive_entries;
    entries.clear();
    for (std::size_t i = 0; i < attrs.size(); ++i)
        entries.push_back({shifted(tree::span_of(attrs[i]), base), i, nullptr, false});
    for (const auto& c : tree::comments(tag)) entries.push_back({shifted(tree::span_of(c), base), no_attr, &c, false});
    stable_order(entries, [](const Entry& a, const Entry& b) { return a.span < b.span; });

    std::vector<bool> flags(attrs.size(), enabled);
    // Protection inside the tag can begin only after its name.
    std::uint64_t prev = tree::end_of(tree::name_token(tag)) + base;
    // Kept across skips and never moved back, so the search for following attributes passes over
    // the entries once in total. Two skips before one attribute both name it.
    std::size_t next_attr = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const Entry& e = entries[k];
        if (e.item != no_attr) {
            flags[e.item] = enabled;
            if (!enabled) {
                state.protect(prev, e.span.first, false);
                const template_::HtmlAttr& a = attrs[e.item];
                const template_::OptionalToken& inner = tree::inner_value(a);
                // A nested template's own text is left unprotected. For an attribute at 10..21
                // whose inner value starts at 13, with offset 2 and two bytes of text, the ranges
                // are 10..15 and 17..21.
                if (tree::kind(a) == template_::HtmlAttrKind::Template && inner) {
                    TemplateFragment f = template_fragment_span(tree::content(*inner));
                    std::uint64_t s = tree::start_of(*inner) + base + f.offset;
                    state.protect(e.span.first, s, false);
                    state.protect(s + f.text.size(), e.span.second, false);
                } else {
                    state.protect(e.span.first, e.span.second, false);
                }
            }
        } else {
            if (!enabled) state.protect(prev, e.span.first, false);
            Directive d = directive_of(*e.comment);
            if (d == Directive::Off || d == Directive::On) {
                auto next = apply_range_directive(*e.comment, base, enabled);
                if (!next) return unexpected(std::move(next.error()));
                enabled = *next;
            } else if (d == Directive::Skip) {
                // The first attribute after the comment; it only moves on.
                if (next_attr <= k) next_attr = k + 1;
                while (next_attr < entries.size() && entries[next_attr].item == no_attr) ++next_attr;
                // Only attributes count as targets here, so a skip after the last one is refused.
                if (next_attr == entries.size())
                    return unexpected(suppression("'fmt: skip' inside a start tag must be followed by an attribute",
                                                  *e.comment, base));
                state.protect(entries[next_attr].span.first, entries[next_attr].span.second, true);
            } else if (!enabled) {
                state.protect(e.span.first, e.span.second, false);
            }
        }
        prev = e.span.second;
    }
    // Covers what follows the last entry, up to but not including the closing delimiter.
    if (!enabled) state.protect(prev, delimiter_start, false);
    return flags;
}

// `enabled` is a copy and the result carries no state, so a directive in here has no effect beyond
// the end tag.
Result<void, FormatterError> apply_end_tag_directives(LayoutState& state, const template_::HtmlEndTag& tag,
                                                      std::uint64_t base, bool enabled) {
    std::vector<const template_::Comment*> comments;
    for (const auto& c : tree::comments(tag)) comments.push_back(&c);
    // The walk needs source order, as `prev` has to grow from one comment to the next.
    stable_order(comments, [](const template_::Comment* a, const template_::Comment* b) {
        return tree::start_of(*a) < tree::start_of(*b);
    });
    std::uint64_t prev = tree::end_of(tree::name_token(tag)) + base;
    for (const template_::Comment* c : comments) {
        ByteSpan span = shifted(tree::span_of(*c), base);
        if (!enabled) state.protect(prev, span.first, false);
        Directive d = directive_of(*c);
        if (d == Directive::Off || d == Directive::On) {
            auto next = apply_range_directive(*c, base, enabled);
            if (!next) return unexpected(std::move(next.error()));
            enabled = *next;
        } else if (d == Directive::Skip) {
            // Refused whether formatting is enabled or not, because an end tag has no attributes
            // or items to name.
            return unexpected(suppression("'fmt: skip' inside an end tag has no formatting target", *c, base));
        } else if (!enabled) {
            state.protect(span.first, span.second, false);
        }
        prev = span.second;
    }
    // Stops one byte before the end of the tag token: for a token at 40..52 the protection ends at
    // 51. A disabled tag without comments gets this single range, starting at the end of its name.
    if (!enabled) state.protect(prev, tree::end_of(tree::tag_token(tag)) + base - 1, false);
    return {};
}

}  // namespace zelto::formatter
