/*
 * Holds the readers of message arguments to exact output, including failure text with line and
 * column. Each JSON document runs down two paths, one that builds a map and one that yields views,
 * and both are turned into the same written JSON, so one expected string per row proves that they
 * agree. Values of an argument are tested separately, by type and wire form, through the code and
 * message of the first check that fails. The tables are independent of each other and share no
 * state.
 */
#include <gtest/gtest.h>

#include <string>

#include "i18n/message_args.hpp"

using namespace zelto::i18n;

namespace {
// Folds success and failure into one string, so a table row needs a single expected column. A
// document that parses is written back as JSON, which also shows what the reader normalised, such
// as the array form becoming an object.
std::string read_outcome(std::string_view doc) {
    auto r = parse_message_args(doc);
    if (!r) return r.error().display();
    return write_message_args_json(*r);
}

// What the format path reads: the one-pass reading where it answers, the full
// reader elsewhere, written back the same way.
std::string view_outcome(std::string_view doc) {
    // Declared ahead of the views and kept in scope until they have been copied, since the reader
    // is handed both and views do not own their text.
    ArgumentMap storage;
    std::vector<ArgumentView> views;
    if (auto r = read_message_args(doc, storage, views); !r) return r.error().display();
    ArgumentMap written;
    // Copies each view into owned strings. Assignment through the key means that a repeated name
    // keeps the later view, the same result the duplicate rows expect from the map reader.
    for (const ArgumentView& v : views) written[std::string(v.name)] = {std::string(v.type), std::string(v.value)};
    return write_message_args_json(written);
}
}  // namespace

TEST(MessageArgs, ReadingBothFormsAndFailures) {
    struct Row {
        std::string doc;
        std::string want;  // written form, or the failure
    };
    const Row rows[] = {
        {"{}", "{}"},
        {" { } ", "{}"},
        {R"({"n":["int","5"]})", R"({"n":{"type":"int","value":"5"}})"},
        {R"({"n":{"value":"5","type":"int"}})", R"({"n":{"type":"int","value":"5"}})"},
        {R"({"n":["int","a"],"n":{"type":"int","value":"b"}})", R"({"n":{"type":"int","value":"b"}})"},
        {R"({"b":["str","1"],"a":["x","\u00e9\n"]})", R"({"a":{"type":"x","value":"é\n"},"b":{"type":"str","value":"1"}})"},
        {"[]", "invalid type: sequence, expected a map at line 1 column 0"},
        {R"("x")", "invalid type: string \"x\", expected a map at line 1 column 3"},
        {"5", "invalid type: integer `5`, expected a map at line 1 column 1"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"({"n":5})", "invalid type: integer `5`, expected struct TaggedArg at line 1 column 6"},
        {R"({"n":[]})", "invalid length 0, expected struct TaggedArg with 2 elements at line 1 column 7"},
        {R"({"n":["int"]})", "invalid length 1, expected struct TaggedArg with 2 elements at line 1 column 12"},
        {R"({"n":["int","5","x"]})", "trailing characters at line 1 column 17"},
        {R"({"n":{"type":"int"}})", "missing field `value` at line 1 column 19"},
        {R"({"n":{}})", "missing field `type` at line 1 column 7"},
        {R"({"n":{"type":"int","value":"5","x":1}})", "unknown field `x`, expected `type` or `value` at line 1 column 34"},
        {R"({"n":{"type":"int","type":"int"}})", "duplicate field `type` at line 1 column 25"},
        {R"({"n":{"type":"int","value":5}})", "invalid type: integer `5`, expected a string at line 1 column 28"},
        {R"({"n":["int","5"]} x)", "trailing characters at line 1 column 19"},
        // The shapes the one-pass reading takes, and its near misses.
        {R"({"b":{"type":"str","value":"x"},"a":{"value":"1","type":"int"}})",
         R"({"a":{"type":"int","value":"1"},"b":{"type":"str","value":"x"}})"},
        {"\t{ \"\" : {\"type\" :\"str\",\r\n\"value\": \"Zo\u00eb \u2068\"} }\n",
         "{\"\":{\"type\":\"str\",\"value\":\"Zo\u00eb \u2068\"}}"},
        {R"({"n":{"type":"str","value":"a"},"n":{"type":"int","value":"b"}})", R"({"n":{"type":"int","value":"b"}})"},
        {R"({"b":[ "int" , "1" ],"a":["str","x"]})", R"({"a":{"type":"str","value":"x"},"b":{"type":"int","value":"1"}})"},
        {R"({"n":["int","1",]})", "trailing comma at line 1 column 17"},
        {R"({"n":{"type":"str","value":"a\"b"}})", R"({"n":{"type":"str","value":"a\"b"}})"},
        {"{\"n\":{\"type\":\"str\",\"value\":\"a\xff\"}}", "invalid unicode code point at line 1 column 30"},
        {"{\"n\":{\"type\":\"str\",\"value\":\"a\nb\"}}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {R"({"n":{"type":"str","value":"a"},})", "trailing comma at line 1 column 33"},
        {R"({"n":{"type":"str","value":"a"})", "EOF while parsing an object at line 1 column 31"},
        {R"({"n":{"type":"str","value":"a"}}})", "trailing characters at line 1 column 33"},
    };
    // Both paths must give the same text, failures included, so a change to a message or position
    // in one reader has to be matched in the other.
    for (const auto& r : rows) {
        EXPECT_EQ(read_outcome(r.doc), r.want) << r.doc;
        EXPECT_EQ(view_outcome(r.doc), r.want) << r.doc;
    }
}

TEST(MessageArgs, SlotMarkers) {
    // The closing pair of underscores may share the one that follows SLOT: with a single
    // underscore at the end the text fails, with two it passes even though nothing stands between.
    // The match must reach the end of the text, so a trailing space is refused.
    EXPECT_FALSE(is_slot_marker("__ZELTO_SLOT_"));
    EXPECT_TRUE(is_slot_marker("__ZELTO_SLOT__"));
    EXPECT_TRUE(is_slot_marker("__ZELTO_SLOT_0af3__"));
    EXPECT_FALSE(is_slot_marker("__ZELTO_SLOT_0af3__ "));
    EXPECT_FALSE(is_slot_marker("__ZELTO_SLOX_0af3__"));
}

TEST(MessageArgs, ValueChecksInOrder) {
    struct Row {
        std::string type;
        std::string wire;
        std::string value;
        std::string code;  // empty: passes
        std::string message;
    };
    // A value with both U+2066 and a newline reports the bidi failure, which fixes that check
    // ahead of the paragraph one. U+2029 counts as a paragraph boundary but U+2028 does not.
    // Messages quote the type, not the wire form: scalar over decimal says "scalar". When adding
    // bytes, remember that a hex escape swallows any hex digits that follow it.
    const Row rows[] = {
        {"str", "str", "", "", ""},
        {"str", "str", "line\xe2\x80\xa8sep", "", ""},
        {"str", "str", "para\xe2\x80\xa9", "I18N_ARGUMENT_PARAGRAPH", "$n contains a paragraph boundary"},
        {"str", "str", "a\nb", "I18N_ARGUMENT_PARAGRAPH", "$n contains a paragraph boundary"},
        {"str", "str", "a\x1e", "I18N_ARGUMENT_PARAGRAPH", "$n contains a paragraph boundary"},
        {"str", "str", "a\xc2\x85", "I18N_ARGUMENT_PARAGRAPH", "$n contains a paragraph boundary"},
        {"str", "str", "a\x0b\x0c\x1f", "", ""},
        {"str", "str", "\xe2\x81\xa6x\n", "I18N_ARGUMENT_BIDI", "$n contains a prohibited bidi-control character"},
        {"int", "int", "-12", "", ""},
        {"int", "int", "-0", "I18N_ARGUMENT_VALUE", "$n has an invalid int wire value"},
        {"Decimal", "decimal", "1.50", "", ""},
        {"Decimal", "decimal", "1e3", "I18N_ARGUMENT_VALUE", "$n has an invalid Decimal wire value"},
        {"scalar", "decimal", ".5", "I18N_ARGUMENT_VALUE", "$n has an invalid scalar wire value"},
        {"datetime", "datetime", "2024-05-01T10:00:00Z", "", ""},
        {"datetime", "datetime", "2024-05-01", "I18N_ARGUMENT_VALUE", "$n has an invalid datetime wire value"},
        {"Slot", "slot", "__ZELTO_SLOT_ab__", "", ""},
        {"Slot", "slot", "ab", "I18N_ARGUMENT_VALUE", "$n has an invalid Slot wire value"},
    };
    for (const auto& r : rows) {
        auto got = check_argument_value("n", r.type, r.wire, r.value);
        if (r.code.empty()) {
            EXPECT_TRUE(got) << r.value;
            continue;
        }
        // Must be fatal: the lines below read the error, which exists only on failure. It ends the
        // whole test, so later rows are not run.
        ASSERT_FALSE(got) << r.value;
        EXPECT_EQ(got.error().code, r.code);
        EXPECT_EQ(got.error().message, r.message);
        // A value check knows only the argument, so the optional location and message id stay
        // unset.
        EXPECT_FALSE(got.error().path || got.error().start || got.error().message_id);
    }
}
