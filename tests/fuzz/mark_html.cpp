// Fuzzes the rendered-HTML marking scan: no crash, one more segment than
// placeholders, and the marked output is the input with only the splice text
// added (removing every splice gives the input back, up to the empty values
// written out as "" before a splice).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "added_attributes.hpp"
#include "browser/html/mark_html.hpp"

namespace {

std::string joined(const zelto::browser::MarkedHtml& m) {
    std::string out = m.segments[0];
    for (std::size_t i = 0; i < m.placeholders.size(); ++i) {
        out += m.placeholders[i].placeholder_html;
        out += m.segments[i + 1];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zelto::browser;
    using zelto_fuzz::normalized;
    using zelto_fuzz::without;
    std::string_view html(reinterpret_cast<const char*>(data), size);
    constexpr std::array<std::string_view, 1> marker = {"\x7f\x7f"};

    MarkedHtml plain = mark_html(html, {}, "data-c");
    if (plain.segments.size() != plain.placeholders.size() + 1) __builtin_trap();
    if (joined(plain) != html) __builtin_trap();
    for (const HtmlPlaceholder& p : plain.placeholders) {
        if (!p.id.empty() && (p.id.data() < html.data() || p.id.data() + p.id.size() > html.data() + size))
            __builtin_trap();
    }

    MarkedHtml marked = mark_html(html, marker, "DATA-C");
    if (marked.segments.size() != plain.segments.size()) __builtin_trap();
    if (html.find('\x7f') == std::string_view::npos &&
        normalized(without(joined(marked), " \x7f\x7f=\"\"")) != normalized(html))
        __builtin_trap();
    return 0;
}
