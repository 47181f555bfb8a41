// Python source formatter: lays out a module of expression statements in the
// uncompromising style (one line when it fits, else split at the last opening
// bracket with the body indented, then at the body's lowest-priority
// delimiters). Literals keep their bytes, parentheses are never added or
// removed, comments stay after the same token. The layout document and its
// printer are in layout_doc.hpp.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/python/python.hpp"

namespace zelto::platform::python {

// "name@version+build" of this formatter; the build number goes up whenever a
// layout rule changes, so stored layouts can tell which rules made them.
inline constexpr std::string_view PYTHON_PROVIDER_IDENTITY = "zelto-pyfmt@1.0.0+0001";

struct FormatOptions {
    std::size_t line_width = 88;   // characters per line
    std::size_t indent_width = 2;  // spaces per bracket level
    std::string_view line_ending = "\n";  // "\n", "\r\n" or "\r"
};

// The formatted module, every statement ended by the line ending; an empty
// text for a module without statements or comments. Fails when the source is
// not a module of expression statements, with the parser's error.
[[nodiscard]] zelto::expected<std::string, ParseError> format_module(std::string_view source,
                                                                      const FormatOptions& options = {});

}  // namespace zelto::platform::python
