#include <gtest/gtest.h>

#include <vector>

#include "base/format.hpp"
#include "base/line_index.hpp"
#include "base/result.hpp"
#include "base/utf8.hpp"

using namespace zelto::base;

TEST(Utf8, DecodesAndRejects) {
    struct Row {
        std::string text;
        bool valid;
    };
    const Row rows[] = {
        {"plain", true},       {"\xC3\xA9", true},    {"\xF0\x9F\x98\x80", true},
        {"\xC0\xAF", false},   // overlong
        {"\xED\xA0\x80", false},  // surrogate
        {"\xE2\x82", false},   // truncated
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"abcdefgh\xFF", false},
    };
    for (const auto& r : rows) EXPECT_EQ(is_valid_utf8(r.text), r.valid) << r.text;
    EXPECT_EQ(count_code_points("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
    EXPECT_EQ(encode_utf8(0x1F600), "\xF0\x9F\x98\x80");
}

TEST(Utf8, CountsCodePointsInRange) {
    // Long ASCII runs go by whole blocks; a character counts where it starts.
    const std::string t = std::string(19, 'a') + "\xC3\xA9" + std::string(9, 'b') + "\xFF" + "\xE2\x82\xAC";
    EXPECT_EQ(count_code_points(t), 19u + 1 + 9 + 1 + 1);
    EXPECT_EQ(count_code_points(t, 3, 19), 16u);
    EXPECT_EQ(count_code_points(t, 18, 20), 2u);  // ends inside é: it still counts once
    EXPECT_EQ(count_code_points(t, 20, 21), 1u);  // starts on a continuation byte
    EXPECT_EQ(count_code_points(t, 21, 33), 11u);  // € starts before the end
    EXPECT_EQ(count_code_points(t, 5, 5), 0u);
}

TEST(LineIndex, BreakRules) {
    std::string t = "ab\r\ncd\ref\n\xC3\xA9x";
    struct Row {
        LineBreaks b;
        std::size_t off;
        LineCol want;
    };
    const Row rows[] = {
        {LineBreaks::lf_only, 3, {1, 4}},     {LineBreaks::lf_crlf, 4, {2, 1}},
        {LineBreaks::lf_crlf, 7, {2, 4}},     {LineBreaks::lf_crlf_cr, 7, {3, 1}},
        {LineBreaks::lf_crlf_cr, 12, {4, 2}},  // column counts code points
        {LineBreaks::lf_only, 100, {3, 3}},    // clamped to the end
    };
    for (const auto& r : rows) {
        LineIndex idx(t, r.b);
        EXPECT_EQ(idx.line_col(r.off), r.want) << r.off;
        EXPECT_EQ(line_col_at(t, r.off, r.b), r.want) << r.off;
    }
}

// Look-ups in any order, including inside multi-byte characters and on invalid
// bytes, agree with the one-off computation (the index keeps its last walk).
TEST(LineIndex, AnyOrderOfLookUpsAgrees) {
    for (std::string_view text : {std::string_view("ab\xC3\xA9\xE2\x82\xACx\ny\xF0\x9F\x98\x80z\r\nw\xC3"),
                                  std::string_view("plain ascii\rline\n")}) {
        for (LineBreaks breaks : {LineBreaks::lf_only, LineBreaks::lf_crlf, LineBreaks::lf_crlf_cr}) {
            LineIndex index(text, breaks);
            std::vector<std::size_t> offsets;
            for (std::size_t i = 0; i <= text.size() + 1; ++i) offsets.push_back(i);
            for (std::size_t i = text.size() + 1; i-- > 0;) offsets.push_back(i);
            for (std::size_t i = 0; i <= text.size(); i += 3) offsets.push_back((i * 7) % (text.size() + 1));
            for (std::size_t offset : offsets)
                EXPECT_EQ(index.line_col(offset), line_col_at(text, offset, breaks)) << offset;
        }
    }
}

TEST(Format, Placeholders) {
    EXPECT_EQ(format("{} takes {} but {} {}", "f()", 4, 5u, "were"), "f() takes 4 but 5 were");
    EXPECT_EQ(format("{{}} {}", 'x'), "{} x");
    EXPECT_EQ(format("{}", 1.5), "1.5");
}

TEST(Result, ValueAndError) {
    zelto::Result<int, std::string> ok = 3;
    zelto::Result<int, std::string> bad = zelto::unexpected(std::string("no"));
    EXPECT_TRUE(ok && *ok == 3);
    EXPECT_FALSE(bad);
    EXPECT_EQ(bad.error(), "no");
}
