// Fuzzes the HTML transform over the markup reader and writer: no crash, errors
// located inside the input, added attributes are the only difference that the
// attribute lists make, captures view into the input, and the output as pieces
// of the input holds the same bytes. (Reading the output
// again is no fixed point: a dropped void end tag can join a "<" before it with
// the text after it into new markup.)
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "added_attributes.hpp"
#include "browser/html/transform_html.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zelto::browser;
    using zelto_fuzz::normalized;
    using zelto_fuzz::without;
    if (size == 0) return 0;
    const bool check = data[0] & 1;
    const bool track_marker = data[0] & 2;
    std::string_view html(reinterpret_cast<const char*>(data) + 1, size - 1);

    constexpr std::array<std::string_view, 1> root = {"\x7f\x7e"};
    constexpr std::array<std::string_view, 1> all = {"\x7f\x7f"};
    TransformOptions plain_opts{{}, {}, check, std::nullopt};
    TransformOptions marked_opts{root, all, check, track_marker ? std::string_view("\x7f\x7f") : "id"};

    auto plain = transform_html(html, plain_opts);
    auto marked = transform_html(html, marked_opts);
    if (plain.has_value() != marked.has_value()) __builtin_trap();
    if (!plain) {
        if (plain.error().offset >= html.size()) __builtin_trap();
        if (zelto::platform::markup::describe(plain.error()).empty()) __builtin_trap();
        return 0;
    }
    auto pieces = transform_html_pieces(html, marked_opts);
    if (!pieces || zelto::platform::markup::join_pieces(html, pieces->pieces, pieces->literals) != marked->html)
        __builtin_trap();
    for (const Capture& c : marked->captures) {
        if (!c.value.empty() &&
            (c.value.data() < html.data() || c.value.data() + c.value.size() > html.data() + html.size()))
            __builtin_trap();
    }
    if (html.find('\x7f') == std::string_view::npos &&
        normalized(without(without(marked->html, " \x7f\x7e=\"\""), " \x7f\x7f=\"\"")) !=
            normalized(plain->html))
        __builtin_trap();
    return 0;
}
