/*
 * Finds the pattern and the source range behind a public output, and ties a catalog's parsed form
 * to the text its offsets refer to. An output without an attribute resolves to the message's
 * value, one with an attribute to that attribute's value. The functions taking a catalog look the
 * message up by id first.
 */
#include "i18n/link/checked_catalog.hpp"

namespace zelto::i18n {

std::string output_id_text(const OutputId& output) {
    if (!output.attribute) return output.message;
    return output.message + "." + *output.attribute;
}

namespace {

const analysis::fluent::Attribute* find_attribute(const analysis::fluent::Message& m, std::string_view name) {
    for (const analysis::fluent::Attribute& a : m.attributes)
        if (a.id.name.text == name) return &a;
    return nullptr;
}

}  // namespace

const analysis::fluent::Pattern* output_pattern(const analysis::ParsedCatalog& parsed, const OutputId& output) {
    auto it = parsed.messages.find(output.message);
    return it == parsed.messages.end() ? nullptr : output_pattern(*it->second, output);
}

const analysis::fluent::Pattern* output_pattern(const analysis::fluent::Message& message, const OutputId& output) {
    // Null for a message that has attributes but no value, so callers cannot tell that from an
    // undefined message.
    if (!output.attribute) return message.value;
    const analysis::fluent::Attribute* a = find_attribute(message, *output.attribute);
    return a ? a->value : nullptr;
}

// Members initialise in declaration order: lines_ reads layout_ and parsed_, and definitions_
// reads parsed_, so those two must stay declared first. `parsed` must not be null.
CheckedCatalog::CheckedCatalog(CatalogHead head, std::shared_ptr<const analysis::ParsedCatalog> parsed,
                               std::shared_ptr<const std::string> layout)
    : CatalogHead(std::move(head)),
      parsed_(std::move(parsed)),
      layout_(std::move(layout)),
      lines_(layout_ ? std::string_view(*layout_) : parsed_->source()),
      definitions_(parsed_->definitions ? parsed_->definitions
                                        : std::make_shared<const analysis::DefinitionMap>(parsed_->definition_map())) {}

analysis::fluent::Span CheckedCatalog::output_span(const OutputId& output) const {
    auto it = parsed_->messages.find(output.message);
    if (it == parsed_->messages.end()) return {};
    if (output.attribute)
        if (const analysis::fluent::Attribute* a = find_attribute(*it->second, *output.attribute))
            return a->id.name.span();
    return it->second->id.name.span();
}

}  // namespace zelto::i18n
