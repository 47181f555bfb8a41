// The generated component templates that the template benchmarks share: a
// realistic corpus of markup with attributes and directives, expressions,
// template and HTML comments, scripts and styles; repeated pieces; CPU time.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace bench {

// A xorshift generator whose fixed seed makes a fresh one repeat the same draws, so benchmark
// input is the same from run to run. The state must never be 0, since the shifts and xors would
// keep it there.
struct Rng {
    std::uint64_t s = 0x9E3779B97F4A7C15ull;
    std::uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<std::uint32_t>(s);
    }
    // Gives 0 to n - 1, so n must not be 0.
    std::size_t below(std::size_t n) { return next() % n; }
    template <std::size_t N>
    std::string_view pick(const std::string_view (&items)[N]) {
        return items[below(N)];
    }
};

inline const std::string_view words[] = {"item", "user", "title", "price", "count", "label", "entry", "row", "value", "name"};
inline const std::string_view tags[] = {"div", "span", "p", "section", "li", "button", "a", "h2", "label", "article"};
inline const std::string_view exprs[] = {
    "{{ item.title }}",
    "{{ user.name | title }}",
    "{{ 'active' if row.selected else '' }}",
    "{{ format_price(price, currency=\"EUR\") }}",
    "{{ {'id': entry.id, 'label': label}[key] }}",
    "{{ [x * 2 for x in values if x > 0] }}",
    "{{ f\"{count} items\" }}",
    "{{ value  # shown as typed\n }}",
};

// Appends one component. The order of the draws is part of the result: adding, dropping or moving
// one changes the text that follows, and with it what the benchmarks measure.
inline void component(std::string& out, Rng& rng, std::size_t k) {
    const std::string_view tag = rng.pick(tags);
    const std::string_view w = rng.pick(words);
    out += "<!-- component ";
    out += std::to_string(k);
    out += " -->\n<";
    out += tag;
    out += " class=\"card card-";
    out += w;
    out += " {{ 'on' if ";
    out += w;
    out += ".active else 'off' }}\" id=card-";
    out += std::to_string(k);
    out += " z-if=\"";
    out += w;
    out += ".visible\">\n  <h2 class='title'>";
    out += rng.pick(exprs);
    out += "</h2>\n  {# list of ";
    out += w;
    out += " entries #}\n  <ul>\n";
    // The count is drawn once, before the draws in the body: below(4) giving 3 makes n 5 and
    // data-index 0 to 4.
    for (std::size_t i = 0, n = 2 + rng.below(4); i < n; ++i) {
        out += "    <li z-for=\"tag in ";
        out += w;
        out += ".tags\" #z-key=\"{{ tag.id }}\" data-index=";
        out += std::to_string(i);
        out += ">";
        out += rng.pick(exprs);
        out += " &amp; more text here</li>\n";
    }
    out += "  </ul>\n  <z-Button label=\"Save\" on-click=\"{{ lambda e: save(e, {'id': ";
    out += w;
    out += ".id}) }}\" />\n  <input type=\"text\" name=\"q\" value=\"{{ query }}\" disabled>\n";
    out += "  <p>Plain text with a <a href=\"/items/{{ ";
    out += w;
    out += ".slug }}\">link</a>, a < b and some more words to read.</p>\n</";
    out += tag;
    out += ">\n";
    // The three optional blocks each draw whether or not they are written, coming up about once in
    // 3, 4 and 8 components.
    if (rng.below(3) == 0) {
        out += "<script>\n  const data = {{ data_json }};\n  function pick(a, b) { if (a < b && b > 0) { return a; } "
               "return \"</div>\"; }\n  {# not shipped #}\n</script>\n";
    }
    if (rng.below(4) == 0) out += "<style>.card-" + std::string(w) + " { color: {{ color }}; margin: 0 4px; }</style>\n";
    if (rng.below(8) == 0) out += "<z-raw>{{ shown as is }} <b>raw</b></z-raw>\n";
}

// Adds whole components until the size is reached, so the last may run past it; the extra 4096
// bytes leave room for that. A larger corpus begins with the text of a smaller one.
inline std::string corpus(std::size_t bytes) {
    std::string out;
    out.reserve(bytes + 4096);
    Rng rng;
    for (std::size_t k = 0; out.size() < bytes; ++k) component(out, rng, k);
    return out;
}

// Whole copies only: a piece of 4 bytes asked to fill 10 gives 12. The piece must not be empty
// when bytes is above 0, as growth alone ends the loop.
inline std::string repeated(std::string_view piece, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + piece.size());
    while (out.size() < bytes) out += piece;
    return out;
}

// Counts the calling thread only, without the time it spends blocked; the difference of two
// readings on one thread is what tells.
inline double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

}  // namespace bench
