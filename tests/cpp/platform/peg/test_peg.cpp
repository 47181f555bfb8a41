// The PEG runtime on a small grammar of its own: recording and cutting back
// matches, atomic/compound/silent kinds, implicit whitespace, look-ahead,
// attempt tracking, the depth limit, and the error text layouts.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "platform/peg/error.hpp"
#include "platform/peg/node_buffer.hpp"
#include "platform/peg/state.hpp"

namespace {

using namespace zelto::platform::peg;

enum Rule : RuleId { top, word, digit, pair, ws, quiet, inner_atom, deep, rule_count };
constexpr std::array<std::string_view, rule_count> names = {"top", "word", "digit", "pair", "ws", "quiet", "inner_atom",
                                                             "deep"};

bool space(ParseState& s) {
    if (s.peek_is(' ')) {
        s.set_pos(s.pos() + 1);
        return true;
    }
    return false;
}

struct Toy {
    explicit Toy(std::string_view in) : st(in, 64) { st.set_whitespace(&space); }
    ParseState st;

    bool word_rule(RuleKind kind = RuleKind::atomic) {
        return st.rule(word, kind, [&] { return st.repeat1([&] { return st.range('a', 'z'); }); });
    }
    bool digit_rule() {
        return st.rule(digit, RuleKind::normal, [&] { return st.range('0', '9'); });
    }

    std::string dump() {
        std::string out;
        for (std::size_t i = 0; i < st.nodes().size(); ++i) {
            const MatchNode& n = st.nodes()[i];
            out += std::string(names[n.rule]) + "[" + std::to_string(n.start) + "," + std::to_string(n.end) + "]";
        }
        return out;
    }
    std::string error() { return failure_error(st, names).message(); }
};

TEST(PegState, FailedAlternativeCutsItsMatchesBack) {
    Toy t("ab1");
    bool ok = t.st.rule(top, RuleKind::compound, [&] {
        // (word "2") | (word digit): the first alternative's word match goes.
        return t.st.sequence([&] { return t.word_rule() && t.st.literal('2'); }) ||
               t.st.sequence([&] { return t.word_rule() && t.digit_rule(); });
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(t.dump(), "top[0,3]word[0,2]digit[2,3]");
    EXPECT_EQ(t.st.nodes()[0].next, 3u);
    EXPECT_EQ(t.st.nodes()[1].next, 2u);
}

TEST(PegState, AtomicHidesInnerMatchesButCompoundInsideRecordsAgain) {
    Toy t("a1");
    bool ok = t.st.rule(top, RuleKind::compound, [&] {
        return t.st.rule(inner_atom, RuleKind::atomic, [&] {
            return t.word_rule(RuleKind::normal) &&
                   t.st.rule(pair, RuleKind::compound, [&] { return t.digit_rule(); });
        });
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(t.dump(), "top[0,2]inner_atom[0,2]pair[1,2]digit[1,2]");
}

TEST(PegState, SilentRuleRecordsNothingOfItsOwn) {
    Toy t("7");
    bool ok = t.st.rule(top, RuleKind::compound, [&] { return t.st.silent([&] { return t.digit_rule(); }); });
    ASSERT_TRUE(ok);
    EXPECT_EQ(t.dump(), "top[0,1]digit[0,1]");
}

TEST(PegState, ImplicitWhitespaceOnlyWhileNonAtomic) {
    auto pair_of_words = [](Toy& t, RuleKind outer) {
        return t.st.rule(top, outer, [&] {
            return t.st.rule(pair, RuleKind::normal, [&] { return t.word_rule() && t.st.skip() && t.word_rule(); });
        });
    };
    Toy loose("ab  cd");
    EXPECT_TRUE(pair_of_words(loose, RuleKind::normal));
    Toy tight("ab  cd");
    EXPECT_FALSE(pair_of_words(tight, RuleKind::compound));
    // Between the repeats of a repetition too; a failed repeat gives its
    // whitespace back.
    Toy rep("1 2 3 x");
    ASSERT_TRUE(rep.st.rule(top, RuleKind::normal, [&] {
        rep.st.repeat([&] { return rep.digit_rule(); });
        return true;
    }));
    EXPECT_EQ(rep.st.pos(), 5u);
}

TEST(PegState, LookaheadConsumesAndRecordsNothing) {
    Toy t("ab");
    bool ok = t.st.rule(top, RuleKind::compound, [&] {
        return t.st.lookahead(false, [&] { return t.word_rule(); }) && t.st.lookahead(true, [&] { return t.digit_rule(); }) &&
               t.word_rule();
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(t.dump(), "top[0,2]word[0,2]");
}

TEST(PegTracking, FarthestFailureWinsAndSiblingsAccumulate) {
    Toy t("ab!");
    EXPECT_FALSE(t.st.rule(top, RuleKind::compound, [&] {
        return t.word_rule() && (t.digit_rule() || t.st.rule(pair, RuleKind::normal, [&] { return t.st.literal('?'); }));
    }));
    EXPECT_EQ(t.st.farthest(), 2u);
    EXPECT_EQ(t.error(), "expected digit or pair");
}

TEST(PegTracking, OneInnerAttemptStaysAsTheMorePreciseOne) {
    // top -> quiet -> digit, all at position 0: each enclosing rule sees
    // exactly one new attempt and leaves it, so the innermost is reported.
    Toy one("x");
    EXPECT_FALSE(one.st.rule(top, RuleKind::compound,
                             [&] { return one.st.rule(quiet, RuleKind::normal, [&] { return one.digit_rule(); }); }));
    EXPECT_EQ(one.error(), "expected digit");
    // Two attempts inside give way to the enclosing rule.
    Toy two("!");
    EXPECT_FALSE(two.st.rule(pair, RuleKind::normal, [&] { return two.digit_rule() || two.word_rule(); }));
    EXPECT_EQ(two.error(), "expected pair");
    // ...unless the enclosing rule began before the farthest position.
    Toy later("ab!");
    EXPECT_FALSE(later.st.rule(pair, RuleKind::normal,
                               [&] { return later.word_rule() && (later.digit_rule() || later.word_rule()); }));
    EXPECT_EQ(later.error(), "expected word or digit");
}

TEST(PegTracking, NegativeLookaheadReportsUnexpected) {
    Toy t("5");
    EXPECT_FALSE(t.st.rule(top, RuleKind::compound, [&] {
        return t.st.lookahead(true, [&] { return t.digit_rule(); }) && t.st.any();
    }));
    EXPECT_EQ(t.error(), "unexpected digit");
    Toy both("5");
    EXPECT_FALSE(both.st.sequence([&] { return both.st.lookahead(true, [&] { return both.digit_rule(); }) && both.st.any(); }) ||
                 both.word_rule());
    EXPECT_EQ(both.error(), "unexpected digit; expected word");
    // A rule failing under "!" is what "!" wants: not tracked.
    Toy quiet_fail("a");
    EXPECT_TRUE(quiet_fail.st.lookahead(true, [&] { return quiet_fail.digit_rule(); }));
    EXPECT_EQ(quiet_fail.error(), "unknown parsing error");
}

TEST(PegTracking, NothingTrackedInsideAtomicAndNoAttemptsGiveUnknown) {
    Toy t("!");
    EXPECT_FALSE(t.st.rule(inner_atom, RuleKind::atomic, [&] { return t.digit_rule(); }));
    EXPECT_EQ(t.error(), "expected inner_atom");
    Toy s("!");
    EXPECT_FALSE(s.st.silent(RuleKind::atomic, [&] { return s.st.literal('x'); }));
    EXPECT_EQ(s.error(), "unknown parsing error");
}

TEST(PegState, DepthLimitStopsTheParse) {
    std::string in(200, '(');
    ParseState st(in, 50);
    std::function<bool()> nest = [&] {
        return st.rule(deep, RuleKind::compound, [&] { return st.literal('(') && nest(); });
    };
    EXPECT_FALSE(nest());
    EXPECT_TRUE(st.stopped());
    GrammarError e = failure_error(st, names);
    EXPECT_TRUE(e.is_too_deep);
    EXPECT_EQ(e.message(), "nesting too deep");
    EXPECT_EQ(e.position(), 50u);
}

// What a caller records without a rule call must be what the call records,
// and only where the call would record.
TEST(PegState, DirectRecordsMatchRuleCalls) {
    Toy called("ab cd");
    ASSERT_TRUE(called.st.rule(pair, RuleKind::compound, [&] {
        return called.word_rule() && called.st.literal(' ') && called.word_rule();
    }));
    Toy direct("ab cd");
    EXPECT_TRUE(direct.st.records(RuleKind::atomic));
    const std::uint32_t p = direct.st.record_open(pair, 0);
    direct.st.record_leaf(word, 0, 2);
    direct.st.record_leaf(word, 3, 5);
    direct.st.record_close(p, 5);
    ASSERT_EQ(direct.dump(), called.dump());
    for (std::size_t i = 0; i < called.st.nodes().size(); ++i)
        EXPECT_EQ(direct.st.nodes()[i].next, called.st.nodes()[i].next) << i;
    // Inside an atomic rule only compound calls record; in a look-ahead none do.
    direct.st.rule(quiet, RuleKind::atomic, [&] {
        EXPECT_FALSE(direct.st.records(RuleKind::normal));
        EXPECT_TRUE(direct.st.records(RuleKind::compound));
        return true;
    });
    direct.st.lookahead(false, [&] {
        EXPECT_FALSE(direct.st.records(RuleKind::compound));
        return true;
    });
    ParseState shallow("x", 2);
    EXPECT_TRUE(shallow.has_depth_room(2));
    EXPECT_FALSE(shallow.has_depth_room(3));
}

// A large buffer is mapped; trimming it keeps its first matches, and it grows
// again by remapping.
TEST(PegNodeBuffer, TrimmedMappedBufferKeepsItsMatchesAndGrowsAgain) {
    NodeBuffer b;
    const std::uint32_t many = 600000;  // well above the size that is mapped
    for (std::uint32_t i = 0; i < many; ++i) b.push_back({static_cast<RuleId>(i % 7), i, i + 1, i + 2});
    b.shrink_to(200000);
    EXPECT_GE(b.capacity(), 200000u);
    EXPECT_LT(b.capacity(), many);
    EXPECT_EQ(b.size(), b.capacity());
    for (std::uint32_t i = 0; i < many; ++i) {
        if (i < b.size()) {
            ASSERT_EQ(b[i].start, i);
            ASSERT_EQ(b[i].next, i + 2);
        } else {
            b.push_back({static_cast<RuleId>(i % 7), i, i + 1, i + 2});
        }
    }
    for (std::uint32_t i = 0; i < many; i += 997) ASSERT_EQ(b[i].end, i + 1) << i;
}

TEST(PegError, MessageListForms) {
    const std::array<RuleId, 3> three = {top, word, digit};
    std::span<const RuleId> none;
    EXPECT_EQ(attempts_message(std::span(three).first(1), none, names), "expected top");
    EXPECT_EQ(attempts_message(std::span(three).first(2), none, names), "expected top or word");
    EXPECT_EQ(attempts_message(three, none, names), "expected top, word, or digit");
    EXPECT_EQ(attempts_message(std::span(three).first(1), std::span(three).last(2), names),
              "unexpected word or digit; expected top");
    EXPECT_EQ(attempts_message(none, std::span(three).first(1), names), "unexpected top");
    EXPECT_EQ(attempts_message(none, none, names), "unknown parsing error");
}

TEST(PegError, PositionLayout) {
    EXPECT_EQ(GrammarError::at_position("abc {#", 4, "expected EOI or template_element").render(),
              " --> 1:5\n  |\n1 | abc {#\n  |     ^---\n  |\n  = expected EOI or template_element");
    // Two-digit line numbers widen the margin; tabs before the column stay.
    std::string twelve = std::string(11, '\n') + "\tab";
    EXPECT_EQ(GrammarError::at_position(twelve, 13, "m").render(), "  --> 12:3\n   |\n12 | \tab\n   | \t ^---\n   |\n   = m");
}

TEST(PegError, LinesColumnsAndShownBreaks) {
    struct Row {
        std::string_view text;
        std::size_t offset;
        std::size_t line, column;
        std::string_view shown;
    };
    const Row rows[] = {
        {"\xC3\xA9x", 2, 1, 2, "\xC3\xA9x"},          // columns count characters
        {"a\r\nb", 3, 2, 1, "b"},                     // "\r\n" is one line end
        {"a\rb", 3, 1, 4, "ab"},                      // a lone "\r" is a character, removed when shown
        {"ab\r\ncd", 2, 1, 3, "ab\xE2\x90\x8D\xE2\x90\x8A"},  // on a break: shown as symbols
        {"ab\r\ncd", 1, 1, 2, "ab"},
        {"ab\n", 3, 2, 1, ""},
        {"", 0, 1, 1, ""},
    };
    for (const Row& r : rows) {
        GrammarError e = GrammarError::at_position(r.text, r.offset, "m");
        EXPECT_EQ(e.start_line_col(), (LineColumn{r.line, r.column})) << r.text;
        EXPECT_EQ(e.line(), r.shown) << r.text;
    }
}

TEST(PegError, SpanLayouts) {
    std::string twelve = std::string(11, '\n') + "  abcdefgh";
    EXPECT_EQ(GrammarError::at_span(twelve, 13, 18, "msg").render(),
              "  --> 12:3\n   |\n12 |   abcdefgh\n   |   ^---^\n   |\n   = msg");
    EXPECT_EQ(GrammarError::at_span("abcdef", 1, 2, "m").render(), " --> 1:2\n  |\n1 | abcdef\n  |  ^\n  |\n  = m");
    EXPECT_EQ(GrammarError::at_span("abcdef", 1, 3, "m").render(), " --> 1:2\n  |\n1 | abcdef\n  |  ^^\n  |\n  = m");
    // A span ending right after a line break reports that line's end and shows
    // the following line as continued.
    GrammarError e = GrammarError::at_span("ab\ncd", 0, 3, "m");
    EXPECT_EQ(e.end_line_col(), (LineColumn{1, 4}));
    ASSERT_TRUE(e.continued_line().has_value());
    EXPECT_EQ(*e.continued_line(), "cd");
    EXPECT_EQ(e.render(), " --> 1:1\n  |\n1 | ab\xE2\x90\x8A\n1 | cd\n  | ^-^\n  |\n  = m");
    // Lines 9 to 10: the margin is two wide and 9 is right-aligned; an end
    // column left of the start column swaps and widens.
    std::string nine = std::string(8, '\n') + "abcdef\nxy";
    GrammarError s = GrammarError::at_span(nine, 8 + 4, 8 + 7 + 1, "m");
    EXPECT_EQ(s.start_line_col(), (LineColumn{9, 5}));
    EXPECT_EQ(s.end_line_col(), (LineColumn{10, 2}));
    EXPECT_EQ(s.render(), "  --> 9:5\n   |\n 9 | abcdef\n10 | xy\n   | ^---^\n   |\n   = m");
    // A span ending at offset 0 reports line 1, column 2.
    EXPECT_EQ(GrammarError::at_span("abc", 0, 0, "m").end_line_col(), (LineColumn{1, 2}));
}

}  // namespace
