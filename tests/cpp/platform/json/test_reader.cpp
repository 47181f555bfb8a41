/*
 * Reads JSON texts into the records of records.hpp and compares either the decoded value or the
 * exact failure message with its position. Table tests pair a document with a pointer to an
 * instance of outcome, and check runs each pair. Lines count from 1 and columns count bytes, going
 * back to 0 after a newline. A rejected scalar is placed at its last byte, and input that ends
 * early at the last byte present. Tests that look into a decoded record call read_json themselves
 * and assert success before dereferencing it. No state is shared, so the tests may run in any
 * order.
 */
#include <gtest/gtest.h>

#include <string>

#include "records.hpp"

namespace json = zelto::platform::json;
using namespace jt;

namespace {

// Reduces a read to one string, so that success and failure can sit in the same table column. The
// decoded value is dropped, which means an "ok" row proves acceptance but not that the fields hold
// the right values.
template <class T>
std::string outcome(std::string_view doc) {
    auto r = json::read_json<T>(doc);
    return r ? std::string("ok") : r.error().display();
}

// The function pointer hides the record type, so rows for different records fit in one table.
struct Row {
    std::string (*read)(std::string_view);
    // Built from a literal without a length, so it would stop at the first NUL byte; a document
    // containing one needs an explicit length.
    std::string doc;
    std::string want;
};

// EXPECT_EQ does not stop the loop, so one run shows all the failing rows, each with its document.
void check(const std::vector<Row>& rows) {
    for (const auto& row : rows) EXPECT_EQ(row.read(row.doc), row.want) << "document: " << row.doc;
}

}  // namespace

TEST(JsonReader, DocumentLevel) {
    auto I = &outcome<Inner>;
    check({
        {I, "", "EOF while parsing a value at line 1 column 0"},
        {I, " \t\r\n ", "EOF while parsing a value at line 2 column 1"},
        {I, R"( {"a":"x","b":1} )", "ok"},
        {I, R"({"a":"x","b":1} x)", "trailing characters at line 1 column 17"},
        {I, "{\"a\":\"x\",\"b\":1}\n\n  x", "trailing characters at line 3 column 3"},
        {I, R"({"a":"x","b":1}{})", "trailing characters at line 1 column 16"},
        {I, "\f{}", "expected value at line 1 column 1"},  // form feed is no white space
        {I, "  x", "expected value at line 1 column 3"},
    });
}

// A record can be read from an object or from an array. In an array the fields go by position, and
// a missing element is reported with its index as the length: ["x"] lacks element 1, so "invalid
// length 1". Extra elements are trailing characters, placed at the first extra byte, column 8 in
// ["x",1,2]. A lone -0 is read as floating point, which can keep the sign.
TEST(JsonReader, RecordForms) {
    auto I = &outcome<Inner>;
    auto E = &outcome<Empty>;
    auto O = &outcome<One>;
    auto G = &outcome<Gap>;
    check({
        // wrong JSON type for a record: after a scalar, at a bracket
        {I, "5", "invalid type: integer `5`, expected struct Inner at line 1 column 1"},
        {I, R"("hi")", "invalid type: string \"hi\", expected struct Inner at line 1 column 4"},
        {I, "null", "invalid type: null, expected struct Inner at line 1 column 4"},
        {I, " true", "invalid type: boolean `true`, expected struct Inner at line 1 column 5"},
        {I, "1.5", "invalid type: floating point `1.5`, expected struct Inner at line 1 column 3"},
        {I, "-0", "invalid type: floating point `-0.0`, expected struct Inner at line 1 column 2"},
        // object form: keys judged before values, placed after key and white space
        {I, R"({"b":1,"a":"x"})", "ok"},
        {I, R"({"a":"x","c":1})", "unknown field `c`, expected `a` or `b` at line 1 column 12"},
        {I, R"({"a":"x","c" :1})", "unknown field `c`, expected `a` or `b` at line 1 column 13"},
        {I, R"({"a":"x","c" 1})", "unknown field `c`, expected `a` or `b` at line 1 column 13"},
        {I, R"({"A":"x"})", "unknown field `A`, expected `a` or `b` at line 1 column 4"},
        {I, R"({"\u0061":"x","b":2})", "ok"},
        {I, R"({"a":"x","a":"x"})", "duplicate field `a` at line 1 column 12"},
        {I, R"({"a":"x","a"   :5})", "duplicate field `a` at line 1 column 15"},
        // missing fields: after the consumed closing brace, first in declaration order
        {I, R"({"a":"x"})", "missing field `b` at line 1 column 9"},
        {I, R"({"b":1})", "missing field `a` at line 1 column 7"},
        {I, "{ }", "missing field `a` at line 1 column 3"},
        // array form
        {I, R"(["x",1])", "ok"},
        {I, R"(["x"])", "invalid length 1, expected struct Inner with 2 elements at line 1 column 5"},
        {I, R"([ ])", "invalid length 0, expected struct Inner with 2 elements at line 1 column 3"},
        {I, R"(["x",1,2])", "trailing characters at line 1 column 8"},
        {I, R"(["x",1,])", "trailing comma at line 1 column 8"},
        {I, R"(["x",1 ,  ])", "trailing comma at line 1 column 11"},
        {I, R"(["x",1 "y"])", "trailing characters at line 1 column 8"},
        {I, R"(["x" 1])", "expected `,` or `]` at line 1 column 6"},
        {I, R"(["x",1)", "EOF while parsing a list at line 1 column 6"},
        {I, R"(["x",)", "EOF while parsing a value at line 1 column 5"},
        {O, "[]", "invalid length 0, expected struct One with 1 element at line 1 column 2"},
        // a defaulted field before a missing required one: its position is reported
        {G, R"(["x"])", "invalid length 2, expected struct Gap with 3 elements at line 1 column 5"},
        {G, R"(["x","fast","y"])", "ok"},
        {G, R"({"b":"y","a":"x"})", "ok"},
        // a record without fields
        {E, "{}", "ok"},
        {E, "[]", "ok"},
        {E, R"({"k":1})", "unknown field `k`, there are no fields at line 1 column 4"},
        {E, "[1]", "trailing characters at line 1 column 2"},
    });
}

// What was being read decides the wording when input ends: after a comma or colon a value is
// awaited, after a key or a finished value the object is still open, and inside quotes it is the
// string. An unexpected byte is placed at its own column, so the second key in {"a":"x" "b":1} is
// reported at 10, where its quote stands.
TEST(JsonReader, ObjectSyntax) {
    auto I = &outcome<Inner>;
    check({
        {I, R"({"a":"x" "b":1})", "expected `,` or `}` at line 1 column 10"},
        {I, R"({"a" "x"})", "expected `:` at line 1 column 6"},
        {I, R"({"a":"x",})", "trailing comma at line 1 column 10"},
        {I, R"({"a":"x",)", "EOF while parsing a value at line 1 column 9"},
        {I, R"({"a":"x")", "EOF while parsing an object at line 1 column 8"},
        {I, R"({"a")", "EOF while parsing an object at line 1 column 4"},
        {I, R"({"a":)", "EOF while parsing a value at line 1 column 5"},
        {I, R"({"a":})", "expected value at line 1 column 6"},
        {I, "{", "EOF while parsing an object at line 1 column 1"},
        {I, "{1:2}", "key must be a string at line 1 column 2"},
        {I, "{,}", "key must be a string at line 1 column 2"},
        {I, R"({"a":"x)", "EOF while parsing a string at line 1 column 7"},
        {I, "{\n  \"a\": \"x\",\n  \"c\": 1\n}", "unknown field `c`, expected `a` or `b` at line 3 column 5"},
    });
}

// "Invalid value" means an integer that does not fit the field, "invalid type" another kind of
// value. Integers outside the 64-bit ranges become floating point and so change from the first to
// the second: 18446744073709551615 is out of range for u32, while one more is the wrong type.
TEST(JsonReader, ValueKinds) {
    // The prefix {"a":"x","b": is 13 bytes long, which makes the columns easy to derive:
    // 4294967296 has ten digits and fails at 23. A bracket or brace of the wrong type is refused
    // before it is consumed, so those rows report 13. Columns count bytes, not characters: the é
    // in the escaped string adds two on the way to 30.
    auto I = &outcome<Inner>;
    // Sample covers the container fields and the end of the array form. Five elements stop before
    // note, which has to be present, so the length error says 5; six are enough because extra is
    // defaulted; an eighth is trailing.
    auto S = &outcome<Sample>;
    check({
        // text
        {I, R"({"a":5,"b":1})", "invalid type: integer `5`, expected a string at line 1 column 6"},
        {I, R"({"a":null,"b":1})", "invalid type: null, expected a string at line 1 column 9"},
        {I, R"({"a":tru,"b":1})", "expected ident at line 1 column 9"},
        {I, R"({"a":nul)", "EOF while parsing a value at line 1 column 8"},
        {I, R"({"a":"x","b":"q\"\\\n\u0001é"})",
         "invalid type: string \"q\\\"\\\\\\n\\u{1}é\", expected u32 at line 1 column 30"},
        // unsigned 32-bit
        {I, R"({"a":"x","b":4294967295})", "ok"},
        {I, R"({"a":"x","b":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 15"},
        {I, R"({"a":"x","b":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 23"},
        {I, R"({"a":"x","b":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 16"},
        {I, R"({"a":"x","b":1e3})", "invalid type: floating point `1000.0`, expected u32 at line 1 column 16"},
        {I, R"({"a":"x","b":-0})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 15"},
        {I, R"({"a":"x","b":"1"})", "invalid type: string \"1\", expected u32 at line 1 column 16"},
        {I, R"({"a":"x","b":[1]})", "invalid type: sequence, expected u32 at line 1 column 13"},
        {I, R"({"a":"x","b":{}})", "invalid type: map, expected u32 at line 1 column 13"},
        {I, R"({"a":"x","b":false})", "invalid type: boolean `false`, expected u32 at line 1 column 18"},
        {I, R"({"a":"x","b":18446744073709551615})",
         "invalid value: integer `18446744073709551615`, expected u32 at line 1 column 33"},
        {I, R"({"a":"x","b":18446744073709551616})",
         "invalid type: floating point `1.8446744073709552e19`, expected u32 at line 1 column 33"},
        {I, R"({"a":"x","b":-9223372036854775809})",
         "invalid type: floating point `-9.223372036854776e18`, expected u32 at line 1 column 33"},
        {I, R"({"a":"x","b":1e400})", "number out of range at line 1 column 18"},
        {I, R"({"a":"x","b":1e-400})", "invalid type: floating point `0.0`, expected u32 at line 1 column 19"},
        {I, R"({"a":"x","b":0.000012})", "invalid type: floating point `0.000012`, expected u32 at line 1 column 21"},
        {I, R"({"a":"x","b":01})", "invalid number at line 1 column 15"},
        {I, R"({"a":"x","b":1.})", "invalid number at line 1 column 16"},
        {I, R"({"a":"x","b":1.)", "EOF while parsing a value at line 1 column 15"},
        {I, R"({"a":"x","b":-})", "invalid number at line 1 column 15"},
        {I, R"({"a":"x","b":1e})", "invalid number at line 1 column 16"},
        {I, R"({"a":"x","b":+1})", "expected value at line 1 column 14"},
        // list, map, optional, enumeration
        {S, R"({"name":"n","level":1,"items":"x","tags":{},"mode":"fast"})",
         "invalid type: string \"x\", expected a sequence at line 1 column 33"},
        {S, R"({"name":"n","level":1,"items":[],"tags":[],"mode":"fast"})",
         "invalid type: sequence, expected a map at line 1 column 40"},
        {S, R"({"name":"n","level":1,"items":["a",],"tags":{},"mode":"fast"})", "trailing comma at line 1 column 36"},
        {S, R"({"name":"n","level":1,"items":[],"tags":{"x":1,},"mode":"fast"})",
         "trailing comma at line 1 column 48"},
        {S, R"({"name":"n","level":1,"items":[],"tags":{"x":1},"mode":"fast","note":null})", "ok"},
        {S, R"({"name":"n","level":1,"items":[],"tags":{"x":1},"mode":"fast","note":7})",
         "invalid type: integer `7`, expected a string at line 1 column 70"},
        {S, R"({"name":"n","level":1,"items":[],"tags":{},"mode":"fast","extra":1,"extra":2})",
         "duplicate field `extra` at line 1 column 74"},
        {S, R"(["n",1,[],{},"fast"])", "invalid length 5, expected struct Sample with 7 elements at line 1 column 20"},
        {S, R"(["n",1,[],{},"fast",null])", "ok"},
        {S, R"(["n",1,[],{},"fast",null,3,4])", "trailing characters at line 1 column 28"},
    });
}

// A variant may be written as a plain string or as an object with that name as its single key and
// null as its value. Anything else that starts neither way is "expected value". A second key is
// refused at column 17, the end of the null, and not at the comma in column 18.
TEST(JsonReader, Enumerations) {
    auto M = &outcome<WithMode>;
    check({
        {M, R"({"m":"slow"})", "ok"},
        {M, R"({"m":{"slow":null}})", "ok"},
        {M, R"({"m": { "slow" : null } })", "ok"},
        {M, R"({"m":"quick"})", "unknown variant `quick`, expected one of `fast`, `slow`, `careful` at line 1 column 12"},
        {M, R"({"m":"quick" })", "unknown variant `quick`, expected one of `fast`, `slow`, `careful` at line 1 column 12"},
        {M, R"({"m":{"quick":null}})", "unknown variant `quick`, expected one of `fast`, `slow`, `careful` at line 1 column 13"},
        {M, R"({"m":5})", "expected value at line 1 column 6"},
        {M, R"({"m":null})", "expected value at line 1 column 6"},
        {M, R"({"m":["slow"]})", "expected value at line 1 column 6"},
        {M, R"({"m":{}})", "expected value at line 1 column 7"},
        {M, R"({"m":{"slow":1}})", "invalid type: integer `1`, expected unit at line 1 column 14"},
        {M, R"({"m":{"slow":"x"}})", "invalid type: string \"x\", expected unit at line 1 column 16"},
        {M, R"({"m":{"slow":null,"fast":null}})", "expected value at line 1 column 17"},
        {M, R"({"m":{"slow":null)", "EOF while parsing an object at line 1 column 17"},
        {M, R"({"m":{5:null}})", "invalid type: integer `5`, expected variant identifier at line 1 column 7"},
        {M, R"({"m":{"slow" null}})", "expected `:` at line 1 column 14"},
        {M, R"({"m":)", "EOF while parsing a value at line 1 column 5"},
    });
    // The rows above show acceptance alone; this checks that a name reaches its enumerator, using
    // the last one so that a result stuck at the zero value would fail.
    auto one = json::read_json<WithMode>(R"({"m":{"careful":null}})");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->m, Mode::careful);
}

TEST(JsonReader, StringsAndEscapes) {
    struct Case {
        std::string doc;
        std::string want;  // decoded text, or the failure
    };
    const Case cases[] = {
        {R"("plain")", "plain"},
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC")", "A\u00e9\u20ac"},
        {R"("\ud83d\ude00")", "\U0001F600"},
        {"\"caf\xc3\xa9 \xf0\x9f\x98\x80\"", "caf\u00e9 \U0001F600"},
        {R"("\ud83d")", "unexpected end of hex escape at line 1 column 7"},
        {R"("\ud83dx")", "unexpected end of hex escape at line 1 column 7"},
        {R"("\ud83d\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
        {R"("\ude00")", "lone trailing surrogate in hex escape at line 1 column 7"},
        {R"("\u12G4")", "invalid escape at line 1 column 6"},
        {R"("\u12")", "invalid escape at line 1 column 6"},
        {R"("\q")", "invalid escape at line 1 column 3"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\xff\"", "invalid unicode code point at line 1 column 3"},
        {"\"abcdefghijklmnopqrstu\xc3\"", "invalid unicode code point at line 1 column 23"},
        {"\"a\x7f\"", "a\x7f"},
        {"\"", "EOF while parsing a string at line 1 column 1"},
        {"\"\\", "EOF while parsing a string at line 1 column 2"},
    };
    for (const auto& c : cases) {
        auto r = json::read_json<std::string>(c.doc);
        // Decoded text and failure message share one column, so a document that fails unexpectedly
        // shows its error as the mismatch.
        EXPECT_EQ(r ? *r : r.error().display(), c.want) << c.doc;
    }
    // Invalid UTF-8 past the wide ASCII scan; a character across a 64-byte block.
    auto bad = json::read_json<std::string>("\"" + std::string(70, 'a') + "\xff\"");
    ASSERT_FALSE(bad);
    // The opening quote and 70 letters take 71 bytes, so the bad byte is at column 72.
    EXPECT_EQ(bad.error().display(), "invalid unicode code point at line 1 column 72");
    // The length 62 is deliberate: with the opening quote as byte 0, the letters fill bytes 1 to
    // 62 and the two bytes of é fall on 63 and 64, one on each side of the boundary. Another
    // length would no longer split the character.
    std::string straddle = std::string(62, 'a') + "\xc3\xa9" + std::string(70, 'b');
    auto across = json::read_json<std::string>("\"" + straddle + "\"");
    ASSERT_TRUE(across);
    EXPECT_EQ(*across, straddle);
    // Long strings take the wide scanning path on both sides of an escape.
    std::string long_text(100, 'x');
    // The escape in the middle forces the text to be joined from two long runs, so a lost or
    // repeated byte at the seam would show.
    auto r = json::read_json<std::string>("\"" + long_text + "\\n" + long_text + "\"");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, long_text + "\n" + long_text);
}

// Unknown values are skipped but still checked for syntax: [1,] and tru fail. Their numbers are
// not checked for range, so 1e999 passes here although 1e400 fails in a declared field. Keys are
// case-sensitive, so "A" is skipped and does not supply a. With an unknown key the missing colon
// is now the error, where a strict record would name the key first.
TEST(JsonReader, LenientRecordsReadOverUnknownKeys) {
    auto L = &outcome<Loose>;
    check({
        {L, R"({"z":{"deep":[1,-2.5e3,{"k":null}],"t":true},"a":"x","q":"\u00e9"})", "ok"},
        {L, R"({"a":"x","z":1e999})", "ok"},
        {L, R"({"a":"x","z":[1,]})", "trailing comma at line 1 column 17"},
        {L, R"({"a":"x","z":tru})", "expected ident at line 1 column 17"},
        {L, R"({"a":"x","z" 1})", "expected `:` at line 1 column 14"},
        {L, R"({"a":"x","inner":{"a":"y","b":2,"c":3}})", "unknown field `c`, expected `a` or `b` at line 1 column 35"},
        {L, R"({"a":"x","inner":null})", "ok"},
        {L, R"({"a":"x","A":1})", "ok"},
        {L, R"({"A":1})", "missing field `a` at line 1 column 7"},
    });
    // Mixes the two forms, an object outside and an array for inner, with skipped keys before,
    // between and after the declared ones, to show that skipping leaves the reader at the right
    // place.
    auto r = json::read_json<Loose>(R"({"x":[{"y":{}}],"a":"v","inner":["w",3],"b":false})");
    ASSERT_TRUE(r);
    // The extra parentheses keep the preprocessor from splitting the braced value at its commas
    // into several macro arguments; the same goes for other braced values in EXPECT_EQ.
    EXPECT_EQ(*r, (Loose{"v", Inner{"w", 3}}));
}

TEST(JsonReader, NestingLimit) {
    // The top-level object is level 1, so 126 arrays inside it are the limit.
    auto nested = [](int n) { return R"({"a":"x","z":)" + std::string(n, '[') + std::string(n, ']') + "}"; };
    EXPECT_EQ(outcome<Loose>(nested(126)), "ok");
    // The prefix {"a":"x","z": takes 13 bytes, so the bracket that goes too deep, the 127th, is at
    // column 13 + 127 = 140.
    EXPECT_EQ(outcome<Loose>(nested(127)), "recursion limit exceeded at line 1 column 140");
    // The same position as for 127 shows that reading stops at the limit however many brackets
    // follow, so the depth of recursion does not grow with the input.
    EXPECT_EQ(outcome<Loose>(nested(100000)), "recursion limit exceeded at line 1 column 140");
    // Without an enclosing object, 127 arrays are just within the limit. The type runs out first:
    // the third bracket stands where an int is wanted, so a type error is expected and not the
    // recursion error.
    std::string lists = std::string(127, '[') + std::string(127, ']');
    // The first 14 characters are exactly "invalid type: ", so the kind of failure is checked and
    // its details are left open.
    EXPECT_EQ(outcome<std::vector<std::vector<int>>>(lists).substr(0, 14), "invalid type: ");
}

// A repeated key is an error in a record but not in a map, where the later value replaces the
// earlier: b ends with "4", not "1".
TEST(JsonReader, MapsKeepTheLaterDuplicateAndSortByBytes) {
    auto r = json::read_json<std::map<std::string, Inner>>(
        R"({"b":{"a":"1","b":1},"\u00e9":["2",2],"B":["3",3],"b":["4",4]})");
    ASSERT_TRUE(r);
    std::string keys;
    for (const auto& [k, v] : *r) keys += k + "=" + v.a + ";";
    // The order is by byte: B is 0x42, b is 0x62 and é begins with 0xc3, so é comes last wherever
    // it stood in the document.
    EXPECT_EQ(keys, "B=3;b=4;\u00e9=2;");
    // Values read from arrays are written back as objects, and é comes out as plain UTF-8 even
    // though it was read from an escape.
    EXPECT_EQ(json::to_json(*r), R"({"B":{"a":"3","b":3},"b":{"a":"4","b":4},"é":{"a":"2","b":2}})");
}

// Tries each width at its limits and one step past some of them. 9223372036854775808 is too large
// for i64 but still fits an unsigned 64-bit integer, so it is reported as an integer of invalid
// value and not as floating point.
TEST(JsonReader, Integers) {
    auto N = &outcome<Ints>;
    check({
        {N, R"([-128,65535,-2147483648,-9223372036854775808,18446744073709551615,18446744073709551615])", "ok"},
        {N, R"([128,0,0,0,0,0])", "invalid value: integer `128`, expected i8 at line 1 column 4"},
        {N, R"([-129,0,0,0,0,0])", "invalid value: integer `-129`, expected i8 at line 1 column 5"},
        {N, R"([0,65536,0,0,0,0])", "invalid value: integer `65536`, expected u16 at line 1 column 8"},
        {N, R"([0,0,2147483648,0,0,0])", "invalid value: integer `2147483648`, expected i32 at line 1 column 15"},
        {N, R"([0,0,0,9223372036854775808,0,0])",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 26"},
        {N, R"([0,0,0,0,-1,0])", "invalid value: integer `-1`, expected u64 at line 1 column 11"},
        {N, R"([0,0,0,0,0,-1])", "invalid value: integer `-1`, expected usize at line 1 column 13"},
        {N, R"([0,0,0,0,0,2.5])", "invalid type: floating point `2.5`, expected usize at line 1 column 14"},
        {N, R"([0,0,0,0,0,"3"])", "invalid type: string \"3\", expected usize at line 1 column 14"},
    });
    auto r = json::read_json<Ints>(R"([-128,65535,-2147483648,-9223372036854775808,18446744073709551615,0])");
    ASSERT_TRUE(r);
    // Checks the extremes as numbers, since a detour through double could not hold UINT64_MAX
    // exactly.
    EXPECT_EQ(r->i64, INT64_MIN);
    EXPECT_EQ(r->u64, UINT64_MAX);
    EXPECT_EQ(json::to_json(*r),
              R"({"i8":-128,"u16":65535,"i32":-2147483648,"i64":-9223372036854775808,"u64":18446744073709551615,"size":0})");
}

TEST(JsonReader, DefaultsAndOptionals) {
    // Object form: optional and defaulted fields may be left out.
    auto a = json::read_json<Sample>(R"({"mode":"slow","tags":{"k":2},"items":["i"],"level":-3,"name":"n"})");
    ASSERT_TRUE(a);
    // The keys come in a different order from the declaration and two are left out: note becomes
    // nullopt and extra keeps its 7.
    EXPECT_EQ(*a, (Sample{"n", -3, {"i"}, {{"k", 2}}, Mode::slow, std::nullopt, 7}));
    // Array form: the optional must be there, the defaulted one may end it.
    auto b = json::read_json<Sample>(R"(["n",-3,["i"],{"k":2},{"slow":null},null])");
    ASSERT_TRUE(b);
    // Both documents must give the same record, which also makes "slow" and {"slow":null} equal in
    // meaning.
    EXPECT_EQ(*a, *b);
    // Writing leaves nothing out: the empty note appears as null and extra as 7, though the
    // document ended before extra.
    EXPECT_EQ(json::to_json(*b), R"({"name":"n","level":-3,"items":["i"],"tags":{"k":2},"mode":"slow","note":null,"extra":7})");
    // A default for m does not excuse b after it, so the read fails at the end of the list; the
    // spaces that follow do not change that.
    auto g = json::read_json<Gap>(R"(["x"]  )");
    EXPECT_FALSE(g);
}
