/*
 * Turns a compile result into a read-only runtime and formats messages from it. Both factory
 * functions check the format registry and then call `build`, which checks the manifest, makes or
 * shares a bundle for each artifact locale and binds each manifest output to its message,
 * parameters and, where possible, a program. A call hashes the locale and output id to find that
 * binding, reads the JSON arguments, matches them with the contract and runs the program. The
 * Fluent resolver takes over when there is no program or when the program refuses. Bindings view
 * the runtime's own manifest, so the manifest has to be in place before they are made.
 */
#include "i18n/runtime/catalog_runtime.hpp"

#include "i18n/parse/temporal_parse.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

#include "base/format.hpp"
#include "i18n/common.hpp"
#include "i18n/locale_direction.hpp"
#include "i18n/message_args.hpp"
#include "i18n/records/compile_result.hpp"
#include "i18n/records/revision.hpp"
#include "platform/cldr/locale.hpp"
#include "platform/fluent/language_id.hpp"
#include "platform/fluent/syntax.hpp"

namespace zelto::i18n {

namespace cldr = platform::cldr;
namespace fluent = platform::fluent;

// The first call makes the store, and the language makes concurrent first calls wait for that one
// initialization. Later calls return a reference to the same pointer, so the reference count
// changes only when a caller copies it.
const std::shared_ptr<ProcessFormatters>& process_formatters() {
    // Never destroyed: a thread may still format while the process exits.
    static const auto& kept = *new std::shared_ptr<ProcessFormatters>(
        std::make_shared<ProcessFormatters>(make_formatter_store(kept_formatters_bytes)));
    return kept;
}

std::string write_resolved_message_json(const ResolvedMessage& message) {
    const std::pair<std::string_view, std::string_view> texts[] = {
        {"text", message.text},
        {"requested_locale", message.requested_locale},
        {"selected_locale", message.selected_locale},
        {"owner", message.owner},
        {"owner_source_locale", message.owner_source_locale},
        {"selected_layer", message.selected_layer},
        {"selected_path", message.selected_path},
    };
    std::string out;
    platform::json::Writer w(out);
    // The first exchange yields the opening brace and leaves a comma behind for each later key.
    // This works because the table has at least one row; an empty one would leave the object
    // unopened.
    char before = '{';
    for (const auto& [key, text] : texts) {
        w.raw(std::exchange(before, ','));
        w.key(key);
        w.string(text);
    }
    w.raw(',');
    w.key("used_fallback");
    w.boolean(message.used_fallback);
    w.raw('}');
    return out;
}

namespace {

I18nError fail(std::string_view code, std::string message) { return I18nError::make(std::string(code), std::move(message)); }

// Step 7: each manifest locale canonical, each entry's bundle, contract and
// ownership, in key order. An entry in `known` (manifest order) passed the
// same checks when the runtime that holds it was built.
template <class Known>
std::optional<I18nError> check_manifest(const Manifest& manifest, const std::map<std::string, std::string>& artifacts,
                                        const std::vector<Known>& known) {
    // Counts entries across all locales without starting again at each one, because `known` is one
    // flat list in manifest order.
    std::size_t at = 0;
    const std::string* held = nullptr;  // the bundle locale last found
    for (const auto& [locale, outputs] : manifest) {
        if (auto ok = check_canonical_locale(locale, "artifact manifest locale"); !ok) return std::move(ok).error();
        for (const auto& [output, shared] : outputs) {
            const ManifestEntry& e = *shared;
            // This check also runs for entries the donor holds: the artifacts belong to the new
            // result, so a bundle the donor had may be absent here. `build` later calls
            // `bundles_.at` with this locale and relies on it being present. Neighbouring entries
            // with the same bundle locale skip the lookup.
            if (!held || *held != e.bundle_locale) {
                auto found = artifacts.find(e.bundle_locale);
                if (found == artifacts.end())
                    return fail("I18N_ARTIFACT_MANIFEST",
                                base::format("manifest output {} selects missing bundle {}", quoted_form(output),
                                             quoted_form(e.bundle_locale)));
                held = &found->first;
            }
            // The increment has to happen once per entry, whether or not the entry is known, to
            // keep `at` in step with the manifest. Without a donor `known` is empty, the first
            // test fails and every entry gets the full checks.
            if (at < known.size() && known[at++]) continue;
            // The contract is stored beside the interface it follows from, so it is derived again
            // and compared. Calls validate their arguments against the stored one.
            if (contract_from_interface(e.interface) != e.contract)
                return fail("I18N_ARTIFACT_INTERFACE",
                            base::format("manifest output {} has conflicting contract metadata", quoted_form(output)));
            // The definition range must hold something: start 10 with end 11 passes, while 10 with
            // 10 or 11 with 10 is refused.
            if (e.owner.empty() || e.owner_source_locale.empty() || e.definition_path.empty() ||
                e.internal_id.empty() || e.selected_layer.empty() || e.selected_path.empty() ||
                e.definition_start >= e.definition_end)
                return fail("I18N_ARTIFACT_MANIFEST",
                            base::format("manifest output {} has incomplete ownership metadata", quoted_form(output)));
        }
    }
    return std::nullopt;
}

// The wire type a source type accepts; "" for "scalar", nothing when unknown.
std::optional<std::string_view> accepted_wire_type(std::string_view source_type) {
    if (source_type == "str") return "str";
    if (source_type == "int") return "int";
    if (source_type == "Decimal") return "decimal";
    if (source_type == "datetime") return "datetime";
    if (source_type == "Slot") return "slot";
    // The empty text is a real answer, not a missing one: `format_output` reads it as "str, int or
    // decimal will do". All the views returned here are of literals, so a `Param` can keep them.
    if (source_type == "scalar") return "";
    // An unknown source type does not stop the build. The parameter is stored without a wire type,
    // and a call to its output fails with I18N_ARGUMENT_TYPE_UNSUPPORTED once the argument names
    // match.
    return std::nullopt;
}

std::string list_parse_errors(const fluent::Resource& resource) { return fluent::debug_list(resource.errors); }

// Sorting by address makes two sets comparable with `==` whatever order their parts came in. Parts
// are compared by identity, so an equal text parsed a second time counts as a different part.
std::vector<const fluent::Resource*> part_set(const std::vector<std::shared_ptr<const fluent::Resource>>& parts) {
    std::vector<const fluent::Resource*> out;
    out.reserve(parts.size());
    for (const auto& part : parts) out.push_back(part.get());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

zelto::expected<CatalogRuntime, I18nError> CatalogRuntime::from_artifact_json(std::string_view text) {
    auto read = read_compile_result_json(text);
    if (!read) return zelto::unexpected(fail("I18N_ARTIFACT_JSON", "invalid compiled artifact: " + read.error().display()));
    // Refers into `read`, so the move into `build` at the end empties that record. All comparisons
    // with its fields have to come before.
    CompileResult& result = *read;
    // Versions are compared before the contents, so an artifact of another schema or compiler is
    // reported as that and not as a revision mismatch.
    if (result.schema_version != compiled_schema_version)
        return zelto::unexpected(fail("I18N_ARTIFACT_VERSION", base::format("expected compiled schema {}, got {}",
                                                                            compiled_schema_version,
                                                                            result.schema_version)));
    if (result.compiler_version != compiler_version)
        return zelto::unexpected(fail("I18N_COMPILER_VERSION",
                                      base::format("artifact compiler version {} does not match runtime version {}",
                                                   quoted_form(result.compiler_version), quoted_form(compiler_version))));
    auto checked = check_format_registry(result.formats);
    if (!checked) return zelto::unexpected(std::move(checked).error());
    // The registry check yields a revision for the formats actually present. Comparing it with the
    // recorded one catches formats that changed while the recorded revision stayed the same.
    if (checked->formats_revision != result.formats_revision)
        return zelto::unexpected(
            fail("I18N_FORMAT_REVISION", "compiled format registry revision does not match its contents"));
    if (semantic_revision(result) != result.revision)
        return zelto::unexpected(
            fail("I18N_ARTIFACT_REVISION", "compiled artifact revision does not match its semantic contents"));
    return build(std::move(result), std::move(*checked));
}

zelto::expected<CatalogRuntime, I18nError> CatalogRuntime::from_compile_result(CompileResult result,
                                                                                const CatalogRuntime* donor,
                                                                                const BundleParts* parts) {
    // `build` needs the checked registry and its revision, so this check stays although versions
    // and revisions are not compared on this path. The runtime keeps the formats revision found in
    // `checked`, not the one in `result`.
    auto checked = check_format_registry(result.formats);
    if (!checked) return zelto::unexpected(std::move(checked).error());
    return build(std::move(result), std::move(*checked), donor, parts);
}

// Consumes both records in three stages: check the manifest, get a bundle for each artifact
// locale, then bind each manifest entry. A bundle comes from the donor, from parsed parts or from
// the text, tried in that order. The first failure returns its error and drops the unfinished
// runtime; the donor is only read.
zelto::expected<CatalogRuntime, I18nError> CatalogRuntime::build(CompileResult&& result,
                                                                  CheckedRegistry&& checked,
                                                                  const CatalogRuntime* donor,
                                                                  const BundleParts* parts) {
    // A bundle is made of its locale, its compiled text and the registry's
    // profiles; its functions share the process's number formatters.
    if (donor && donor->formats_revision_ != checked.formats_revision) donor = nullptr;
    // The donor's binding of each entry it holds under the same key.
    const std::vector<const BoundOutput*> known =
        donor ? donor->bindings_of(result.manifest) : std::vector<const BoundOutput*>();
    if (auto bad = check_manifest(result.manifest, result.artifacts, known)) return zelto::unexpected(std::move(*bad));
    CatalogRuntime rt;
    // An aliasing pointer: it points at the `numbers` member but shares ownership of the whole
    // ProcessFormatters, so whoever keeps it also keeps the store behind the cache alive.
    const std::shared_ptr<NumberFormatterCache> numbers(process_formatters(), &process_formatters()->numbers);
    for (const auto& [locale, fluent_text] : result.artifacts) {
        if (donor) {
            auto text = donor->artifacts_.find(locale);
            if (text != donor->artifacts_.end() && text->second == fluent_text) {
                // Copies two shared pointers, so the bundle outlives the donor. The locale is not
                // parsed again, since the donor was built from the same key.
                rt.bundles_.emplace(locale, donor->bundles_.at(locale));
                // Made of this compile's parts only when made of the same ones.
                if (auto made = donor->from_parts_.find(locale); made != donor->from_parts_.end() && parts)
                    if (auto held = parts->find(locale); held != parts->end() && made->second == part_set(held->second))
                        rt.from_parts_.insert(*made);
                continue;
            }
        }
        auto parsed = cldr::parse_locale(locale);
        if (!parsed)
            return zelto::unexpected(fail("I18N_ARTIFACT_LOCALE", base::format("invalid artifact locale {}: {}",
                                                                               quoted_form(locale),
                                                                               cldr::describe(parsed.error()))));
        // The locale is needed in two forms: the CLDR one for the formatters and the Fluent one
        // for the bundle. The second is parsed from the first as written back, not from the
        // artifact key.
        auto language = fluent::parse_language_id(cldr::write_language_identifier(*parsed));
        if (!language)
            return zelto::unexpected(fail("I18N_ARTIFACT_LOCALE", base::format("invalid Fluent locale {}: {}",
                                                                               quoted_form(locale),
                                                                               fluent::describe(language.error()))));
        // A lambda because a fresh bundle may be needed twice: once for the parts, and again if
        // they conflict.
        auto made = [&]() -> zelto::expected<std::pair<MessageBundle, std::shared_ptr<const BundleFunctions>>, I18nError> {
            MessageBundle bundle = make_message_bundle(language->to_string(), *parsed, numbers);
            auto functions = build_message_bundle(bundle, *parsed, checked.registry, numbers);
            if (!functions) return zelto::unexpected(std::move(functions).error());
            return std::pair(std::move(bundle), std::move(*functions));
        };
        auto bundle = made();
        if (!bundle) return zelto::unexpected(std::move(bundle).error());
        // The compile's parsed parts hold the text's lines once each: they add
        // up to the text's messages and terms (a conflict, never expected,
        // sends the text the usual way, which words it).
        auto held = parts ? parts->find(locale) : BundleParts::const_iterator();
        // `parts` must be tested first: without it `held` is a default iterator that belongs to no
        // map and must not be compared.
        bool from_parts = parts && held != parts->end();
        if (from_parts) {
            // Entries are counted over all parts first, so the bundle makes room once instead of
            // growing with each part.
            std::size_t entries = 0;
            for (const auto& part : held->second) entries += part->entries.size();
            bundle->first.reserve(entries);
            // After the first conflict the `&&` stops further parts from being added, since that
            // bundle is about to be thrown away.
            for (const auto& part : held->second)
                from_parts = from_parts && bundle->first.add_resource(part).empty();
            if (!from_parts) {
                // The bundle already holds messages from the parts that went in. Adding the whole
                // text to it would meet those same messages again, so the text starts with an
                // empty one.
                bundle = made();
                if (!bundle) return zelto::unexpected(std::move(bundle).error());
            }
        }
        if (from_parts) {
            rt.from_parts_.emplace(locale, part_set(held->second));
        } else {
            // The parser recovers from bad syntax and still returns a resource, so the error list
            // decides: a single error refuses the whole artifact.
            auto resource = fluent::parse(fluent::Source::from_text(fluent_text));
            if (!resource->errors.empty())
                return zelto::unexpected(
                    fail("I18N_ARTIFACT_SOURCE", "invalid linked artifact: " + list_parse_errors(*resource)));
            auto conflicts = bundle->first.add_resource(resource);
            if (!conflicts.empty())
                return zelto::unexpected(
                    fail("I18N_ARTIFACT_CONFLICT", "artifact resource conflict: " + fluent::debug_list(conflicts)));
        }
        // The bundle gets its final heap address here and is const from now on. Bindings keep raw
        // pointers to it, which stay good when the map or the runtime moves.
        rt.bundles_.emplace(locale, LocaleBundle{std::make_shared<const MessageBundle>(std::move(bundle->first)),
                                                 std::move(bundle->second)});
    }
    rt.revision_ = std::move(result.revision);
    rt.formats_revision_ = std::move(checked.formats_revision);
    rt.formats_ = std::move(checked.registry);
    // Has to come before the binding loop, which takes views of this map's keys and pointers to
    // its entries. `known` was worked out from the manifest before the move, but it is read by
    // position and points into the donor, so it stays valid.
    rt.manifest_ = std::move(result.manifest);
    rt.artifacts_ = std::move(result.artifacts);
    // Each entry's message is looked up once: checked, then bound. An entry
    // the donor holds keeps the donor's message and a copy of its program
    // where the message is this bundle's too: the bundle is shared with the
    // donor, or both are made of parts (the entry's message then lies in its
    // own group's part, which both hold).
    std::size_t count = 0;
    for (const auto& [locale, outputs] : rt.manifest_) count += outputs.size();
    rt.bound_.reserve(count);
    const MessageBundle* bundle_at = nullptr;
    const BundleFunctions* functions_at = nullptr;
    std::string_view bundle_locale;
    bool messages_shared = false;
    for (const auto& [locale, outputs] : rt.manifest_) {
        for (const auto& [output, shared] : outputs) {
            const ManifestEntry& e = *shared;
            if (!bundle_at || e.bundle_locale != bundle_locale) {
                const LocaleBundle& held = rt.bundles_.at(e.bundle_locale);
                bundle_at = held.bundle.get();
                functions_at = held.functions.get();
                bundle_locale = e.bundle_locale;
                // Reset for each new bundle locale; otherwise one the donor lacks would inherit
                // the answer of the locale before it.
                messages_shared = false;
                if (donor)
                    if (auto donated = donor->bundles_.find(e.bundle_locale); donated != donor->bundles_.end())
                        messages_shared = donated->second.bundle == held.bundle ||
                                          (rt.from_parts_.contains(e.bundle_locale) &&
                                           donor->from_parts_.contains(e.bundle_locale));
            }
            const MessageBundle& bundle = *bundle_at;
            const BundleFunctions& functions = *functions_at;
            // Each entry adds exactly one binding, so the number bound so far is the position of
            // the current entry. For the third entry the size is 2 and `known[2]` is its
            // counterpart. The flag is set only with a donor, so `known` is not empty here.
            const BoundOutput* donated = messages_shared ? known[rt.bound_.size()] : nullptr;
            const fluent::Message* m = donated ? donated->message : bundle.get_message(e.internal_id);
            // A call dereferences the message's value, so an entry whose message is missing or has
            // no value stops the build.
            if (!m || !m->value)
                return zelto::unexpected(fail("I18N_ARTIFACT_MANIFEST",
                                              base::format("manifest output {} for {} selects missing internal message {}",
                                                           quoted_form(output), quoted_form(locale),
                                                           quoted_form(e.internal_id))));
            std::optional<OutputPrograms::Program> program;
            if (!donated) program = rt.programs_.lower(*m->value, e.contract, bundle.options(), functions);
            else if (donated->program) program = rt.programs_.copy(donor->programs_, *donated->program);
            // An offset and not a pointer, because `params_` still grows and may move its storage
            // while later entries are bound.
            const auto params_first = std::uint32_t(rt.params_.size());
            for (const auto& [name, source_type] : e.contract)
                rt.params_.push_back(Param{name, source_type, accepted_wire_type(source_type)});
            rt.bound_.push_back(BoundOutput{locale, output, &e, &bundle, m, &functions, params_first, program});
        }
    }
    // Keys are unique (two levels of maps): each takes the first free slot.
    rt.slots_.reset_for(count);
    // The slots hold indexes into `bound_`, and the hash must be the one `find_bound` uses or
    // lookups would miss.
    for (std::size_t k = 0; k < rt.bound_.size(); ++k)
        rt.slots_.add(output_hash(rt.bound_[k].locale, rt.bound_[k].output), k);
    return rt;
}

std::vector<const CatalogRuntime::BoundOutput*> CatalogRuntime::bindings_of(const Manifest& manifest) const {
    std::size_t count = 0;
    for (const auto& [locale, outputs] : manifest) count += outputs.size();
    std::vector<const BoundOutput*> out;
    out.reserve(count);
    // Both manifests are in key order, and the bindings in the donor's: one walk over each.
    auto held = manifest_.begin();
    // Index in `bound_` of the first binding of the locale at `held`. If the donor has de with 2
    // outputs, en with 3 and fr, then a manifest of en and fr moves `base` to 2 for en and to 5
    // for fr.
    std::size_t base = 0;
    for (const auto& [locale, outputs] : manifest) {
        while (held != manifest_.end() && held->first < locale) base += (held++)->second.size();
        if (held == manifest_.end() || held->first != locale) {
            // The result must have one element per manifest entry, as callers read it by position,
            // so a locale unknown here still fills its places with nulls.
            out.insert(out.end(), outputs.size(), nullptr);
            continue;
        }
        // This locale's bindings, in key order; the usual case is the same
        // entry at the same place, found without reading the keys. (What is
        // taken over depends on the entry alone.)
        std::size_t at = base;
        const std::size_t stop = base + held->second.size();
        for (const auto& [output, entry] : outputs) {
            // Entries are compared by address: the same address means the same record, while an
            // equal record at another address counts as new.
            if (at < stop && bound_[at].entry == entry.get()) {
                out.push_back(&bound_[at++]);
                continue;
            }
            while (at < stop && bound_[at].output < output) ++at;
            // With a, b, d bound here and a, c, d asked for, a matches at once, c passes over b,
            // stops at d and gets null, and d then matches at the same place. A match found here
            // leaves `at` where it is; the next, larger name moves past it.
            out.push_back(at < stop && bound_[at].output == output && bound_[at].entry == entry.get() ? &bound_[at]
                                                                                                    : nullptr);
        }
    }
    return out;
}

namespace {

// {"a", "b"}: the quoted names, in the order given (byte order).
template <class Names>
std::string quoted_set(Names&& names) {
    // An empty list gives a bare pair of braces, which is how an error shows that no arguments
    // were expected or given.
    std::string out = "{";
    bool first = true;
    for (std::string_view name : names) {
        if (!first) out += ", ";
        first = false;
        out += quoted_form(name);
    }
    out += '}';
    return out;
}

}  // namespace

std::string output_id(std::string_view message_id, std::optional<std::string_view> attribute) {
    std::string output(message_id);
    // An attribute that is present but empty still adds the dot: "menu" becomes "menu.", a
    // different id from "menu".
    if (attribute) {
        output += '.';
        output += *attribute;
    }
    return output;
}

namespace {

// A multiplicative hash of the bytes, eight at a time: ids and locales are
// short, and a call hashes both.
std::uint64_t hash_bytes(std::string_view s, std::uint64_t h) noexcept {
    // The multiplier is odd, so multiplying modulo 2^64 maps different values to different values
    // and loses nothing.
    constexpr std::uint64_t k = 0x9e3779b97f4a7c15u;
    const char* p = s.data();
    const std::size_t n = s.size();
    // Copying the bytes allows any alignment. The value depends on the machine's byte order, so
    // these hashes suit a table in memory and not stored data.
    auto load8 = [](const char* at) {
        std::uint64_t w;
        std::memcpy(&w, at, 8);
        return w;
    };
    auto load4 = [](const char* at) {
        std::uint32_t w;
        std::memcpy(&w, at, 4);
        return std::uint64_t(w);
    };
    std::uint64_t last;
    if (n >= 8) {
        // The strict `<` leaves between 1 and 8 bytes for the final load. With n = 8 the loop does
        // not run; with n = 16 it takes bytes 0 to 7 and leaves 8 to 15; with n = 11 the final
        // load covers bytes 3 to 10.
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            h = (h ^ load8(p + i)) * k;
            // A product carries only upwards, so the high bits are folded back to let them affect
            // the low ones.
            h ^= h >> 32;
        }
        last = load8(p + n - 8);  // overlaps the words before when n is not a multiple of 8
    } else if (n >= 4) {
        // Two loads cover 4 to 7 bytes, overlapping below 8: for n = 5 they read bytes 0 to 3 and
        // 1 to 4.
        last = load4(p) | load4(p + n - 4) << 32;
    } else {
        // First, middle and last byte cover every length up to 3: n = 2 reads bytes 0, 1, 1 and n
        // = 3 reads 0, 1, 2. With n = 0 the pointer is not read, as an empty view may hold null.
        last = n ? std::uint64_t(static_cast<unsigned char>(p[0])) | std::uint64_t(static_cast<unsigned char>(p[n / 2])) << 8 |
                       std::uint64_t(static_cast<unsigned char>(p[n - 1])) << 16
                 : 0;
    }
    // The length keeps padded forms apart: "a" and "aa" both give three equal bytes in `last` and
    // differ only here.
    h = (h ^ last ^ (std::uint64_t(n) << 56)) * k;
    return h ^ (h >> 29);
}

}  // namespace

std::uint64_t CatalogRuntime::output_hash(std::string_view locale, std::string_view output) noexcept {
    // The output's hash seeds the locale's, so swapping the two texts gives a different
    // computation instead of the same sum.
    return hash_bytes(locale, hash_bytes(output, 0));
}

zelto::expected<const CatalogRuntime::BoundOutput*, I18nError> CatalogRuntime::find_bound(std::string_view locale,
                                                                                          std::string_view output) const {
    // The hash only proposes candidates; both texts are compared in full, so a collision costs a
    // comparison and cannot return the wrong output.
    const std::size_t at = slots_.find(output_hash(locale, output), [&](std::size_t k) {
        return bound_[k].output == output && bound_[k].locale == locale;
    });
    if (at != base::HashSlots::none) return &bound_[at];
    return zelto::unexpected(fail("I18N_OUTPUT_MISSING", base::format("no compiled output {} for {}",
                                                                      quoted_form(output), quoted_form(locale))));
}

zelto::expected<const ManifestEntry*, I18nError> CatalogRuntime::find_output(std::string_view locale,
                                                                             const std::string& output) const {
    auto bound = find_bound(locale, output);
    if (!bound) return zelto::unexpected(std::move(bound).error());
    return (*bound)->entry;
}

CatalogRuntime::Scratch& CatalogRuntime::scratch() noexcept {
    // One object per thread, shared by every runtime used there, so calls need no lock. Text that
    // `resolve_text_with` leaves in it lasts until the thread's next such call.
    thread_local Scratch s;
    return s;
}

// Errors come in a fixed order: unknown output, unreadable arguments, wrong names, then each
// argument's type and value. `out` is not touched until all of these pass, but a later formatting
// failure can leave partial text in it, so callers must go by the returned result.
zelto::expected<const CatalogRuntime::BoundOutput*, I18nError> CatalogRuntime::format_output(
    Scratch& scratch, std::string& out, std::string_view locale, std::string_view message_id,
    std::string_view args_json, std::optional<std::string_view> attribute) const {
    // Without an attribute the output id is the message id: no copy to make.
    std::string with_attribute = attribute ? output_id(message_id, attribute) : std::string();
    const std::string_view output = attribute ? std::string_view(with_attribute) : message_id;
    auto found = find_bound(locale, output);
    if (!found) return zelto::unexpected(std::move(found.error()));
    const BoundOutput& bound = **found;
    const ManifestEntry* entry = bound.entry;
    ArgumentMap storage;
    std::vector<ArgumentView>& args = scratch.args;
    if (auto read = read_message_args(args_json, storage, args); !read)
        return zelto::unexpected(fail("I18N_ARGUMENT_JSON", "invalid message args: " + read.error().display()));
    const std::span<const Param> params(params_.data() + bound.params_first, entry->contract.size());
    // Names are compared by position, so the arguments must arrive in the contract's order. Equal
    // sizes also make it valid to index both lists with one counter below. A contract of count and
    // name with only name given already fails on 2 against 1.
    bool same_names = args.size() == params.size();
    for (std::size_t i = 0; same_names && i < args.size(); ++i) same_names = args[i].name == params[i].name;
    if (!same_names) {
        // Plain lists: range views do not build with the fuzz build's clang.
        std::vector<std::string_view> expected_names, given_names;
        for (const Param& p : params) expected_names.push_back(p.name);
        for (const ArgumentView& a : args) given_names.push_back(a.name);
        return zelto::unexpected(fail("I18N_ARGUMENT_SET",
                                      base::format("message {} expected args {}, got {}", quoted_form(output),
                                                   quoted_set(expected_names),
                                                   quoted_set(given_names))));
    }
    for (std::size_t i = 0; i < params.size(); ++i) {  // same names, same order as the contract
        const Param& p = params[i];
        const ArgumentView& arg = args[i];
        if (!p.wire_type)
            return zelto::unexpected(fail("I18N_ARGUMENT_TYPE_UNSUPPORTED",
                                          base::format("unsupported source type {} for ${}",
                                                       quoted_form(p.source_type), p.name)));
        if (p.wire_type->empty()) {
            // A scalar parameter takes three wire types; datetime and slot arguments are refused
            // even though other parameters accept them.
            if (arg.type != "str" && arg.type != "int" && arg.type != "decimal")
                return zelto::unexpected(fail("I18N_ARGUMENT_TAG",
                                              base::format("${} expects a safe scalar wire type, got {}", p.name,
                                                           quoted_form(arg.type))));
        } else if (arg.type != *p.wire_type) {
            return zelto::unexpected(fail("I18N_ARGUMENT_TAG", base::format("${} expects wire type {}, got {}", p.name,
                                                                            quoted_form(*p.wire_type),
                                                                            quoted_form(arg.type))));
        }
        // A matching tag says nothing about the value's text, so that is checked separately,
        // before the program or the resolver uses it.
        if (auto ok = check_argument_value(p.name, p.source_type, arg.type, arg.value); !ok)
            return zelto::unexpected(std::move(ok).error());
    }
    if (bound.program) {
        out.clear();
        // A flat program sizes its text itself.
        if (!bound.program->flat) out.reserve(bound.program->size);
        if (programs_.run(*bound.program, args, *bound.functions, out)) return &bound;
        // A function refused its argument: the resolver words the error.
    }
    // The resolver gets every argument as a string, whatever its wire type was.
    fluent::Args& fargs = scratch.fluent_args;
    fargs.clear();
    // Clears on every way out, errors included, so that one call's argument values do not stay in
    // the thread's scratch.
    struct Clear {
        fluent::Args& args;
        ~Clear() { args.clear(); }
    } clear_after{fargs};
    // The contract's names are in byte order, so each one goes last.
    for (const ArgumentView& arg : args) fargs.append_sorted(arg.name, fluent::Value::string(std::string(arg.value)));
    const fluent::Message* message = bound.message;
    if (!message) return zelto::unexpected(fail("I18N_ARTIFACT_MESSAGE", "manifest points to a missing message"));
    if (!message->value) return zelto::unexpected(fail("I18N_ARTIFACT_VALUE", "linked internal message has no value"));
    std::vector<fluent::ResolverError> errors;
    // Needed even after the program path: a program that refused partway may have written some
    // text, and the resolver starts from the beginning.
    out.clear();
    bound.bundle->format_pattern_to(out, *message->value, &fargs, errors);
    // Fluent's resolver carries on after an error and writes a placeholder into the text, so the
    // text alone cannot show failure. Any collected error turns the call into a failure.
    if (!errors.empty())
        return zelto::unexpected(fail("I18N_FORMAT", "message format failed: " + fluent::debug_list(errors)));
    return &bound;
}

zelto::expected<std::string, I18nError> CatalogRuntime::resolve_text(std::string_view locale,
                                                                     std::string_view message_id,
                                                                     std::string_view args_json,
                                                                     std::optional<std::string_view> attribute) const {
    std::string text;
    if (auto ok = format_output(scratch(), text, locale, message_id, args_json, attribute); !ok)
        return zelto::unexpected(std::move(ok).error());
    return text;
}

zelto::expected<void, I18nError> CatalogRuntime::resolve_text_to(std::string& out, std::string_view locale,
                                                                 std::string_view message_id,
                                                                 std::string_view args_json,
                                                                 std::optional<std::string_view> attribute) const {
    // `format_output` clears the buffer instead of replacing it, so its capacity serves the
    // caller's next call.
    if (auto ok = format_output(scratch(), out, locale, message_id, args_json, attribute); !ok)
        return zelto::unexpected(std::move(ok).error());
    return {};
}

zelto::expected<ResolvedMessage, I18nError> CatalogRuntime::resolve(std::string_view locale,
                                                                    std::string_view message_id,
                                                                    std::string_view args_json,
                                                                    std::optional<std::string_view> attribute) const {
    // Built where it is returned; only its text is copied.
    zelto::expected<ResolvedMessage, I18nError> result;
    // A default-made expected holds a value, so this reference is valid until an error is assigned
    // to `result`. The failure path returns right after that assignment and does not use `out`
    // again.
    ResolvedMessage& out = *result;
    auto found = format_output(scratch(), out.text, locale, message_id, args_json, attribute);
    if (!found) {
        result = zelto::unexpected(std::move(found).error());
        return result;
    }
    const BoundOutput& bound = **found;
    const ManifestEntry& entry = *bound.entry;
    // Viewing the binding and not the parameter matters: the caller's `locale` may be gone while
    // the result is still in use.
    out.requested_locale = bound.locale;  // the same bytes as `locale`
    out.selected_locale = entry.bundle_locale;
    out.owner = entry.owner;
    out.owner_source_locale = entry.owner_source_locale;
    out.selected_layer = entry.selected_layer;
    out.selected_path = entry.selected_path;
    // A byte comparison: a request for "de-AT" served from bundle "de" is a fallback, and "de"
    // served from "de" is not.
    out.used_fallback = entry.bundle_locale != bound.locale;
    return result;
}

}  // namespace zelto::i18n
