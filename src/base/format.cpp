/*
 * Supplies the formatter's double conversion and its scan for placeholders. The caller appends one
 * argument after each successful scan and goes on with the returned tail.
 */
#include "base/format.hpp"

#include <cstdio>

namespace zelto::base::detail {

void append_double(std::string& out, double v) {
    // Shortest text that reads back to the same value.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

std::string_view append_until_placeholder(std::string& out, std::string_view fmt, bool& found) {
    std::size_t i = 0;
    while (i < fmt.size()) {
        char c = fmt[i];
        if (c == '{') {
            // Tested before the placeholder, so "{{}}" writes "{}" and takes no argument.
            if (i + 1 < fmt.size() && fmt[i + 1] == '{') {
                out.push_back('{');
                i += 2;
                continue;
            }
            if (i + 1 < fmt.size() && fmt[i + 1] == '}') {
                found = true;
                return fmt.substr(i + 2);
            }
        } else if (c == '}' && i + 1 < fmt.size() && fmt[i + 1] == '}') {
            out.push_back('}');
            i += 2;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    // Tells this empty view from the one returned when a placeholder ends the format.
    found = false;
    return {};
}

}  // namespace zelto::base::detail
