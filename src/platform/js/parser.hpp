// Parser of plain JavaScript under the module goal (strict code, top-level
// await, imports and exports), with the module's early errors. The tree keeps
// views into `source`: the caller keeps the source alive while the result is used.
#pragma once

#include "platform/js/ast.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::platform::js {

struct SyntaxError {
    std::uint32_t start = 0;  // byte range of the offending text
    std::uint32_t end = 0;
    std::string message;
};

// Nesting beyond this many levels of brackets, blocks and operators is an
// error, so that deep input never exhausts the stack.
inline constexpr std::size_t default_max_depth = 1000;

struct ParseOptions {
    std::size_t max_depth = default_max_depth;
};

struct ParseResult {
    std::unique_ptr<Arena> arena;  // owns every node
    Node* program = nullptr;       // null only when the source is larger than 4 GiB
    std::vector<SyntaxError> errors;
    [[nodiscard]] bool ok() const noexcept { return errors.empty(); }
};

// Parses `source` as a module. Never throws for bad input (std::bad_alloc may
// pass through); after the first error the tree is incomplete but valid.
[[nodiscard]] ParseResult parse_module(std::string_view source, const ParseOptions& options = {});

// Checks the pattern and flags of a regular expression literal; returns an
// empty text when valid, otherwise the reason.
[[nodiscard]] std::string check_regexp(std::string_view pattern, std::string_view flags);

}  // namespace zelto::platform::js
