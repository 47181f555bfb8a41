// The layout plan: what one layout pass wants changed in its text, written by
// the layout engine and turned into edits by edits.hpp. Also the context
// records the engine hands from body to body. Every position is a UTF-8 byte
// offset into the text of the pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "formatter/error.hpp"
#include "template/syntax_tree.hpp"

namespace zelto::formatter {

struct SourceEdit {
    std::string replacement;
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // start == end: an insertion
    friend bool operator==(const SourceEdit&, const SourceEdit&) = default;
};

// An indentation that the pass writes at the start of a line: `column`
// columns, a byte one. One measured from a line whose blanks hold a tab or a
// form feed starts with those blanks as written (`prefix`, positions in the
// pass's text) and spaces make up the rest, so that what is nested under
// such a line reads the same at every tab width; without a prefix, spaces
// alone.
struct Indent {
    std::uint64_t column = 0;
    ByteSpan prefix{0, 0};
    [[nodiscard]] constexpr bool has_prefix() const noexcept { return prefix.second != prefix.first; }
    [[nodiscard]] constexpr Indent deeper(std::uint64_t columns) const noexcept { return {column + columns, prefix}; }
    friend bool operator==(const Indent&, const Indent&) = default;
};

// The blanks [from, to) of `text` as an indentation: kept as written when
// they hold a tab or a form feed, else as many spaces.
[[nodiscard]] Indent written_indent(std::string_view text, std::uint64_t from, std::uint64_t to) noexcept;
// The prefix of `indent` in `text`: empty without one.
[[nodiscard]] inline std::string_view indent_prefix(std::string_view text, const Indent& indent) noexcept {
    return text.substr(indent.prefix.first, indent.prefix.second - indent.prefix.first);
}
// Whether `blanks` is `indent` as written.
[[nodiscard]] bool is_written_indent(std::string_view blanks, std::string_view text, const Indent& indent) noexcept;
// Whether `a` and `b` are written alike.
[[nodiscard]] bool same_indent(std::string_view text, const Indent& a, const Indent& b) noexcept;

// The gap [start, end) becomes the pass's newline and `indent`.
struct LineBreak {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    Indent indent;
    friend bool operator==(const LineBreak&, const LineBreak&) = default;
};

// No edit may change a byte inside; an insertion at `end` only when the flag
// holds ("fmt: skip" targets).
struct ProtectedRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool allow_insert_at_end = false;
    friend bool operator==(const ProtectedRange&, const ProtectedRange&) = default;
};

// The order protected ranges are merged in: by start, then by end.
[[nodiscard]] inline bool span_before(const ProtectedRange& a, const ProtectedRange& b) noexcept {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
}

struct AttributeNoValue {
    ByteSpan attribute_span;
    ByteSpan key_span;
    friend bool operator==(const AttributeNoValue&, const AttributeNoValue&) = default;
};
struct AttributeWithValue {
    ByteSpan value_span;  // quotes included
    ByteSpan attribute_span;
    ByteSpan key_span;
    friend bool operator==(const AttributeWithValue&, const AttributeWithValue&) = default;
};
struct AttributeComment {
    ByteSpan comment_span;  // copied verbatim
    friend bool operator==(const AttributeComment&, const AttributeComment&) = default;
};
// Variants in this order (the tag): no value, with value, comment.
using AttributeLayout = std::variant<AttributeNoValue, AttributeWithValue, AttributeComment>;

// The whole span of a child: its attribute_span or comment_span.
[[nodiscard]] ByteSpan child_span(const AttributeLayout& child) noexcept;

struct StartTagLayout {
    std::optional<ByteSpan> adjacent_end_tag;  // an end tag directly after the start tag
    std::vector<AttributeLayout> children;     // attributes and start-tag comments, source order
    ByteSpan tag_span;
    ByteSpan name_span;
    ByteSpan delimiter_span;  // ">" or "/>"
    Indent indent;            // indentation of the element's line after the pass
    // Whether the tag begins its line. One that does not (text or another tag
    // stands before it) is not measured: written on one line it stays on one
    // line unless an attribute holds a line break; written across lines it
    // takes the multi-line form, at `indent` (the indentation of its line).
    bool begins_line = true;
    // Text or another item stands before it on its line. As !begins_line, but
    // also for an item at the top level of a nested template, which is
    // measured at the nested body's indentation wherever it stands.
    bool mid_line = false;
    // The tag holds a line break (its author wrote it across lines). One that
    // begins its line is then measured with the rest of the line that joining
    // it would make.
    bool across_lines = false;
    // It stays in the middle of a line that the pass does not lay out, at no
    // known indentation: written across lines, it keeps its line breaks.
    bool as_written = false;
    friend bool operator==(const StartTagLayout&, const StartTagLayout&) = default;
};

enum class CommentEntryKind : std::uint8_t { Template = 0, Html = 1, Other = 2 };

// From a comment token's content: "{#..." Template, "<!--..." Html, else Other.
[[nodiscard]] CommentEntryKind comment_entry_kind(std::string_view content) noexcept;

enum class CommentPlacement : std::uint8_t {
    Unplaced = 0,
    Leading = 3,
    Trailing = 4,
    Standalone = 5,
    AttributeLeading = 6,
    AttributeTrailing = 7,
    TagStandalone = 8,
    EndTag = 9,
    InAttribute = 10,
};

struct CommentKey {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    CommentEntryKind kind = CommentEntryKind::Other;
    friend bool operator==(const CommentKey&, const CommentKey&) = default;
};

struct CommentEntry {
    std::optional<ByteSpan> owner;
    std::optional<ByteSpan> anchor;
    std::string text;
    CommentEntryKind kind = CommentEntryKind::Other;
    // Starts at the kind's value (0 Unplaced for template comments, 1 and 2 for
    // markup and other comments), so only template comments need placing.
    std::uint8_t placement = 0;
    friend bool operator==(const CommentEntry&, const CommentEntry&) = default;
};

// The comment entries of a text, one per key, ordered by (start, end, kind):
// looked up mostly in source order, each search starts where the last ended.
class CommentIndex {
public:
    using value_type = std::pair<CommentKey, CommentEntry>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    // The entries in any order; of several with one key the first stays.
    void assign(std::vector<value_type> entries);
    [[nodiscard]] iterator find(const CommentKey& key) noexcept;
    // The entry of `key`, added empty when absent.
    CommentEntry& operator[](const CommentKey& key);

    [[nodiscard]] iterator begin() noexcept { return entries_.begin(); }
    [[nodiscard]] iterator end() noexcept { return entries_.end(); }
    [[nodiscard]] const_iterator begin() const noexcept { return entries_.begin(); }
    [[nodiscard]] const_iterator end() const noexcept { return entries_.end(); }
    [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
    [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }

private:
    // The first entry whose key is not less than `key`.
    [[nodiscard]] std::size_t lower_bound(const CommentKey& key) noexcept;
    std::vector<value_type> entries_;
    std::size_t hint_ = 0;
};

enum class EmbeddedLanguage : std::uint8_t { JavaScript = 0, Css = 1, AlternateOrDynamic = 2 };
enum class EmbeddedKind : std::uint8_t { ScriptBody = 0, StyleBody = 1 };

struct EmbeddedRegion {
    std::uint64_t start = 0;   // end of the start tag
    std::uint64_t end = 0;     // start of the end tag
    Indent indent;             // of the element's line after the pass
    EmbeddedLanguage language = EmbeddedLanguage::JavaScript;
    EmbeddedKind kind = EmbeddedKind::ScriptBody;
    bool has_interpolation = false;
    friend bool operator==(const EmbeddedRegion&, const EmbeddedRegion&) = default;
};

struct LayoutPlan {
    std::vector<StartTagLayout> tag_layouts;       // by tag start, stable
    std::vector<LineBreak> line_breaks;            // by start, stable
    std::vector<SourceEdit> edits;                 // by start, stable
    std::vector<ProtectedRange> protected_ranges;  // by (start, end), merged
    std::vector<EmbeddedRegion> embedded_regions;  // walk order
    std::vector<std::string> verbatim_bodies;      // walk order
    CommentIndex comment_index;
    // A pass under PrefixLines::Foreseen moved or kept some element otherwise
    // than one reading its lines as written would have.
    bool foreseen_otherwise = false;
    // A pass under PrefixLines::Ignored: the start of the line of each
    // element it moved without asking whether its lines begin with the
    // blanks it moves under (one across lines, under a line with a prefix).
    std::vector<std::uint64_t> unasked_lines;
};

// How a pass reads the lines of an element when it asks whether they all
// begin with the blanks of the line it would move under (see kept_place.hpp).
enum class PrefixLines : std::uint8_t {
    AsWritten,  // as they stand in the text
    Ignored,    // not at all: every element moves where its reach allows
    // As an Ignored pass over the same text leaves them: the lines that pass
    // rewrites count as beginning with the blanks, the others as written.
    Foreseen,
};
struct PrefixRule {
    PrefixLines lines = PrefixLines::AsWritten;
    // Foreseen: the text with every line that the Ignored pass rewrites
    // turned into blanks (lines_left_as_written), each byte where it was.
    std::string_view foreseen;
};

// Sorts by (start, end) and merges overlapping and touching ranges in one
// walk: a range reaching past the merged one lends it its end and flag; one
// ending at the same place ANDs the flags; one inside changes nothing.
void merge_protected_ranges(std::vector<ProtectedRange>& ranges);

// The setting of one text that the layout engine lays out: the source itself
// or the inner text of a nested template at offset `base` in the source.
// `source`, `text` and `comments` are borrowed from the caller of the engine.
class PythonGuard;

struct LayoutContext {
    std::string_view source;
    std::string_view text;
    // The parsed source (tree::source_of) found equal to `text` when the
    // context was made: its tokens need no comparing with `text` byte by byte.
    // Set only where `text` is `source` itself.
    const void* text_source = nullptr;
    std::span<const template_::Comment> comments;
    // The same comments ordered by start; the layout pass fills it (see
    // comments_by_start) so that every body can search it.
    std::span<const template_::Comment* const> comments_by_start;
    std::uint64_t base = 0;
    // document_newline(source), found once per document.
    std::string_view newline = "\n";
    std::optional<Indent> body_indent;
    std::optional<Indent> closing_indent;
    bool reflow = true;
    bool format_python = true;
    // The Python expression formatter; null leaves expressions as written.
    const PythonGuard* python = nullptr;
};

struct EnclosingElement {
    std::optional<std::string_view> name;  // absent at the top level of a text
    Indent indent;
    bool as_written = false;  // as ItemIndent::as_written, for the element's line
};

struct ItemIndent {
    // The line on which the item starts, after the pass: its indentation,
    // from which the item's own indentations (attribute lines, children, a
    // block expression) are measured, and whether the item begins it.
    // Settled when the walk reaches the item.
    Indent line;
    bool begins_line = true;
    // The item stays in the middle of a line that the pass does not lay out
    // (kept where it stands): `line` is not that line's indentation, and
    // the line stays as written.
    bool as_written = false;
    // At the top level of a nested template (begins_line holds there): text
    // or another item stands before it on its line.
    bool after_item = false;
    bool line_settled = false;
    bool reflow_inside = false;
};

}  // namespace zelto::formatter
