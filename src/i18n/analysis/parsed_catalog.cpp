#include "i18n/analysis/parsed_catalog.hpp"

#include <optional>
#include <unordered_map>
#include <utility>

#include "base/format.hpp"
#include "i18n/analysis/walk.hpp"
#include "i18n/common.hpp"
#include "i18n/locale_direction.hpp"

namespace zelto::i18n::analysis {

namespace {

// Gives 0 to 15 for a hex digit of either case, so 'E' is 14, and -1 for other characters, which
// tells the escape decoder that the escape is malformed.
int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Checks one entry's value and attribute patterns in source order.
template <class Entry>
expected<void, I18nError> check_entry_literals(const Entry& entry, const CatalogRef& catalog,
                                                    std::string_view id) {
    // An entry may have no value and consist of attributes alone. The first failure ends the
    // check, so an error in the value wins over one in an attribute.
    if (entry.value)
        if (auto ok = check_decoded_string_literals(*entry.value, catalog, id); !ok) return ok;
    for (const fluent::Attribute& a : entry.attributes)
        if (a.value)
            if (auto ok = check_decoded_string_literals(*a.value, catalog, id); !ok) return ok;
    return {};
}

// The first attribute named like an earlier one of the same entry, with that
// earlier one. A runtime would keep one of the two and silently lose the other.
template <class Entry>
std::optional<std::pair<const fluent::Attribute*, const fluent::Attribute*>> repeated_attribute(const Entry& entry) {
    // Fewer than two attributes cannot repeat a name, so no map is built for them.
    if (entry.attributes.size() < 2) return std::nullopt;
    std::unordered_map<std::string_view, const fluent::Attribute*> seen;
    for (const fluent::Attribute& a : entry.attributes) {
        // try_emplace leaves an existing entry alone, so on a repeat the iterator still points to
        // the earlier attribute. For names a, b, a the result is the first and the third; both
        // pointers refer into the entry and last only as long as it does.
        auto [it, inserted] = seen.try_emplace(a.id.name.text, &a);
        if (!inserted) return std::pair{it->second, &a};
    }
    return std::nullopt;
}

}  // namespace

DefinitionMap ParsedCatalog::definition_map() const {
    DefinitionMap out;
    // Messages are already in byte order, which is also the order of the new map, so each key
    // belongs at the end and the hint spares a search. Identifiers are copied into strings, so the
    // map stays usable after the resource is gone.
    for (const auto& [id, msg] : messages) out.emplace_hint(out.end(), std::string(id), msg->id.name.span());
    return out;
}

bool string_literal_has_bidi_control(std::string_view raw) noexcept {
    if (contains_bidi_control(raw)) return true;
    // The body reads the character after i as well. Written as i + 1, the test also holds for an
    // empty text, where size() - 1 would wrap.
    for (std::size_t i = 0; i + 1 < raw.size();) {
        if (raw[i] != '\\') {
            ++i;
            continue;
        }
        char next = raw[i + 1];
        if (next == '\\' || next == '"') {
            i += 2;
            continue;
        }
        if (next != 'u' && next != 'U') {
            ++i;
            continue;
        }
        std::size_t digits = next == 'u' ? 4 : 6;
        if (i + 2 + digits > raw.size()) return false;
        char32_t value = 0;
        bool all_hex = true;
        for (std::size_t k = 0; k < digits; ++k) {
            int h = hex_value(raw[i + 2 + k]);
            if (h < 0) {
                all_hex = false;
                break;
            }
            // For 202E the value goes 2, 32, 514, 8238, which is 0x202E. Six digits reach at most
            // 0xFFFFFF, so char32_t cannot overflow.
            value = value * 16 + char32_t(h);
        }
        if (all_hex && is_bidi_control(value)) return true;
        i += 2 + digits;
    }
    return false;
}

std::optional<SourceRange> find_bidi_string_literal_in_expression(const fluent::Expression& e,
                                                                  std::string_view text) {
    std::optional<SourceRange> found;
    auto visit = [&](const fluent::Expression& x) {
        if (x.kind != fluent::ExpressionKind::string_literal || !string_literal_has_bidi_control(x.value.text))
            return true;
        // When the range fails, found stays empty and the visitor answers true, as it does for a
        // literal that passes, so a later literal can still be reported.
        if (auto r = inline_expression_range(x, text)) found = *r;
        return !found;
    };
    walk_expression(e, visit);
    return found;
}

std::optional<SourceRange> find_bidi_string_literal(const fluent::Pattern& p, std::string_view text) {
    for (const fluent::PatternElement& el : p.elements)
        if (el.expression)
            if (auto r = find_bidi_string_literal_in_expression(*el.expression, text)) return r;
    return std::nullopt;
}

expected<void, I18nError> check_decoded_string_literals(const fluent::Pattern& p, const CatalogRef& catalog,
                                                             std::string_view id) {
    // catalog.source must be set: the offsets of the literal refer to its text.
    auto r = find_bidi_string_literal(p, catalog.source->text());
    if (!r) return {};
    return unexpected(
        with_span(I18nError::make("I18N_BIDI_CONTROL_CATALOG",
                                  "decoded Fluent string contains a prohibited bidi-control character"),
                  catalog, r->start, r->end)
            .with_message_id(id));
}

expected<ParsedCatalog, I18nError> parse_authored_catalog(std::string_view path, std::string_view source,
                                                               const fluent::ParseOptions& options) {
    // This scan comes before the parse, so a directly written control is reported as such even
    // when the text also has syntax errors.
    if (auto control = find_bidi_control(source)) {
        SourceText text(source);
        return unexpected(with_span(I18nError::make("I18N_BIDI_CONTROL_CATALOG",
                                                         "authored catalog contains a prohibited bidi-control character"),
                                         path, text, control->start, control->end));
    }
    // The parser gets its own copy of the text, so the resource does not depend on the caller's
    // view.
    auto resource = fluent::parse(fluent::Source::from_text(std::string(source)), options);
    if (!resource->errors.empty()) {
        const fluent::ParseError& first = resource->errors.front();
        SourceText text(source);
        return unexpected(with_span(I18nError::make("I18N_FTL_SYNTAX", fluent::describe(first)), path, text,
                                         first.range.start, first.range.end));
    }
    return build_parsed_catalog(path, std::move(resource));
}

expected<ParsedCatalog, I18nError> build_parsed_catalog(std::string_view path,
                                                              std::shared_ptr<const fluent::Resource> resource) {
    ParsedCatalog out;
    out.resource = std::move(resource);
    SourceText text(out.source());
    // No definition map exists yet, and none is needed, because the errors below are placed by
    // explicit spans.
    CatalogRef catalog{path, &text, nullptr};
    auto duplicate = [&](std::string code, std::string message, fluent::Span later, fluent::Span first,
                         std::string_view id) {
        return with_span(I18nError::make(std::move(code), std::move(message)), catalog, later.start, later.end)
            .with_message_id(id)
            .with_related(related_note("previous definition is here", catalog, first.start, first.end));
    };
    for (const fluent::Entry& entry : out.resource->entries) {
        switch (entry.kind) {
            case fluent::EntryKind::message: {
                const fluent::Message& m = entry.message();
                std::string_view id = m.id.name.text;
                // Literals are checked before the entry goes into the map, so a duplicate that
                // also holds a prohibited literal is reported for the literal.
                if (auto ok = check_entry_literals(m, catalog, id); !ok) return unexpected(std::move(ok.error()));
                // On a repeat the map keeps the first message, which supplies the span for the
                // related note.
                auto [it, inserted] = out.messages.try_emplace(id, &m);
                if (!inserted)
                    return unexpected(duplicate("I18N_DUPLICATE_MESSAGE",
                                                     base::format("message {} is defined twice", quoted_form(id)),
                                                     m.id.name.span(), it->second->id.name.span(), id));
                if (auto twice = repeated_attribute(m))
                    return unexpected(duplicate(
                        "I18N_DUPLICATE_ATTRIBUTE",
                        base::format("attribute {} of message {} is defined twice",
                                     quoted_form(twice->second->id.name.text), quoted_form(id)),
                        twice->second->id.name.span(), twice->first->id.name.span(), id));
                break;
            }
            case fluent::EntryKind::term: {
                const fluent::Term& t = entry.term();
                std::string_view key = t.id.name.text;
                // The map key has no hyphen, but errors carry it: key brand gives id -brand.
                // Messages and terms have separate maps, so brand and -brand can both exist.
                std::string id = "-" + std::string(key);
                if (auto ok = check_entry_literals(t, catalog, id); !ok) return unexpected(std::move(ok.error()));
                auto [it, inserted] = out.terms.try_emplace(key, &t);
                if (!inserted)
                    return unexpected(duplicate("I18N_DUPLICATE_TERM",
                                                     base::format("term -{} is defined twice", key),
                                                     t.id.name.span(), it->second->id.name.span(), id));
                if (auto twice = repeated_attribute(t))
                    return unexpected(duplicate(
                        "I18N_DUPLICATE_ATTRIBUTE",
                        base::format("attribute {} of term {} is defined twice",
                                     quoted_form(twice->second->id.name.text), id),
                        twice->second->id.name.span(), twice->first->id.name.span(), id));
                break;
            }
            case fluent::EntryKind::junk:
                // Junk stops the build instead of being skipped, so unparsed text cannot silently
                // drop out of the catalog. This error names the path but has no range.
                return unexpected(I18nError::make(
                    "I18N_FTL_JUNK", base::format("catalog {} contains an unparsed Junk entry", quoted_form(path))));
            case fluent::EntryKind::comment: break;
        }
    }
    out.digest = sha256_hex(out.source());
    // Made only after the loop, when all messages are in, because the shared map is const from
    // here on.
    out.definitions = std::make_shared<const DefinitionMap>(out.definition_map());
    return out;
}

}  // namespace zelto::i18n::analysis
