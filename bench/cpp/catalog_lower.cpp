// Lowering speed: 10,000 messages with string and plural selects, references,
// private terms and NUMBER calls, lowered once each in their candidate graphs
// (the candidate walks are done beforehand), and the same at 100,000 messages
// for the growth.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "best_of.hpp"
#include "i18n/link/candidates.hpp"
#include "i18n/link/linked_graph.hpp"
#include "i18n/lower/lower.hpp"

using namespace zelto::i18n;

namespace {

// Measures lowering alone, at two sizes, to show how its cost grows. The text from generate is
// parsed, linked and walked once by prepare, and lower_all then times only the lowering of the
// stored results. The four shapes repeat in turn, so 10,000 messages hold 2,500 of each and
// 100,000 hold 25,000, which keeps the mix equal between sizes. Reference depth stays fixed too:
// m6 names m4, which names only the shared term.
std::string generate(std::size_t count) {
    std::string out = "-brand = Zelto\n";
    for (std::size_t i = 0; i < count; ++i) {
        std::string id = "m" + std::to_string(i);
        switch (i % 4) {
            case 0: out += id + " = Hello { $name }, welcome to { -brand }.\n"; break;
            case 1:
                out += id + " = { $count ->\n    [0] No files\n    [one] One file\n   *[other] { NUMBER($count, profile: \"int\") } files\n}\n";
                break;
            case 2: out += id + " = { $gender ->\n    [m] He wrote\n   *[other] They wrote\n} to { m" + std::to_string(i - 2) + " }\n"; break;
            case 3: out += id + " = Total: { NUMBER($count, profile: \"int\") }\n    on two lines\n"; break;
        }
    }
    return out;
}

// Keeps the linked graph together with the candidate graph of each output, since lowering needs
// both: the graph owns the catalogs that the candidates index.
struct Prepared {
    LinkedGraph graph;
    std::vector<std::pair<OutputId, CandidateGraph>> outputs;
};

// Does the untimed work. The candidate walks run on the graph already stored in the result, one
// for each generated id from m0 to m(count - 1).
Prepared prepare(std::size_t count) {
    auto parsed = analysis::parse_authored_catalog("en.ftl", generate(count));
    std::vector<CheckedCatalog> cats;
    cats.emplace_back(CatalogHead{"en.ftl", "app", "base", "en", 0, MissingParamTypePolicy::ignore},
                      std::make_shared<analysis::ParsedCatalog>(std::move(*parsed)));
    Prepared p{std::move(*link_catalog_graph({PackageSpec{"app", "en", {}}}, {}, std::move(cats))), {}};
    for (std::size_t i = 0; i < count; ++i) {
        // No generated message has an attribute, so the second part stays empty.
        OutputId o{"m" + std::to_string(i), std::nullopt};
        auto c = check_public_references(p.graph, "en", o);
        p.outputs.emplace_back(o, std::move(*c));
    }
    return p;
}

double lower_all(const Prepared& p, std::size_t& bytes) {
    // Covers the three variables that generate uses. The catalogs declare no types themselves, so
    // a new variable there needs an entry here.
    const VariableTypes types{{"count", "int"}, {"gender", "str"}, {"name", "str"}};
    return best_of(
        [&] {
            // Reset in each round, so the total is the text of one round and not of six.
            bytes = 0;
            for (const auto& [o, g] : p.outputs) {
                // The candidate graph maps the output to the index of its catalog, which selects
                // the parsed catalog and is also handed to the lowering.
                std::size_t at = g.outputs.at(o);
                auto r = lower_pattern(*output_pattern(p.graph.catalogs[at].parsed(), o),
                                       LowerContext{o, at, g, p.graph.catalogs, types});
                if (!r) std::fprintf(stderr, "lowering failed: %s\n", r.error().message.c_str());
                else bytes += r->text.size();
            }
        },
        5);
}

}  // namespace

int main() {
    std::size_t bytes_small = 0, bytes_large = 0;
    Prepared small = prepare(10000);
    double t_small = lower_all(small, bytes_small);
    // Built after the small run is measured, so the small timing is taken before the large graph
    // exists.
    Prepared large = prepare(100000);
    double t_large = lower_all(large, bytes_large);
    std::printf("catalog lowering  10,000 messages  %8.2f ms  (%zu bytes of compiled text; aim < 100 ms)\n",
                t_small * 1e3, bytes_small);
    // Time in proportion to the input gives a growth of 10; 50 ms and 600 ms, for example, print
    // 12.0x.
    std::printf("catalog lowering 100,000 messages  %8.2f ms  growth %.1fx for 10x the messages\n", t_large * 1e3,
                t_large / t_small);
    return 0;
}
