/*
 * Runs parse_language_id over two tables: accepted tags are compared after to_string, which pins
 * the normalised form, and refused tags by the text that describe gives for the error.
 */
#include <gtest/gtest.h>

#include "platform/fluent/language_id.hpp"

using namespace zelto::platform::fluent;

TEST(FluentLanguageId, ParsesAndNormalisesCase) {
    // Case and separator follow from the place of a subtag: zh_hant_tw comes back with a
    // title-case script, an upper-case region and hyphens.
    const std::pair<const char*, const char*> rows[] = {
        {"en", "en"},
        {"EN-us", "en-US"},
        {"zh_hant_tw", "zh-Hant-TW"},
        {"es-419", "es-419"},
        {"de-CH-1996", "de-CH-1996"},
        {"sl-rozaj-biske", "sl-rozaj-biske"},
        {"und", "und"},
    };
    for (const auto& [in, out] : rows) {
        auto id = parse_language_id(in);
        ASSERT_TRUE(id) << in;
        EXPECT_EQ(id->to_string(), out);
    }
}

TEST(FluentLanguageId, RefusesBadSubtags) {
    // A bad first subtag has its own message; a fault after it, even the empty tail of "en-",
    // gives the general one.
    const std::pair<const char*, const char*> rows[] = {
        {"", "Parser error: The given language subtag is invalid"},
        {"e", "Parser error: The given language subtag is invalid"},
        {"en1", "Parser error: The given language subtag is invalid"},
        {"en-", "Parser error: Invalid subtag"},
        {"en-US-u-ca-buddhist", "Parser error: Invalid subtag"},
        {"en-x-private", "Parser error: Invalid subtag"},
        {"en-US-abc", "Parser error: Invalid subtag"},
    };
    for (const auto& [in, text] : rows) {
        auto id = parse_language_id(in);
        ASSERT_FALSE(id) << in;
        EXPECT_EQ(describe(id.error()), text) << in;
    }
}
