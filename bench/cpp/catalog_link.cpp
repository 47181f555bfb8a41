// Linking and output analysis speed: 10,000 exported messages with source
// (en) and translation (de) catalogs, message and term references, @param
// declarations and selects. One round links the catalogs, makes the
// missing-type warnings, lists the public outputs, and for each output
// computes its interface and, per locale, its candidate graph and the
// translation-interface check. Parsing is measured apart.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "best_of.hpp"
#include <vector>

#include "i18n/link/candidates.hpp"
#include "i18n/link/interface.hpp"
#include "i18n/link/linked_graph.hpp"
#include "i18n/link/outputs.hpp"

using namespace zelto::i18n;

namespace {

// Times the link stage on two generated catalogs that hold the same messages, one per locale. The
// texts are built once outside the clock. The parse measurement leaves its last round's catalogs
// in a shared vector and the link measurement reads them from there, so the two must run in this
// order. Within a link round the graph comes first, because the warnings, outputs, interfaces and
// candidates are all derived from it.
constexpr int message_count = 10000;

// Both locales get the same ids and references; they differ only in the greeting and in the @param
// lines, which the source alone carries. References point backwards to messages already written:
// msg-6 names msg-4, and msg-7 names msg-5 and msg-3.title.
std::string generate(bool translation) {
    std::string out;
    for (int i = 0; i < message_count; ++i) {
        std::string id = "msg-" + std::to_string(i);
        switch (i % 4) {
            case 0:
                if (!translation) out += "# @param {str} $name - Who is greeted\n";
                out += id + (translation ? " = Hallo { $name }\n" : " = Hello { $name }\n");
                break;
            case 1:
                if (!translation) out += "# @param {int} $count\n";
                out += id + " = { $count ->\n    [one] One item\n   *[other] { $count } items\n}\n";
                break;
            case 2:
                out += id + " = { -brand-" + std::to_string(i) + " } says { msg-" + std::to_string(i - 2) + " }\n";
                out += "-brand-" + std::to_string(i) + " = Zelto\n";
                break;
            case 3:
                // msg-3 has no earlier titled message, since 3 - 4 is below zero, so the second
                // reference starts at msg-7.
                out += id + " = See { msg-" + std::to_string(i - 2) + " }" +
                       (i >= 7 ? " and { msg-" + std::to_string(i - 4) + ".title }" : std::string()) +
                       "\n    .title = Title " + std::to_string(i) + "\n";
                break;
        }
    }
    return out;
}

}  // namespace

int main() {
    const std::string en = generate(false), de = generate(true);
    std::vector<CheckedCatalog> catalogs;
    double parse_s = best_of(
        [&] {
            // best_of calls this six times, warm-up included; without the clear the vector would
            // end with twelve catalogs instead of two.
            catalogs.clear();
            for (auto [path, locale, text] : {std::tuple{"en.ftl", "en", &en}, std::tuple{"de.ftl", "de", &de}}) {
                auto parsed = analysis::parse_authored_catalog(path, *text);
                if (!parsed) std::fprintf(stderr, "parse: %s\n", parsed.error().message.c_str());
                catalogs.emplace_back(CatalogHead{path, "app", "base", locale, 0, MissingParamTypePolicy::warning},
                                      std::make_shared<analysis::ParsedCatalog>(std::move(*parsed)));
            }
        },
        5);
    std::size_t outputs_seen = 0;
    double link_s = best_of(
        [&] {
            // The catalogs are passed without a move because each round links the same ones again.
            auto graph = link_catalog_graph({{"app", "en", {}}}, {{"de", {"en"}}}, catalogs);
            if (!graph) {
                std::fprintf(stderr, "link: %s\n", graph.error().message.c_str());
                return;
            }
            // The warnings are not read; the call stands here so that its cost counts in the
            // round.
            auto warnings = check_missing_param_types(*graph);
            std::vector<OutputId> outputs = collect_public_outputs(*graph);
            // Assigned rather than added up, so the report shows the outputs of one round, not of
            // all six.
            outputs_seen = outputs.size();
            for (const OutputId& o : outputs) {
                // The interface is computed once per output, outside the locale loop, and serves
                // the checks of both locales.
                auto contract = source_interface(*graph, o);
                if (!contract) std::fprintf(stderr, "interface: %s\n", contract.error().message.c_str());
                for (const char* locale : {"en", "de"}) {
                    // Without a candidate graph there is nothing to check against the interface,
                    // so a failure here skips the translation check for this locale only.
                    auto candidate = check_public_references(*graph, locale, o);
                    if (!candidate) std::fprintf(stderr, "candidate: %s\n", candidate.error().message.c_str());
                    else if (auto ok = check_translation_interfaces(*graph, o, *candidate, *contract); !ok)
                        std::fprintf(stderr, "translation: %s\n", ok.error().message.c_str());
                }
            }
        },
        5);
    std::printf("catalog parse    %6d messages x 2 locales %9.3f ms (%.2f MB)\n", message_count, parse_s * 1e3,
                (en.size() + de.size()) / 1e6);
    std::printf("catalog link     %6zu outputs  x 2 locales %9.3f ms\n", outputs_seen, link_s * 1e3);
    return 0;
}
