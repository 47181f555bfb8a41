/*
 * Writes text as a quoted JSON string by alternating two steps: copying a run that needs no escape
 * in one append, then escaping the single byte that stopped the run.
 */
#include "platform/json/writer.hpp"

#include "platform/json/reader.hpp"

namespace zelto::platform::json {

void append_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    // Room for both quotes and the text itself; escapes grow the string beyond this.
    out.reserve(out.size() + s.size() + 2);
    out.push_back('"');
    const char* p = s.data();
    const char* end = p + s.size();
    for (;;) {
        const char* q = detail::scan_string_plain(p, end);
        out.append(p, q);
        if (q == end) break;
        const auto c = static_cast<unsigned char>(*q);
        switch (c) {
            case '"': out.append("\\\"", 2); break;
            case '\\': out.append("\\\\", 2); break;
            case '\b': out.append("\\b", 2); break;
            case '\t': out.append("\\t", 2); break;
            case '\n': out.append("\\n", 2); break;
            case '\f': out.append("\\f", 2); break;
            case '\r': out.append("\\r", 2); break;
            default: {
                // The high four bits pick the first digit, the low four the second: 0x1f ends in
                // "1f".
                const char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                out.append(esc, 6);
            }
        }
        p = q + 1;
    }
    out.push_back('"');
}

}  // namespace zelto::platform::json
