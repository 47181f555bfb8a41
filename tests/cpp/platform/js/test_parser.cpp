// Parser: tree shapes and byte ranges as one-line dumps, cooked template and
// string values, the regex-versus-division decision, automatic semicolons and
// the depth limit.
#include "platform/js/parser.hpp"

#include <gtest/gtest.h>

#include <string>

namespace js = zelto::platform::js;
using js::NodeKind;

namespace {

// These short names are part of the expected dumps, so changing one means changing the rows that
// use it. A kind without a case is dumped as "?", which hides the difference between two such
// kinds.
const char* kind_name(NodeKind k) {
    switch (k) {
    case NodeKind::program: return "program";
    case NodeKind::expression_statement: return "expr";
    case NodeKind::block_statement: return "block";
    case NodeKind::variable_declaration: return "var";
    case NodeKind::variable_declarator: return "decl";
    case NodeKind::identifier: return "id";
    case NodeKind::private_identifier: return "priv";
    case NodeKind::literal: return "lit";
    case NodeKind::template_literal: return "tpl";
    case NodeKind::template_element: return "q";
    case NodeKind::tagged_template: return "tagged";
    case NodeKind::binary_expression: return "bin";
    case NodeKind::logical_expression: return "logic";
    case NodeKind::assignment_expression: return "assign";
    case NodeKind::member_expression: return "member";
    case NodeKind::call_expression: return "call";
    case NodeKind::chain_expression: return "chain";
    case NodeKind::arrow_function_expression: return "arrow";
    case NodeKind::function_expression: return "fn";
    case NodeKind::function_declaration: return "fndecl";
    case NodeKind::parenthesized_expression: return "paren";
    case NodeKind::object_pattern: return "objpat";
    case NodeKind::array_pattern: return "arrpat";
    case NodeKind::assignment_pattern: return "default";
    case NodeKind::rest_element: return "rest";
    case NodeKind::property: return "prop";
    case NodeKind::object_expression: return "obj";
    case NodeKind::array_expression: return "arr";
    case NodeKind::spread_element: return "spread";
    case NodeKind::class_declaration: return "class";
    case NodeKind::class_body: return "body";
    case NodeKind::method_definition: return "method";
    case NodeKind::property_definition: return "field";
    case NodeKind::static_block: return "static";
    case NodeKind::await_expression: return "await";
    case NodeKind::return_statement: return "return";
    case NodeKind::unary_expression: return "unary";
    case NodeKind::update_expression: return "update";
    case NodeKind::new_expression: return "new";
    case NodeKind::sequence_expression: return "seq";
    case NodeKind::conditional_expression: return "cond";
    case NodeKind::import_declaration: return "import";
    case NodeKind::import_specifier: return "spec";
    case NodeKind::import_default_specifier: return "default_spec";
    case NodeKind::export_named_declaration: return "export";
    case NodeKind::export_specifier: return "espec";
    case NodeKind::for_of_statement: return "forof";
    case NodeKind::if_statement: return "if";
    case NodeKind::empty_statement: return "empty";
    default: return "?";
    }
}

// "(kind start-end child...)"; identifiers and literals show their text.
void dump(const js::Node* n, std::string& out) {
    // A hole in an array is a null item and must keep its place: "[a, , ...b]" has "_" between its
    // two elements.
    if (!n) {
        out += " _";
        return;
    }
    out += " (";
    out += kind_name(n->kind);
    out += ' ';
    out += std::to_string(n->start) + "-" + std::to_string(n->end);
    // The text comes from str, which holds the decoded value for strings, templates and escaped
    // identifiers, while the range before it covers the source as written.
    if (n->kind == NodeKind::identifier || n->kind == NodeKind::private_identifier ||
        n->kind == NodeKind::literal || n->kind == NodeKind::template_element) {
        out += " '";
        out += n->str;
        out += "'";
    }
    // Children appear in slot order, not source order: an arrow function has its body in a and its
    // parameters in items, so "x => x" lists 5-6 before 0-1. An empty slot prints nothing, so a
    // dump does not tell which slot a child came from.
    if (n->a) dump(n->a, out);
    // When both slots hold the same node it is written once.
    if (n->b && n->b != n->a) dump(n->b, out);
    if (n->c) dump(n->c, out);
    if (n->d) dump(n->d, out);
    for (std::uint32_t i = 0; i < n->count; ++i) dump(n->items[i], out);
    out += ")";
}

// Dump of the first statement's expression (or the statement itself).
std::string first(std::string_view src) {
    auto r = js::parse_module(src);
    // A failed parse returns a text that no row expects, so it appears as an ordinary mismatch and
    // program is not touched.
    if (!r.ok()) return "error: " + r.errors[0].message;
    // Needs at least one statement in the source; an empty module has no item 0.
    const js::Node* s = r.program->items[0];
    std::string out;
    // An expression statement is skipped in favour of its expression, which keeps the rows short
    // and leaves the statement's own range unchecked.
    dump(s->kind == NodeKind::expression_statement ? s->a : s, out);
    // Drops the space that dump writes before each node.
    return out.substr(1);
}

// One row: a module source and the exact dump of its first statement.
struct Case {
    const char* src;
    const char* dump;
};

class ParseShape : public ::testing::TestWithParam<Case> {};

// Runs once for each row of the two suites below, so a failing row is reported as a test of its
// own.
TEST_P(ParseShape, Dump) { EXPECT_EQ(first(GetParam().src), GetParam().dump) << GetParam().src; }

// Ranges count bytes and include delimiters. In "`a\n${b}c`" the first template part is 0-6: the
// backtick, "a", the two bytes of the escape and "${". The string row adds up to 18 bytes, quotes
// included, and its escaped line break adds nothing to the value. Its expected text is split
// before "B", because C++ would read that letter as one more hex digit of "\x80". A slash after an
// operand divides even on a new line, so "x = a\n/b/g" has no regular expression.
INSTANTIATE_TEST_SUITE_P(
    Expressions, ParseShape,
    ::testing::Values(
        // precedence and associativity
        Case{"a + b * c", "(bin 0-9 (id 0-1 'a') (bin 4-9 (id 4-5 'b') (id 8-9 'c')))"},
        Case{"a ** b ** c", "(bin 0-11 (id 0-1 'a') (bin 5-11 (id 5-6 'b') (id 10-11 'c')))"},
        Case{"a = b = c", "(assign 0-9 (id 0-1 'a') (assign 4-9 (id 4-5 'b') (id 8-9 'c')))"},
        Case{"a ?? b", "(logic 0-6 (id 0-1 'a') (id 5-6 'b'))"},
        // optional chains are wrapped once
        Case{"a?.b.c", "(chain 0-6 (member 0-6 (member 0-4 (id 0-1 'a') (id 3-4 'b')) (id 5-6 'c')))"},
        Case{"f?.(x)", "(chain 0-6 (call 0-6 (id 0-1 'f') (id 4-5 'x')))"},
        // parentheses are kept as nodes
        Case{"(a)", "(paren 0-3 (id 1-2 'a'))"},
        Case{"(a, b)", "(paren 0-6 (seq 1-5 (id 1-2 'a') (id 4-5 'b')))"},
        // arrows and their parameters
        Case{"x => x", "(arrow 0-6 (id 5-6 'x') (id 0-1 'x'))"},
        Case{"({ a = 1 }) => a",
             "(arrow 0-16 (id 15-16 'a') (objpat 1-10 (prop 3-8 (id 3-4 'a') (default 3-8 (id 3-4 'a') (lit 7-8 '1')))))"},
        Case{"async (a, ...b) => a",
             "(arrow 0-20 (id 19-20 'a') (id 7-8 'a') (rest 10-14 (id 13-14 'b')))"},
        // destructuring assignment turns the literal into a pattern
        Case{"[a, , ...b] = c", "(assign 0-15 (arrpat 0-11 (id 1-2 'a') _ (rest 6-10 (id 9-10 'b'))) (id 14-15 'c'))"},
        // templates: cooked values, tagged templates
        Case{"`a\\n${b}c`", "(tpl 0-10 (q 0-6 'a\n') (id 6-7 'b') (q 7-10 'c'))"},
        Case{"t`\\u{`", "(tagged 0-6 (id 0-1 't') (tpl 1-6 (q 1-6 '')))"},
        // strings decode escapes; ranges keep the quotes
        Case{"'\\x41\\u{1F600}\\\nB'", "(lit 0-18 'A\xF0\x9F\x98\x80" "B')"},
        // regular expression versus division
        Case{"a / b / c", "(bin 0-9 (bin 0-5 (id 0-1 'a') (id 4-5 'b')) (id 8-9 'c'))"},
        Case{"/b/g.test(c)", "(call 0-12 (member 0-9 (lit 0-4 '/b/g') (id 5-9 'test')) (id 10-11 'c'))"},
        Case{"x = a\n/b/g", "(assign 0-10 (id 0-1 'x') (bin 4-10 (bin 4-8 (id 4-5 'a') (id 7-8 'b')) (id 9-10 'g')))"},
        Case{"f(/=/)", "(call 0-6 (id 0-1 'f') (lit 2-5 '/=/'))"},
        // byte offsets with multi-byte characters
        Case{"\xC3\xA9 + \xF0\x9D\x92\xB3", "(bin 0-9 (id 0-2 '\xC3\xA9') (id 5-9 '\xF0\x9D\x92\xB3'))"},
        Case{"'\xE2\x82\xAC' + x", "(bin 0-9 (lit 0-5 '\xE2\x82\xAC') (id 8-9 'x'))"},
        // numbers and bigints keep their raw text
        Case{"1_000n + 0x1F + .5e3", "(bin 0-20 (bin 0-13 (lit 0-6 '1_000n') (lit 9-13 '0x1F')) (lit 16-20 '.5e3'))"},
        // identifiers written with escapes are decoded
        Case{"\\u0061b", "(id 0-7 'ab')"}));

// A declaration includes its semicolon but its declarator does not: 0-16 against 4-15 in the first
// row. In a for head there is none, and both end at 18. The import shows its module name first,
// although it is written last, because of the slot order in dump. The function of a method starts
// at its "(", after the name.
INSTANTIATE_TEST_SUITE_P(
    Statements, ParseShape,
    ::testing::Values(
        Case{"let [a = 1] = b;", "(var 0-16 (decl 4-15 (arrpat 4-11 (default 5-10 (id 5-6 'a') (lit 9-10 '1'))) (id 14-15 'b')))"},
        Case{"for await (const x of y) ;",
             "(forof 0-26 (var 11-18 (decl 17-18 (id 17-18 'x'))) (id 22-23 'y') (empty 25-26))"},
        Case{"class A { #x = 1; static { } m() {} }",
             "(class 0-37 (id 6-7 'A') (body 8-37 (field 10-17 (priv 10-12 'x') (lit 15-16 '1')) (static 18-28) "
             "(method 29-35 (id 29-30 'm') (fn 30-35 (block 33-35)))))"},
        Case{"import d, { a as b } from 'm';",
             "(import 0-30 (lit 26-29 'm') (default_spec 7-8 (id 7-8 'd')) (spec 12-18 (id 12-13 'a') (id 17-18 'b')))"},
        Case{"export { x as default };", "(export 0-24 (espec 9-21 (id 9-10 'x') (id 14-21 'default')))"},
        Case{"if (a) b\nelse c", "(if 0-15 (id 4-5 'a') (expr 7-8 (id 7-8 'b')) (expr 14-15 (id 14-15 'c')))"}));

TEST(Parser, AutomaticSemicolons) {
    // A semicolon is also inserted after "do ; while (0)" without a line break. In "a\n?.5:1" the
    // digit after "?." rules out an optional chain, so it reads as a conditional with .5 and 1.
    for (const char* ok : {"a\nb", "return_ = 1\n(b)", "x\n++y", "let x = 1\nlet y = 2", "do ; while (0) x",
                           "a\n?.5:1", "{ a } b", "throw x\n"}) {
        EXPECT_TRUE(js::parse_module(ok).ok()) << ok;
    }
    // A line break helps only where the grammar allows one: "throw" and the parameter of an arrow
    // must not be followed by it. In "x\n++\n" the "++" belongs to the next statement, which then
    // lacks an operand.
    for (const char* bad : {"a b", "x\n++\n", "throw\nx", "a\n=> 1", "let x = 1 let y"}) {
        EXPECT_FALSE(js::parse_module(bad).ok()) << bad;
    }
    // "a\n(b)" continues the call: one statement
    auto r = js::parse_module("a\n(b)");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.program->count, 1u);
    // a line break before ++ ends the statement
    r = js::parse_module("x\n++y");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.program->count, 2u);
}

TEST(Parser, ErrorsHaveRangesInsideInput) {
    // Several of these stop in the middle of a construct, where the error lies at the end of the
    // input and its end could easily pass the size. "\xFF" is not valid UTF-8, and "08" is refused
    // because module code is strict.
    for (const char* bad : {"let", "x = `a${", "/(/", "a +", "\"abc", "class { }", "@", "\xFF", "x = 08"}) {
        auto r = js::parse_module(bad);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_LE(r.errors[0].end, std::string_view(bad).size()) << bad;
        EXPECT_LE(r.errors[0].start, r.errors[0].end);
    }
}

TEST(Parser, DeepNestingFailsInOrder) {
    // Each opener is repeated 100000 times to drive a different recursion: expressions, patterns,
    // functions, classes, templates and the regular expression check. The parser has to return an
    // error; without a depth limit such input could exhaust the stack and end the whole test
    // program.
    for (const char* open : {"(", "[", "{a:", "!", "a=", "x=>", "function f(){", "new ", "class extends ", "`${",
                             "async () => ", "a?b:", "-", "...", "({a:[", "/(/+"}) {
        std::string src;
        for (int i = 0; i < 100000; ++i) src += open;
        auto r = js::parse_module(src);
        ASSERT_FALSE(r.ok()) << open;
    }
    // The limit must not be too tight either: 200 nested parentheses still have to parse.
    std::string ok(200, '(');
    ok += "a";
    ok += std::string(200, ')');
    EXPECT_TRUE(js::parse_module(ok).ok());
}

TEST(Parser, RegexpChecks) {
    // An empty string means the pattern is valid, other text is the error message. These seven
    // flags may be used together.
    EXPECT_EQ(js::check_regexp("a|b(?<n>c)\\k<n>", "gimsuyd"), "");
    // A repeated flag is an error, and so is u together with v, since each selects its own pattern
    // syntax.
    EXPECT_NE(js::check_regexp("a", "gg"), "");
    EXPECT_NE(js::check_regexp("a", "uv"), "");
    EXPECT_NE(js::check_regexp("(", ""), "");
    EXPECT_NE(js::check_regexp("[b-a]", ""), "");
    EXPECT_NE(js::check_regexp("\\p{L", "u"), "");
    EXPECT_EQ(js::check_regexp("\\p{L}", ""), "");  // an identity escape without u
    // Under v a class may subtract another with "--".
    EXPECT_EQ(js::check_regexp("[\\p{L}--[a-z]]", "v"), "");
    // A bare range cannot be an operand of "&&"; it would need its own brackets, as "[a-z]" has in
    // the line above.
    EXPECT_NE(js::check_regexp("[a-z&&b]", "v"), "");
    // The groups are unclosed and would fail at any depth; the point is that the check returns
    // with an error after 100000 of them.
    std::string deep(100000, '(');
    EXPECT_NE(js::check_regexp(deep, ""), "");
}

}  // namespace
