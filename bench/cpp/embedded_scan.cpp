// The multiline-token scans of script and style bodies: throughput on a
// realistic script and style sheet, and the time of a one-line minified
// script whose many divisions have no quote after them on the line (its
// strings all stand before the first division), at 1 MB and at 10 MB.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "best_of.hpp"
#include "formatter/embedded_text.hpp"

namespace {

using namespace zelto::formatter;

volatile bool sink;

std::string repeat_to(std::string_view unit, std::size_t size) {
    std::string out;
    out.reserve(size + unit.size());
    while (out.size() < size) out.append(unit);
    return out;
}

constexpr std::string_view script_unit =
    "function update(items, total) {\n"
    "  // keep the ratio for the progress bar\n"
    "  const ratio = total === 0 ? 0 : items.length / total;\n"
    "  const label = `done ${Math.round(ratio * 100)}%`;\n"
    "  if (/^\\s*$/.test(items[0].name)) { return 'empty'; }\n"
    "  /* the element may be gone */\n"
    "  document.querySelector(\"#bar\").style.width = label;\n"
    "  return items.map((x) => x.value / 2).filter(Boolean);\n"
    "}\n";

constexpr std::string_view style_unit =
    ".card > .title::before {\n"
    "  content: \"\\201C\";\n"
    "  font: 1rem/1.4 'Inter', sans-serif; /* body text */\n"
    "  background: url(\"data:image/png;base64,AAAA\") no-repeat;\n"
    "}\n";

double throughput(std::string_view what, const std::string& text, EmbeddedLanguage language) {
    double s = best_of([&] { sink = contains_unsafe_multiline_token(text, language); }, 7);
    if (sink) std::abort();
    double mbps = text.size() / s / 1e6;
    std::printf("embedded scan %-28s %6.1f MB  %8.2f ms  %8.1f MB/s\n", std::string(what).c_str(), text.size() / 1e6,
                s * 1e3, mbps);
    return s;
}

std::string minified(std::size_t size) {
    std::string text = "var s='a',t=\"b\",u=`c`;";
    text += repeat_to("x=a/b/c+d/e;y=f(g)/h[i]/2;", size);
    return text;
}

}  // namespace

int main() {
    throughput("script (JavaScript)", repeat_to(script_unit, 8'000'000), EmbeddedLanguage::JavaScript);
    throughput("style sheet (CSS)", repeat_to(style_unit, 8'000'000), EmbeddedLanguage::Css);
    double one = throughput("one-line minified, 1 MB", minified(1'000'000), EmbeddedLanguage::JavaScript);
    double ten = throughput("one-line minified, 10 MB", minified(10'000'000), EmbeddedLanguage::JavaScript);
    std::printf("embedded scan scaling: 10x one-line script takes %.2fx the time\n", ten / one);
    return 0;
}
