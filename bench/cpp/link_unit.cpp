// Link unit speed apart from the compile around it: writing the document of a
// unit that carries one catalog of 10,000 messages (every Fluent node kind of
// the generated catalog), computing its revision, reading it back, and taking
// it in (reading and every check) against parsing the catalog's source.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "best_of.hpp"
#include "generated_catalog.hpp"
#include "i18n/analysis/parsed_catalog.hpp"
#include "i18n/linkunit/link_unit.hpp"

using namespace zelto::i18n;

int main() {
    constexpr std::size_t wanted = 10000;
    std::size_t messages = 0;
    std::string source = generate_catalog(1 << 20, messages);
    // The first call shows how many bytes a message takes; the size is then scaled to the wanted
    // count plus 1%. If 1,000,000 bytes held 4,000 messages, the next call would ask for
    // 2,525,000. The loop repeats while the count is still short, and it may end above 10,000,
    // which is why the reports print the real count.
    while (messages < wanted)
        source = generate_catalog(std::size_t(double(source.size()) / double(messages) * double(wanted) * 1.01), messages);
    auto parsed = analysis::parse_authored_catalog("app/en.ftl", source);
    if (!parsed) {
        std::fprintf(stderr, "parse: %s\n", parsed.error().message.c_str());
        return 1;
    }
    linkunit::LinkUnit unit;
    unit.packages.push_back(PackageSpec{"app", "en", {}});
    linkunit::LinkCatalog& c = unit.catalogs.emplace_back();
    c.path = "app/en.ftl";
    c.package = "app";
    c.locale = "en";
    // Has to be read before the parsed catalog is moved into the shared pointer below.
    c.source_digest = parsed->digest;
    c.diagnostic_layout = linkunit::diagnostic_layout(source);
    c.parsed = std::make_shared<const analysis::ParsedCatalog>(std::move(*parsed));
    // Computed last, once the package and the catalog are filled in, since it is derived from
    // both.
    unit.revision = *linkunit::link_unit_revision(unit.packages, unit.catalogs);

    std::string text;
    // The text of the last run stays behind as input for the read and take-in timings, so this one
    // must come first.
    double write_s = best_of([&] { text = *linkunit::write_link_unit_json(unit); }, 10);
    double revision_s = best_of([&] { (void)linkunit::link_unit_revision(unit.packages, unit.catalogs); }, 10);
    bool ok = true;
    // After a failure the && skips the call in later runs; such timings are meaningless, but the
    // check below exits before they are printed.
    double read_s = best_of([&] { ok = ok && linkunit::read_link_unit_json(text).has_value(); }, 10);
    if (!ok) {
        std::fprintf(stderr, "read: %s\n", linkunit::read_link_unit_json(text).error().display().c_str());
        return 1;
    }
    double take_in_s = best_of(
        [&] {
            // A fresh list for each run, so none starts with the packages of an earlier one.
            std::vector<PackageSpec> packages;
            auto taken = linkunit::take_in_link_units({LinkUnitInput{text, "base", 0}}, packages);
            ok = ok && taken.has_value();
        },
        10);
    double parse_s = best_of([&] { ok = ok && analysis::parse_authored_catalog("app/en.ftl", source).has_value(); }, 10);
    if (!ok) {
        std::fprintf(stderr, "take in or parse failed\n");
        return 1;
    }
    // The rates for write, revision and read all divide the size of the written document, not of
    // the catalog source.
    const double mb = double(text.size()) / 1e6;
    std::printf("link unit write     %6zu messages %9.3f ms  %7.1f MB/s (%.2f MB)\n", messages, write_s * 1e3,
                mb / write_s, mb);
    std::printf("link unit revision  %6zu messages %9.3f ms  %7.1f MB/s\n", messages, revision_s * 1e3, mb / revision_s);
    std::printf("link unit read      %6zu messages %9.3f ms  %7.1f MB/s\n", messages, read_s * 1e3, mb / read_s);
    std::printf("link unit take in   %6zu messages %9.3f ms  parsing the source %9.3f ms (%.2f MB)\n", messages,
                take_in_s * 1e3, parse_s * 1e3, double(source.size()) / 1e6);
    return 0;
}
