/*
 * Checks the character classes used for identifiers and for printing, first over the whole ASCII
 * range against the database lookups and then on chosen code points beyond it, and checks NFKC
 * normalisation of UTF-8 text. The inline answers and the database must not drift apart, since a
 * caller sees just one function for both ranges.
 */
#include <gtest/gtest.h>

#include "base/char_props.hpp"
#include "base/unicode_text.hpp"

using namespace zelto::base;

// The inline ASCII answers must agree with the character database.
TEST(CharProps, AsciiFastPathAgreesWithDatabase) {
    for (char32_t c = 0; c < 0x80; ++c) {
        EXPECT_EQ(is_xid_start(c), detail::is_xid_start_non_ascii(c)) << static_cast<unsigned>(c);
        EXPECT_EQ(is_xid_continue(c), detail::is_xid_continue_non_ascii(c)) << static_cast<unsigned>(c);
        // The space is left out of the comparison and gets its own expectation after the loop: it
        // must count as printable.
        if (c != ' ') {
            EXPECT_EQ(is_printable(c), detail::is_printable_non_ascii(c)) << static_cast<unsigned>(c);
        }
    }
    EXPECT_TRUE(is_printable(' '));
    EXPECT_FALSE(is_xid_start('_'));
    EXPECT_TRUE(is_xid_continue('_'));
}

TEST(CharProps, NonAscii) {
    struct Row {
        char32_t cp;
        bool xid_start, xid_continue, printable, invisible;
    };
    // The properties are independent: U+0301 is printable and yet invisible or combining, and
    // U+0660 may continue an identifier but not start one.
    const Row rows[] = {
        {U'\u00E9', true, true, true, false},    // é
        {U'\u0301', false, true, true, true},    // combining acute: Grapheme_Extend
        {U'\u00A0', false, false, false, true},  // no-break space (Zs)
        {U'\u200B', false, false, false, true},  // zero width space (Cf)
        {U'\u2028', false, false, false, true},  // line separator
        {U'\uE000', false, false, false, true},  // private use
        {U'\u0378', false, false, false, true},  // unassigned
        {U'\u0660', false, true, true, false},   // Arabic-Indic digit zero
        {U'\u2118', true, true, true, false},    // ℘ (Other_ID_Start)
        {U'\U0001F600', false, false, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(static_cast<unsigned>(r.cp));
        EXPECT_EQ(is_xid_start(r.cp), r.xid_start);
        EXPECT_EQ(is_xid_continue(r.cp), r.xid_continue);
        EXPECT_EQ(is_printable(r.cp), r.printable);
        EXPECT_EQ(is_invisible_or_combining(r.cp), r.invisible);
    }
    // ASCII controls count as invisible, while the plain space does not, unlike the no-break space
    // in the table above.
    EXPECT_TRUE(is_invisible_or_combining(0x7F));
    EXPECT_TRUE(is_invisible_or_combining('\n'));
    EXPECT_FALSE(is_invisible_or_combining(' '));
}

TEST(UnicodeText, Nfkc) {
    EXPECT_EQ(nfkc("plain_name"), "plain_name");
    EXPECT_EQ(nfkc("\xe2\x84\x8cx"), "Hx");             // ℌ
    EXPECT_EQ(nfkc("\xef\xac\x81"), "fi");              // ﬁ ligature
    // Three bytes, a letter and its combining accent, become the two bytes of one code point, so
    // normalised text can be shorter than its input.
    EXPECT_EQ(nfkc("e\xcc\x81"), "\xc3\xa9");           // composed
    EXPECT_EQ(nfkc("a\xff"), "a\xef\xbf\xbd");          // bad byte becomes U+FFFD
}
