// Printing at the lowest precedence, literal styles, generated strings and
// the comparison form.
#include <gtest/gtest.h>

#include <string>

#include "platform/python/python.hpp"

using namespace zelto::platform::python;

namespace {

std::string reprint(std::string_view src, const PrintOptions& o = {}) {
    auto r = parse_expression(src);
    if (!r) return "error: " + error_text(r.error());
    return print_expression(*r->expr, o);
}

ComparisonForm form(std::string_view src) {
    auto r = parse_expression(src);
    EXPECT_TRUE(r) << src;
    return r ? comparison_form(*r->expr) : ComparisonForm{};
}

struct Case {
    const char* src;
    const char* want;
};

TEST(PythonPrinter, FewestParenthesesThatKeepTheTree) {
    const Case cases[] = {
        {"(a, b)", "a, b"},
        {"((a))", "a"},
        {"(a,)", "a,"},
        {"()", "()"},
        {"(*a, b)", "(*a, b)"},
        {"f((a, b), c)", "f((a, b), c)"},
        {"x[(1, 2)]", "x[1, 2]"},
        // A starred index prints in parentheses, as every host reads it.
        {"x[(*a,)]", "x[(*a,)]"},
        {"x[*a]", "x[(*a,)]"},
        {"x[*a, b]", "x[(*a, b)]"},
        {"x[*a, ::b]", "x[*a, ::b]"},
        {"x[()]", "x[()]"},
        {"a - (b - c)", "a - (b - c)"},
        {"(a - b) - c", "a - b - c"},
        {"(a or b) or c", "(a or b) or c"},
        {"a and b or c", "a and b or c"},
        {"(a < b) < c", "(a < b) < c"},
        {"-(1 ** 2)", "-1 ** 2"},
        {"(-1) ** 2", "(-1) ** 2"},
        {"a ** (b ** c)", "a ** b ** c"},
        {"(a ** b) ** c", "(a ** b) ** c"},
        {"not (a == b)", "not a == b"},
        {"(not a) == b", "(not a) == b"},
        {"(await x) ** 2", "await x ** 2"},
        {"(lambda: 1) if a else b", "(lambda: 1) if a else b"},
        {"a if b else (c if d else e)", "a if b else c if d else e"},
        {"(a if b else c) if d else e", "(a if b else c) if d else e"},
        {"[x for x in (lambda: y)]", "[x for x in (lambda: y)]"},
        {"[x for (a, b) in c if (d or e)]", "[x for a, b in c if d or e]"},
        {"f(x for x in y)", "f(x for x in y)"},
        {"f((x for x in y), 1)", "f((x for x in y), 1)"},
        {"f(a, *b, c=1, **d)", "f(a, *b, c=1, **d)"},
        {"f(*(a or b))", "f(*(a or b))"},
        {"(y := f(x))", "(y := f(x))"},
        {"lambda: (yield)", "lambda: (yield)"},
        {"lambda a, /, b=1, *c, d, **e: a", "lambda a, /, b=1, *c, d, **e: a"},
        {"lambda *, k: k", "lambda *, k: k"},
        {"1 .real + 1.5.real + 0x1.real", "1 .real + 1.5.real + 0x1.real"},
        {"{**a, 'b': 1}", "{**a, 'b': 1}"},
        {"{1, *a}", "{1, *a}"},
        {"x[a:b, ::c, :]", "x[a:b, ::c, :]"},
        {"a  if  b  else  c", "a if b else c"},
        // Names that normalise to keywords keep a compatibility spelling.
        {"lambda \xf0\x9d\x90\x8d\xf0\x9d\x90\xa8\xf0\x9d\x90\xa7\xf0\x9d\x90\x9e: x.\xf0\x9d\x90\xa2\xf0\x9d\x90\x9f(\xf0\x9d\x90\xa2\xf0\x9d\x90\x9f=1)",
         "lambda \xef\xbc\xaeone: x.\xef\xbd\x89" "f(\xef\xbd\x89" "f=1)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reprint(c.src), c.want) << c.src;
        EXPECT_EQ(form(c.want), form(c.src)) << c.src;
    }
}

TEST(PythonPrinter, LiteralsKeepTheirSpelling) {
    const Case cases[] = {
        {"\"a\"  'b'", "\"a\" 'b'"},
        {"R'\\d' \"x\" '''t\nq'''", "R'\\d' \"x\" '''t\nq'''"},
        {"0X_FF + 1_0.5E3j", "0X_FF + 1_0.5E3j"},
        {"f\"{x!r:>{w}} {{y}}\" 'z'", "f\"{x!r:>{w}} {{y}}\" 'z'"},
        {"f'{ x = !s}'", "f'{ x = !s}'"},
        {"f'{ {1: 2}[1] }'", "f'{ {1: 2}[1]}'"},
        {"f'{(lambda: 1)()}{(x := 2)}{(a if b else c)}'", "f'{(lambda: 1)()}{(x := 2)}{(a if b else c)}'"},
        {"t'{name!r:>10}'", "t'{name!r:>10}'"},
    };
    for (const Case& c : cases) EXPECT_EQ(reprint(c.src), c.want) << c.src;
    PrintOptions single;
    single.force_single_quotes = true;
    EXPECT_EQ(reprint("\"a\" r\"b\" \"it's\"", single), "'a' r\"b\" 'it\\'s'");
}

TEST(PythonPrinter, GeneratedStrings) {
    Arena arena;
    const Case cases[] = {
        {"abc", "'abc'"},
        {"it's", "\"it's\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"both ' and \"", "'both \\' and \"'"},
        {"tab\tnew\nback\\", "'tab\\tnew\\nback\\\\'"},
        {"\x01\x7f", "'\\x01\\x7f'"},
        {"caf\xc3\xa9 \xe2\x80\xa8", "'caf\xc3\xa9 \\u2028'"},
        {"{}", "'{}'"},
    };
    for (const Case& c : cases) {
        Expr* e = make_string_literal(arena, c.src, {0, 0});
        EXPECT_EQ(print_expression(*e), c.want) << c.src;
        auto back = parse_expression(c.want);
        ASSERT_TRUE(back) << c.want;
        EXPECT_EQ(as<StringLiteralExpr>(*back->expr).value, c.src);
    }
    // A lone surrogate kept from a \u escape prints as an escape again.
    auto s = parse_expression("'\\ud800x'");
    ASSERT_TRUE(s);
    Expr* gen = make_string_literal(arena, as<StringLiteralExpr>(*s->expr).value, {0, 0});
    EXPECT_EQ(print_expression(*gen), "'\\ud800x'");
}

TEST(PythonPrinter, ComparisonForm) {
    // Equal: positions, parentheses, quotes and spellings of one value.
    const Case same[] = {
        {"(a)+b", "a + b"},
        {"0x10 + 0o20 + 0b10000", "16 + 16 + 16"},
        {"123456789012345678901234567890", "0x18EE90FF6C373E0EE4E3F0AD2"},
        {"1.0 + 1e0j", "1.00 + 1.j"},
        {"'a' \"b\"", "'''ab'''"},
        {"u'x'", "'x'"},
        {"f'{x=}'", "f'x={x!r}'"},
        {"f'a' 'b' f'{c}'", "f'ab{c}'"},
        {"(x for x in y)", "((x for x in y))"},
        {"'\\x41'", "'A'"},
        {"a[*b]", "a[(*b,)]"},
    };
    for (const Case& c : same) EXPECT_EQ(form(c.src), form(c.want)) << c.src << " vs " << c.want;
    const Case differ[] = {
        {"a - (b - c)", "a - b - c"},
        {"1", "1.0"},
        {"'a'", "b'a'"},
        {"f'{x!r}'", "f'{x}'"},
        {"f'{x:}'", "f'{x}'"},
        {"(a, b)", "[a, b]"},
        {"f(*a)", "f(a)"},
        {"lambda a: 0", "lambda *, a: 0"},
        {"[x async for x in y]", "[x for x in y]"},
    };
    for (const Case& c : differ) EXPECT_NE(form(c.src), form(c.want)) << c.src << " vs " << c.want;
    EXPECT_EQ(form("x[1:2]"), form("x[1:2:]"));
    EXPECT_EQ(form("a + 1").text, "BinOp(left: Name(id: 'a'), op: Add, right: NumberLiteral(int: 1))");
}

}  // namespace

namespace {

// The shape of a sandbox rewrite: walk children in place and replace names
// by generated calls; the printed result parses back to the same form.
void wrap_names(Arena& arena, Expr*& slot) {
    if (slot->kind == ExprKind::Name) {
        Expr* pos[] = {make_int_literal(arena, slot->range.start, slot->range),
                       make_int_literal(arena, slot->range.end, slot->range)};
        Expr* args[] = {make_name(arena, "context", slot->range), make_tuple(arena, pos, slot->range),
                        make_string_literal(arena, as<NameExpr>(*slot).id, slot->range)};
        slot = make_call(arena, make_name(arena, "variable", slot->range), args, {}, slot->range);
        return;
    }
    for_each_child(*slot, [&](Expr*& child) { wrap_names(arena, child); });
}

TEST(PythonPrinter, BuildersAndInPlaceWalk) {
    auto r = parse_expression("a + f(b, k=c)[d:] if e else [x, *y]");
    ASSERT_TRUE(r);
    Expr* root = r->expr;
    wrap_names(r->arena, root);
    std::string printed = print_expression(*root);
    EXPECT_EQ(printed,
              "variable(context, (0, 1), 'a') + variable(context, (4, 5), 'f')(variable(context, (6, 7), 'b'), "
              "k=variable(context, (11, 12), 'c'))[variable(context, (14, 15), 'd'):] if variable(context, (21, 22), "
              "'e') else [variable(context, (29, 30), 'x'), *variable(context, (33, 34), 'y')]");
    EXPECT_TRUE(parse_expression(printed));
    Expr* none = make_none(r->arena, {0, 0});
    EXPECT_EQ(print_expression(*none), "None");
}

}  // namespace

TEST(Printer, BracketDepthCountsCopiedFieldText) {
    // A self-documenting field is copied as written; its brackets count from
    // its own tokens (not those inside its string literals).
    const std::pair<const char*, std::size_t> rows[] = {
        {"f'{x=}'", 1},
        {"f'{ [[1]] = }'", 3},
        {"[f'{ (a,\n [b]) = }']", 4},
        {"f'{ \"(((\" = }'", 1},
        {"[f'{ f\"{ {1: [2]} = }\" = }']", 5},
    };
    for (const auto& [src, want] : rows) {
        auto r = parse_expression(src);
        ASSERT_TRUE(r) << src;
        PrintFacts facts;
        (void)print_expression(*r->expr, {}, facts);
        EXPECT_TRUE(facts.bracket_count_exact) << src;
        EXPECT_EQ(facts.deepest_bracket, want) << src;
    }
}

TEST(Printer, NestingAsTheHostCountsIt) {
    // Expression nodes on the longest path, and the deepest place in the
    // parser's levels: the greatest that CPython 3.10 to 3.13 show for the
    // printed text (a leaf or a retry may lie one level deeper on 3.12 and
    // 3.13; a 3.10 or 3.11 f-string field starts a parser of its own).
    struct Row {
        const char* src;
        std::size_t nodes;
        std::size_t level;
    };
    const Row rows[] = {
        // Leaves.
        {"x", 1, 0},
        {"1", 1, 1},
        {"...", 1, 1},
        {"'s'", 1, 4},
        // Operators: their operands' places.
        {"not x", 2, 1},
        {"-x", 2, 1},
        {"x ** y", 2, 2},
        {"x or y", 2, 2},
        {"x < y", 2, 3},
        {"x if y else z", 2, 1},
        {"lambda: x", 2, 2},
        {"lambda a=x: 0", 2, 8},
        // Calls: the first argument, a later one, starred, keywords; a first
        // keyword is read as one more positional argument first.
        {"f(x)", 2, 24},
        {"f(a, x)", 2, 28},
        {"f(*x)", 3, 27},
        {"f(k=x)", 2, 27},
        {"f(a, k=x)", 2, 28},
        {"f(a, **x)", 2, 29},
        {"f(x for a in y)", 3, 25},
        // Displays, and the retry after a trailing comma or in empty brackets.
        {"a, b, [x]", 3, 32},
        {"(x,)", 2, 3},
        {"f((x,))", 3, 55},
        {"[x]", 2, 29},
        {"[a, x]", 2, 30},
        {"{a: x}", 2, 29},
        {"{**x}", 2, 23},
        {"()", 1, 29},
        {"[]", 1, 30},
        {"{}", 1, 30},
        {"f()", 2, 25},
        {"[x for a in y]", 2, 29},
        {"[a for a in y if x]", 2, 29},
        {"(y := x)", 2, 29},
        // Subscripts: the tuple of an index is a node.
        {"a[x]", 2, 24},
        {"a[b, x]", 3, 27},
        {"a[b:c:x]", 3, 25},
        // An f-string field is a node above its expression, a spec one more.
        {"f'{x}'", 3, 33},
        {"f'{x:{y}}'", 5, 37},
        // Places add up; a node's parentheses count for it alone.
        {"f(a, (b, [c, not x]))", 5, 89},
        {"(a or b)[f(x)]", 3, 48},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.src);
        auto r = parse_expression(row.src);
        ASSERT_TRUE(r);
        PrintFacts facts;
        (void)print_expression(*r->expr, {}, facts);
        EXPECT_EQ(facts.deepest_node, row.nodes);
        EXPECT_EQ(facts.deepest_parser_level, row.level);
    }
}
