// Analyses of browser-side JavaScript: the free identifiers of one client
// expression or statement list, and the facts and scope writes of `$component`
// initialisers. Plain records; invalid JavaScript gives ok == false and
// empty lists, never an error. Built on platform/js (parser and scopes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelto::browser {

struct NameSpan {
    std::string name;
    std::uint32_t start = 0;  // UTF-8 byte offsets into the caller's text
    std::uint32_t end = 0;
    bool operator==(const NameSpan&) const = default;
};

enum class BrowserMode : std::uint8_t { statement, expression };

// "statement" or "expression", compared byte for byte.
[[nodiscard]] std::optional<BrowserMode> browser_mode(std::string_view mode) noexcept;

struct BrowserAnalysis {
    bool ok = false;
    std::vector<NameSpan> free_identifiers;  // sorted by start, end, name
};

[[nodiscard]] BrowserAnalysis analyze_browser_source(std::string_view input, BrowserMode mode);

struct ComponentSourceFact {
    std::string key;
    std::string local;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> references;
    bool operator==(const ComponentSourceFact&) const = default;
};

struct ScopeWrite {
    std::string name;
    std::uint32_t property_start = 0;
    std::uint32_t property_end = 0;
    std::uint32_t value_start = 0;
    std::uint32_t value_end = 0;
    bool operator==(const ScopeWrite&) const = default;
};

struct ComponentSourceAnalysis {
    bool ok = false;
    std::vector<NameSpan> free_identifiers;
    std::vector<ComponentSourceFact> facts;
    std::vector<ScopeWrite> scope_writes;
};

[[nodiscard]] ComponentSourceAnalysis run_component_analysis(std::string_view text);

}  // namespace zelto::browser
