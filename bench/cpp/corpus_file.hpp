// Reads the corpus files that bench/run.py writes for C++ benchmarks: texts as
// "<n>\n" followed by n bytes, one after another.
#pragma once

#include <fstream>
#include <string>
#include <vector>

inline std::vector<std::string> read_corpus(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::string text(std::stoul(line), '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        out.push_back(std::move(text));
    }
    return out;
}
