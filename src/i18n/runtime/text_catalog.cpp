/*
 * Builds a catalog of plain Fluent text and formats messages from it. TextCatalog::create
 * normalizes the locale, parses the source, indexes its entries while refusing whatever is not
 * plain text, and installs the resource in a bundle; the first problem ends it without a catalog.
 * The index records for each message whether it has a main value and which attributes it has, in
 * sorted order. TextCatalog::format asks this index first and then lets the bundle write the
 * chosen pattern. Since no accepted pattern holds a placeable, formatting needs no arguments.
 */
#include "i18n/runtime/text_catalog.hpp"

#include <algorithm>
#include <utility>

#include "base/format.hpp"
#include "i18n/common.hpp"
#include "i18n/locale_direction.hpp"
#include "platform/cldr/locale.hpp"
#include "platform/fluent/language_id.hpp"
#include "platform/fluent/syntax.hpp"

namespace zelto::i18n {

namespace {

namespace fluent = platform::fluent;
using base::format;
using Kind = TextCatalogErrorKind;

zelto::unexpected<TextCatalogError> fail(Kind kind, std::string display) {
    return zelto::unexpected(TextCatalogError{kind, std::move(display)});
}

// "" for a message value, ".name" for an attribute.
std::string attribute_suffix(std::optional<std::string_view> attribute) {
    return attribute ? "." + std::string(*attribute) : std::string();
}

// Only text elements without bidi controls pass.
zelto::expected<void, TextCatalogError> check_text_pattern(const fluent::Pattern& pattern, std::string_view origin,
                                                           std::string_view message_id,
                                                           std::optional<std::string_view> attribute) {
    // The first offending element decides the error. A pattern without elements passes.
    for (const fluent::PatternElement& element : pattern.elements) {
        // A placeable is refused whatever it holds, so even { "x" }, which would resolve to fixed
        // text, is an unsupported expression.
        if (!element.is_text())
            return fail(Kind::unsupported_expression,
                        format("unsupported Fluent expression in {}, message {}{}; TextCatalog accepts only text "
                               "values and attributes",
                               origin, quoted_form(message_id), attribute_suffix(attribute)));
        if (contains_bidi_control(element.text.text))
            return fail(Kind::bidi_control, format("authored bidi-control character in {}, message {}{}", origin,
                                                   quoted_form(message_id), attribute_suffix(attribute)));
    }
    return {};
}

// The language identifier of the bundle: strict parse, CLDR aliases, then the
// runtime's own reading of the canonical text (which has no extensions).
zelto::expected<std::string, TextCatalogError> bundle_language(std::string_view locale) {
    auto parsed = platform::cldr::parse_locale(locale);
    if (!parsed)
        return fail(Kind::invalid_locale, format("invalid Fluent locale {}: {}", quoted_form(locale),
                                                 platform::cldr::describe(parsed.error())));
    // Rewrites the parsed locale in place, so it must run before the locale is written out for the
    // second parse. An aliased language such as iw becomes he here.
    platform::cldr::canonicalize(*parsed);
    auto id = fluent::parse_language_id(platform::cldr::write_locale(*parsed));
    // The runtime's parser may refuse what the CLDR parser accepted. Both failures have the same
    // kind and quote the locale as the caller gave it, not its canonical form.
    if (!id)
        return fail(Kind::invalid_locale,
                    format("invalid Fluent locale {}: {}", quoted_form(locale), fluent::describe(id.error())));
    return id->to_string();
}

// Checks and indexes in one pass over the resource, in source order, so the first bad entry is the
// one reported. On failure the partly filled index is dropped.
zelto::expected<TextCatalog::Entries, TextCatalogError> index_entries(const fluent::Resource& resource,
                                                                      std::string_view origin) {
    TextCatalog::Entries entries;
    for (const fluent::Entry& entry : resource.entries) {
        switch (entry.kind) {
            case fluent::EntryKind::comment:
                break;
            // One term refuses the whole source, even if no message refers to it.
            case fluent::EntryKind::term:
                return fail(Kind::unsupported_term,
                            format("unsupported Fluent term {} in {}; use CatalogCompiler for linked terms",
                                   quoted_form(entry.term().id.name.text), origin));
            // TextCatalog::create has already refused a resource with parse errors; here junk is
            // refused by its entry kind, whatever the error list held.
            case fluent::EntryKind::junk:
                return fail(Kind::invalid_source,
                            format("invalid Fluent source in {}: source contains a Junk entry", origin));
            case fluent::EntryKind::message: {
                const fluent::Message& message = entry.message();
                std::string_view id = message.id.name.text;
                // Tested before anything is stored, because emplace would keep the first entry and
                // silently drop the second.
                if (entries.contains(id))
                    return fail(Kind::duplicate_message,
                                format("duplicate Fluent message ID {} in {}", quoted_form(id), origin));
                // A message may consist of attributes alone; its value is then null, which is no
                // error here but is remembered in has_value.
                if (message.value) {
                    if (auto ok = check_text_pattern(*message.value, origin, id, std::nullopt); !ok)
                        return zelto::unexpected(std::move(ok.error()));
                }
                TextEntry text_entry;
                text_entry.has_value = message.value != nullptr;
                for (const fluent::Attribute& attribute : message.attributes) {
                    std::string_view name = attribute.id.name.text;
                    auto& names = text_entry.attribute_names;
                    // A linear search, since the names stay in source order until the loop ends
                    // and a binary search would miss some of them.
                    if (std::find(names.begin(), names.end(), name) != names.end())
                        return fail(Kind::duplicate_attribute,
                                    format("duplicate Fluent attribute {} on message {} in {}", quoted_form(name),
                                           quoted_form(id), origin));
                    // Checked with the attribute's name, so the error reads as message "id".name
                    // and not as the message itself.
                    if (auto ok = check_text_pattern(*attribute.value, origin, id, name); !ok)
                        return zelto::unexpected(std::move(ok.error()));
                    names.emplace_back(name);
                }
                // TextCatalog::format finds names by binary search, which requires this order.
                std::sort(text_entry.attribute_names.begin(), text_entry.attribute_names.end());
                entries.emplace(std::string(id), std::move(text_entry));
                break;
            }
        }
    }
    return entries;
}

// Returns a pointer into `message`, valid only as long as the message is, or null when no
// attribute has this name.
const fluent::Attribute* find_attribute(const fluent::Message& message, std::string_view name) {
    for (const fluent::Attribute& a : message.attributes)
        if (a.id.name.text == name) return &a;
    return nullptr;
}

}  // namespace

zelto::expected<TextCatalog, TextCatalogError> TextCatalog::create(std::string_view locale, std::string_view source,
                                                                   std::string_view origin) {
    auto language = bundle_language(locale);
    if (!language) return zelto::unexpected(std::move(language.error()));
    // The text is copied into the source object, so the caller's buffer need not outlive this
    // call.
    std::shared_ptr<const fluent::Resource> resource = fluent::parse(fluent::Source::from_text(std::string(source)));
    // A single parse error refuses the whole source; the messages that did parse are not kept.
    if (!resource->errors.empty())
        return fail(Kind::invalid_source,
                    base::format("invalid Fluent source in {}: {}", origin, fluent::debug_list(resource->errors)));
    // Has to come before add_resource, which is handed the resource by move and leaves this
    // pointer empty.
    auto entries = index_entries(*resource, origin);
    if (!entries) return zelto::unexpected(std::move(entries.error()));
    fluent::BundleOptions options;
    // Isolation puts the marks U+2068 and U+2069 around placeables. The accepted patterns have
    // none, so the result is the authored text without added marks.
    options.use_isolating = false;
    auto bundle = std::make_unique<fluent::Bundle>(std::move(*language), options);
    // Errors reported while installing also refuse the catalog, so a partly installed bundle is
    // never returned.
    std::vector<fluent::BundleError> errors = bundle->add_resource(std::move(resource));
    if (!errors.empty())
        return fail(Kind::install_failed,
                    base::format("could not install Fluent source {}: {}", origin, fluent::debug_list(errors)));
    return TextCatalog(std::string(origin), std::move(bundle), std::move(*entries));
}

zelto::expected<std::string, TextCatalogError> TextCatalog::format(std::string_view message_id,
                                                                   std::optional<std::string_view> attribute) const {
    auto entry = entries_.find(message_id);
    // The bundle is asked only for ids that the index holds. An id absent from either one ends in
    // the same unknown-message error, and past that test `entry` can be dereferenced.
    const fluent::Message* message = entry == entries_.end() ? nullptr : bundle_->get_message(message_id);
    if (!message)
        return fail(Kind::unknown_message, base::format("unknown Fluent message ID {}", quoted_form(message_id)));
    const fluent::Pattern* pattern = nullptr;
    if (attribute) {
        const auto& names = entry->second.attribute_names;
        // The sorted names settle whether the attribute exists, and the message is walked only on
        // a hit. With names {"label", "title"}, "hint" gives null without a walk.
        const fluent::Attribute* found = std::binary_search(names.begin(), names.end(), *attribute)
                                             ? find_attribute(*message, *attribute)
                                             : nullptr;
        if (!found)
            return fail(Kind::missing_part, base::format("message {} has no attribute {}", quoted_form(message_id),
                                                         quoted_form(*attribute)));
        pattern = found->value;
    } else {
        // There is no fallback to an attribute: a message with only attributes fails here when no
        // attribute is asked for.
        if (!entry->second.has_value || !message->value)
            return fail(Kind::missing_part, base::format("message {} has no main value", quoted_form(message_id)));
        pattern = message->value;
    }
    std::vector<fluent::ResolverError> errors;
    // The null pointer means no arguments. Problems are gathered in `errors` beside the returned
    // text, so the text counts only if that list stays empty.
    std::string text = bundle_->format_pattern(*pattern, nullptr, errors);
    if (!errors.empty())
        return fail(Kind::format_failed, base::format("could not format Fluent message {}: {}",
                                                      quoted_form(message_id), fluent::debug_list(errors)));
    return text;
}

}  // namespace zelto::i18n
