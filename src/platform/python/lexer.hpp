// Internal to the Python platform: character classes and identifier checks
// shared by the tokenizer, the parser and the printer. No other layer includes it.
#pragma once

#include <string>
#include <string_view>

namespace zelto::platform::python::detail {

[[nodiscard]] bool is_xid_start(char32_t c) noexcept;
[[nodiscard]] bool is_xid_continue(char32_t c) noexcept;
[[nodiscard]] bool is_printable(char32_t c) noexcept;
// NFKC form of a non-ASCII identifier.
[[nodiscard]] std::string nfkc(std::string_view text);
// A bytes value between quotes (without the b prefix).
[[nodiscard]] std::string quote_bytes(std::string_view value);
// Code point of a Unicode character name, or -1.
[[nodiscard]] long char_from_name(std::string_view name);

}  // namespace zelto::platform::python::detail
