// The runtime state of a compiled catalog, built only from the JSON text of a
// compile result after every check, and message resolution over it. Once built
// it never changes and may be read from several threads at once.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <cstdint>
#include <vector>

#include "base/hash_slots.hpp"
#include "base/result.hpp"
#include "i18n/error.hpp"
#include "i18n/format/locale_format.hpp"
#include "i18n/format/number_format.hpp"
#include "i18n/message_args.hpp"
#include "i18n/parse/number_parse.hpp"
#include "i18n/parse/temporal_parse.hpp"
#include "i18n/records/compile_result.hpp"
#include "i18n/records/format_registry.hpp"
#include "i18n/records/manifest.hpp"
#include "i18n/runtime/message_bundle.hpp"
#include "i18n/runtime/output_program.hpp"

namespace zelto::i18n {

// The formatters and readers of every catalog of the process, in one store
// bounded at kept_formatters_bytes: a formatter depends on its kind, locale
// and settings, not on the catalog that asks, so catalogs with the same
// formats cost the memory of their distinct keys once.
struct ProcessFormatters {
    explicit ProcessFormatters(const std::shared_ptr<FormatterStore>& store)
        : store(store), formatters(store), numbers(store), parser_data(store), temporal(store) {}

    std::shared_ptr<FormatterStore> store;
    LocaleFormatters formatters;
    NumberFormatterCache numbers;
    ParserDataCache parser_data;
    TemporalParserCache temporal;
};
[[nodiscard]] const std::shared_ptr<ProcessFormatters>& process_formatters();

// A resolved message. Only the text is its own: the other texts view the
// runtime that resolved it (the output's manifest key and entry), so they
// hold as long as that runtime does and a call copies none of them.
struct ResolvedMessage {
    std::string text;
    std::string_view requested_locale;
    std::string_view selected_locale;
    std::string_view owner;
    std::string_view owner_source_locale;
    std::string_view selected_layer;
    std::string_view selected_path;
    bool used_fallback = false;
    friend bool operator==(const ResolvedMessage&, const ResolvedMessage&) = default;
};

// The compact JSON of a resolved message, keys in field order.
[[nodiscard]] std::string write_resolved_message_json(const ResolvedMessage& message);

// "id", or "id.attribute" for an attribute output.
[[nodiscard]] std::string output_id(std::string_view message_id, std::optional<std::string_view> attribute);

class CatalogRuntime {
public:
    // Reads and checks a compile result and builds one bundle per bundle
    // locale; the first failure is returned (code and message only).
    [[nodiscard]] static zelto::expected<CatalogRuntime, I18nError> from_artifact_json(std::string_view text);
    // The same runtime from the records of a compile result that this process
    // made (their written form is what from_artifact_json would read): the
    // text is not read again nor its revision taken again.
    // With `donor`, an earlier runtime of the same compiler, every bundle whose
    // compiled text and format registry are the donor's is shared with it
    // instead of built again.
    // With `parts` (the compile's parsed parts of the texts), a bundle is made
    // of its text's parts instead of parsing the text; an output the donor
    // holds, in a bundle both made of parts, keeps the donor's message, which
    // lies in a part both hold.
    [[nodiscard]] static zelto::expected<CatalogRuntime, I18nError> from_compile_result(
        CompileResult result, const CatalogRuntime* donor = nullptr, const BundleParts* parts = nullptr);

    // Formats one public output for a manifest locale with typed arguments
    // (an args_json document); `attribute` selects an attribute output.
    [[nodiscard]] zelto::expected<ResolvedMessage, I18nError> resolve(
        std::string_view locale, std::string_view message_id, std::string_view args_json,
        std::optional<std::string_view> attribute = std::nullopt) const;

    // The text alone of what `resolve` gives, with the same errors.
    [[nodiscard]] zelto::expected<std::string, I18nError> resolve_text(
        std::string_view locale, std::string_view message_id, std::string_view args_json,
        std::optional<std::string_view> attribute = std::nullopt) const;

    // The same text written into `out` (its content replaced), so that a
    // caller may keep one buffer for many calls.
    [[nodiscard]] zelto::expected<void, I18nError> resolve_text_to(
        std::string& out, std::string_view locale, std::string_view message_id, std::string_view args_json,
        std::optional<std::string_view> attribute = std::nullopt) const;

    // The same text in a buffer of the calling thread, handed to `use` (an
    // expected view, which holds only during the call of `use`); returns
    // what `use` returns. A call then allocates nothing of its own for the
    // usual short message; a rare long text's room is let go afterwards.
    template <class Use>
    decltype(auto) resolve_text_with(std::string_view locale, std::string_view message_id, std::string_view args_json,
                                     std::optional<std::string_view> attribute, Use&& use) const {
        Scratch& s = scratch();
        auto ok = format_output(s, s.text, locale, message_id, args_json, attribute);
        using Text = zelto::expected<std::string_view, I18nError>;
        struct Release {
            std::string& text;
            ~Release() {
                if (text.capacity() > 65536) std::string().swap(text);
            }
        } release{s.text};
        return ok ? use(Text(std::string_view(s.text))) : use(Text(zelto::unexpected(std::move(ok).error())));
    }

    // The manifest entry of an output id for a manifest locale (both compared
    // byte for byte), or I18N_OUTPUT_MISSING.
    [[nodiscard]] zelto::expected<const ManifestEntry*, I18nError> find_output(std::string_view locale,
                                                                             const std::string& output) const;

    [[nodiscard]] const std::string& revision() const noexcept { return revision_; }
    [[nodiscard]] const std::string& formats_revision() const noexcept { return formats_revision_; }
    [[nodiscard]] const FormatRegistrySpec& formats() const noexcept { return formats_; }
    [[nodiscard]] const Manifest& manifest() const noexcept { return manifest_; }
    [[nodiscard]] const std::map<std::string, std::string>& artifacts() const noexcept { return artifacts_; }
    // A bundle locale's bundle and the text forms of its NUMBER and
    // ZELTO_PLURAL, which share its state. Immutable once built; shared with
    // later runtimes of the same compiler.
    struct LocaleBundle {
        std::shared_ptr<const MessageBundle> bundle;
        std::shared_ptr<const BundleFunctions> functions;
    };
    [[nodiscard]] const std::map<std::string, LocaleBundle>& bundles() const noexcept { return bundles_; }

private:
    CatalogRuntime() = default;
    // The checks and the build that follow the reading of a result.
    [[nodiscard]] static zelto::expected<CatalogRuntime, I18nError> build(CompileResult&& result,
                                                                          CheckedRegistry&& checked,
                                                                          const CatalogRuntime* donor = nullptr,
                                                                          const BundleParts* parts = nullptr);

    std::string revision_;
    std::string formats_revision_;
    FormatRegistrySpec formats_;
    Manifest manifest_;
    std::map<std::string, std::string> artifacts_;
    std::map<std::string, LocaleBundle> bundles_;
    // The bundle locales whose bundles are made of a compile's parts, with
    // those parts (in address order). Each output bound in such a bundle has
    // its message in the part of the group that lowered its entry.
    std::map<std::string, std::vector<const platform::fluent::Resource*>, std::less<>> from_parts_;
    OutputPrograms programs_;

    // Every manifest output bound once to its entry and linked message, in
    // manifest order, so a call finds both with one probe of `slots_`. Keys
    // view the manifest's own keys and the pointers its nodes, which stay put
    // when the runtime moves.
    struct BoundOutput {
        std::string_view locale;
        std::string_view output;
        const ManifestEntry* entry;
        const MessageBundle* bundle;
        const platform::fluent::Message* message;
        const BundleFunctions* functions;
        // The entry's contract as `params_[params_first, +contract size)`.
        std::uint32_t params_first;
        // The message as a program, when it is one of the shapes programs run
        // (every text without placeables is, and runs without fail).
        std::optional<OutputPrograms::Program> program;
    };
    std::vector<BoundOutput> bound_;
    // A contract parameter of a bound output in the contract's order, with
    // the wire type its source type accepts worked out once: "" for any safe
    // scalar, nothing for a source type this runtime cannot take. Views the
    // manifest's entries.
    struct Param {
        std::string_view name;
        std::string_view source_type;
        std::optional<std::string_view> wire_type;
    };
    std::vector<Param> params_;
    // `bound_` by (locale, output).
    base::HashSlots slots_;
    [[nodiscard]] static std::uint64_t output_hash(std::string_view locale, std::string_view output) noexcept;
    // For each entry of `manifest` (in order): the binding here of the same
    // entry under the same key, or null.
    [[nodiscard]] std::vector<const BoundOutput*> bindings_of(const Manifest& manifest) const;
    // What a resolution needs besides its result, kept by each thread so that
    // a call allocates none of it; the values go with the call.
    struct Scratch {
        std::vector<ArgumentView> args;
        platform::fluent::Args fluent_args;
        std::string text;
    };
    [[nodiscard]] static Scratch& scratch() noexcept;
    // The text into `out` (its content replaced); the output's binding.
    [[nodiscard]] zelto::expected<const BoundOutput*, I18nError> format_output(
        Scratch& scratch, std::string& out, std::string_view locale, std::string_view message_id,
        std::string_view args_json, std::optional<std::string_view> attribute) const;
    [[nodiscard]] zelto::expected<const BoundOutput*, I18nError> find_bound(std::string_view locale,
                                                                          std::string_view output) const;
};

}  // namespace zelto::i18n
