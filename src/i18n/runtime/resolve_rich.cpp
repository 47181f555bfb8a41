/*
 * Resolves one output with a marker text standing in for each slot, then cuts the resolved text at
 * those markers and writes the segments as JSON. The output's interface supplies the slot names
 * that the caller's names must equal. The parsed arguments are shared between steps: they are
 * checked for name clashes, then make_slot_markers adds the markers to them, and only then are
 * they written back to JSON for the runtime. The first step that fails ends the call with its
 * error.
 */
#include "i18n/runtime/resolve_rich.hpp"

#include "i18n/message_args.hpp"
#include "i18n/runtime/rich.hpp"

namespace zelto::i18n {

namespace {

zelto::unexpected<I18nError> fail(std::string code, std::string message) {
    return zelto::unexpected(I18nError::make(std::move(code), std::move(message)));
}

}  // namespace

zelto::expected<std::string, I18nError> resolve_rich_json(const CatalogRuntime& runtime, std::string_view locale,
                                                          std::string_view message_id, std::string_view args_json,
                                                          std::string_view slot_names_json,
                                                          std::optional<std::string_view> attribute,
                                                          const RandomSource& random) {
    std::string output = output_id(message_id, attribute);
    auto entry = runtime.find_output(locale, output);
    if (!entry) return zelto::unexpected(std::move(entry.error()));
    SlotSet expected;
    for (const auto& [name, parameter] : (*entry)->interface)
        if (parameter.type_name == "Slot") expected.insert(name);
    auto given = read_slot_names(slot_names_json);
    if (!given) return zelto::unexpected(std::move(given.error()));
    // Both sides are sets, so order and repeats in the caller's array do not count: ["b","a","a"]
    // equals {a, b}. A missing name and an extra one both fail.
    if (*given != expected) return zelto::unexpected(slot_set_error(output, expected, *given));
    auto args = parse_message_args(args_json);
    if (!args) return fail("I18N_ARGUMENT_JSON", "invalid message args: " + args.error().display());
    // Must run before make_slot_markers, which would otherwise silently replace the scalar with
    // the marker of the same name.
    for (const auto& [name, arg] : *args)
        if (expected.contains(name))
            return fail("I18N_SLOT_ARGUMENT_COLLISION", "Slot names must not also appear in scalar message arguments");
    auto markers = make_slot_markers(expected, runtime.artifacts(), *args, random);
    if (!markers) return zelto::unexpected(std::move(markers.error()));
    // The arguments are serialized anew because args_json does not hold the markers that were just
    // added.
    auto resolved = runtime.resolve(locale, message_id, write_message_args_json(*args), attribute);
    if (!resolved) return zelto::unexpected(std::move(resolved.error()));
    auto segments = split_rich_message(resolved->text, *markers);
    if (!segments) return zelto::unexpected(std::move(segments.error()));
    return write_rich_resolution_json(RichResolution::from(std::move(*segments), *resolved));
}

}  // namespace zelto::i18n
