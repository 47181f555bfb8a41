/*
 * Serialises parsed message catalogs and their packages to compact JSON and derives the SHA-256
 * revision that identifies them. TreeWriter walks each syntax tree recursively and appends to a
 * string owned by the caller; a false return means the nesting limit was hit, and it travels up
 * unchanged until an entry point turns it into an error. The revision comes either from streaming
 * the text into a digest or from writing the two lists once and reusing those bytes for digest and
 * document. Both routes must yield identical bytes, so key order, punctuation and catalog order
 * are part of the result.
 */
#include <algorithm>
#include <optional>

#include "base/utf8.hpp"
#include "i18n/common.hpp"
#include "i18n/linkunit/link_unit.hpp"
#include "platform/digest/sha256.hpp"
#include "platform/json/reader.hpp"

namespace zelto::i18n::linkunit {

namespace fl = platform::fluent;
namespace json = platform::json;

namespace {

// Writes records while counting nesting; once the reader's limit would be
// passed, writing stops (which also bounds the walk over the tree).
class TreeWriter {
public:
    // With a `sink`, the text written so far goes to it now and then, in
    // whole entries, so that the text is never held at once.
    explicit TreeWriter(std::string& out, platform::digest::Sha256Stream* sink = nullptr) : w_(out), sink_(sink) {}

    // Hands the buffered text to the digest and empties the buffer; without a sink it does
    // nothing, so the text stays whole. A last call is needed before the digest is finished, since
    // entries flushes only past a threshold.
    void flush() {
        if (sink_ == nullptr) return;
        sink_->update(w_.out());
        w_.out().clear();
    }

    [[nodiscard]] bool too_deep() const noexcept { return too_deep_; }

    // Counts the level before writing the bracket. On failure nothing is written and depth_ stays
    // raised, so the text is left unbalanced and the caller has to discard it.
    bool open(char c) {
        if (++depth_ > json::max_depth) {
            too_deep_ = true;
            return false;
        }
        w_.raw(c);
        return true;
    }
    // Reached on success paths only. The caller passes the bracket that matches its open; nothing
    // here checks the pair.
    void close(char c) {
        --depth_;
        w_.raw(c);
    }
    // A declared key: plain text, written as it is.
    void key(std::string_view k, bool first = false) {
        // The key is not escaped, so it must be a literal without quotes or backslashes. Ids taken
        // from a catalog go through w_.key in entries instead.
        if (!first) w_.raw(',');
        w_.raw('"');
        w_.raw(k);
        w_.raw("\":");
    }
    void string(std::string_view s) { w_.string(s); }
    void raw(std::string_view s) { w_.raw(s); }

    // The most frequent record: its text is copied as it is when it needs no
    // escape.
    bool slice(const fl::Slice& s) {
        // The brackets of this record are written by hand, so the limit is tested by hand too. At
        // depth_ == max_depth the call to open is certain to fail, which sets too_deep_ and
        // returns false like any other container.
        if (depth_ + 1 > json::max_depth) return open('[');
        const char* end = s.text.data() + s.text.size();
        if (json::detail::scan_string_plain(s.text.data(), end) == end) {
            w_.raw("[\"");
            w_.raw(s.text);
        } else {
            w_.raw('[');
            w_.string(s.text);
            // Both branches must end without the closing quote, because the shared tail writes it
            // together with the comma. The string writer has already added one, so it is taken off
            // again. Text hi with start 4 and end 6 gives ["hi",4,6] either way.
            w_.out().pop_back();
        }
        w_.raw("\",");
        w_.integer(std::uint64_t(s.start));
        w_.raw(',');
        w_.integer(std::uint64_t(s.end()));
        w_.raw(']');
        return true;
    }
    // Only a variant key carries a type, because a number literal can stand in the same place and
    // a reader has to tell them apart. One identifier takes two levels: the object and the slice
    // inside it.
    bool identifier(const fl::Identifier& id, bool as_variant_key = false) {
        if (!open('{')) return false;
        w_.raw(as_variant_key ? R"("type":"Identifier","name":)" : R"("name":)");
        if (!slice(id.name)) return false;
        close('}');
        return true;
    }
    // The type name is copied without escaping, so callers pass fixed literals.
    bool typed_slice(std::string_view type, const fl::Slice& s) {
        if (!open('{')) return false;
        w_.raw(R"("type":")");
        w_.raw(type);
        w_.raw(R"(","value":)");
        if (!slice(s)) return false;
        close('}');
        return true;
    }

    bool pattern(const fl::Pattern& p) {
        if (!open('{')) return false;
        w_.raw(R"("elements":)");
        if (!open('[')) return false;
        bool first = true;
        for (const auto& el : p.elements) {
            if (!first) w_.raw(',');
            first = false;
            if (el.is_text()) {
                if (!typed_slice("TextElement", el.text)) return false;
            } else {
                // An element that is not text must have its expression set, as the pointer is
                // followed without a test.
                if (!placeable(*el.expression)) return false;
            }
        }
        close(']');
        close('}');
        return true;
    }
    // Recurses with expression: a placeable may hold another placeable. Each round opens at least
    // one object, so max_depth also bounds the call stack.
    bool placeable(const fl::Expression& inner) {
        if (!open('{')) return false;
        w_.raw(R"("type":"Placeable","expression":)");
        if (!expression(inner)) return false;
        close('}');
        return true;
    }
    // Both lists are written even when empty, as [], with the positional ones first.
    bool call_arguments(const fl::CallArguments& args) {
        if (!open('{')) return false;
        w_.raw(R"("type":"CallArguments","positional":)");
        if (!open('[')) return false;
        bool first = true;
        for (const fl::Expression* e : args.positional) {
            if (!first) w_.raw(',');
            first = false;
            if (!expression(*e)) return false;
        }
        close(']');
        key("named");
        if (!open('[')) return false;
        first = true;
        for (const auto& na : args.named) {
            if (!first) w_.raw(',');
            first = false;
            if (!open('{')) return false;
            w_.raw(R"("type":"NamedArgument","name":)");
            if (!identifier(na.name)) return false;
            key("value");
            if (!expression(*na.value)) return false;
            close('}');
        }
        close(']');
        close('}');
        return true;
    }
    // An absent attribute is written as null, so the key is present in each message and term
    // reference.
    bool optional_attribute(const fl::Expression& e) {
        key("attribute");
        if (!e.has_attribute) {
            w_.null();
            return true;
        }
        return identifier(e.attribute);
    }
    bool expression(const fl::Expression& e) {
        using K = fl::ExpressionKind;
        // These kinds write a complete record of their own, braces included. They return before
        // the open below, which would otherwise add a second brace and count an extra level.
        switch (e.kind) {
            case K::string_literal:
                return typed_slice("StringLiteral", e.value);
            case K::number_literal:
                return typed_slice("NumberLiteral", e.value);
            case K::placeable:
                return placeable(*e.inner);
            case K::select:
                return select(e);
            default:
                break;
        }
        if (!open('{')) return false;
        switch (e.kind) {
            case K::variable_reference:
                w_.raw(R"("type":"VariableReference","id":)");
                if (!identifier(e.id)) return false;
                break;
            case K::message_reference:
                w_.raw(R"("type":"MessageReference","id":)");
                if (!identifier(e.id) || !optional_attribute(e)) return false;
                break;
            case K::term_reference:
                w_.raw(R"("type":"TermReference","id":)");
                if (!identifier(e.id) || !optional_attribute(e)) return false;
                key("arguments");
                // A term reference may come without arguments, which is stored as null and so
                // stays distinct from an empty argument list. A function reference must have them:
                // its pointer is followed directly.
                if (e.arguments == nullptr) {
                    w_.null();
                } else if (!call_arguments(*e.arguments)) {
                    return false;
                }
                break;
            default:  // function reference
                w_.raw(R"("type":"FunctionReference","id":)");
                if (!identifier(e.id)) return false;
                key("arguments");
                if (!call_arguments(*e.arguments)) return false;
                break;
        }
        close('}');
        return true;
    }
    // This record has no type key; it is the one expression that starts with selector. The inner
    // field holds the selector here, while for a placeable it holds the wrapped expression.
    bool select(const fl::Expression& e) {
        if (!open('{')) return false;
        key("selector", true);
        if (!expression(*e.inner)) return false;
        key("variants");
        if (!open('[')) return false;
        bool first = true;
        for (const auto& v : e.variants) {
            if (!first) w_.raw(',');
            first = false;
            if (!open('{')) return false;
            w_.raw(R"("type":"Variant","key":)");
            // The variant stores its key as a bare slice, so it is wrapped in a temporary
            // Identifier to reuse that writer. Any other key kind is written as a number literal.
            bool ok = v.key_kind == fl::VariantKeyKind::identifier ? identifier(fl::Identifier{v.key}, true)
                                                                   : typed_slice("NumberLiteral", v.key);
            if (!ok) return false;
            key("value");
            if (!pattern(*v.value)) return false;
            key("default");
            w_.boolean(v.is_default);
            close('}');
        }
        close(']');
        close('}');
        return true;
    }
    bool attributes(std::span<const fl::Attribute> attrs) {
        if (!open('[')) return false;
        bool first = true;
        for (const auto& a : attrs) {
            if (!first) w_.raw(',');
            first = false;
            if (!open('{')) return false;
            key("id", true);
            if (!identifier(a.id)) return false;
            key("value");
            if (!pattern(*a.value)) return false;
            close('}');
        }
        close(']');
        return true;
    }
    // A null pointer means no comment and gives null; otherwise each line becomes its own slice,
    // with its own offsets.
    bool comment(const fl::Comment* c) {
        if (c == nullptr) {
            w_.null();
            return true;
        }
        if (!open('{')) return false;
        key("content", true);
        if (!open('[')) return false;
        bool first = true;
        for (const auto& line : c->lines) {
            if (!first) w_.raw(',');
            first = false;
            if (!slice(line)) return false;
        }
        close(']');
        close('}');
        return true;
    }
    // Message and term share one shape; a term's value is never absent.
    template <class Entry>
    bool entry(const Entry& m) {
        if (!open('{')) return false;
        key("id", true);
        if (!identifier(m.id)) return false;
        key("value");
        // A message can consist of attributes alone; its value is then null, not an empty pattern.
        if (m.value == nullptr) {
            w_.null();
        } else if (!pattern(*m.value)) {
            return false;
        }
        key("attributes");
        if (!attributes(m.attributes)) return false;
        key("comment");
        if (!comment(m.comment)) return false;
        close('}');
        return true;
    }
    template <class Map>
    bool entries(const Map& map) {
        // Entries come out in the iteration order of the map, so that order shapes both the text
        // and the revision.
        if (!open('{')) return false;
        bool first = true;
        for (const auto& [name, node] : map) {
            if (!first) w_.raw(',');
            w_.key(name);  // an id read from a unit may hold any character
            first = false;
            if (!entry(*node)) return false;
            // Flushing between entries is sound because no later step looks back into the buffer:
            // slice only trims a quote it has just written. Chunk borders do not affect the
            // digest, which sees one continuous stream.
            if (sink_ && w_.out().size() >= flush_size) flush();
        }
        close('}');
        return true;
    }
    // The codec writes the whole package without touching depth_, so this cannot fail and callers
    // ignore the result.
    bool package(const PackageSpec& p) {
        json::Codec<PackageSpec>::write(w_, p);
        return true;
    }
    // The keys have a fixed order because this text is digested; moving one changes the revision.
    // The parsed pointer must be set.
    bool catalog(const LinkCatalog& c) {
        if (!open('{')) return false;
        key("path", true);
        string(c.path);
        key("package");
        string(c.package);
        key("locale");
        string(c.locale);
        key("source_digest");
        string(c.source_digest);
        key("diagnostic_layout");
        string(c.diagnostic_layout);
        key("missing_param_type");
        json::Codec<MissingParamTypePolicy>::write(w_, c.missing_param_type);
        key("parsed");
        if (!open('{')) return false;
        key("digest", true);
        string(c.parsed->digest);
        key("messages");
        if (!entries(c.parsed->messages)) return false;
        key("terms");
        if (!entries(c.parsed->terms)) return false;
        close('}');
        close('}');
        return true;
    }
    // [packages...],[catalogs...] as two arrays; the failing catalog is noted.
    bool lists(const std::vector<PackageSpec>& packages, const std::vector<LinkCatalog>& catalogs) {
        if (!open('[')) return false;
        for (std::size_t i = 0; i < packages.size(); ++i) {
            if (i) w_.raw(',');
            package(packages[i]);
        }
        close(']');
        w_.raw(',');
        // Taken after the comma, so the count covers exactly the catalog array from its opening to
        // its closing bracket. build_link_unit_json splits the text by this number.
        const std::size_t at = w_.out().size();
        if (!catalog_list(catalogs)) return false;
        catalogs_written_ = w_.out().size() - at;
        return true;
    }
    // Bytes of the catalog list that `lists` wrote last (unflushed texts only).
    [[nodiscard]] std::size_t catalogs_written() const noexcept { return catalogs_written_; }
    bool catalog_list(const std::vector<LinkCatalog>& catalogs) {
        if (!open('[')) return false;
        for (std::size_t i = 0; i < catalogs.size(); ++i) {
            if (i) w_.raw(',');
            // Set before the attempt, so that after a false return it still points at the catalog
            // that was too deep. The pointer refers into the caller's vector, which must outlive
            // its use.
            failed_ = &catalogs[i];
            if (!catalog(catalogs[i])) return false;
        }
        failed_ = nullptr;
        close(']');
        return true;
    }
    [[nodiscard]] const LinkCatalog* failed_catalog() const noexcept { return failed_; }

private:
    // A threshold, not a cap: the buffer is checked after a whole entry, so it can exceed 65536
    // bytes by the length of that entry.
    static constexpr std::size_t flush_size = 1 << 16;
    json::Writer w_;
    platform::digest::Sha256Stream* sink_;
    // Containers opened through open and not yet closed; the brackets of a slice are not counted.
    std::size_t depth_ = 0;
    std::size_t catalogs_written_ = 0;
    bool too_deep_ = false;
    const LinkCatalog* failed_ = nullptr;
};

// The path is empty when the limit was hit outside any catalog.
I18nError too_deep_error(const TreeWriter& tw) {
    std::string path = tw.failed_catalog() ? tw.failed_catalog()->path : std::string{};
    return I18nError::make("I18N_LINK_UNIT_JSON", "catalog \"" + path + "\" nests deeper than a link unit can store");
}

}  // namespace

// Replaces each character by a filler of the same UTF-8 length and keeps line breaks, so byte
// offsets, lines and columns still match the source while its wording is gone. The fillers also
// keep the UTF-16 length: one unit up to three bytes, two for four bytes.
std::string diagnostic_layout(std::string_view source) {
    std::string out;
    out.reserve(source.size());
    std::size_t i = 0;
    while (i < source.size()) {
        auto b = static_cast<unsigned char>(source[i]);
        // The lead byte gives the length: 0xE2 >> 4 is 14, so three bytes. A stray continuation
        // byte such as 0x80 matches no pattern and counts as one.
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        // A sequence cut off by the end of the text is taken byte by byte, which also keeps the
        // continuation check below within bounds.
        if (i + len > source.size()) len = 1;
        for (std::size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(source[i + k]) & 0xC0) != 0x80) {
                len = 1;
                break;
            }
        }
        switch (len) {
            case 1:
                // Malformed bytes land here too, one space per byte, so the output keeps the exact
                // size of the source.
                out.push_back(b == '\n' || b == '\r' ? char(b) : ' ');
                break;
            case 2:
                out.append("\xC3\xA9");
                break;
            case 3:
                out.append("\xE2\x82\xAC");
                break;
            default:
                out.append("\xF0\x90\x80\x80");
                break;
        }
        i += len;
    }
    return out;
}

// Digests a JSON array of compiler version, packages and catalogs. Catalogs are taken in the order
// given, so the caller must sort them to get the revision that build_link_unit_json computes.
expected<std::string, I18nError> link_unit_revision(const std::vector<PackageSpec>& packages,
                                                    const std::vector<LinkCatalog>& catalogs) {
    std::string text;
    platform::digest::Sha256Stream digest;
    TreeWriter tw(text, &digest);
    tw.open('[');
    tw.string(link_unit_compiler_version);
    tw.raw(",");
    if (!tw.lists(packages, catalogs)) return unexpected(too_deep_error(tw));
    tw.close(']');
    // The tail written since the last threshold is still in the buffer and would be missing from
    // the digest.
    tw.flush();
    return platform::digest::to_hex(digest.finish());
}

// Copies the version fields and the revision from the unit as they are; nothing is recomputed
// here.
expected<std::string, I18nError> write_link_unit_json(const LinkUnit& unit) {
    std::string text;
    TreeWriter tw(text);
    tw.open('{');
    tw.key("schema_version", true);
    tw.raw(std::to_string(unit.schema_version));
    tw.key("compiler_version");
    tw.string(unit.compiler_version);
    tw.key("revision");
    tw.string(unit.revision);
    tw.key("packages");
    if (!tw.open('[')) return unexpected(too_deep_error(tw));
    for (std::size_t i = 0; i < unit.packages.size(); ++i) {
        if (i) tw.raw(",");
        tw.package(unit.packages[i]);
    }
    tw.close(']');
    tw.key("catalogs");
    if (!tw.catalog_list(unit.catalogs)) return unexpected(too_deep_error(tw));
    tw.close('}');
    return text;
}

expected<std::string, I18nError> build_link_unit_json(const CompileRequest& request, const CompilerState& state) {
    // Sorting by key makes the result independent of the order in which catalogs with distinct
    // keys were requested; equal keys keep their request order. Packages are not sorted. The
    // pointers refer into the request.
    std::vector<std::pair<std::string, const CatalogSpec*>> order;
    order.reserve(request.catalogs.size());
    for (const CatalogSpec& c : request.catalogs) order.emplace_back(catalog_key(c.head()), &c);
    // std::string compares as unsigned bytes, the shorter prefix first.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<LinkCatalog> catalogs;
    catalogs.reserve(order.size());
    for (const auto& [key, spec] : order) {
        auto parsed = state.find(key);
        // A retained parse may stem from an earlier source under the same key, and its offsets
        // would then not fit this text. The digest comparison rejects that case just like a
        // missing entry.
        if (!parsed || parsed->digest != sha256_hex(spec->source))
            return unexpected(
                I18nError::make("I18N_LINK_UNIT_CACHE", "checked catalog " + spec->path + " was not retained"));
        LinkCatalog& c = catalogs.emplace_back();
        c.path = spec->path;
        c.package = spec->package;
        c.locale = spec->locale;
        c.source_digest = parsed->digest;
        c.diagnostic_layout = diagnostic_layout(spec->source);
        c.missing_param_type = spec->missing_param_type;
        // The move comes last because the digest above is still read through this pointer.
        c.parsed = std::move(parsed);
    }
    // The document holds the very lists that the revision digests: they are
    // written once, at the nesting depth they have in both texts.
    std::string lists;
    TreeWriter tw(lists);
    // Stands in for the outer container, so the lists are checked at the depth they have in the
    // document. It is never closed, and the substr below drops it.
    tw.open('{');
    if (!tw.lists(request.packages, catalogs)) return unexpected(too_deep_error(tw));
    const std::string_view both = std::string_view(lists).substr(1);
    // Start of the catalog array. For the text [],[] the size is 5 and the catalog part 2, so
    // split is 3: packages are the first 2 bytes, the comma is skipped, catalogs start at 3.
    const std::size_t split = both.size() - tw.catalogs_written();
    platform::digest::Sha256Stream digest;
    // These bytes must match what link_unit_revision feeds its digest, so the literal has to spell
    // link_unit_compiler_version.
    digest.update(R"(["0.1.0",)");
    digest.update(both);
    digest.update("]");
    std::string text;
    // The fixed text takes 85 bytes and the hex digest 64, so 160 extra bytes spare a
    // reallocation.
    text.reserve(both.size() + 160);
    text += R"({"schema_version":1,"compiler_version":"0.1.0","revision":")";
    text += platform::digest::to_hex(digest.finish());
    text += R"(","packages":)";
    text += both.substr(0, split - 1);
    text += R"(,"catalogs":)";
    text += both.substr(split);
    text += '}';
    return text;
}

}  // namespace zelto::i18n::linkunit
