/*
 * Checks written JSON byte for byte, and mostly also by reading it back. Fixed tables cover string
 * escapes, records and doubles, while a corpus file supplies pairs of input and expected text.
 * Random documents built from random_text and random_entry go through a write, read, write cycle,
 * where both the value and the second text must match the first.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "records.hpp"

namespace json = zelto::platform::json;
using namespace jt;

TEST(JsonWriter, StringEscaping) {
    struct Row {
        std::string in;
        std::string out;
    };
    // The control-character row passes its length, 5, because a string built from the literal
    // alone would stop at the leading NUL. Slash, 0x7f and multi-byte UTF-8 are expected
    // unescaped.
    const Row rows[] = {
        {"", R"("")"},
        {"plain", R"("plain")"},
        {"a\"b\\c/d", R"("a\"b\\c/d")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x00\x01\x0b\x1f\x20", 5), R"("\u0000\u0001\u000b\u001f ")"},
        {"\x7f", "\"\x7f\""},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xe2\x80\xa8", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xe2\x80\xa8\""},
        // long enough for the wide scan, with specials at both ends
        {"\"" + std::string(40, 'x') + "\n", "\"\\\"" + std::string(40, 'x') + "\\n\""},
    };
    for (const auto& r : rows) {
        std::string out;
        json::append_string(out, r.in);
        EXPECT_EQ(out, r.out);
        auto back = json::read_json<std::string>(out);
        ASSERT_TRUE(back) << out;
        EXPECT_EQ(*back, r.in);
    }
}

TEST(JsonWriter, CompactRecordsMapsAndOptionals) {
    Sample s{"n\"", -1, {"a", ""}, {{"z", 1}, {"A", 2}}, Mode::careful, "note", 0};
    // Map keys come out in byte order, not in the order given: "A" (0x41) precedes "z" (0x7a).
    EXPECT_EQ(json::to_json(s),
              R"({"name":"n\"","level":-1,"items":["a",""],"tags":{"A":2,"z":1},"mode":"careful","note":"note","extra":0})");
    EXPECT_EQ(json::to_json(Empty{}), "{}");
    EXPECT_EQ(json::to_json(std::vector<Inner>{}), "[]");
    EXPECT_EQ(json::to_json(Loose{"x", std::nullopt}), R"({"a":"x","inner":null})");
}

// Valid documents of every form and escaping, decoded by Python's json module
// (make_corpus.py): our written form equals its compact sorted dump.
TEST(JsonWriter, AgreesWithPythonJsonOnCorpus) {
    std::ifstream in(ZELTO_SOURCE_DIR "/tests/cpp/platform/json/corpus.jsonl", std::ios::binary);
    ASSERT_TRUE(in);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        // Each corpus line is an array of two strings, so the document inside is decoded twice:
        // once as a string here, then as JSON below.
        auto pair = json::read_json<std::vector<std::string>>(line);
        ASSERT_TRUE(pair && pair->size() == 2) << line;
        auto doc = json::read_json<Corpus>((*pair)[0]);
        ASSERT_TRUE(doc) << doc.error().display() << "\n" << (*pair)[0];
        EXPECT_EQ(json::to_json(*doc), (*pair)[1]) << (*pair)[0];
        ++count;
    }
    // Without this count an empty or shortened corpus would pass, since the loop would just run
    // fewer times.
    EXPECT_EQ(count, 300);
}

namespace {

std::string random_text(std::mt19937_64& rng) {
    static const char* const pieces[] = {"a", "Zq", " ", "\"", "\\", "/", "\b", "\n", "\r", "\t", "\x01", "\x1f",
                                         "\x7f", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe2\x80\xa8",
                                         "{", "]", ",", ":"};
    std::string s;
    const std::size_t n = rng() % 20;
    // Whole pieces are appended, so a multi-byte character is never cut and the text stays valid
    // UTF-8.
    for (std::size_t i = 0; i < n; ++i) s += pieces[rng() % std::size(pieces)];
    // Appending a C string stops at NUL, so that byte needs push_back.
    if (rng() % 7 == 0) s.push_back('\0');
    return s;
}

Entry random_entry(std::mt19937_64& rng) {
    Entry e;
    e.flag = rng() & 1;
    for (std::size_t i = rng() % 4; i > 0; --i) e.list.push_back(random_text(rng));
    e.n = static_cast<std::int64_t>(rng());
    if (rng() & 1) e.opt = random_text(rng);
    for (std::size_t i = rng() % 4; i > 0; --i) e.sub[random_text(rng)] = static_cast<std::int32_t>(rng());
    e.text = random_text(rng);
    // A uniform draw would practically never hit the upper limit, so a third of the entries get it
    // outright.
    e.u = rng() % 3 == 0 ? UINT64_MAX : rng();
    return e;
}

}  // namespace

TEST(JsonWriter, WriteReadWriteIsByteIdentical) {
    std::mt19937_64 rng(7);
    for (int round = 0; round < 300; ++round) {
        Corpus doc;
        for (std::size_t i = rng() % 4; i > 0; --i) {
            // A repeated key returns the existing list, which then grows further.
            auto& v = doc[random_text(rng)];
            for (std::size_t j = rng() % 4; j > 0; --j) v.push_back(random_entry(rng));
        }
        const std::string once = json::to_json(doc);
        auto back = json::read_json<Corpus>(once);
        ASSERT_TRUE(back) << back.error().display() << "\n" << once;
        EXPECT_EQ(*back, doc);
        EXPECT_EQ(json::to_json(*back), once);
    }
}

TEST(JsonWriter, FloatWords) {
    const std::pair<double, std::string> rows[] = {
        {1.0, "1.0"},          {-0.0, "-0.0"},       {0.5, "0.5"},        {1e16, "1e16"},
        {1234.5, "1234.5"},    {1e15, "1000000000000000.0"}, {0.0001, "0.0001"}, {0.00001, "0.00001"}, {0.000001, "1e-6"},
        {1.5e300, "1.5e300"},  {-2.5e-7, "-2.5e-7"}, {123456789012345680.0, "1.2345678901234568e17"},
    };
    // Comparing text keeps the sign of -0.0 visible; as numbers, -0.0 == 0.0.
    for (const auto& [v, want] : rows) EXPECT_EQ(json::format_float(v), want) << v;
}
