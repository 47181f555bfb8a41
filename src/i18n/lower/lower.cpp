/*
 * Turns a parsed Fluent pattern into compiled Fluent text plus operations that tie generated
 * ranges to authored ones. Text elements go through an escaping writer, placeables through the
 * inline or select lowering, and a select lowers its variant values as patterns again, so the
 * functions recurse over the syntax tree. Steps build their own result with offsets counted from
 * its start; joining a part to its parent shifts those offsets, which is why delimiters must be
 * written before the part is appended. The first error ends the lowering and discards the text
 * made so far.
 */
#include "i18n/lower/lower.hpp"

#include <algorithm>

#include "base/format.hpp"
#include "i18n/analysis/parsed_catalog.hpp"
#include "i18n/analysis/positions.hpp"
#include "i18n/analysis/ranges.hpp"
#include "i18n/common.hpp"
#include "i18n/locale_direction.hpp"
#include "i18n/runtime/message_bundle.hpp"

namespace zelto::i18n {

namespace {

using fluent::Expression;
using fluent::ExpressionKind;

using Lowered = expected<LoweredPattern, I18nError>;

// The first 20 hexadecimal digits of the digest of the NUL-joined fields.
std::string short_digest(std::initializer_list<std::string_view> fields) {
    std::string input;
    bool first = true;
    for (std::string_view f : fields) {
        // The NUL between fields keeps their borders in the digest: "ab","c" and "a","bc" would
        // otherwise hash the same input. The flag, not an empty input, marks the first field, so
        // an empty first field still gets its separator.
        if (!first) input.push_back('\0');
        input.append(f);
        first = false;
    }
    return sha256_hex(input).substr(0, 20);
}

// An error of an expression of the pattern: placed at `range` in the catalog
// that holds the pattern, with the output's message id.
I18nError placed(const LowerContext& c, std::string code, std::string message, analysis::SourceRange range) {
    return analysis::with_span(I18nError::make(std::move(code), std::move(message)), c.catalogs[c.catalog].ref(),
                               range.start, range.end)
        .with_message_id(c.output.message);
}

std::string_view source_of(const LowerContext& c) { return c.catalogs[c.catalog].source(); }

// Compiled text is one Fluent entry per line, and a pattern's continuation
// lines must be indented: a line break inside text is written as a line feed
// and four spaces, which the parse back removes again. A continuation line
// that would start with blanks, "[", "*", "." or "}" means something else to
// Fluent (its blanks are indentation), and so do blanks that begin a pattern;
// those characters go into a string literal placeable, which formats to the
// same text.
class TextWriter {
public:
    explicit TextWriter(std::string& out) : out_(out) {}

    // Works through the text line by line. For "a", a line feed and "  b" it writes "a", the line
    // feed with four spaces, then { "  " } and "b": the four spaces are indentation that Fluent
    // drops, the two inside the literal are content. The flags outlive the call, so a line begun
    // by one text element is still open for the next.
    void append(std::string_view text) {
        while (!text.empty()) {
            if (line_start_ || pattern_start_) {
                std::size_t blanks = 0;
                while (blanks < text.size() && text[blanks] == ' ') ++blanks;
                std::size_t special = blanks;
                // Blanks take precedence: for "  [x" the placeable holding them already stands at
                // the line start, so the "[" after it is plain text. The four characters matter
                // just after a line feed; at the start of a pattern they share a line with what
                // precedes them and stay as they are.
                if (special == 0 && line_start_ &&
                    (text[0] == '[' || text[0] == '*' || text[0] == '.' || text[0] == '}'))
                    special = 1;
                if (special > 0) {
                    out_ += "{ \"";
                    out_.append(text.substr(0, special));
                    out_ += "\" }";
                    text.remove_prefix(special);
                }
                // Cleared even when nothing needed a literal, otherwise the loop would test the
                // same position again without end.
                line_start_ = pattern_start_ = false;
                continue;
            }
            std::size_t lf = text.find('\n');
            if (lf == std::string_view::npos) {
                append_line_part(text);
                return;
            }
            append_line_part(text.substr(0, lf));
            out_ += "\n    ";
            text.remove_prefix(lf + 1);
            line_start_ = true;
        }
    }
    // Anything but text written next starts no continuation line.
    void other() { line_start_ = pattern_start_ = false; }

private:
    // A carriage return before the line feed that ends a compiled line would
    // read back as part of that line end, so every one goes into a string
    // literal placeable.
    void append_line_part(std::string_view text) {
        for (std::size_t cr = text.find('\r'); cr != std::string_view::npos; cr = text.find('\r')) {
            out_.append(text.substr(0, cr));
            out_ += "{ \"\\u000D\" }";
            text.remove_prefix(cr + 1);
        }
        out_.append(text);
    }

    // Refers to the text of the pattern being built, to which placeables are appended directly as
    // well; both write to the end, so the authored order is kept.
    std::string& out_;
    bool line_start_ = false;
    bool pattern_start_ = true;
};

// Sends a select straight to its own function, which measures the selector's range; the inline
// path would first measure the select expression itself.
Lowered lower_expression_or_select(const Expression& e, const LowerContext& c) {
    return e.kind == ExpressionKind::select ? lower_select_expression(e, c) : lower_inline_expression(e, c);
}

// "{ ", the lowered expression, " }".
expected<void, I18nError> append_placeable(LoweredPattern& out, const Expression& e, const LowerContext& c) {
    auto inner = lower_expression_or_select(e, c);
    if (!inner) return unexpected(std::move(inner.error()));
    // Must come before the append, which takes the current length as the shift: with 6 bytes
    // already in the text, an inner operation at 0..10 ends up at 8..18. Lowering the inner
    // expression first leaves the output untouched on an error.
    out.text += "{ ";
    append_lowered_pattern(out, std::move(*inner));
    out.text += " }";
    return {};
}

// Accepts a single shape, such as NUMBER($n, profile: "short"), and checks name, operand, type and
// option in that order, so a call with several mistakes reports the first. The errors carry the
// range of the whole call.
Lowered lower_function(const Expression& e, const LowerContext& c, analysis::SourceRange range) {
    std::string_view name = e.id.name.text;
    if (name != "NUMBER" && name != "DATETIME")
        return unexpected(placed(c, "I18N_FUNCTION_UNSUPPORTED",
                                 base::format("authored function {} is not supported", name), range));
    // Relies on Fluent's grammar, where a function reference has an argument list; a hand-built
    // expression must supply one too.
    const fluent::CallArguments& args = *e.arguments;
    if (args.positional.size() != 1 || args.positional[0]->kind != ExpressionKind::variable_reference)
        return unexpected(placed(c, "I18N_FORMAT_OPERAND",
                                 base::format("{} requires exactly one variable operand", name), range));
    std::string_view x = args.positional[0]->id.name.text;
    auto type = c.types.find(x);
    // Two accepted types per function, so one comparison serves both: NUMBER takes int or Decimal,
    // while DATETIME has its one type listed twice.
    std::string_view wanted_a = name == "NUMBER" ? "int" : "datetime";
    std::string_view wanted_b = name == "NUMBER" ? "Decimal" : "datetime";
    if (type == c.types.end() || (type->second != wanted_a && type->second != wanted_b)) {
        std::string shown = type == c.types.end() ? "None" : "Some(" + quoted_form(type->second) + ")";
        return unexpected(placed(c, "I18N_FORMAT_TYPE",
                                 base::format("{} cannot format ${} with type {}", name, x, shown), range));
    }
    // Exactly one option, counted before the first is read. An additional option is refused even
    // when a valid profile is present.
    if (args.named.size() != 1)
        return unexpected(placed(c, "I18N_FORMAT_PROFILE",
                                 base::format("{} requires one literal profile and no other options", name), range));
    const fluent::NamedArgument& option = args.named[0];
    if (option.name.name.text != "profile")
        return unexpected(
            placed(c, "I18N_FORMAT_PROFILE", base::format("{} requires a literal profile", name), range));
    if (option.value->kind != ExpressionKind::string_literal)
        return unexpected(
            placed(c, "I18N_FORMAT_PROFILE", base::format("{} profile must be a string literal", name), range));
    std::string_view profile = option.value->value.text;
    // These characters include no quote or backslash, so the name can go between quotes below
    // without escaping. An empty name is refused separately, because all_of is true for an empty
    // range. Whether the profile exists is not decided here: it is recorded as the operation's
    // detail, which check_format_operation looks up for kind "number".
    bool valid = !profile.empty() && std::all_of(profile.begin(), profile.end(), [](char ch) {
        return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' ||
               ch == '_';
    });
    if (!valid)
        return unexpected(placed(c, "I18N_FORMAT_PROFILE",
                                 base::format("invalid formatter profile {}", quoted_form(profile)), range));
    LoweredPattern out;
    push_generated_text(out, base::format("{}(${}, profile: \"{}\")", name, x, profile),
                        name == "NUMBER" ? "number" : "datetime", std::string(profile), range.start, range.end);
    return out;
}

}  // namespace

void append_lowered_pattern(LoweredPattern& target, LoweredPattern&& part) {
    // Read before the text grows: an operation at 0..5 of a part joined to a 10-byte target moves
    // to 10..15. Taken afterwards, the shift would include the part's own length.
    const std::uint64_t shift = target.text.size();
    target.text += part.text;
    target.operations.reserve(target.operations.size() + part.operations.size());
    for (GeneratedOperation& op : part.operations) {
        // Only the generated offsets move; the authored ones are absolute positions in a catalog
        // and stay valid at any nesting depth.
        op.generated_start += shift;
        op.generated_end += shift;
        target.operations.push_back(std::move(op));
    }
}

void push_generated_text(LoweredPattern& target, std::string_view generated, std::string_view kind,
                         std::optional<std::string> detail, std::uint64_t authored_start,
                         std::uint64_t authored_end) {
    GeneratedOperation op;
    op.kind = std::string(kind);
    op.detail = std::move(detail);
    op.authored_start = authored_start;
    op.authored_end = authored_end;
    // Start and end are the target's lengths before and after the append, so a 12-byte construct
    // added to an 8-byte text covers 8..20, end exclusive. The offsets count bytes.
    op.generated_start = target.text.size();
    target.text += generated;
    op.generated_end = target.text.size();
    target.operations.push_back(std::move(op));
}

std::string internal_message_id(std::string_view locale, const OutputId& output, const CatalogHead& catalog) {
    std::string text = output_id_text(output);
    // The catalog's package, layer and path are part of the digest, so a reference matches its
    // definition only if both sides pass the same locale, output and catalog head. Changing a
    // field or the order here changes the ids.
    return "zelto-" + short_digest({"v1", locale, text, catalog.package, catalog.layer, catalog.path});
}

std::string internal_term_id(std::string_view locale, std::string_view term, const CatalogHead& catalog) {
    // Because the catalog is hashed in, terms of the same name in two catalogs get separate ids.
    // The tag and prefix differ from those of messages, which keeps the two kinds apart.
    return "zelto-term-" + short_digest({"v1-term", locale, term, catalog.package, catalog.layer, catalog.path});
}

I18nError generated_entry_missing_error(std::string_view internal_id) {
    return I18nError::make("I18N_INTERNAL_SOURCE_MAP",
                           base::format("generated entry {} is missing", quoted_form(internal_id)));
}

// Also used for variant values, where the result is embedded in a select. Every call has its own
// writer, so blanks at the start of a variant's value are protected just like those at the start
// of a message.
Lowered lower_pattern(const fluent::Pattern& pattern, const LowerContext& c) {
    LoweredPattern out;
    TextWriter writer(out.text);
    for (const fluent::PatternElement& element : pattern.elements) {
        if (element.is_text()) {
            // Checked per text element before it is written; string literals inside placeables
            // have their own check in lower_inline_expression.
            if (contains_bidi_control(element.text.text)) {
                // Placed in the catalog of the output's selected definition.
                auto selected = c.graph.outputs.find(c.output);
                // An output that the graph doesn't hold falls back to the catalog being lowered,
                // so the end iterator is never dereferenced.
                std::size_t at = selected != c.graph.outputs.end() ? selected->second : c.catalog;
                return unexpected(
                    analysis::with_span(I18nError::make("I18N_BIDI_CONTROL_CATALOG",
                                                        "decoded catalog text contains a prohibited bidi-control "
                                                        "character"),
                                        c.catalogs[at].ref(), element.range.start, element.range.end)
                        .with_message_id(c.output.message));
            }
            writer.append(element.text.text);
            continue;
        }
        // Needed before the placeable: in a line feed, { $x } and "[a", the bracket no longer
        // begins a line and must stay plain text. Without the reset it would be wrapped in a
        // literal for nothing.
        writer.other();
        if (auto r = append_placeable(out, *element.expression, c); !r) return unexpected(std::move(r.error()));
    }
    // A pattern without elements (a value of a lone carriage return reads so)
    // would leave "id = " or "[key] " with nothing, which Fluent refuses: an
    // empty string literal formats to the same empty text.
    if (out.text.empty()) out.text = "{ \"\" }";
    return out;
}

Lowered lower_inline_expression(const Expression& e, const LowerContext& c) {
    // Measured before the kind is known, so a range that can't be found ends the lowering even for
    // literals, which record no operation.
    auto range = analysis::inline_expression_range(e, source_of(c));
    if (!range) return unexpected(std::move(range.error()));
    LoweredPattern out;
    switch (e.kind) {
        case ExpressionKind::string_literal:
            // The literal still holds its escapes here, hence a check of its own instead of
            // contains_bidi_control, which the text elements get.
            if (analysis::string_literal_has_bidi_control(e.value.text))
                return unexpected(placed(c, "I18N_BIDI_CONTROL_CATALOG",
                                         "decoded Fluent string contains a prohibited bidi-control character", *range));
            // The raw text keeps its escapes, an escaped quote included, so it
            // reads back as the same value.
            out.text += '"';
            out.text += e.value.text;
            out.text += '"';
            return out;
        case ExpressionKind::number_literal:
            // Copied digit for digit, since Fluent takes the number of shown fraction digits from
            // the literal: 1.50 must not turn into 1.5.
            out.text += e.value.text;
            return out;
        case ExpressionKind::variable_reference: {
            std::string_view x = e.id.name.text;
            auto type = c.types.find(x);
            // An unknown variable is an internal error without a source position. As the type map
            // is empty for a private term, a bare variable inside a term ends here, whereas one
            // given to NUMBER or DATETIME is reported as a placed type error.
            if (type == c.types.end())
                return unexpected(I18nError::make("I18N_INTERNAL_CONTRACT", base::format("no source type for ${}", x)));
            const std::string& t = type->second;
            if (t == "str" || t == "scalar") {
                push_generated_text(out, base::format("ZELTO_TEXT(${})", x), "scalar", std::string(x), range->start,
                                    range->end);
                return out;
            }
            if (t == "Slot") {
                push_generated_text(out, base::format("SLOT(${})", x), "slot", std::string(x), range->start,
                                    range->end);
                return out;
            }
            // Types such as int, Decimal and datetime have no default rendering: the author has to
            // pick a profile through a function call.
            return unexpected(placed(c, "I18N_FORMAT_REQUIRED",
                                     base::format("${} has type {} and must use NUMBER or DATETIME", x, t), *range));
        }
        case ExpressionKind::function_reference: return lower_function(e, c, *range);
        case ExpressionKind::message_reference: {
            OutputId target{std::string(e.id.name.text), std::nullopt};
            // The attribute belongs to the lookup key and to the digest, so a reference to an
            // attribute becomes one plain internal id with no ".name" after it.
            if (e.has_attribute) target.attribute = std::string(e.attribute.name.text);
            auto found = c.graph.outputs.find(target);
            std::string text = output_id_text(target);
            if (found == c.graph.outputs.end())
                return unexpected(I18nError::make("I18N_INTERNAL_GRAPH", base::format("linked graph omitted public "
                                                                                      "reference {}",
                                                                                      quoted_form(text))));
            // Hashed with the catalog of the target's selected definition, which may differ from
            // the one holding this pattern; using c.catalog would give an id that the definition
            // doesn't have.
            push_generated_text(out, internal_message_id(c.graph.locale, target, c.catalogs[found->second]),
                                "public-reference", std::move(text), range->start, range->end);
            return out;
        }
        case ExpressionKind::term_reference: {
            if (e.has_attribute || e.arguments)
                return unexpected(placed(c, "I18N_PHASE0_SUBSET_EXPRESSION",
                                         "term attributes and term arguments are outside this compiler slice", *range));
            std::string_view t = e.id.name.text;
            // A term is resolved in the catalog that holds the pattern, not through the graph's
            // outputs. The digest takes the name without its dash, the recorded detail with it:
            // for -brand they are "brand" and "-brand".
            push_generated_text(out, internal_term_id(c.graph.locale, t, c.catalogs[c.catalog]), "private-term",
                                "-" + std::string(t), range->start, range->end);
            return out;
        }
        case ExpressionKind::placeable:
            // Writes the braces of the nested placeable; the outer pair comes from the caller, so
            // { { $x } } keeps both levels.
            if (auto r = append_placeable(out, *e.inner, c); !r) return unexpected(std::move(r.error()));
            return out;
        case ExpressionKind::select: return lower_select_expression(e, c);
    }
    return out;
}

std::vector<std::string> format_exact_pairs(const ExactTable& table) {
    std::vector<std::string> out;
    out.reserve(table.size());
    for (const auto& [value, key] : table) out.push_back(value + ":" + key);
    return out;
}

std::string join_exact_values(const ExactTable& table) {
    std::string out;
    for (const auto& [value, key] : table) {
        // A non-empty result stands for "not the first", which relies on no value being empty.
        // Values 1 and 2.5 give "1,2.5".
        if (!out.empty()) out.push_back(',');
        out += value;
    }
    return out;
}

// Checks keys, selector and type before writing anything, then takes one of two routes: a str
// variable is matched by Fluent directly against the variant names, a numeric one goes through a
// ZELTO_PLURAL call with exact values turned into identifier keys. Variant values are lowered
// last, so errors in the selector or the keys come before errors in the values.
Lowered lower_select_expression(const Expression& select, const LowerContext& c) {
    const Expression& selector = *select.inner;
    auto range = analysis::inline_expression_range(selector, source_of(c));
    if (!range) return unexpected(std::move(range.error()));
    auto key_range = [](const fluent::Variant& v) { return analysis::SourceRange{v.key.start, v.key.end()}; };

    // Repeated identifier keys, before the selector is looked at.
    std::vector<std::string_view> seen;
    for (const fluent::Variant& v : select.variants) {
        // Numeric keys are left out because they are compared further down by canonical value
        // instead of by spelling.
        if (v.key_kind != fluent::VariantKeyKind::identifier) continue;
        if (std::find(seen.begin(), seen.end(), v.key.text) != seen.end())
            return unexpected(placed(c, "I18N_SELECTOR_VARIANT_DUPLICATE",
                                     base::format("selector variant {} is declared more than once",
                                                  quoted_form(v.key.text)),
                                     key_range(v)));
        seen.push_back(v.key.text);
    }

    bool ordinal = false;
    std::string_view x;
    if (selector.kind == ExpressionKind::variable_reference) {
        x = selector.id.name.text;
    } else if (selector.kind == ExpressionKind::function_reference && selector.id.name.text == "NUMBER") {
        const fluent::CallArguments& args = *selector.arguments;
        if (args.positional.size() != 1 || args.positional[0]->kind != ExpressionKind::variable_reference)
            return unexpected(
                placed(c, "I18N_ORDINAL_SELECTOR", "ordinal selector requires exactly one variable", *range));
        // The count comes first so that the first option can be read. A profile is refused here
        // although lower_function demands one: as a selector, NUMBER means nothing but ordinal
        // plural rules.
        if (args.named.size() != 1 || args.named[0].name.name.text != "type" ||
            args.named[0].value->kind != ExpressionKind::string_literal ||
            args.named[0].value->value.text != "ordinal")
            return unexpected(placed(c, "I18N_SELECTOR_UNSUPPORTED",
                                     "NUMBER selector must use the literal option type: \"ordinal\"", *range));
        ordinal = true;
        x = args.positional[0]->id.name.text;
    } else {
        return unexpected(placed(c, "I18N_SELECTOR_UNSUPPORTED",
                                 "selector must be a numeric variable or NUMBER($value, type: \"ordinal\")", *range));
    }

    auto type = c.types.find(x);
    // An unknown variable yields an empty type name, which fails every comparison and so gets the
    // same error as a wrong type.
    std::string_view t = type == c.types.end() ? std::string_view() : std::string_view(type->second);
    // An ordinal selector never takes the string route, so NUMBER($s, type: "ordinal") on a str
    // ends in the type error below.
    bool string_select = !ordinal && t == "str";
    if (!string_select && t != "int" && t != "Decimal")
        return unexpected(placed(c, "I18N_SELECTOR_TYPE",
                                 base::format("selector ${} must have type int or Decimal", x), *range));

    LoweredPattern out;
    // Expects the selector to be in the output already, as it begins with the arrow. It calls
    // key_text exactly once per variant, in order; the plural route's key function counts on that.
    auto write_variants = [&](auto key_text) -> expected<void, I18nError> {
        out.text += " ->";
        for (const fluent::Variant& v : select.variants) {
            out.text += "\n    ";
            if (v.is_default) out.text += '*';
            out.text += '[';
            out.text += key_text(v);
            out.text += "] ";
            // A full pattern with the same context, so a variant may hold another select. Its
            // operations follow those of the selector and of earlier variants.
            auto value = lower_pattern(*v.value, c);
            if (!value) return unexpected(std::move(value.error()));
            append_lowered_pattern(out, std::move(*value));
        }
        // Fluent's grammar wants a line end after the last variant; the closing brace that the
        // caller adds then falls on the next line.
        out.text += '\n';
        return {};
    };

    if (string_select) {
        // A Fluent string never matches a numeric key, so such a variant could not be chosen.
        // Other names are accepted freely, without the plural category check of the numeric route.
        for (const fluent::Variant& v : select.variants)
            if (v.key_kind == fluent::VariantKeyKind::number_literal)
                return unexpected(placed(c, "I18N_STRING_SELECTOR_NUMBER_VARIANT",
                                         base::format("string selector ${} cannot use numeric variants", x), *range));
        // The selector stays a bare variable without ZELTO_TEXT and records no operation;
        // operations here come from the variant values alone.
        out.text += '$';
        out.text += x;
        if (auto r = write_variants([](const fluent::Variant& v) { return v.key.text; }); !r)
            return unexpected(std::move(r.error()));
        return out;
    }

    ExactTable exact;
    for (const fluent::Variant& v : select.variants) {
        if (v.key_kind != fluent::VariantKeyKind::number_literal) continue;
        auto value = canonical_decimal_text(v.key.text);
        if (!value)
            return unexpected(placed(c, "I18N_EXACT_SELECTOR_VALUE",
                                     base::format("exact selector value {} is not canonical numeric input",
                                                  quoted_form(v.key.text)),
                                     key_range(v)));
        // Compares canonical texts, so two spellings that canonicalise alike count as repeated
        // even though their keys differ in the source.
        bool repeated = std::any_of(exact.begin(), exact.end(), [&](const auto& e) { return e.first == *value; });
        if (repeated)
            return unexpected(placed(c, "I18N_EXACT_SELECTOR_DUPLICATE",
                                     base::format("exact selector value {} is declared more than once",
                                                  quoted_form(*value)),
                                     key_range(v)));
        // Built before the value is moved into the table on the next step. The prefix starts the
        // key with a letter, so with the hexadecimal digits it is a valid Fluent identifier, which
        // lets a numeric variant be written as a named one.
        std::string key = "exact-" + sha256_hex(*value);
        exact.emplace_back(std::move(*value), std::move(key));
    }
    // The six CLDR plural categories, matched by exact case: "One" is refused. Whether the locale
    // uses a category isn't considered.
    static constexpr std::string_view categories[] = {"zero", "one", "two", "few", "many", "other"};
    for (const fluent::Variant& v : select.variants) {
        if (v.key_kind != fluent::VariantKeyKind::identifier) continue;
        if (std::find(std::begin(categories), std::end(categories), v.key.text) == std::end(categories))
            return unexpected(placed(c, "I18N_SELECTOR_VARIANT",
                                     base::format("unsupported plural category {}", quoted_form(v.key.text)),
                                     key_range(v)));
    }

    std::string call = base::format("ZELTO_PLURAL(${}", x);
    // The option is left out when there are no numeric variants. With canonical values 0 and 1 it
    // lists two pairs, "0:" and its key, a comma, "1:" and its key; the keys must equal those
    // written in the variant brackets.
    if (!exact.empty()) {
        call += ", exact: \"";
        bool first = true;
        for (const std::string& pair : format_exact_pairs(exact)) {
            if (!first) call.push_back(',');
            call += pair;
            first = false;
        }
        call += '"';
    }
    if (ordinal) call += ", mode: \"ordinal\"";
    call += ')';
    std::optional<std::string> detail;
    // Holds the values without their keys and stays unset, not empty, for a select with category
    // names alone.
    if (!exact.empty()) detail = join_exact_values(exact);
    // Pushed before the variants, so it is the first operation and starts at offset 0. Its ranges
    // cover the call and the authored selector, not the whole select.
    push_generated_text(out, call, ordinal ? "ordinal-selector" : "plural-selector", std::move(detail), range->start,
                        range->end);
    // Numeric keys entered the table one each, in variant order.
    std::size_t next_exact = 0;
    // Hands out the table's keys by position, advancing on numeric variants and skipping named
    // ones: for [0], [one], [5] it returns entry 0, "one", entry 1. The returned views stay valid
    // because the table no longer changes.
    auto key_text = [&](const fluent::Variant& v) -> std::string_view {
        if (v.key_kind == fluent::VariantKeyKind::identifier) return v.key.text;
        return exact[next_exact++].second;
    };
    if (auto r = write_variants(key_text); !r) return unexpected(std::move(r.error()));
    return out;
}

}  // namespace zelto::i18n
