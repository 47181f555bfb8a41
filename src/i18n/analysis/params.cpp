/*
 * Reads "@param" lines from a message's comment into a map of declarations by variable name, and
 * checks declared names against the variables the message uses. parse_param_comment hands matching
 * lines to parse_param_line, and collect_param_declarations reduces the result to name and type.
 * check_unused_params takes such a type map and looks its names up in the sorted list from
 * message_variables. Parsing and checking both stop at the first error, so a caller gets either a
 * full result or one error.
 */
#include "i18n/analysis/params.hpp"

#include <algorithm>

#include "base/format.hpp"
#include "base/unicode_text.hpp"
#include "base/utf8.hpp"
#include "i18n/locale_direction.hpp"

namespace zelto::i18n::analysis {

namespace {

// Compared exactly, with case and inner spaces counting: "{Int}" and "{ int }" are both
// unsupported types.
constexpr std::string_view param_types[] = {"str", "int", "Decimal", "datetime", "Slot"};

// Byte offset of the first White_Space character, or the text's size.
std::size_t first_white_space(std::string_view s) noexcept {
    for (std::size_t i = 0; i < s.size();) {
        base::Decoded d = base::decode_utf8(s, i);
        // Bytes that do not decode are never taken for white space, so they stay in the word and
        // the name check then rejects them.
        if (base::is_white_space(d.cp) && d.ok) return i;
        i += d.len;
    }
    return s.size();
}

// ASCII only. A digit may come first, so "$1" is a valid variable, while "$user-name" is not
// because of the hyphen.
bool is_name_char(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// One line that begins with "@param" (trimmed); records it in `out`.
expected<void, I18nError> parse_param_line(std::string_view trimmed, const fluent::Slice& line,
                                                const fluent::Message& msg, const CatalogRef& catalog,
                                                ParamDeclarations& out) {
    auto fail = [&](std::string code, std::string message) {
        return unexpected(message_span_error(std::move(code), std::move(message), catalog, msg, line.start,
                                                  line.end()));
    };
    auto invalid_declaration = [&] {
        return fail("I18N_PARAM_SYNTAX", base::format("invalid @param declaration {}", quoted_form(trimmed)));
    };
    // Skips the 6 characters of "@param". No space is required after them, so "@param{int} $n"
    // parses, while "@params {int} $n" leaves "s {int} $n" and fails as a syntax error rather than
    // being ignored.
    std::string_view rest = base::trim_white_space(trimmed.substr(6));
    if (!rest.starts_with('{')) return invalid_declaration();
    std::size_t close = rest.find('}', 1);
    if (close == std::string_view::npos) return invalid_declaration();
    // For "@param {int} $count - number of items" the brace closes at index 4 and the type is
    // "int"; the word is then "$count", the name "count" and the description "number of items".
    std::string_view type = rest.substr(1, close - 1);
    if (std::find(std::begin(param_types), std::end(param_types), type) == std::end(param_types))
        return fail("I18N_PARAM_TYPE_UNSUPPORTED", base::format("unsupported @param type {}", quoted_form(type)));
    rest = base::trim_white_space(rest.substr(close + 1));
    std::string_view word = rest.substr(0, first_white_space(rest));
    if (word.empty() || word.front() != '$') return invalid_declaration();
    std::string_view name = word.substr(1);
    if (name.empty() || !std::all_of(name.begin(), name.end(), is_name_char))
        return fail("I18N_PARAM_SYNTAX", base::format("invalid @param variable {}", quoted_form(word)));
    ParamDeclaration decl{std::string(type), std::nullopt, line.span()};
    rest = base::trim_white_space(rest.substr(word.size()));
    if (!rest.empty()) {
        if (rest.front() != '-')
            return fail("I18N_PARAM_SYNTAX",
                        base::format("invalid @param description in {}; expected '-' before the description",
                                     quoted_form(trimmed)));
        // A lone "-" is accepted and leaves the description unset, not empty.
        std::string_view description = base::trim_white_space(rest.substr(1));
        if (!description.empty()) decl.description = std::string(description);
    }
    // try_emplace keeps an earlier entry and reports the clash. The name is a view into the
    // comment line, not into the map or the declaration, so it can still be used in the message.
    if (!out.try_emplace(std::string(name), std::move(decl)).second)
        return fail("I18N_PARAM_DUPLICATE", base::format("duplicate @param for ${}", name));
    return {};
}

}  // namespace

expected<ParamDeclarations, I18nError> parse_param_comment(const fluent::Message& msg,
                                                               const CatalogRef& catalog) {
    ParamDeclarations out;
    // A message without a comment declares nothing, which is not an error.
    if (!msg.comment) return out;
    for (const fluent::Slice& line : msg.comment->lines) {
        std::string_view trimmed = base::trim_white_space(line.text);
        // Other comment lines are skipped, so free text may stand between declarations.
        if (!trimmed.starts_with("@param")) continue;
        if (auto ok = parse_param_line(trimmed, line, msg, catalog, out); !ok)
            return unexpected(std::move(ok.error()));
    }
    return out;
}

expected<ParamTypes, I18nError> collect_param_declarations(const fluent::Message& msg,
                                                               const CatalogRef& catalog) {
    auto declarations = parse_param_comment(msg, catalog);
    if (!declarations) return unexpected(std::move(declarations.error()));
    ParamTypes out;
    // Types are moved out of the local map, while names are copied because map keys are const. The
    // end hint saves searching when both maps keep the same order.
    for (auto& [name, decl] : *declarations) out.emplace_hint(out.end(), name, std::move(decl.type));
    return out;
}

// Covers the message's own value and its attributes, so a variable used only in an attribute
// counts as used. The result holds views, not copies of the names.
std::vector<std::string_view> message_variables(const fluent::Message& msg) {
    std::vector<std::string_view> used;
    if (msg.value) used = collect_pattern_variables(*msg.value);
    for (const fluent::Attribute& a : msg.attributes)
        if (a.value) {
            auto more = collect_pattern_variables(*a.value);
            used.insert(used.end(), more.begin(), more.end());
        }
    // Patterns can share variables, and the binary search in check_unused_params needs the list
    // sorted.
    sort_unique(used);
    return used;
}

// Works in one direction: with count and name declared and only count used it fails for name, but
// a used variable that has no declaration is not reported here.
expected<void, I18nError> check_unused_params(const fluent::Message& msg, const ParamTypes& declared,
                                                   const CatalogRef& catalog) {
    if (declared.empty()) return {};
    std::vector<std::string_view> used = message_variables(msg);
    for (const auto& [name, type] : declared)
        if (!std::binary_search(used.begin(), used.end(), std::string_view(name)))
            return unexpected(message_definition_error(
                "I18N_PARAM_UNUSED",
                base::format("source message {} declares unused ${}", quoted_form(msg.id.name.text), name), catalog,
                msg.id.name.text));
    return {};
}

}  // namespace zelto::i18n::analysis
