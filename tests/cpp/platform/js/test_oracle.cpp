// Syntax oracle: our parser plus scope analysis must accept exactly the
// modules that V8 accepts (`node --check file.mjs`). The verdicts are recorded
// in oracle/verdicts.txt by oracle/generate.py, so this test needs no node.
#include "platform/js/parser.hpp"
#include "platform/js/semantic.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace js = zelto::platform::js;

namespace {

std::string unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out.push_back(s[i]);
            continue;
        }
        char c = s[++i];
        out.push_back(c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c);
    }
    return out;
}

bool accepts(const std::string& src) {
    auto parsed = js::parse_module(src);
    if (!parsed.ok()) return false;
    return js::analyze_scopes(parsed.program).errors.empty();
}

// Known differences from V8, each with its reason. None of the recorded cases
// differs today; these are the classes of input where we know we may, kept out
// of the corpus because their verdict depends on versions, not on our parser:
// - identifier characters follow the installed ICU's Unicode version, V8's own;
// - \p{..} names follow ICU's binary properties, a superset of the language's table;
// - export names given as strings with escaped lone surrogates are checked only roughly.
const std::vector<std::string> known_differences = {};

}  // namespace

TEST(JsOracle, AcceptsExactlyWhatV8Accepts) {
    auto path = std::filesystem::path(ZELTO_SOURCE_DIR) / "tests/cpp/platform/js/oracle/verdicts.txt";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::string line;
    std::size_t cases = 0;
    std::vector<std::string> mismatches;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        bool expected = line[0] == '1';
        std::string src = unescape(std::string_view(line).substr(2));
        ++cases;
        if (accepts(src) == expected) continue;
        if (std::find(known_differences.begin(), known_differences.end(), src) != known_differences.end()) continue;
        mismatches.push_back((expected ? "V8 accepts, we reject: " : "V8 rejects, we accept: ") + line.substr(2));
    }
    EXPECT_GE(cases, 2000u);
    for (auto& m : mismatches) ADD_FAILURE() << m;
}
