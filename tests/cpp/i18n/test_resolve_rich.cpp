/*
 * Exercises resolve_rich_json, which takes message arguments and slot names as JSON text and
 * returns one JSON document of text and slot segments plus the locale and source of the chosen
 * message. The tests share one runtime built from the fixture and pass results through outcome(),
 * so success and failure are both compared as plain strings. They cover the cut at the slots,
 * messages without slots, and which error wins when several inputs are wrong.
 */
#include <gtest/gtest.h>

#include <string>

#include "i18n/runtime/resolve_rich.hpp"
#include "runtime_fixture.hpp"

using namespace zelto::i18n;

namespace {

// The static is built on the first call and handed out by reference, so the fixture is parsed once
// per program run.
const CatalogRuntime& runtime() {
    static const CatalogRuntime rt = *CatalogRuntime::from_artifact_json(fixture::to_text(fixture::result()));
    return rt;
}

std::string outcome(const zelto::expected<std::string, I18nError>& r) {
    return r ? *r : r.error().code + ": " + r.error().message;
}

}  // namespace

TEST(ResolveRich, CutsTheTextAtTheSlotsWhateverTheOrderOfTheNames) {
    // The bundle isolates each placeable between U+2068 and U+2069.
    const std::string fsi = "\u2068", pdi = "\u2069";
    // The marks belong to the text around a slot, so each cut leaves U+2068 at the end of one text
    // segment and U+2069 at the start of the next.
    const std::string want =
        R"({"segments":[{"type":"text","value":"Click )" + fsi + R"("},{"type":"slot","name":"link"},)"
        R"({"type":"text","value":")" + pdi + " or " + fsi + R"("},{"type":"slot","name":"more"},)"
        R"({"type":"text","value":")" + pdi + R"(."}],)"
        R"("requested_locale":"en","selected_locale":"en",)"
        R"("owner":"shop","owner_source_locale":"en","selected_layer":"app","selected_path":"x/shop.ftl",)"
        R"("used_fallback":false})";
    EXPECT_EQ(outcome(resolve_rich_json(runtime(), "en", "link", "{}", R"(["more","link"])", std::nullopt)), want);
    // A name listed twice counts once; markers differ per call, the document does not.
    EXPECT_EQ(outcome(resolve_rich_json(runtime(), "en", "link", " {} ", R"( ["link","more","link"] )", std::nullopt)),
              want);
}

TEST(ResolveRich, WithoutSlotsTheTextIsOneSegment) {
    std::string got = outcome(resolve_rich_json(runtime(), "en", "hello", "{}", "[]", "title"));
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(got.rfind(R"({"segments":[{"type":"text","value":"Title"}],"requested_locale":"en")", 0), 0u) << got;
    got = outcome(
        resolve_rich_json(runtime(), "de", "items", R"({"count":{"type":"decimal","value":"0"}})", "[]", std::nullopt));
    // The de request for items ends at the en message, and the flag below has to say so.
    EXPECT_NE(got.find(R"("selected_locale":"en")"), std::string::npos) << got;
    EXPECT_NE(got.find(R"("used_fallback":true})"), std::string::npos) << got;
}

TEST(ResolveRich, FailuresInTheirOrder) {
    struct Row {
        const char* locale;
        const char* id;
        const char* args;
        const char* slots;
        // A prefix of the outcome: rows ending in a colon and a space leave the detail after it
        // open.
        std::string want;
    };
    const std::string set_error = R"(I18N_SLOT_SET: message link expected Slots {"link", "more"}, got {"link"})";
    const Row rows[] = {
        {"en", "nope", "{}", "[]", R"(I18N_OUTPUT_MISSING: no compiled output "nope" for "en")"},
        {"fr", "link", "{}", "[]", R"(I18N_OUTPUT_MISSING: no compiled output "link" for "fr")"},
        {"en", "link", "{}", R"({"link":1})", "I18N_SLOT_NAMES_JSON: invalid Slot-name set: "},
        {"en", "link", "{}", R"(["link",2])", "I18N_SLOT_NAMES_JSON: invalid Slot-name set: "},
        {"en", "link", "{}", R"(["link"])", set_error},
        {"en", "link", "not json", R"(["link"])", set_error},  // the slot set is checked first
        {"en", "link", "not json", R"(["link","more"])", "I18N_ARGUMENT_JSON: invalid message args: "},
        {"en", "link", R"({"more":{"type":"slot","value":"x"}})", R"(["link","more"])",
         "I18N_SLOT_ARGUMENT_COLLISION: Slot names must not also appear in scalar message arguments"},
        {"en", "hello", R"({"name":{"type":"str","value":"a\nb"}})", "[]", "I18N_ARGUMENT_PARAGRAPH: "},
    };
    for (const Row& row : rows) {
        std::string got = outcome(resolve_rich_json(runtime(), row.locale, row.id, row.args, row.slots, std::nullopt));
        EXPECT_EQ(got.substr(0, row.want.size()), row.want) << row.id << " " << row.slots;
    }
}
