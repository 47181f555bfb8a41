// Fluent message syntax: the tree of a parsed resource and its parser. Every
// leaf is a view into the resource's source together with its absolute byte
// offset, so callers locate anything without a line table. Formatting lives in
// bundle.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/arena.hpp"

namespace zelto::platform::fluent {

// A text to parse, positioned inside a larger offset space: `offset` is the
// absolute byte offset of text[0]. `owner` keeps `text` alive (any shared
// object; null when the caller guarantees the lifetime itself).
struct Source {
    std::shared_ptr<const void> owner;
    std::string_view text;
    std::size_t offset = 0;

    // A source over a shared copy of `text` at offset 0.
    [[nodiscard]] static Source from_text(std::string text);
};

// Half-open absolute byte range.
struct Span {
    std::size_t start = 0;
    std::size_t end = 0;
    friend constexpr bool operator==(const Span&, const Span&) = default;
};

// A leaf: a view of source text and the absolute offset of its first byte.
// The view stays valid as long as the Resource (or other owner) that made it.
struct Slice {
    std::string_view text;
    std::size_t start = 0;
    [[nodiscard]] std::size_t end() const noexcept { return start + text.size(); }
    [[nodiscard]] Span span() const noexcept { return {start, end()}; }
};

struct Identifier {
    Slice name;
};

struct Expression;
struct Pattern;

struct NamedArgument {
    Identifier name;
    const Expression* value = nullptr;  // a string or number literal
};

struct CallArguments {
    std::span<const Expression* const> positional;
    std::span<const NamedArgument> named;
    Span range;  // from "(" to past ")"
};

enum class VariantKeyKind : std::uint8_t { identifier, number_literal };

struct Variant {
    VariantKeyKind key_kind = VariantKeyKind::identifier;
    Slice key;  // identifier name or number text
    const Pattern* value = nullptr;
    bool is_default = false;
    Span range;  // from "*" or "[" to the end of the value
};

enum class ExpressionKind : std::uint8_t {
    string_literal,      // value: raw text between the quotes, escapes as written
    number_literal,      // value: the literal's text
    variable_reference,  // id follows "$"
    message_reference,   // id, optional attribute
    term_reference,      // id follows "-", optional attribute, optional arguments
    function_reference,  // id, arguments (never null)
    placeable,           // nested "{ ... }": inner
    select,              // selector (inner), variants
};

// One expression node; the fields that a kind does not use stay empty.
struct Expression {
    ExpressionKind kind = ExpressionKind::string_literal;
    bool has_attribute = false;
    Span range;  // the expression as written (quotes, sigils and parentheses included)
    Slice value;
    Identifier id;
    Identifier attribute;
    const CallArguments* arguments = nullptr;
    const Expression* inner = nullptr;
    std::span<const Variant> variants;
};

struct PatternElement {
    const Expression* expression = nullptr;  // null for a text element
    Slice text;                              // text element's value
    Span range;                              // text: the value; placeable: "{" to past "}"
    [[nodiscard]] bool is_text() const noexcept { return expression == nullptr; }
};

// Text elements are cut so that each one is a contiguous piece of the source:
// a pattern that continues on indented lines has one element per run of text,
// its line feeds included (a CRLF contributes its LF byte alone).
struct Pattern {
    std::span<const PatternElement> elements;
    Span range;
};

struct Attribute {
    Identifier id;
    const Pattern* value = nullptr;
    Span range;
};

enum class CommentLevel : std::uint8_t { comment, group, resource };

struct Comment {
    CommentLevel level = CommentLevel::comment;
    std::span<const Slice> lines;  // each line's text after "#", "##" or "###" and one space
    Span range;
};

struct Message {
    Identifier id;
    const Pattern* value = nullptr;  // null when the message has attributes only
    std::span<const Attribute> attributes;
    const Comment* comment = nullptr;  // attached "#" comment
    Span range;                        // the message without its comment
};

struct Term {
    Identifier id;  // without the "-"
    const Pattern* value = nullptr;
    std::span<const Attribute> attributes;
    const Comment* comment = nullptr;
    Span range;  // from the "-"
};

enum class ParseErrorKind : std::uint8_t {
    expected_entry,
    expected_token,             // arg: the token
    expected_line_end,
    expected_char_range,        // arg: the range
    message_without_value,      // arg: the message id
    term_without_value,         // arg: the term id
    named_argument_not_identifier,
    missing_default_variant,
    missing_variants,
    missing_value,
    missing_variant_key,
    missing_literal,
    multiple_default_variants,
    message_reference_as_selector,
    term_reference_as_selector,
    message_attribute_as_selector,
    term_attribute_as_placeable,
    unterminated_string,
    positional_after_named,
    duplicate_named_argument,
    unknown_escape,             // arg: the escape character
    invalid_unicode_escape,     // arg: the escape as far as read
    unbalanced_closing_brace,
    expected_inline_expression,
    placeable_as_selector,
    too_deep,
    invalid_function_name,      // arg: the name; a function call's callee must be upper case
};

struct ParseError {
    ParseErrorKind kind = ParseErrorKind::expected_entry;
    Span range;       // the offending character, empty at the end of the input
    std::string arg;  // the fact the description needs, if any
};

// Human description of one error, e.g. "expected token \"=\"".
[[nodiscard]] std::string describe(const ParseError& e);
// Debug record of one error: kind and range, e.g. "expected_token(\"=\")@3..4".
[[nodiscard]] std::string debug_form(const ParseError& e);
// "[", the debug records separated by ", ", "]".
[[nodiscard]] std::string debug_list(std::span<const ParseError> errors);

struct Junk {
    Slice content;
    std::size_t error_index = 0;  // the error that made it junk, in Resource::errors
};

enum class EntryKind : std::uint8_t { message, term, comment, junk };

struct Entry {
    EntryKind kind = EntryKind::junk;
    const void* node = nullptr;
    [[nodiscard]] const Message& message() const { return *static_cast<const Message*>(node); }
    [[nodiscard]] const Term& term() const { return *static_cast<const Term*>(node); }
    [[nodiscard]] const Comment& comment() const { return *static_cast<const Comment*>(node); }
    [[nodiscard]] const Junk& junk() const { return *static_cast<const Junk*>(node); }
};

using base::Arena;

// A parsed resource: entries in source order and every parse error in source
// order (one per Junk entry). Owns the tree and keeps the source alive, so
// every view in it lives as long as the Resource.
struct Resource {
    Source source;
    Arena arena;
    std::vector<Entry> entries;
    std::vector<ParseError> errors;
};

struct ParseOptions {
    // Nesting of placeables, select expressions and call arguments; deeper
    // input becomes Junk with a too_deep error instead of exhausting the stack.
    std::size_t max_depth = 64;
};

// Parses a whole resource. Never fails as a call: syntax errors become Junk
// entries and are listed in `errors`.
[[nodiscard]] std::shared_ptr<const Resource> parse(Source source, const ParseOptions& options = {});

}  // namespace zelto::platform::fluent
