// Fuzzes the Fluent parser and resolver: parse any bytes, check that every
// error and leaf lies inside the input, then format every message and
// attribute through a bundle with small limits. Deep nesting must end in an
// error record, never a stack overflow or a hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fluent/bundle.hpp"

using namespace zelto::platform::fluent;

namespace {

// Positions are source coordinates, so the valid window is offset to offset + size, both ends
// included. An empty range at the very end of the input passes; a reversed one traps.
void check_span(Span s, std::size_t offset, std::size_t size) {
    if (s.start > s.end || s.start < offset || s.end > offset + size) __builtin_trap();
}

// A slice must view the input buffer itself, not a copy. With offset 7, a slice starting at 9 has
// to point at byte 2 of the text. The span check comes first because s.start - offset would wrap
// for a start below the offset.
void check_slice(const Slice& s, std::string_view text, std::size_t offset) {
    check_span(s.span(), offset, text.size());
    if (s.text.data() != text.data() + (s.start - offset)) __builtin_trap();
}

// Declared ahead because the two checks recurse into each other: a select's variants hold
// patterns, and a pattern's elements hold expressions.
void check_pattern(const Pattern& p, std::string_view text, std::size_t offset);

void check_expr(const Expression& e, std::string_view text, std::size_t offset) {
    check_span(e.range, offset, text.size());
    switch (e.kind) {
        case ExpressionKind::string_literal:
        case ExpressionKind::number_literal: check_slice(e.value, text, offset); break;
        case ExpressionKind::placeable: check_expr(*e.inner, text, offset); break;
        case ExpressionKind::select:
            check_expr(*e.inner, text, offset);
            if (e.variants.empty()) __builtin_trap();
            for (const Variant& v : e.variants) {
                check_slice(v.key, text, offset);
                check_pattern(*v.value, text, offset);
            }
            break;
        // The remaining kinds are all checked as references by name, with an optional attribute
        // and optional call arguments. Named arguments have only their values checked.
        default:
            check_slice(e.id.name, text, offset);
            if (e.has_attribute) check_slice(e.attribute.name, text, offset);
            if (e.arguments) {
                for (const Expression* a : e.arguments->positional) check_expr(*a, text, offset);
                for (const NamedArgument& n : e.arguments->named) check_expr(*n.value, text, offset);
            }
    }
}

void check_pattern(const Pattern& p, std::string_view text, std::size_t offset) {
    for (const PatternElement& el : p.elements) {
        check_span(el.range, offset, text.size());
        if (el.is_text()) check_slice(el.text, text, offset);
        else check_expr(*el.expression, text, offset);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte is read as an option below, and size - 1 would wrap on empty input.
    if (size == 0) return 0;
    const bool isolate = data[0] & 1;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    // A nonzero offset exposes any position that was left relative to the text: a range starting
    // at 0 would fall below 7 and trap.
    const std::size_t offset = 7;
    Source src;
    src.text = text;
    src.offset = offset;
    auto res = parse(src, ParseOptions{.max_depth = 32});
    for (const ParseError& e : res->errors) {
        check_span(e.range, offset, text.size());
        (void)describe(e);
    }
    // Counts junk entries in order. Each must carry the next error index, 0, 1, 2 and so on, and
    // the final count must equal the number of errors, so junk and errors pair up one to one.
    std::size_t junk = 0;
    for (const Entry& e : res->entries) {
        switch (e.kind) {
            case EntryKind::message:
            case EntryKind::term: {
                const auto& id = e.kind == EntryKind::message ? e.message().id : e.term().id;
                check_slice(id.name, text, offset);
                const Pattern* value = e.kind == EntryKind::message ? e.message().value : e.term().value;
                if (value) check_pattern(*value, text, offset);
                for (const Attribute& a : e.kind == EntryKind::message ? e.message().attributes : e.term().attributes)
                    check_pattern(*a.value, text, offset);
                break;
            }
            case EntryKind::comment:
                for (const Slice& l : e.comment().lines) check_slice(l, text, offset);
                break;
            case EntryKind::junk:
                check_slice(e.junk().content, text, offset);
                if (e.junk().error_index != junk++) __builtin_trap();
                break;
        }
    }
    if (junk != res->errors.size()) __builtin_trap();

    Bundle bundle("en", BundleOptions{.use_isolating = isolate, .max_placeables = 50, .max_depth = 40});
    (void)bundle.add_function("F", [](std::span<const Value> pos, std::span<const NamedValue> named) {
        // Named arguments must reach a function sorted by name. Equal neighbours pass, and
        // starting at 1 leaves lists of none or one unchecked.
        for (std::size_t k = 1; k < named.size(); ++k)
            if (named[k - 1].name > named[k].name) __builtin_trap();
        if (pos.empty()) return Value::error();
        return pos[0];
    });
    (void)bundle.add_resource(res);
    Args args;
    args.set("n", Value::number(1.0));
    args.set("s", Value::string("str"));
    // Formatting starts from messages only; terms are not formatted on their own. The formatted
    // text is dropped, and the collected errors only have to be describable.
    for (const Entry& e : res->entries) {
        if (e.kind != EntryKind::message) continue;
        const Message& m = e.message();
        std::vector<ResolverError> errors;
        if (m.value) (void)bundle.format_pattern(*m.value, &args, errors);
        for (const Attribute& a : m.attributes) (void)bundle.format_pattern(*a.value, &args, errors);
        for (const ResolverError& r : errors) (void)describe(r);
    }
    return 0;
}
