// Internal to the Python platform: text helpers shared by the tokenizer, the
// parser and the printer. No other layer includes it.
#pragma once

#include <string>
#include <string_view>

namespace zelto::platform::python::detail {

// A bytes value between quotes (without the b prefix).
[[nodiscard]] std::string quote_bytes(std::string_view value);
// Code point of a Unicode character name, or -1.
[[nodiscard]] long char_from_name(std::string_view name);

}  // namespace zelto::platform::python::detail
