// Test helper for the formatter's differential test: reads requests from stdin
// ("<width> <n>\n" then n bytes of a module) and answers each with
//   "E <n>\n" + error text, or
//   "O <n>\n" + the formatted module.
#include <iostream>
#include <string>

#include "platform/python/format.hpp"

using namespace zelto::platform::python;

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::size_t width = 0, n = 0;
    while (std::cin >> width >> n) {
        std::cin.get();
        std::string text(n, '\0');
        std::cin.read(text.data(), static_cast<std::streamsize>(n));
        FormatOptions options;
        options.line_width = width;
        auto out = format_module(text, options);
        std::string body = out ? *out : error_text(out.error());
        std::cout << (out ? "O " : "E ") << body.size() << "\n" << body;
        std::cout.flush();
    }
    (void)argc;
    (void)argv;
    return 0;
}
