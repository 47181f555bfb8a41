// Transparent hash of texts, for look-ups by view in maps keyed by std::string.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace zelto::base {

struct TextHash {
    using is_transparent = void;
    [[nodiscard]] std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

}  // namespace zelto::base
