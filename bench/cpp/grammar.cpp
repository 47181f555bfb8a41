// Template grammar throughput on generated component templates (markup with
// attributes and directives, expressions, template and HTML comments, scripts
// and styles), and the scaling check: 10x the input (1 MB -> 10 MB) must cost
// at most 11x the time, for the realistic corpus and for repeated unclosed
// openings.
#include <algorithm>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "template/grammar/grammar.hpp"
#include "template_corpus.hpp"

namespace {

using zelto::template_::TemplateGrammar;
using zelto::template_::TemplateRule;
using namespace bench;

// Best CPU time in seconds of one parse, after a warm-up. CPU time rather
// than wall time: the machine is shared, and preemption is not our cost.
double best_time(const std::string& input, int repeats) {
    auto once = [&] {
        auto r = TemplateGrammar::parse(TemplateRule::template_, input);
        if (!r && r.error().is_too_deep) std::fprintf(stderr, "unexpected depth stop\n");
        return r.has_value();
    };
    once();
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const double t0 = cpu_seconds();
        once();
        best = std::min(best, cpu_seconds() - t0);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    // "--throughput" prints the first figure only.
    const bool throughput_only = argc > 1 && std::string_view(argv[1]) == "--throughput";
    struct Case {
        const char* name;
        std::function<std::string(std::size_t)> make;
    };
    const Case cases[] = {
        {"realistic corpus", [](std::size_t n) { return corpus(n); }},
        {"unclosed <!-- (then >)", [](std::size_t n) { return repeated("<!-- a > ", n); }},
        {"unclosed <z-raw>", [](std::size_t n) { return repeated("<z-raw>x ", n); }},
        {"unclosed <script>", [](std::size_t n) { return repeated("<script>x ", n); }},
        {"unclosed <script> with expressions", [](std::size_t n) { return repeated("<script>{{ a }} ", n); }},
        {"unclosed <title>", [](std::size_t n) { return repeated("<title>x ", n); }},
        {"unclosed </script end tags", [](std::size_t n) { return "<script>" + repeated("</script x=\"a\" ", n); }},
        {"unclosed strings in one expression", [](std::size_t n) { return "{{ " + repeated("\"\\", n) + " }}"; }},
        {"strings and f-strings in expressions", [](std::size_t n) {
             return repeated(R"(<p>{{ f"{a['k']!r:>{w}} and {b}" + '''t''' + "q\"" + rb'\x' }}</p> )", n);
         }},
        {"refused f-strings in one expression",
         [](std::size_t n) { return "{{ " + repeated(R"(f"{'''x" )", n) + " }}"; }},
        {"refused nested f-strings in one expression",
         [](std::size_t n) { return "{{ " + repeated(R"(f"{""" )", n) + " }}"; }},
        {"unclosed triple quotes with escapes", [](std::size_t n) { return "{{ " + repeated(R"("""\" )", n) + " }}"; }},
    };
    // "--once <case index> <bytes>": one parse, for instruction counting.
    if (argc > 3 && std::string_view(argv[1]) == "--once") {
        const Case& c = cases[std::stoul(argv[2]) % std::size(cases)];
        const std::string input = c.make(std::stoul(argv[3]));
        return TemplateGrammar::parse(TemplateRule::template_, input) ? 0 : 1;
    }
    const std::string big = corpus(1 << 20);
    auto parsed = TemplateGrammar::parse(TemplateRule::template_, big);
    if (!parsed) {
        std::printf("corpus does not parse: %s\n", parsed.error().render().c_str());
        return 1;
    }
    const double t = best_time(big, 15);
    std::printf("%-44s %8zu bytes %9.3f ms %8.1f MB/s (%zu matches)\n", "grammar: component templates", big.size(),
                t * 1e3, big.size() / t / 1e6, parsed->match_count());
    if (throughput_only) return 0;

    // The check is 1 MB -> 10 MB. 100 KB -> 1 MB is shown too; there the
    // match array (about 6 bytes per input byte) outgrows the L2 cache, so
    // its ratio carries a cache step on top of the linear work.
    bool all_ok = true;
    for (const Case& c : cases) {
        const std::string s100k = c.make(100'000);
        const std::string s1m = c.make(1'000'000);
        const std::string s10m = c.make(10'000'000);
        // Interleaved rounds, so that load on the shared machine hits both sizes alike.
        double t100k = 1e30, t1m = 1e30, t10m = 1e30;
        for (int round = 0; round < 6; ++round) {
            t100k = std::min(t100k, best_time(s100k, 2));
            t1m = std::min(t1m, best_time(s1m, 2));
            t10m = std::min(t10m, best_time(s10m, 2));
        }
        const double ratio = t10m / t1m;
        const double size_ratio = static_cast<double>(s10m.size()) / s1m.size();
        const bool ok = ratio <= 1.1 * size_ratio;
        all_ok = all_ok && ok;
        std::printf("scaling %-36s 1M %8.3f ms -> 10M %9.3f ms  x%5.2f %-11s (100K->1M x%5.2f)\n", c.name, t1m * 1e3,
                    t10m * 1e3, ratio, ok ? "ok" : "SUPERLINEAR", t1m / t100k);
    }
    std::printf("scaling check (10M <= 11x 1M): %s\n", all_ok ? "all ok" : "NOT MET");
    return 0;
}
