// A Python formatter for tests: the built-in one with its output passed
// through a function that puts a fault in.
#pragma once

#include <functional>
#include <string>

#include "formatter/python_expression.hpp"

class FaultyFormatter final : public zelto::formatter::PythonFormatter {
public:
    using Fault = std::function<zelto::Result<std::string, std::string>(std::string)>;
    explicit FaultyFormatter(Fault f) : f_(std::move(f)) {}
    zelto::Result<std::string, zelto::formatter::PythonRefusal> format_module(
        std::string_view source, std::uint16_t width, std::string_view line_ending) const override {
        auto r = zelto::formatter::builtin_python_formatter().format_module(source, width, line_ending);
        if (!r) return r;
        auto faulted = f_(*r);
        if (!faulted) return zelto::unexpected(zelto::formatter::PythonRefusal{std::move(faulted.error())});
        return std::move(*faulted);
    }

private:
    Fault f_;
};

// `s` with its first `from` replaced by `to`.
inline std::string replaced(std::string s, std::string_view from, std::string_view to) {
    std::size_t at = s.find(from);
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}
