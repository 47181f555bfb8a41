#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox/sandbox.hpp"
#include "template/lang/python_provider.hpp"

using namespace zelto::template_;

namespace {

Token tok(std::string s, std::uint64_t start, std::uint64_t line, std::uint64_t column) {
    const std::uint64_t end = start + s.size();
    return Token{std::move(s), start, end, {line, column}};
}

// What the sandbox reports for `text`, as the provider should hand it on.
std::string sandbox_view(std::string_view text) {
    auto r = zelto::sandbox::transform_expression(text);
    if (!r) return "error: " + r.error().message;
    std::string out;
    for (const auto* list : {&r->used_variables, &r->assigned_variables}) {
        for (const auto& n : *list)
            out += n.text + "@" + std::to_string(n.start) + "-" + std::to_string(n.end) + ":" +
                   std::to_string(n.line) + "," + std::to_string(n.column) + " ";
        out += "| ";
    }
    out += std::to_string(r->comments.size());
    return out;
}

std::string provider_view(std::string_view text) {
    auto r = PythonLanguage().parse_expression(text);
    if (!r) return "error: " + r.error();
    std::string out;
    for (const auto* list : {&r->used_variables, &r->assigned_variables}) {
        for (const Token& t : *list)
            out += t.content + "@" + std::to_string(t.start_index()) + "-" + std::to_string(t.end_index()) + ":" +
                   std::to_string(t.line_col().first) + "," + std::to_string(t.line_col().second) + " ";
        out += "| ";
    }
    out += std::to_string(r->comments.size());
    return out;
}

}  // namespace

// Plain names and attribute chains skip the sandbox; the result must be the one
// the sandbox would give, and every near miss must take the full reading.
TEST(PythonProvider, SimpleChainsAgreeWithTheSandbox) {
    const std::string long_chain = "a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s.t";
    for (std::string_view text :
         {"a", " user ", "\torder.total\t", "_x1.y2.z3", "match.case", "a.if", "None", "a.None", "True.x", "a. b",
         "a..b", "a.", ".a", "a.b # c", "a\n.b", "1a", "a1", "\xEF\xAC\x81", "a.\xEF\xAC\x81", "x \f", "",
         "   ", "lambda", long_chain.c_str(), "a.b(c)", "a.__class__", "__import__", "_"}) {
        EXPECT_EQ(provider_view(text), sandbox_view(text)) << text;
    }
}

std::string clause_view(std::string_view each) {
    auto r = PythonLanguage().extract_for_loop_variables(each);
    if (!r) return "error: " + r.error();
    std::string out;
    for (const auto* list : {&r->loop_variables, &r->used_variables}) {
        for (const Token& t : *list)
            out += t.content + "@" + std::to_string(t.start_index()) + "-" + std::to_string(t.end_index()) + ":" +
                   std::to_string(t.line_col().first) + "," + std::to_string(t.line_col().second) + " ";
        out += "| ";
    }
    return out;
}

// The commonest expressions skip the full reading too: every text the simple
// reader takes must be valid and read the names the sandbox reads, at the same
// places; its near misses must take the full reading.
TEST(PythonProvider, SimpleExpressionsAgreeWithTheSandbox) {
    std::vector<PythonLanguage::Span> reads;
    for (std::string_view text :
         {"item.id == selected_id", "url_for('item', id=item.id)", "item.title[:60]", "not can_edit(user, item)",
          "'%d open' % open_count", "len(orders)", "user.display_name or user.email", "query or ''",
          "a if b else c if d else e", "a not in b", "a is not None", "-a ** -b", "x[1:2:3, ::, :]", "f()(g)[h]",
          "(a, b,)", "[]", "()", "f(a, b=c, d=e,)", "\"it's\" 'x' \"y\"", "'\xC3\xA9' + z", "a < b <= c != d",
          "a @ b // c << d >> e | f ^ g & h % i", "~a - +b", "1 .real", "0 + 0.5", "match.case(type=_)",
          "True.x and None", "__debug__", "\ta\t.\tb\t"}) {
        EXPECT_TRUE(PythonLanguage::simple_reads(text, reads)) << text;
        EXPECT_EQ(provider_view(text), sandbox_view(text)) << text;
    }
    for (std::string_view text :
         {"a b", "a not b", "a if b", "f(a=1, b)", "f(a=1, a=2)", "f(__debug__=1)", "f(True=1)", "a[]", "(,)",
          "f(,)", "a.if", "a.True", "a < > b", "a += b", "a = b", "a := b", "01", "00", "1.", "1.x", "1e5", "1_0",
          "0x1", "f'{a}'", "b'x'", "'''a'''", "''''", "'a\\'b'", "a # c", "a\n+ b", "a\r+ b", "{a: b}",
          "lambda: a", "[x for x in y]", "f(x for x in y)", "f(*a)", "f(**a)", "a[*b]", "not", "a and",
          "a is not not b", "-not a", "\xC3\xA9", "a.\xC3\xA9", "await a", "a -> b", "...", "a[b:=c]", "'a'b",
          "x ! y", "a.b.c(d)[e]e", "a\f+ b", "'\xFF' + a", "'\xC3' + a"}) {
        EXPECT_EQ(provider_view(text), sandbox_view(text)) << text;
    }
    // Random runs of such pieces: what the reader takes, the sandbox reads alike.
    const std::vector<std::string_view> pieces = {
        "a", "b.c", "f(", ")", "(", "[", "]", ",", ":", " ", "+", "-", "not ", " in ", " is ", " if ", " else ",
        " and ", " or ", "==", "<", ">", "=", "1", "0", "01", "1.5", "'s'", "\"t\"", "x=", "True", "None",
        "lambda", "*", "**", "~", ".", "\xC3\xA9", "'\xC3\xA9'", "%", "\t"};
    std::uint64_t state = 20261213;
    auto next = [&state](std::size_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>((state >> 33) % n);
    };
    int taken = 0;
    for (int round = 0; round < 30000; ++round) {
        std::string text;
        for (std::size_t i = 0, n = 1 + next(9); i < n; ++i) text += pieces[next(pieces.size())];
        if (!PythonLanguage::simple_reads(text, reads)) continue;
        ++taken;
        ASSERT_EQ(provider_view(text), sandbox_view(text)) << text;
    }
    EXPECT_GT(taken, 1000);
}

// "name in chain" skips the full reading; a trailing " if True" (which reads
// nothing) forces it, and both must agree.
TEST(PythonProvider, SimpleClausesAgreeWithTheFullReading) {
    for (std::string_view each : {"x in items", "  item\tin  order.lines ", "x in x", "_a1 in b.c.d", "x in a.if",
                                  "None in a", "x in None", "x in", "x inxs", "x\tin\tys", "x in a b", "x, y in z",
                                  "x in a.b(c)", "in in x", "x in \xC3\xA9", "context in xs", "source in a.b",
                                  "call in c", "__debug__ in xs"}) {
        const std::string plain = clause_view(each);
        const std::string forced = clause_view(std::string(each) + " if True");
        // Failures differ in where the text ends; both must fail.
        if (plain.starts_with("error: ") || forced.starts_with("error: "))
            EXPECT_EQ(plain.starts_with("error: "), forced.starts_with("error: ")) << each;
        else
            EXPECT_EQ(plain, forced) << each;
    }
}

TEST(PythonProvider, ForClauseNames) {
    PythonLanguage python;
    auto one = python.extract_for_loop_variables("item in items");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->loop_variables, std::vector<Token>{tok("item", 0, 1, 1)});
    EXPECT_EQ(one->used_variables, std::vector<Token>{tok("items", 8, 1, 9)});

    auto two_lines = python.extract_for_loop_variables("x in items\nif flag");
    ASSERT_TRUE(two_lines);
    EXPECT_EQ(two_lines->used_variables, (std::vector<Token>{tok("items", 5, 1, 6), tok("flag", 14, 2, 4)}));

    // A lone "\r" ends no line of the clause text.
    auto cr = python.extract_for_loop_variables("x in a\rif \xC3\xA9 for y in b");
    ASSERT_TRUE(cr);
    EXPECT_EQ(cr->used_variables,
              (std::vector<Token>{tok("a", 5, 1, 6), tok("\xC3\xA9", 10, 1, 11), tok("b", 22, 1, 22)}));

    // Targets are reported as Python reads them (NFKC), at the place where they are written.
    auto ligature = python.extract_for_loop_variables("\xEF\xAC\x81 in xs");
    ASSERT_TRUE(ligature);
    EXPECT_EQ(ligature->loop_variables, (std::vector<Token>{Token{"fi", 0, 3, {1, 1}}}));

    // A later clause reading a bound name written with compatibility characters
    // reads the loop variable, not a name from outside.
    for (std::string_view each : {"\xEF\xAC\x81 in a for b in \xEF\xAC\x81", "fi in a for b in \xEF\xAC\x81 if fi",
                                  "\xEF\xBD\x98 in a if x for b in \xEF\xBD\x98"}) {
        auto bound = python.extract_for_loop_variables(each);
        ASSERT_TRUE(bound) << each;
        ASSERT_EQ(bound->used_variables.size(), 1u) << each;
        EXPECT_EQ(bound->used_variables[0].content, "a") << each;
    }
}

TEST(PythonProvider, ForClauseFailures) {
    PythonLanguage python;
    const std::string target =
        "Invalid expression type in loop variable: expected variable name, tuple, or starred expression, but found: ";
    struct Row {
        const char* each;
        std::string message;
    };
    const Row rows[] = {
        {"[a, b] in pairs", target + "Discriminant(29)"},
        {"obj.attr in items", target + "Discriminant(25)"},
        {"() in rows",
         "Tag '<z-for>' 'each' attribute: each 'for ... in ...' clause must have at least one loop variable."},
        {"x in a) or (b",
         "Tag '<z-for>' 'each' attribute must be a comprehension expression (e.g., 'target in iterable' or "
         "'x in range(3) for y in range(2) if x > y')."},
        {"x in a b", "Parse error: expected ')' at byte range 7..8: 'b'"},
    };
    for (const Row& row : rows) {
        auto r = python.extract_for_loop_variables(row.each);
        ASSERT_FALSE(r) << row.each;
        EXPECT_EQ(r.error(), row.message) << row.each;
    }
    // A refused construct in an iterable carries the sandbox's message.
    auto refused = python.extract_for_loop_variables("x in (await y)");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Validation Error: ")) << refused.error();
}

// The clauses are evaluated as one comprehension through the sandbox: what the
// host or the sandbox refuses in it is refused, with their words, though no
// part read alone shows it.
TEST(PythonProvider, ForClausesRefusedAsAComprehension) {
    PythonLanguage python;
    const std::string rebind = "SyntaxError: assignment expression cannot rebind comprehension iteration variable ";
    const std::string reserved = "Validation Error: Name 'context' is reserved by the sandbox and cannot be bound";
    const std::string starred = "Validation Error: Unsupported target type in comprehension: ";
    struct Row {
        const char* each;
        std::string message;
    };
    const Row rows[] = {
        // The sandbox binds names and tuples of names only: every starred target is refused,
        // the first one met.
        {"*i in g", starred + "Starred(range: 10..12, value: Name(range: 11..12, id: 'i'))"},
        {"x, *y in s", starred + "Starred(range: 13..15, value: Name(range: 14..15, id: 'y'))"},
        {"x, (*y, *z) in s", starred + "Starred(range: 14..16, value: Name(range: 15..16, id: 'y'))"},
        {"a in b for *(c, d) in e",
         starred + "Starred(range: 21..28, value: Tuple(range: 22..28, elts: [Name(range: 23..24, id: 'c'), "
                   "Name(range: 26..27, id: 'd')], parenthesized: true))"},
        {"w in d if (w := b)", rebind + "'w'"},
        {"w in d for v in e if f([0 for u in v if (w := u)])", rebind + "'w'"},
        {"x in (y := z)", "SyntaxError: assignment expression cannot be used in a comprehension iterable expression"},
        {"z in c async for x in d", "Validation Error: Async comprehensions are not allowed for security reasons"},
        {"context in y", reserved},
        {"(a, context) in y", reserved},
        {"\xEF\xBD\x83ontext in y", reserved},  // a fullwidth c
        {"__debug__ in y", "SyntaxError: cannot assign to __debug__"},
        // A refused target comes before a refused construct in an iterable, and of two
        // refused parts the first; positions are those of the clause's wrapper.
        {"x in (await y) for *a in b", starred + "Starred(range: 29..31, value: Name(range: 30..31, id: 'a'))"},
        {"x in (await y) if (yield z)",
         "Validation Error: Unsupported expression: Await(range: 16..23, value: Name(range: 22..23, id: 'y'))"},
        {"x in y if (await z) + (yield w)",
         "Validation Error: Unsupported expression: Yield(range: 33..40, value: Name(range: 39..40, id: 'w'))"},
    };
    for (const Row& row : rows) {
        auto r = python.extract_for_loop_variables(row.each);
        ASSERT_FALSE(r) << row.each;
        EXPECT_EQ(r.error(), row.message) << row.each;
    }
    EXPECT_EQ(clause_view("x in contexts if context"), "x@0-1:1,1 | contexts@5-13:1,6 context@17-24:1,18 | ");
}

// A name that a condition binds with `:=` is a loop variable after the targets,
// once, where first bound; read after the `:=` runs it is the loop's own, read
// before it (or in an iterable evaluated before it) it is the caller's.
TEST(PythonProvider, AssignedNamesAreLoopVariables) {
    EXPECT_EQ(clause_view("w in d if (v := b)"), "w@0-1:1,1 v@11-12:1,12 | d@5-6:1,6 b@16-17:1,17 | ");
    EXPECT_EQ(clause_view("x in xs if (y := x) and y for z in y if (y := z)"),
              "x@0-1:1,1 z@30-31:1,31 y@12-13:1,13 | xs@5-7:1,6 | ");
    EXPECT_EQ(clause_view("x in xs if y and (y := x)"), "x@0-1:1,1 y@18-19:1,19 | xs@5-7:1,6 y@11-12:1,12 | ");
    // Evaluation order, not text order: the test of a conditional runs first.
    EXPECT_EQ(clause_view("x in xs if (y if (y := x) else 0)"), "x@0-1:1,1 y@18-19:1,19 | xs@5-7:1,6 | ");
    // A nested comprehension's `:=` binds in the loop's scope; a lambda's binds in the lambda's.
    EXPECT_EQ(clause_view("x in xs if [(y := e) for e in x]"), "x@0-1:1,1 y@13-14:1,14 | xs@5-7:1,6 | ");
    EXPECT_EQ(clause_view("x in xs if (lambda: (y := x))() and y"), "x@0-1:1,1 | xs@5-7:1,6 y@36-37:1,37 | ");
    EXPECT_EQ(clause_view("x in contexts if context"), "x@0-1:1,1 | contexts@5-13:1,6 context@17-24:1,18 | ");
}
