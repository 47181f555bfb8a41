// Fuzzes the text rules of embedded script and style bodies: the scans never
// crash and only report a finding that the text could hold, dedent gives LF
// lines without blank ends, and dedenting a reindented reply gives the reply's
// own dedent back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formatter/embedded_text.hpp"

namespace {

using namespace zelto::formatter;

bool has_any(std::string_view text, std::string_view chars) { return text.find_first_of(chars) != text.npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    bool css = contains_unsafe_multiline_token(text, EmbeddedLanguage::Css);
    bool js = contains_unsafe_multiline_token(text, EmbeddedLanguage::JavaScript);
    // CSS findings need a line break; JavaScript ones a break or a quote-like
    // character (divisions before quotes, unclosed substitutions).
    if (css && !has_any(text, "\r\n")) __builtin_trap();
    if (js && !has_any(text, "\r\n\"'`") && text.find("\xE2\x80\xA8") == text.npos &&
        text.find("\xE2\x80\xA9") == text.npos)
        __builtin_trap();
    (void)starts_with_position_sentinel(text, EmbeddedLanguage::Css);
    (void)starts_with_position_sentinel(text, EmbeddedLanguage::JavaScript);

    std::string dedented = dedent_embedded_body(text);
    if (has_any(dedented, "\r")) __builtin_trap();
    if (!dedented.empty() && (dedented.front() == '\n' || dedented.back() == '\n')) __builtin_trap();
    if (dedent_embedded_body(dedented) != dedented) __builtin_trap();

    std::uint64_t indent = size % 7;
    std::string framed = reindent_embedded_output(text, indent, size % 2 ? "\r\n" : "\n");
    if (dedented.empty() != framed.empty()) __builtin_trap();
    if (dedent_embedded_body(framed) != dedented) __builtin_trap();
    return 0;
}
