// A hand-written compile result for runtime tests: two bundles (de, en), a
// German output served by the English bundle (a fallback), slots, plurals,
// numbers and a message reference.
#pragma once

#include <string>

#include "i18n/records/compile_result.hpp"
#include "i18n/records/format_registry.hpp"

namespace fixture {

using namespace zelto::i18n;

// Each entry gets the same source place, bytes 0..10 at 1:1 of en/shop.ftl, whatever its bundle,
// so entries differ only in bundle locale, internal id and contract.
inline ManifestEntry entry(std::string bundle, std::string internal_id, Contract contract) {
    ManifestEntry e;
    e.owner = "shop";
    e.owner_source_locale = "en";
    e.definition_path = "en/shop.ftl";
    e.definition_start = 0;
    e.definition_end = 10;
    e.definition_line = 1;
    e.definition_column = 1;
    e.bundle_locale = std::move(bundle);
    e.internal_id = std::move(internal_id);
    // Reads the contract before the next line moves it away; swapping the two would leave the
    // interface empty.
    for (const auto& [name, type] : contract) e.interface[name] = {type, true, {{"en/shop.ftl", 0, 4, 1, 1, {}, true}}};
    e.contract = std::move(contract);
    e.selected_layer = "app";
    e.selected_path = "x/shop.ftl";
    return e;
}

// Fills both revisions from the contents.
inline void sign(CompileResult& r) {
    // The registry must pass its check, because the result is dereferenced untested. This revision
    // is stored first, so semantic_revision receives a result that already holds it.
    r.formats_revision = check_format_registry(r.formats)->formats_revision;
    r.revision = semantic_revision(r);
}

inline std::string to_text(const CompileResult& r) {
    std::string out;
    write_compile_result_json(r, out);
    return out;
}

// Some entries are there to fail or to stand apart: zelto-5 names the profile "missing" while the
// registry holds only "plain", and zelto-7 has an attribute but no value and no manifest entry.
inline CompileResult result() {
    CompileResult r;
    r.compiler_version = "0.1.0";
    r.formats.number["plain"];
    r.artifacts["de"] = "zelto-1 = Hallo { ZELTO_TEXT($name) }!\n";
    r.artifacts["en"] =
        "zelto-1 = Hello { ZELTO_TEXT($name) }!\n"
        "zelto-2 = { ZELTO_PLURAL($count, exact: \"0:zero\") ->\n"
        "    [zero] no items\n"
        "    [one] one item\n"
        "   *[other] { NUMBER($count, profile: \"plain\") } items\n"
        "}\n"
        "\n"
        "zelto-3 = Click { SLOT($link) } or { SLOT($more) }.\n"
        "zelto-4 = See { zelto-1 }\n"
        "zelto-5 = { NUMBER($n, profile: \"missing\") }\n"
        "zelto-6 = Title\n"
        "zelto-7 =\n    .only = attribute\n"
        "zelto-8 = { $a } { $b }\n"
        "zelto-9 = { $v }\n";
    auto& de = r.manifest["de"];
    de["hello"] = entry("de", "zelto-1", {{"name", "str"}});
    // The fallback: output locale "de" points to bundle "en", since the German artifact defines
    // only zelto-1.
    de["items"] = entry("en", "zelto-2", {{"count", "Decimal"}});
    auto& en = r.manifest["en"];
    en["hello"] = entry("en", "zelto-1", {{"name", "str"}});
    en["hello.title"] = entry("en", "zelto-6", {});
    en["items"] = entry("en", "zelto-2", {{"count", "Decimal"}});
    en["link"] = entry("en", "zelto-3", {{"link", "Slot"}, {"more", "Slot"}});
    // zelto-4 has no variable of its own; "name" is in its contract because the zelto-1 it refers
    // to needs it.
    en["ref"] = entry("en", "zelto-4", {{"name", "str"}});
    en["broken"] = entry("en", "zelto-5", {{"n", "scalar"}});
    en["pair"] = entry("en", "zelto-8", {{"a", "float"}, {"b", "float"}});
    en["scalar"] = entry("en", "zelto-9", {{"v", "scalar"}});
    // Signing comes last, as the revisions are computed from the contents; a test that edits the
    // result afterwards holds stale revisions until it signs again.
    sign(r);
    return r;
}

}  // namespace fixture
