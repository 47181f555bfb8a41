/*
 * Builds a JSON document with the chosen outputs of one locale and the compiled Fluent messages
 * they need. A request's outputs and messages are resolved to one sorted set of output ids, which
 * the manifest maps to internal ids grouped by bundle locale. For each group the compiled bundle
 * is parsed, references are followed to a closure, and the original text of the reached messages
 * is cut out. The result is written twice, as an array to be hashed and as the object returned, so
 * both must change together. The first failing step returns its error and no document.
 */
#include "i18n/runtime/browser_artifact.hpp"

#include <map>

#include "base/format.hpp"
#include "i18n/common.hpp"
#include "i18n/locale_direction.hpp"

namespace zelto::i18n {

namespace fluent = platform::fluent;
namespace json = platform::json;

namespace {

I18nError fail(std::string_view code, std::string message) {
    return I18nError::make(std::string(code), std::move(message));
}

// The part of a manifest entry that goes into the document; owner, definition and selection
// details stay out.
struct BrowserArtifactEntry {
    std::string bundle_locale;
    std::string internal_id;
    Contract contract;
};

constexpr auto json_record(json::For<BrowserArtifactEntry>) {
    using E = BrowserArtifactEntry;
    return json::record<E>("BrowserArtifactEntry", json::strict, json::field("bundle_locale", &E::bundle_locale),
                           json::field("internal_id", &E::internal_id), json::field("contract", &E::contract));
}

}  // namespace

std::vector<std::string> find_message_outputs(const std::map<std::string, SharedEntry>& outputs,
                                              std::string_view message_id) {
    std::vector<std::string> out;
    // Keys that begin with the id stand together in byte order, starting at the lower bound, so
    // the first key without the prefix ends the search.
    for (auto it = outputs.lower_bound(std::string(message_id)); it != outputs.end(); ++it) {
        std::string_view id = it->first;
        if (!id.starts_with(message_id)) break;
        // A longer key counts only if a dot follows the id. For "cart", the key "cart-total" sorts
        // before "cart.title", so a mismatch has to be skipped rather than end the loop. The index
        // is in range because a key with this prefix and another size is longer.
        if (id.size() == message_id.size() || id[message_id.size()] == '.') out.push_back(it->first);
    }
    return out;
}

namespace {

// Compiled patterns come from the depth-limited parser, so this walk's
// recursion is bounded by the parser's nesting limit.
void walk_expression(const fluent::Expression& e, std::set<std::string>& out);

void walk_pattern(const fluent::Pattern* p, std::set<std::string>& out) {
    // A Fluent message may have attributes and no value, which gives a null pattern.
    if (!p) return;
    for (const fluent::PatternElement& el : p->elements)
        if (!el.is_text()) walk_expression(*el.expression, out);
}

void walk_arguments(const fluent::CallArguments* args, std::set<std::string>& out) {
    if (!args) return;
    for (const fluent::Expression* a : args->positional) walk_expression(*a, out);
    for (const fluent::NamedArgument& n : args->named)
        if (n.value) walk_expression(*n.value, out);
}

void walk_expression(const fluent::Expression& e, std::set<std::string>& out) {
    switch (e.kind) {
        case fluent::ExpressionKind::select:
            if (e.inner) walk_expression(*e.inner, out);
            // Which variant applies is known only when formatting, so references from each of them
            // are collected.
            for (const fluent::Variant& v : e.variants) walk_pattern(v.value, out);
            break;
        case fluent::ExpressionKind::message_reference: out.emplace(e.id.name.text); break;
        // Only the arguments are searched; the name of the function or term itself is not recorded
        // as a message.
        case fluent::ExpressionKind::function_reference:
        case fluent::ExpressionKind::term_reference: walk_arguments(e.arguments, out); break;
        case fluent::ExpressionKind::placeable:
            if (e.inner) walk_expression(*e.inner, out);
            break;
        case fluent::ExpressionKind::string_literal:
        case fluent::ExpressionKind::number_literal:
        case fluent::ExpressionKind::variable_reference: break;
    }
}

}  // namespace

std::set<std::string> collect_message_references(const fluent::Message& message) {
    std::set<std::string> out;
    walk_pattern(message.value, out);
    for (const fluent::Attribute& a : message.attributes) walk_pattern(a.value, out);
    return out;
}

namespace {

struct BundleChunk {
    std::size_t start = 0;
    std::size_t end = 0;
    std::set<std::string> references;
};

// The text of every message that the partition's ids reach, in artifact order.
zelto::expected<std::string, I18nError> bundle_closure(std::string_view text, const std::set<std::string>& ids) {
    // The parse runs on a copy, but its offsets are later used to cut text, so the two must agree
    // byte for byte. The resource must also outlive chunks, whose keys are views of the parsed
    // names.
    auto resource = fluent::parse(fluent::Source::from_text(std::string(text)));
    if (!resource->errors.empty())
        return zelto::unexpected(fail("I18N_BROWSER_BUNDLE", "could not parse checked browser bundle: " +
                                                                 fluent::debug_list(resource->errors)));
    std::map<std::string_view, BundleChunk> chunks;
    // Pointers to map values stay valid while further chunks are inserted, because std::map does
    // not move its nodes.
    std::vector<BundleChunk*> order;
    for (const fluent::Entry& entry : resource->entries) {
        if (entry.kind != fluent::EntryKind::message)
            return zelto::unexpected(fail("I18N_BROWSER_BUNDLE", "checked browser bundle contains a non-message entry"));
        const fluent::Message& m = entry.message();
        BundleChunk& c = chunks[m.id.name.text];
        c.start = m.id.name.start;
        c.references = collect_message_references(m);
        order.push_back(&c);
    }
    // A chunk runs up to the next message's start, and the last one to the end of the text: starts
    // 0, 40 and 95 in 130 bytes give [0, 40), [40, 95) and [95, 130).
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i]->end = i + 1 < order.size() ? order[i + 1]->start : text.size();
    std::set<std::string_view> visited;
    std::vector<std::string> work(ids.begin(), ids.end());
    std::vector<const BundleChunk*> kept;
    while (!work.empty()) {
        const std::string id = std::move(work.back());
        work.pop_back();
        // An id may be queued several times, and messages may refer to each other in a circle;
        // this check keeps each chunk single and makes the loop end.
        if (visited.contains(id)) continue;
        auto it = chunks.find(id);
        if (it == chunks.end())
            return zelto::unexpected(fail("I18N_BROWSER_BUNDLE",
                                          base::format("browser bundle closure refers to missing internal message {}",
                                                       quoted_form(id))));
        // The map's key is stored rather than id, because visited holds views and id dies at the
        // end of this pass.
        visited.insert(it->first);
        kept.push_back(&it->second);
        for (const std::string& r : it->second.references) work.push_back(r);
    }
    // Chunks were reached in stack order; sorting by start restores the bundle's own order, so the
    // text does not depend on how the references were walked.
    std::sort(kept.begin(), kept.end(), [](const BundleChunk* a, const BundleChunk* b) { return a->start < b->start; });
    std::string out;
    for (const BundleChunk* c : kept) out += text.substr(c->start, c->end - c->start);
    return out;
}

constexpr std::string_view browser_runtime = "@fluent/bundle@0.19.1";

}  // namespace

zelto::expected<std::string, I18nError> build_browser_artifact(const CatalogRuntime& runtime, std::string_view locale,
                                                               std::string_view request_json) {
    auto request = json::read_json<BrowserArtifactRequest>(request_json);
    if (!request)
        return zelto::unexpected(
            fail("I18N_BROWSER_REQUEST_JSON", "invalid browser artifact request: " + request.error().display()));
    auto l = runtime.manifest().find(std::string(locale));
    if (l == runtime.manifest().end())
        return zelto::unexpected(
            fail("I18N_BROWSER_LOCALE", base::format("browser artifact locale {} is not compiled", quoted_form(locale))));
    const auto& outputs = l->second;
    // Being a sorted set, this makes the document independent of the order in which the request
    // lists its ids. Two empty lists pass the checks and give a document with empty messages and
    // bundles.
    std::set<std::string> selected;
    for (const std::string& o : request->outputs) {
        if (o.empty() || !selected.insert(o).second)
            return zelto::unexpected(
                fail("I18N_BROWSER_OUTPUT", base::format("browser output {} is empty or repeated", quoted_form(o))));
    }
    // Kept apart from selected so that only a repeated message is refused. Asking for output
    // "cart.title" and also message "cart", which covers it, is accepted and merges below.
    std::set<std::string_view> listed;
    for (const std::string& m : request->messages) {
        if (m.empty() || !listed.insert(m).second)
            return zelto::unexpected(
                fail("I18N_BROWSER_MESSAGE", base::format("browser message {} is empty or repeated", quoted_form(m))));
        auto found = find_message_outputs(outputs, m);
        if (found.empty())
            return zelto::unexpected(fail("I18N_BROWSER_MESSAGE", base::format("unknown browser message {} for locale {}",
                                                                               quoted_form(m), quoted_form(locale))));
        selected.insert(found.begin(), found.end());
    }
    std::map<std::string, BrowserArtifactEntry> messages;
    std::map<std::string, std::set<std::string>> partitions;
    // Ids that came from messages were taken from this map, so an unknown one here was listed
    // under the request's outputs.
    for (const std::string& o : selected) {
        auto it = outputs.find(o);
        if (it == outputs.end())
            return zelto::unexpected(fail("I18N_BROWSER_OUTPUT", base::format("unknown browser output {} for locale {}",
                                                                              quoted_form(o), quoted_form(locale))));
        const ManifestEntry& e = it->second;
        // An entry's bundle locale need not be the requested locale, so one document can draw on
        // several bundles. Outputs that share an internal id add it once.
        partitions[e.bundle_locale].insert(e.internal_id);
        messages.emplace(o, BrowserArtifactEntry{e.bundle_locale, e.internal_id, e.contract});
    }
    std::map<std::string, std::string> bundles;
    for (const auto& [bundle_locale, ids] : partitions) {
        auto a = runtime.artifacts().find(bundle_locale);
        if (a == runtime.artifacts().end())
            return zelto::unexpected(fail("I18N_BROWSER_BUNDLE", base::format("browser partition refers to missing bundle {}",
                                                                              quoted_form(bundle_locale))));
        // References are resolved inside this one bundle; a message present only in another bundle
        // counts as missing.
        auto text = bundle_closure(a->second, ids);
        if (!text) return zelto::unexpected(std::move(text).error());
        bundles.emplace(bundle_locale, std::move(*text));
    }
    // The semantic array and the document share every element's written form.
    std::string elements;
    json::Writer w(elements);
    // The leading 1 is the value of schema_version in the document below, and the elements after
    // it follow the order of the document's members.
    w.raw("1,");
    w.string(browser_runtime);
    w.raw(',');
    w.string(runtime.revision());
    w.raw(',');
    w.string(runtime.formats_revision());
    w.raw(',');
    w.string(locale);
    w.raw(',');
    json::write_value(w, messages);
    w.raw(',');
    json::write_value(w, bundles);
    // The hash covers the array form, without member names and without the revision itself, which
    // is added to the document afterwards.
    const std::string revision = sha256_hex("[" + elements + "]");

    std::string out;
    json::Writer d(out);
    d.raw(R"({"schema_version":1,"runtime":)");
    d.string(browser_runtime);
    d.raw(R"(,"catalog_revision":)");
    d.string(runtime.revision());
    d.raw(R"(,"formats_revision":)");
    d.string(runtime.formats_revision());
    d.raw(R"(,"requested_locale":)");
    d.string(locale);
    d.raw(R"(,"messages":)");
    json::write_value(d, messages);
    d.raw(R"(,"bundles":)");
    json::write_value(d, bundles);
    d.raw(R"(,"revision":)");
    d.string(revision);
    d.raw('}');
    return out;
}

}  // namespace zelto::i18n
