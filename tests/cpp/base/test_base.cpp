#include <gtest/gtest.h>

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
