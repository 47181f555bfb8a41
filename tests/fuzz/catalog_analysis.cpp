// Fuzzes the catalog analysis: authored parsing, @param declarations and the
// editor's source analysis over any bytes. Every error range and every
// recovered expression range must lie inside the source on character
// boundaries, and a source that parses must either analyse or fail with a
// placed error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "i18n/analysis/params.hpp"
#include "i18n/analysis/parsed_catalog.hpp"
#include "i18n/analysis/source_analysis.hpp"

using namespace zelto::i18n;
using namespace zelto::i18n::analysis;

namespace {

bool on_boundary(std::string_view text, std::uint64_t at) {
    return at == text.size() || (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
}

void check_range(std::string_view text, std::uint64_t start, std::uint64_t end) {
    if (start > end || end > text.size() || !on_boundary(text, start) || !on_boundary(text, end)) __builtin_trap();
}

void check_error(const I18nError& e, std::string_view text) {
    if (e.start.has_value() != e.end.has_value()) __builtin_trap();
    if (!e.start) return;
    // In bytes that are not UTF-8 a parser error may point at any byte; only
    // its bounds are guaranteed then.
    if (zelto::base::is_valid_utf8(text)) check_range(text, *e.start, *e.end);
    else if (*e.start > *e.end || *e.end > text.size()) __builtin_trap();
    for (const RelatedNote& n : e.related) check_range(text, n.start, n.end);
}

void check_pattern_ranges(const fluent::Pattern& p, std::string_view text) {
    for (const fluent::PatternElement& el : p.elements)
        if (el.expression)
            if (auto r = expression_range(*el.expression, text)) check_range(text, r->start, r->end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view source(reinterpret_cast<const char*>(data), size);
    auto parsed = parse_authored_catalog("f.ftl", source, fluent::ParseOptions{.max_depth = 16});
    if (!parsed) {
        check_error(parsed.error(), source);
        return 0;
    }
    SourceText text(parsed->source());
    DefinitionMap defs = parsed->definition_map();
    CatalogRef catalog{"f.ftl", &text, &defs};
    for (const auto& [id, msg] : parsed->messages) {
        if (msg->value) check_pattern_ranges(*msg->value, source);
        for (const fluent::Attribute& a : msg->attributes) check_pattern_ranges(*a.value, source);
        auto declared = parse_param_comment(*msg, catalog);
        if (!declared) check_error(declared.error(), source);
        else
            for (const auto& [name, d] : *declared) check_range(source, d.range.start, d.range.end);
    }
    auto analysed = analyze_source("f.ftl", source);
    if (!analysed) check_error(analysed.error(), source);
    else if (analysed->empty() || analysed->front() != '{') __builtin_trap();
    return 0;
}
