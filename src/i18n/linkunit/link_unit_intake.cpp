// Taking link units into a compile: every unit is read and checked before any
// of its catalogs reaches linking, since its trees are untrusted input that
// lowering copies leaf by leaf.
#include <algorithm>
#include <cctype>
#include <optional>

#include "i18n/analysis/positions.hpp"
#include "i18n/analysis/ranges.hpp"
#include "i18n/common.hpp"
#include "i18n/linkunit/link_unit.hpp"

namespace zelto::i18n::linkunit {

namespace fl = platform::fluent;

namespace {

I18nError plain(std::string code, std::string message) { return I18nError::make(std::move(code), std::move(message)); }

// In Fluent a brace opens or closes a placeable, so literal text can never contain one; a brace in
// a text element means the tree did not come from parsing.
bool is_text_element_text(std::string_view s) { return s.find_first_of("{}") == std::string_view::npos; }

// An ASCII letter, then ASCII letters, digits, "_" or "-": "a-1" passes, while "_a", "1a" and the
// empty string are refused. The cast to unsigned char keeps the ctype calls defined for bytes from
// 0x80 up, and the comparison with 0x80 keeps a locale from admitting such bytes as letters.
bool is_identifier(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0])) || static_cast<unsigned char>(s[0]) >= 0x80)
        return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return u < 0x80 && (std::isalnum(u) || c == '_' || c == '-');
    });
}

// An optional minus, digits, then optionally a point with digits after it. For "-1.50" the scan
// starts at 1, stops at the point at 2, reads on to 5 and equals the size. "1.", ".5", "+1" and
// the empty string are refused.
bool is_number_literal(std::string_view s) {
    std::size_t i = s.starts_with('-') ? 1 : 0;
    auto digits = [&] {
        std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        // False when no digit was read, which is what refuses a missing part on either side of the
        // point.
        return i > from;
    };
    if (!digits()) return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    // Anything left over after the number, as in "1.5x", refuses it.
    return i == s.size();
}

// Raw text between a string literal's quotes: no bare quote or line end,
// escapes \\, \", \uXXXX and \UXXXXXX only.
bool is_string_literal_text(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"' || c == '\n' || c == '\r') return false;
        if (c != '\\') continue;
        // Steps onto the character after the backslash; a backslash at the very end escapes
        // nothing.
        if (++i == s.size()) return false;
        std::size_t hex = s[i] == 'u' ? 4 : s[i] == 'U' ? 6 : 0;
        if (hex == 0) {
            if (s[i] != '\\' && s[i] != '"') return false;
            continue;
        }
        // The bound is tested before each read, so an escape cut short by the end of the text is
        // refused and nothing past it is read.
        for (std::size_t k = 1; k <= hex; ++k)
            if (i + k >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + k]))) return false;
        i += hex;
    }
    return true;
}

// The first leaf of a pattern that its production refuses, or the first
// expression whose extent in the layout cannot be recovered (which lowering
// needs for its source maps), as a reason.
class LeafCheck {
public:
    // Keeps only a view, so the layout must outlive the check.
    explicit LeafCheck(std::string_view layout) : layout_(layout) {}

    // Calls itself through expression and leaves for the variants of a select, so one call covers
    // a pattern to its full depth. No value means nothing was refused; otherwise the first reason
    // in element order comes back, without the catalog's path, which the caller adds.
    std::optional<std::string> pattern(const fl::Pattern& p) {
        for (const auto& el : p.elements) {
            if (el.is_text()) {
                if (!is_text_element_text(el.text.text)) return "a text element holds a brace";
            } else if (auto bad = expression(*el.expression)) {
                return bad;
            }
        }
        return std::nullopt;
    }
    std::optional<std::string> identifier(const fl::Identifier& id) {
        if (!is_identifier(id.name.text)) return "\"" + std::string(id.name.text) + "\" is not an identifier";
        return std::nullopt;
    }

private:
    std::string_view layout_;

    // Leaves go first, so a malformed leaf is reported as such and not as a missing extent. Nested
    // expressions come back through here too, hence selectors, placeable contents and call
    // arguments each have their own extent checked.
    std::optional<std::string> expression(const fl::Expression& e) {
        if (auto bad = leaves(e)) return bad;
        if (auto range = analysis::expression_range(e, layout_); !range)
            return "an expression has no extent in its source: " + range.error().message;
        return std::nullopt;
    }
    // Literals, placeables and selects return from their own case. The reference kinds leave the
    // switch, since they share the same parts: an id, an optional attribute and optional
    // arguments.
    std::optional<std::string> leaves(const fl::Expression& e) {
        using K = fl::ExpressionKind;
        switch (e.kind) {
            case K::string_literal:
                if (!is_string_literal_text(e.value.text)) return "a string literal is not quoted text";
                return std::nullopt;
            case K::number_literal:
                if (!is_number_literal(e.value.text)) return "a number literal is not a number";
                return std::nullopt;
            case K::placeable:
                return expression(*e.inner);
            case K::select: {
                // Lowering relies on what the parser guarantees of a select.
                if (e.inner->kind == K::placeable || e.inner->kind == K::select)
                    return "a selector is a placeable";
                // The reader takes a list of variants with no default or with several, even an
                // empty list, so the count is settled here.
                if (std::count_if(e.variants.begin(), e.variants.end(), [](const auto& v) { return v.is_default; }) != 1)
                    return "a select expression does not have exactly one default variant";
                if (auto bad = expression(*e.inner)) return bad;
                for (const auto& v : e.variants) {
                    // The declared kind picks the rule: "1.0" passes as a number key but not as an
                    // identifier, and "other" the reverse.
                    bool ok = v.key_kind == fl::VariantKeyKind::identifier ? is_identifier(v.key.text)
                                                                          : is_number_literal(v.key.text);
                    if (!ok) return "variant key \"" + std::string(v.key.text) + "\" is not an identifier or a number";
                    if (auto bad = pattern(*v.value)) return bad;
                }
                return std::nullopt;
            }
            default:
                break;
        }
        if (auto bad = identifier(e.id)) return bad;
        if (e.has_attribute)
            if (auto bad = identifier(e.attribute)) return bad;
        if (e.arguments) {
            for (const fl::Expression* a : e.arguments->positional)
                if (auto bad = expression(*a)) return bad;
            for (const auto& na : e.arguments->named) {
                if (auto bad = identifier(na.name)) return bad;
                if (auto bad = expression(*na.value)) return bad;
            }
        }
        return std::nullopt;
    }
};

// Serves messages and terms alike. The value may be null, as for a message that has only
// attributes; an attribute's value is dereferenced without a test because the reader refuses an
// attribute that lacks one.
template <class Entry>
std::optional<std::string> entry_leaves(const Entry& e, std::string_view layout) {
    LeafCheck check(layout);
    if (auto bad = check.identifier(e.id)) return bad;
    if (e.value)
        if (auto bad = check.pattern(*e.value)) return bad;
    for (const auto& a : e.attributes) {
        if (auto bad = check.identifier(a.id)) return bad;
        if (auto bad = check.pattern(*a.value)) return bad;
    }
    return std::nullopt;
}

// A string literal whose decoded text holds a bidi control, found whatever
// its offsets claim (a crafted unit may place it anywhere).
const fl::Expression* bidi_literal(const fl::Pattern& p);
// Returns the first such literal in reading order, or null: the selector before the variants,
// positional arguments before named ones. The result points into the tree, so the caller can take
// the literal's offsets from it.
const fl::Expression* bidi_literal(const fl::Expression& e) {
    using K = fl::ExpressionKind;
    switch (e.kind) {
        case K::string_literal:
            return analysis::string_literal_has_bidi_control(e.value.text) ? &e : nullptr;
        case K::placeable:
            return bidi_literal(*e.inner);
        case K::select:
            if (auto* f = bidi_literal(*e.inner)) return f;
            for (const auto& v : e.variants)
                if (auto* f = bidi_literal(*v.value)) return f;
            return nullptr;
        default:
            break;
    }
    if (e.arguments) {
        for (const fl::Expression* a : e.arguments->positional)
            if (auto* f = bidi_literal(*a)) return f;
        for (const auto& na : e.arguments->named)
            if (auto* f = bidi_literal(*na.value)) return f;
    }
    return nullptr;
}
const fl::Expression* bidi_literal(const fl::Pattern& p) {
    for (const auto& el : p.elements)
        if (el.expression)
            if (auto* f = bidi_literal(*el.expression)) return f;
    return nullptr;
}

// Text elements in order; a select that stands as a placeable has each of its
// variants checked whole (texts, then literals) where it stands, so a literal
// in a variant is found before text that follows the select. Then the string
// literals of the whole pattern.
expected<void, I18nError> check_linked_pattern_bidi(const fl::Pattern& p, const analysis::CatalogRef& ref,
                                                    std::string_view id) {
    for (const auto& el : p.elements) {
        if (el.is_text()) {
            if (contains_bidi_control(el.text.text))
                return unexpected(
                    analysis::with_span(plain("I18N_BIDI_CONTROL_CATALOG",
                                              "compiled Fluent text contains a prohibited bidi-control character"),
                                        ref, el.text.start, el.text.end())
                        .with_message_id(id));
        } else if (el.expression->kind == fl::ExpressionKind::select) {
            for (const auto& v : el.expression->variants)
                if (auto ok = check_linked_pattern_bidi(*v.value, ref, id); !ok) return ok;
        }
    }
    if (auto ok = analysis::check_decoded_string_literals(p, ref, id); !ok) return ok;
    if (auto* lit = bidi_literal(p)) {
        // The slice lies between the quotes, so the span is widened by one byte on each side to
        // take them in: a literal from 10 to 14 is reported as 9 to 15. A start of 0 stays 0,
        // since the unsigned subtraction would wrap.
        std::uint64_t start = lit->value.start == 0 ? 0 : lit->value.start - 1;
        return unexpected(
            analysis::with_span(plain("I18N_BIDI_CONTROL_CATALOG",
                                      "decoded Fluent string contains a prohibited bidi-control character"),
                                ref, start, lit->value.end() + 1)
                .with_message_id(id));
    }
    return {};
}

// Errors in an attribute are placed under the id of the message or term that owns it.
template <class Entry>
expected<void, I18nError> entry_bidi(const Entry& e, const analysis::CatalogRef& ref, std::string_view id) {
    if (e.value)
        if (auto ok = check_linked_pattern_bidi(*e.value, ref, id); !ok) return ok;
    for (const auto& a : e.attributes)
        if (auto ok = check_linked_pattern_bidi(*a.value, ref, id); !ok) return ok;
    return {};
}

// Messages go before terms, each in the key order of its map, so a catalog with several faults
// reports the same one every time. Terms are named with their leading "-", which their keys lack.
expected<void, I18nError> prepare_link_catalog(const CheckedCatalog& c) {
    const analysis::CatalogRef ref = c.ref();
    for (const auto& [id, m] : c.parsed().messages)
        if (auto ok = entry_bidi(*m, ref, id); !ok) return ok;
    for (const auto& [id, t] : c.parsed().terms)
        if (auto ok = entry_bidi(*t, ref, "-" + std::string(id)); !ok) return ok;
    return {};
}

// Every check of one unit, in order; the catalogs it brings on success.
expected<std::vector<CheckedCatalog>, I18nError> take_in_unit(LinkUnit& unit, const LinkUnitInput& input) {
    if (unit.schema_version != 1)
        return unexpected(plain("I18N_LINK_UNIT_SCHEMA",
                                "expected link-unit schema 1, got " + std::to_string(unit.schema_version)));
    if (unit.compiler_version != link_unit_compiler_version)
        return unexpected(plain("I18N_LINK_UNIT_COMPILER", "link unit uses compiler " + unit.compiler_version +
                                                               ", expected " + std::string(link_unit_compiler_version)));
    // Has to run before the loop below, which moves the trees and layouts out of the unit;
    // computed later, it would no longer cover the contents. An error from the computation itself
    // is passed on under its own code.
    auto revision = link_unit_revision(unit.packages, unit.catalogs);
    if (!revision) return unexpected(std::move(revision.error()));
    if (*revision != unit.revision)
        return unexpected(
            plain("I18N_LINK_UNIT_REVISION", "link-unit semantic revision does not match its contents"));

    std::vector<CheckedCatalog> out;
    out.reserve(unit.catalogs.size());
    for (LinkCatalog& c : unit.catalogs) {
        // The digest is stored twice, beside the tree and inside it. The unit does not carry the
        // source, so the two copies are compared with each other.
        if (c.source_digest != c.parsed->digest)
            return unexpected(
                plain("I18N_LINK_UNIT_SOURCE_DIGEST", "link catalog " + c.path + " has inconsistent source digests"));
        // Entries are found by map key while each also carries its own id, so the two must name
        // the same message. The same holds for terms below.
        for (const auto& [key, m] : c.parsed->messages)
            if (key != m->id.name.text)
                return unexpected(plain("I18N_LINK_UNIT_MESSAGE_ID",
                                        "link catalog " + c.path + " has inconsistent message metadata"));
        for (const auto& [key, t] : c.parsed->terms)
            if (key != t->id.name.text)
                return unexpected(
                    plain("I18N_LINK_UNIT_TERM_ID", "link catalog " + c.path + " has inconsistent term metadata"));
        // Layer and precedence come from the compile's input, not from the document, so a unit
        // cannot choose its own rank. The head copies its strings, but the next statement empties
        // the tree and layout members of c, so the checks that read them stand above.
        CatalogHead head{c.path, c.package, input.layer, c.locale, input.precedence, c.missing_param_type};
        CheckedCatalog& checked = out.emplace_back(
            std::move(head), std::move(c.parsed), std::make_shared<const std::string>(std::move(c.diagnostic_layout)));
        // Runs inside the loop, so a bidi fault in one catalog is reported before a digest or id
        // fault in the next. Leaf faults wait for the loop below, after all catalogs have passed
        // this one.
        if (auto ok = prepare_link_catalog(checked); !ok) return unexpected(std::move(ok.error()));
    }
    // Lowering copies leaves as they are: each must be what its production allows.
    for (const CheckedCatalog& c : out) {
        // Uses the same code and opening words as a document that fails to read, and adds the
        // catalog's path.
        auto refuse = [&](const std::string& reason) {
            return unexpected(plain("I18N_LINK_UNIT_JSON",
                                    "invalid compiled link unit: catalog " + c.path + ": " + reason));
        };
        for (const auto& [key, m] : c.parsed().messages)
            if (auto bad = entry_leaves(*m, c.source())) return refuse(*bad);
        for (const auto& [key, t] : c.parsed().terms)
            if (auto bad = entry_leaves(*t, c.source())) return refuse(*bad);
    }
    return out;
}

}  // namespace

// A unit's packages are appended only once the whole unit has passed. If a later unit fails, the
// packages of earlier ones stay in the caller's list, while no catalogs are returned.
expected<std::vector<CheckedCatalog>, I18nError> take_in_link_units(std::vector<LinkUnitInput> inputs,
                                                                    std::vector<PackageSpec>& packages) {
    std::vector<CheckedCatalog> out;
    for (LinkUnitInput& input : inputs) {
        auto unit = read_link_unit_json(input.artifact_json);
        if (!unit) return unexpected(plain("I18N_LINK_UNIT_JSON", "invalid compiled link unit: " + unit.error().display()));
        auto catalogs = take_in_unit(*unit, input);
        if (!catalogs) return unexpected(std::move(catalogs.error()));
        // The checks moved only the catalogs' contents out of the unit, so its packages are still
        // whole here.
        for (PackageSpec& p : unit->packages) packages.push_back(std::move(p));
        for (CheckedCatalog& c : *catalogs) out.push_back(std::move(c));
        // Swapping with an empty temporary gives the buffer back at once, where clear() may keep
        // its capacity, so the JSON texts do not pile up beside the trees. The trees do not need
        // the text, since the reader copies each slice into the catalog's arena.
        std::string().swap(input.artifact_json);
    }
    return out;
}

}  // namespace zelto::i18n::linkunit
