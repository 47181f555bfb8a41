// Sandbox entry: located names and comments of transform_expression, the
// parse-error range rewrite, and the rewritten tree kept in the result.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/format.hpp"
#include "platform/python/python.hpp"
#include "sandbox/sandbox.hpp"

using namespace zelto::sandbox;

namespace {

// "text@start..end:line:column", one per entry, blank-separated.
std::string dump(const std::vector<NameOccurrence>& names) {
    std::string out;
    for (const NameOccurrence& n : names) {
        if (!out.empty()) out += ' ';
        out += zelto::base::format("{}@{}..{}:{}:{}", n.text, n.start, n.end, n.line, n.column);
    }
    return out;
}

std::string dump(const std::vector<ExpressionComment>& comments) {
    std::string out;
    for (const ExpressionComment& c : comments) {
        if (!out.empty()) out += " | ";
        out += dump(std::vector<NameOccurrence>{c.token, c.value});
    }
    return out;
}

struct NamesCase {
    const char* text;
    const char* used;
    const char* assigned;
    const char* comments;
};

TEST(Sandbox, LocatesNamesAndComments) {
    const NamesCase cases[] = {
        {"my_var + 1", "my_var@0..6:1:1", "", ""},
        {"", "", "", ""},
        {"# only a note", "", "", "# only a note@0..13:1:1  only a note@1..13:1:2"},
        {"x  # note", "x@0..1:1:1", "", "# note@3..9:1:4  note@4..9:1:5"},
        {"a +\n  b", "a@0..1:1:1 b@6..7:2:3", "", ""},
        {"é + x", "é@0..2:1:1 x@5..6:1:5", "", ""},
        {"x + y + x", "x@0..1:1:1 y@4..5:1:5 x@8..9:1:9", "", ""},
        {"x := 5", "", "x@0..1:1:1", ""},
        {"[y := f(x) for x in xs]", "f@6..7:1:7 xs@20..22:1:21", "y@1..2:1:2", ""},
        {"[x * k for x in xs if x > lim]", "k@5..6:1:6 xs@16..18:1:17 lim@26..29:1:27", "", ""},
        {"lambda a=b: a + c", "b@9..10:1:10 c@16..17:1:17", "", ""},
        // The first iterable is read in the enclosing scope.
        {"[x for x in x]", "x@12..13:1:13", "", ""},
        {"[1 for open in open(p)]", "open@15..19:1:16 p@20..21:1:21", "", ""},
        {"[[y for y in x] for x in xs]", "xs@25..27:1:26", "", ""},
        {"[a for a in b for c in a]", "b@12..13:1:13", "", ""},
        // Names keep their written form (the rewrite carries the NFKC identifier).
        {"ﬁle + 1", "ﬁle@0..5:1:1", "", ""},
        // Lines: CR LF and a lone CR both end a line.
        {"a +\r\nb +\rc", "a@0..1:1:1 b@5..6:2:1 c@9..10:3:1", "", ""},
        // Comments: none inside literals; one per line.
        {"'#' + \"a#\" + '''x ' # '''  # real", "", "", "# real@27..33:1:28  real@28..33:1:29"},
        {"'\\'#' + x", "x@8..9:1:9", "", ""},
        {"(a  # one\n + b)  # two", "a@1..2:1:2 b@13..14:2:4", "",
         "# one@4..9:1:5  one@5..9:1:6 | # two@17..22:2:8  two@18..22:2:9"},
        {"f'{x}' # c", "x@3..4:1:4", "", "# c@7..10:1:8  c@8..10:1:9"},
        {"f'{x:{w}}{y=}' + t'{(v := u)!r:>{n}}'", "x@3..4:1:4 w@6..7:1:7 y@10..11:1:11 u@26..27:1:27 n@33..34:1:34",
         "v@21..22:1:22", ""},
        // A field in the spec of a nested field is read too (also where it is
        // formatted by a call of its own, for the brace in its spec).
        {"f'{x:{y:{z!r}}}' + t'{a:{b:\\x7b{c}}}'",
         "x@3..4:1:4 y@6..7:1:7 z@9..10:1:10 a@22..23:1:23 b@25..26:1:26 c@32..33:1:33", "", ""},
    };
    // The rewrite and the analysis without it report the same.
    for (auto* read : {&transform_expression, &analyze_expression}) {
        for (const NamesCase& c : cases) {
            SCOPED_TRACE(c.text);
            auto r = read(c.text);
            ASSERT_TRUE(r.has_value()) << r.error().message;
            EXPECT_EQ(dump(r->used_variables), c.used);
            EXPECT_EQ(dump(r->assigned_variables), c.assigned);
            EXPECT_EQ(dump(r->comments), c.comments);
        }
    }
}

TEST(Sandbox, KeepsTheRewrittenTree) {
    auto r = transform_expression("a.b");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(zelto::platform::python::print_expression(*r->rewritten.expr),
              "attribute(context, source, (0, 3), variable(context, source, (0, 1), 'a'), 'b')");
    // Positions in the tree stay those of the wrapped text.
    EXPECT_EQ(r->rewritten.expr->range.start, 2u);
    auto analyzed = analyze_expression("a.b[c](d=f'{e}')");
    ASSERT_TRUE(analyzed.has_value());
    EXPECT_EQ(zelto::platform::python::print_expression(*analyzed->rewritten.expr), "a.b[c](d=f'{e}')");
}

struct ErrorCase {
    const char* text;
    SandboxErrorKind kind;
    const char* message;
};

TEST(Sandbox, Failures) {
    const ErrorCase cases[] = {
        {"1 +* 2", SandboxErrorKind::syntax, "Parse error: invalid syntax at byte range 3..4: '*'"},
        // The range reaches the wrapper's closing "\n)": numbers only.
        {"x +", SandboxErrorKind::syntax, "Parse error: invalid syntax at byte range 4..5"},
        // Closing the wrapper's parenthesis and reopening it is no expression.
        {"a) + (b", SandboxErrorKind::syntax, "Parse error: unmatched ')' at byte range 1..2: ')'"},
        {"await x", SandboxErrorKind::refused,
         "Validation Error: Unsupported expression: Await(range: 2..9, value: Name(range: 8..9, id: 'x'))"},
        {"lambda x: (x := 1)", SandboxErrorKind::refused,
         "SyntaxError: assignment expression cannot rebind lambda parameter 'x'"},
        // Both readings refuse a lambda's own `:=` inside an iterable.
        {"[y for y in (lambda: (v := 1))]", SandboxErrorKind::refused,
         "SyntaxError: assignment expression cannot be used in a comprehension iterable expression"},
        // The last refusal of the walk is the one reported.
        {"[a for a.b in c] + (lambda context: 1)", SandboxErrorKind::refused,
         "Validation Error: Name 'context' is reserved by the sandbox and cannot be bound"},
        {"f'{x:{await y}}'", SandboxErrorKind::refused,
         "Validation Error: Unsupported expression: Await(range: 8..15, value: Name(range: 14..15, id: 'y'))"},
    };
    for (auto* read : {&transform_expression, &analyze_expression}) {
        for (const ErrorCase& c : cases) {
            SCOPED_TRACE(c.text);
            auto r = read(c.text);
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().kind, c.kind);
            EXPECT_EQ(r.error().message, c.message);
        }
    }
}

TEST(Sandbox, MovesByteRangesInMessages) {
    struct Case {
        const char* message;
        std::size_t prefix;
        const char* want;
    };
    const std::string caller = "abc déf";  // "é" is bytes 5..7
    const Case cases[] = {
        {"bad at byte range 2..5", 2, "bad at byte range 0..3: 'abc'"},
        {"bad at byte range 12..13", 10, "bad at byte range 2..3: 'c'"},
        // Below the prefix: clamped to 0, and an empty range quotes nothing.
        {"bad at byte range 0..1", 2, "bad at byte range 0..0"},
        // Past the caller's text, or splitting a character: numbers only.
        {"bad at byte range 2..99", 2, "bad at byte range 0..97"},
        {"bad at byte range 8..9", 2, "bad at byte range 6..7"},
        {"bad at byte range 7..9", 2, "bad at byte range 5..7: 'é'"},
        // Every match is moved; non-matches are copied.
        {"byte range 3..4 and byte range 4..5", 2, "byte range 1..2: 'b' and byte range 2..3: 'c'"},
        {"byte range x..4, byte range 3.4, byte range 3..", 2, "byte range x..4, byte range 3.4, byte range 3.."},
        // A number too large for a machine word counts as 0.
        {"byte range 99999999999999999999999..3", 2, "byte range 0..1: 'a'"},
        {"no range here", 2, "no range here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(move_byte_ranges(c.message, caller, c.prefix), c.want);
    }
}

TEST(Sandbox, ParseWrappedExpressionMovesErrorsByItsPrefix) {
    std::string each = "x in";
    std::string wrapped = "(None for " + each + "\n)";
    auto r = parse_wrapped_expression(wrapped, each, 10);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message.rfind("Parse error: ", 0), 0u);
    EXPECT_NE(r.error().message.find("byte range 5..6"), std::string::npos) << r.error().message;
    auto ok = parse_wrapped_expression("(None for x in y\n)", "x in y", 10);
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->expr->kind, zelto::platform::python::ExprKind::GeneratorExp);
}

TEST(Sandbox, ScanCommentsOnItsOwn) {
    // An unclosed literal runs to the end: nothing after its quote is a comment.
    EXPECT_TRUE(scan_comments("(\n'abc # no\n)").empty());
    EXPECT_EQ(dump(scan_comments("(\n\"\"\"a\"\"# no\"\"\" # yes\n)")), "# yes@14..19:1:15  yes@15..19:1:16");
}

}  // namespace

TEST(Sandbox, SafeEvalRefusesWhatTheHostWouldNotCompile) {
    // The sandbox calls nest deeper than the text they stand for: a name
    // comes back as a call holding its span's tuple of numbers, three nodes.
    // So 2,694 `not`s come back 2,697 nodes deep, the most the host's compiler
    // walks; 739 lambda defaults (8 parser levels each) 5,975 levels deep in
    // the host's parser, the most it reads; one more of either is refused.
    const std::string nodes =
        "Validation Error: Expression nests too deeply once sandboxed (its sandboxed form nests 2698 operations deep, "
        "each sandbox call counted; the host compiles at most 2697)";
    const std::string levels =
        "Validation Error: Expression nests too deeply once sandboxed (its sandboxed form nests 5979 levels deep for "
        "the host's parser, which reads at most 5975)";
    const std::string levels_by_powers =
        "Validation Error: Expression nests too deeply once sandboxed (its sandboxed form nests 5977 levels deep for "
        "the host's parser, which reads at most 5975)";
    auto repeat = [](std::string_view s, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Row {
        std::string text;
        std::string refusal;  // empty: accepted
    };
    const Row rows[] = {
        {repeat("not ", 2694) + "x", ""},
        {repeat("not ", 2695) + "x", nodes},
        {repeat("x + ", 2695) + "x", nodes},
        {repeat("lambda a=", 739) + "x" + repeat(": 0", 739), ""},
        {repeat("lambda a=", 740) + "x" + repeat(": 0", 740), levels},
        // 150 lists (29 or 30 levels each) leave room for 783 powers (2 each).
        {repeat("[", 150) + repeat("x**", 783) + "x" + repeat("]", 150), ""},
        {repeat("[", 150) + repeat("x**", 784) + "x" + repeat("]", 150), levels_by_powers},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.substr(0, 40));
        auto r = safe_eval(row.text);
        if (row.refusal.empty()) {
            EXPECT_TRUE(r.has_value()) << r.error().message;
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().kind, SandboxErrorKind::refused);
            EXPECT_EQ(r.error().message, row.refusal);
        }
    }
}

namespace {

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// The fewest of a shape's steps that safe_eval refuses for depth.
std::size_t fewest_refused(const std::function<std::string(std::size_t)>& text) {
    auto refused = [&](std::size_t n) {
        auto r = safe_eval(text(n));
        return !r && r.error().too_deep;
    };
    std::size_t low = 0, high = 4000;
    EXPECT_TRUE(refused(high));
    while (high - low > 1) {
        const std::size_t middle = (low + high) / 2;
        (refused(middle) ? high : low) = middle;
    }
    return high;
}

}  // namespace

TEST(Sandbox, NoTextShorterThanTheBoundIsRefusedForItsDepth) {
    // The densest texts: sandboxed, each step opens a bracket (a sandbox call
    // or a display) in two or three bytes, or nests an operation in one. The
    // shortest refused of each is no shorter than the bound that lets readers
    // skip shorter texts; depth_refusal gives safe_eval's message for it and
    // nothing one step less.
    const std::pair<const char*, std::function<std::string(std::size_t)>> shapes[] = {
        {"attribute reads", [](std::size_t n) { return "a" + repeat(".b", n); }},
        {"calls", [](std::size_t n) { return "a" + repeat("()", n); }},
        {"slices", [](std::size_t n) { return repeat("a[:", n) + "a" + repeat("]", n); }},
        {"a name in lists", [](std::size_t n) { return repeat("[", n) + "x" + repeat("]", n); }},
        {"a name in sets", [](std::size_t n) { return repeat("{", n) + "x" + repeat("}", n); }},
        {"f-strings", [](std::size_t n) { return repeat("f'{", n) + "x" + repeat("}'", n); }},
        {"t-strings", [](std::size_t n) { return repeat("t'{", n) + "x" + repeat("}'", n); }},
        {"format specs", [](std::size_t n) { return repeat("f'{x:{", n) + "x" + repeat("}}'", n); }},
        {"unary minus", [](std::size_t n) { return repeat("-", n) + "x"; }},
        {"open parentheses", [](std::size_t n) { return repeat("(", n); }},
    };
    std::size_t shortest = SIZE_MAX;
    for (const auto& [name, text] : shapes) {
        SCOPED_TRACE(name);
        const std::size_t n = fewest_refused(text);
        const std::string refused = text(n);
        EXPECT_GE(refused.size(), shortest_too_deep);
        // A text that parses reaches only the host's bounds, further off.
        if (safe_eval(refused).error().kind == SandboxErrorKind::refused) {
            EXPECT_GE(refused.size(), shortest_parsed_too_deep);
        }
        shortest = std::min(shortest, refused.size());
        EXPECT_EQ(depth_refusal(refused), safe_eval(refused).error().message);
        EXPECT_EQ(depth_refusal(text(n - 1)), std::nullopt);
    }
    // Only unclosed brackets come near: the tokenizer stops at the 200th, and
    // in a loop's clauses at the 199th, the page's comprehension opening one.
    EXPECT_EQ(shortest, 200u);
    const std::string_view targets[] = {"x"};
    EXPECT_EQ(loop_depth_refusal(targets, repeat("(", shortest_too_deep - 1)), std::nullopt);
    EXPECT_NE(loop_depth_refusal(targets, repeat("(", shortest_too_deep)), std::nullopt);
}

TEST(Sandbox, DepthRefusalIsSafeEvalsForDepthAlone) {
    // Another refusal is no depth refusal, however long the text.
    EXPECT_EQ(depth_refusal(repeat("x + ", 100) + "(yield)"), std::nullopt);
    EXPECT_EQ(depth_refusal(repeat("x + ", 100) + "(a"), std::nullopt);
    // A loop's clauses are measured as the page evaluates them, in a list
    // comprehension of its variables: a bracket deeper than on their own.
    const std::string taken = "x in a" + repeat(".b", 196), deep = taken + ".b";
    const std::string_view targets[] = {"x", "y"};
    EXPECT_EQ(loop_depth_refusal(targets, taken), std::nullopt);
    const std::string comprehension = "[(x, y,) for " + deep + "\n]";
    ASSERT_FALSE(safe_eval(comprehension).has_value());
    EXPECT_EQ(loop_depth_refusal(targets, deep), safe_eval(comprehension).error().message);
    EXPECT_EQ(depth_refusal(deep.substr(5)), std::nullopt);
}
