/*
 * Turns one catalog source into a JSON document of where its messages, attributes and terms are
 * defined and where messages and terms are referenced. analyze_source parses the source, checks
 * each message's parameters, and fills one list of definitions and one of references. The collect
 * functions feed the reference list by way of the shared pattern walk. Both lists are sorted by
 * position before being written, and an error from parsing or a parameter check returns before any
 * JSON is made.
 */
#include "i18n/analysis/source_analysis.hpp"

#include <algorithm>

#include "i18n/analysis/params.hpp"
#include "i18n/analysis/parsed_catalog.hpp"
#include "i18n/analysis/walk.hpp"

namespace zelto::i18n::analysis {

namespace {

using K = fluent::ExpressionKind;

// Takes the entry's own value first, then its attributes' values; either may be absent and is then
// skipped.
template <class Entry>
void collect_entry_references(const Entry& entry, std::vector<SourceToken>& tokens) {
    if (entry.value) collect_pattern_references(*entry.value, tokens);
    for (const fluent::Attribute& a : entry.attributes)
        if (a.value) collect_pattern_references(*a.value, tokens);
}

}  // namespace

void collect_expression_references(const fluent::Expression& e, std::vector<SourceToken>& tokens) {
    // Selects and nested placeables never reach this visitor: the walk goes through them to the
    // expressions inside.
    auto visit = [&tokens](const fluent::Expression& x) {
        if (x.kind == K::message_reference) {
            std::string token(x.id.name.text);
            std::uint64_t end = x.id.name.end();
            // The attribute extends both token and range: for foo.bar with foo at offset 10, the
            // token is "foo.bar" and the range 10 to 17.
            if (x.has_attribute) {
                token.push_back('.');
                token.append(x.attribute.name.text);
                end = x.attribute.name.end();
            }
            tokens.push_back({"message", std::move(token), x.id.name.start, end});
        } else if (x.kind == K::term_reference) {
            // The dash is put in front because the name's text lacks it; the range is the name's
            // own.
            tokens.push_back({"term", "-" + std::string(x.id.name.text), x.id.name.start, x.id.name.end()});
        }
        // Returning false would end the walk and lose the references in call arguments and later
        // variants.
        return true;
    };
    walk_expression(e, visit);
}

void collect_pattern_references(const fluent::Pattern& p, std::vector<SourceToken>& tokens) {
    for (const fluent::PatternElement& el : p.elements)
        if (el.expression) collect_expression_references(*el.expression, tokens);
}

bool source_token_order(const SourceToken& a, const SourceToken& b) noexcept {
    if (a.start != b.start) return a.start < b.start;
    if (a.end != b.end) return a.end < b.end;
    return a.token < b.token;
}

void insertion_sort_source_tokens(std::vector<SourceToken>& tokens) {
    if (tokens.size() > 16) {
        std::stable_sort(tokens.begin(), tokens.end(), source_token_order);
        return;
    }
    // Swapping only on a strict "less" leaves equal tokens in their order, so both branches give
    // the same result. An empty list never enters the loop.
    for (std::size_t i = 1; i < tokens.size(); ++i)
        for (std::size_t j = i; j > 0 && source_token_order(tokens[j], tokens[j - 1]); --j)
            std::swap(tokens[j], tokens[j - 1]);
}

void write_source_tokens_json(platform::json::Writer& w, bool& has_members, std::string_view key,
                              const std::vector<SourceToken>& tokens) {
    if (has_members) w.raw(',');
    has_members = true;
    w.key(key);
    w.raw('[');
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const SourceToken& t = tokens[i];
        if (i) w.raw(',');
        w.raw("{\"kind\":");
        w.string(t.kind);
        w.raw(",\"token\":");
        w.string(t.token);
        w.raw(",\"start\":");
        w.integer(t.start);
        w.raw(",\"end\":");
        w.integer(t.end);
        w.raw('}');
    }
    w.raw(']');
}

expected<std::string, I18nError> analyze_source(std::string_view path, std::string_view source) {
    auto parsed = parse_authored_catalog(path, source);
    if (!parsed) return unexpected(std::move(parsed.error()));
    SourceText text(parsed->source());
    DefinitionMap definitions = parsed->definition_map();
    // The catalog points at text and definitions, so these locals must outlive each use of it.
    CatalogRef catalog{path, &text, &definitions};

    std::vector<SourceToken> defs;
    std::vector<SourceToken> refs;
    for (const auto& [id, msg] : parsed->messages) {
        auto declared = collect_param_declarations(*msg, catalog);
        if (!declared) return unexpected(std::move(declared.error()));
        if (auto ok = check_unused_params(*msg, *declared, catalog); !ok) return unexpected(std::move(ok.error()));
        defs.push_back({"message", std::string(id), msg->id.name.start, msg->id.name.end()});
        if (msg->value) collect_pattern_references(*msg->value, refs);
        for (const fluent::Attribute& a : msg->attributes) {
            // The token is qualified by its message, but the range covers only the attribute's
            // name.
            std::string token = std::string(id) + "." + std::string(a.id.name.text);
            defs.push_back({"attribute", std::move(token), a.id.name.start, a.id.name.end()});
            if (a.value) collect_pattern_references(*a.value, refs);
        }
    }
    for (const auto& [id, term] : parsed->terms) {
        defs.push_back({"term", "-" + std::string(id), term->id.name.start, term->id.name.end()});
        collect_entry_references(*term, refs);
    }
    // Terms were appended after all messages, so neither list is in source order yet.
    insertion_sort_source_tokens(defs);
    insertion_sort_source_tokens(refs);

    std::string out;
    // An estimate that saves regrowth, not a limit: three tokens reserve 64 + 48 * 3 = 208 bytes.
    out.reserve(64 + 48 * (defs.size() + refs.size()));
    platform::json::Writer w(out);
    // Starts true because schema_version is already written, so the first list must put a comma
    // before its key.
    bool has_members = true;
    w.raw("{\"schema_version\":1");
    write_source_tokens_json(w, has_members, "definitions", defs);
    write_source_tokens_json(w, has_members, "references", refs);
    w.raw('}');
    return out;
}

}  // namespace zelto::i18n::analysis
