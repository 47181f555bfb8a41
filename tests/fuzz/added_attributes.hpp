// Helpers of the HTML fuzz targets: comparing an output with added attributes
// to the output without them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelto_fuzz {

inline std::string without(std::string s, std::string_view piece) {
    for (std::size_t at = s.find(piece); at != std::string::npos; at = s.find(piece, at)) s.erase(at, piece.size());
    return s;
}

// Drops what the writing of empty values and void elements may add after an
// attribute: a space before "/>", then `""` before ">", "/>" or the end. Both
// sides of a comparison are normalised, so the added attributes stay the only
// difference that is checked.
inline std::string normalized(std::string_view s) {
    std::string spaced;
    spaced.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!s.substr(i).starts_with(" />")) spaced.push_back(s[i]);
    std::string out;
    out.reserve(spaced.size());
    for (std::size_t i = 0; i < spaced.size(); ++i) {
        std::string_view rest = std::string_view(spaced).substr(i);
        if (rest.starts_with("\"\"") && (rest.size() == 2 || rest[2] == '>' || rest.substr(2).starts_with("/>"))) {
            ++i;
            continue;
        }
        out.push_back(spaced[i]);
    }
    return out;
}

}  // namespace zelto_fuzz
