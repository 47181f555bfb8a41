/*
 * Exercises small building blocks of the i18n library: text slices that keep absolute offsets,
 * their JSON form, the wording of JSON errors, a digest, bidi control detection and the literal
 * grammars. The tests share no state and can run in any order. The table loops stream the input
 * into the failure message, so a broken row can be told from its neighbours.
 */
#include <gtest/gtest.h>

#include <string>

#include "i18n/common.hpp"
#include "i18n/error.hpp"

namespace json = zelto::platform::json;
using namespace zelto::i18n;

TEST(SourceSlice, SharesTextAndKeepsAbsoluteOffsets) {
    SourceSlice whole = SourceSlice::from_text("0123456789Hello, world");
    EXPECT_EQ(whole.start(), 0u);
    EXPECT_EQ(whole.end(), 22u);
    EXPECT_EQ(whole.base(), 0u);
    SourceSlice hello = whole.slice(10, 15);
    EXPECT_EQ(hello.text(), "Hello");
    EXPECT_EQ(hello.start(), 10u);
    EXPECT_EQ(hello.shared_text(), whole.shared_text());
    // Arguments are relative to the slice but the results are absolute: hello starts at 10, so
    // slice(2, 5) covers 10 + 2 = 12 to 10 + 5 = 15.
    SourceSlice llo = hello.slice(2, 5);
    EXPECT_EQ(llo.start(), 12u);
    EXPECT_EQ(llo.end(), 15u);
    EXPECT_EQ(llo.text(), "llo");
    EXPECT_EQ(hello.slice(3, 99).text(), "lo");  // clamped to the slice

    SourceSlice empty = SourceSlice::from_text("");
    EXPECT_EQ(json::to_json(empty), R"(["",0,0])");
    EXPECT_EQ(SourceSlice{}, empty);  // default slices share one empty text
    EXPECT_EQ(json::to_json(SourceSlice{}.slice(0, 3)), R"(["",0,0])");
    EXPECT_EQ(json::to_json(hello), R"(["Hello",10,15])");
}

TEST(SourceSlice, JsonForm) {
    auto ok = json::read_json<SourceSlice>(R"(["abc",4,7])");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->start(), 4u);
    EXPECT_EQ(ok->end(), 7u);
    // The base is the absolute offset of the stored text's first byte. That text is just "abc"
    // here, so the base is 4, and slice(1, 2) starts at 4 + 1 = 5.
    EXPECT_EQ(ok->base(), 4u);
    EXPECT_EQ(ok->text(), "abc");
    EXPECT_EQ(json::to_json(*ok), R"(["abc",4,7])");
    EXPECT_EQ(ok->slice(1, 2).start(), 5u);

    struct Row {
        std::string doc;
        std::string want;
    };
    // The range must span exactly the text's length: "abc" has 3 bytes, so 4 to 6 is refused, as
    // is the reversed 7 to 4. Both are reported at column 11, the closing bracket.
    const Row rows[] = {
        {R"(["abc",4,6])", "invalid compiled Fluent source range at line 1 column 11"},
        {R"(["abc",7,4])", "invalid compiled Fluent source range at line 1 column 11"},
        {R"(["abc",4])", "invalid length 2, expected a tuple of size 3 at line 1 column 9"},
        {R"(["abc",4,7,8])", "trailing characters at line 1 column 12"},
        {R"(["abc",-4,7])", "invalid value: integer `-4`, expected usize at line 1 column 9"},
        {R"({"text":"abc"})", "invalid type: map, expected a tuple of size 3 at line 1 column 0"},
    };
    for (const auto& r : rows) {
        auto got = json::read_json<SourceSlice>(r.doc);
        ASSERT_FALSE(got) << r.doc;
        EXPECT_EQ(got.error().display(), r.want);
    }
}

TEST(I18nError, InternalJson) {
    I18nError placed = I18nError::internal_json(json::Error{"trailing characters", 3, 7});
    EXPECT_EQ(placed.code, "I18N_INTERNAL_JSON");
    EXPECT_EQ(placed.message, "trailing characters at line 3 column 7");
    EXPECT_FALSE(placed.path || placed.start || placed.line || placed.message_id);
    EXPECT_TRUE(placed.related.empty());
    EXPECT_EQ(I18nError::internal_json(json::Error{"cannot write", 0, 0}).message, "cannot write");
}

TEST(Sha256Hex, EmptyText) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(BidiControls, TheSetAndNothingElse) {
    for (const char* yes : {"\xd8\x9c", "a\xe2\x80\x8e", "\xe2\x80\x8f", "\xe2\x80\xaa", "\xe2\x80\xae", "x\xe2\x81\xa6y",
                            "\xe2\x81\xa7", "\xe2\x81\xa9"})
        EXPECT_TRUE(contains_bidi_control(yes)) << yes;
    // Several of these sit one byte value outside an accepted sequence: \xe2\x81\xa5 and
    // \xe2\x81\xaa around \xe2\x81\xa6 and \xe2\x81\xa9, or \xd8\x9b just below \xd8\x9c. They
    // catch a range check that is off by one.
    for (const char* no : {"", "plain", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\x8b", "\xe2\x80\xa9", "\xe2\x80\xaf",
                           "\xe2\x81\xa5", "\xe2\x81\xaa", "\xd8\x9b", "\xe2\x80\x8d"})
        EXPECT_FALSE(contains_bidi_control(no)) << no;
}

TEST(WireGrammars, IntegerDecimalDatetime) {
    // The 40-digit value shows that this checks the text alone and is not bound to a machine
    // integer's width.
    for (const char* s : {"0", "7", "-12", "120", "1234567890123456789012345678901234567890"})
        EXPECT_TRUE(is_integer_literal(s)) << s;
    for (const char* s : {"", "-", "-0", "00", "012", "+1", "1.0", " 1", "1_000", "\xef\xbc\x91", "--1", "1-"})
        EXPECT_FALSE(is_integer_literal(s)) << s;
    // A negative zero is accepted here although the integer grammar refuses "-0".
    for (const char* s : {"0", "-0", "0.5", "-0.50", "10.25", "-0.0", "7"}) EXPECT_TRUE(is_decimal_literal(s)) << s;
    for (const char* s : {"", "-", ".5", "5.", "1.2.3", "01", "01.5", "1e3", "+1", "-.5", "1.-2"})
        EXPECT_FALSE(is_decimal_literal(s)) << s;
    // "T+" passes, so this tests for a time marker and a zone marker and does not check the
    // calendar fields.
    for (const char* s : {"2024-05-01T10:00:00Z", "2024-05-01T10:00:00+02:00", "2024-05-01T10:00:00-05:00", "T+"})
        EXPECT_TRUE(is_datetime_wire_value(s)) << s;
    for (const char* s : {"2024-05-01T10:00:00", "2024-05-01", "2024-05-01t10:00:00z", "2024-05-01T10:00:00+02:00T",
                          "Z", "2024-05-01T10:00:00\xc3\xa9Z"})
        EXPECT_FALSE(is_datetime_wire_value(s)) << s;
}
