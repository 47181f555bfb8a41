// Test helper for the formatter's differential test: reads requests from stdin
// ("<width> <n>\n" then n bytes of a module) and answers each with
//   "E <n>\n" + error text, or
//   "O <n>\n" + the formatted module.
// With the argument --guard each text is one expression, formatted through the
// guard of template expressions (newline LF).
#include <iostream>
#include <string>

#include "formatter/python_expression.hpp"
#include "platform/python/format.hpp"

using namespace zelto::platform::python;

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    bool guard = argc > 1 && std::string_view(argv[1]) == "--guard";
    std::size_t width = 0, n = 0;
    while (std::cin >> width >> n) {
        std::cin.get();
        std::string text(n, '\0');
        std::cin.read(text.data(), static_cast<std::streamsize>(n));
        std::string body;
        bool ok;
        if (guard) {
            auto out = zelto::formatter::format_python_expression(text, width, "\n");
            ok = out.has_value();
            body = ok ? *out : out.error().message;
        } else {
            FormatOptions options;
            options.line_width = width;
            auto out = format_module(text, options);
            ok = out.has_value();
            body = ok ? *out : error_text(out.error());
        }
        std::cout << (ok ? "O " : "E ") << body.size() << "\n" << body;
        std::cout.flush();
    }
    return 0;
}
