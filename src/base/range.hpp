// Half-open byte ranges into a UTF-8 text.
#pragma once

#include <cstddef>
#include <string_view>

namespace zelto::base {

struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;  // exclusive

    // Needs start <= end: the subtraction is unsigned, so a reversed range would wrap to a huge
    // size.
    [[nodiscard]] constexpr std::size_t size() const noexcept { return end - start; }
    [[nodiscard]] constexpr bool empty() const noexcept { return start == end; }
    // {3, 7} contains 3 and 6 but not 7.
    [[nodiscard]] constexpr bool contains(std::size_t pos) const noexcept { return pos >= start && pos < end; }
    [[nodiscard]] constexpr ByteRange shifted(std::size_t by) const noexcept { return {start + by, end + by}; }
    // `start` must not pass text.size(): substr would throw inside noexcept and end the program.
    [[nodiscard]] std::string_view slice(std::string_view text) const noexcept {
        return text.substr(start, end - start);
    }
    friend constexpr bool operator==(const ByteRange&, const ByteRange&) = default;
};

}  // namespace zelto::base
