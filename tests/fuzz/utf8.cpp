// Fuzzes the UTF-8 layer and the line index: decoding always makes progress,
// validation agrees with a decode walk, positions stay inside the text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/line_index.hpp"
#include "base/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zelto::base;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    bool all_ok = true;
    for (std::size_t i = 0; i < size;) {
        Decoded d = decode_utf8(text, i);
        if (d.len == 0 || i + d.len > size) __builtin_trap();
        all_ok = all_ok && d.ok;
        i += d.len;
    }
    if (all_ok != is_valid_utf8(text)) __builtin_trap();
    for (LineBreaks b : {LineBreaks::lf_only, LineBreaks::lf_crlf, LineBreaks::lf_crlf_cr}) {
        LineIndex idx(text, b);
        for (std::size_t off = 0; off <= size; off += 7) {
            LineCol lc = idx.line_col(off);
            if (!(lc == line_col_at(text, off, b)) || lc.line == 0 || lc.column == 0) __builtin_trap();
        }
    }
    return 0;
}
