// Parsing: acceptance and error texts, node positions, identifiers, string
// flags, f- and t-strings, module mode, depth limits and kind numbering.
#include <gtest/gtest.h>

#include <string>

#include "base/utf8.hpp"
#include "platform/python/python.hpp"

using namespace zelto::platform::python;

namespace {

// Folds both outcomes into one string, so a table row can expect either the word accepted or a
// full error text with its byte range. A successful parse says nothing here about the tree it
// built.
std::string parse_error(std::string_view src) {
    auto r = parse_expression(src);
    return r ? std::string("accepted") : error_text(r.error());
}

// Two texts whose meaning depends on the test: input and expected error in the table below, but
// opening and closing text in DeepInputEndsInAnError, where want is no expectation at all.
struct Case {
    const char* src;
    const char* want;
};

// Each row fixes the wording and the place of an error together. Ranges are half-open byte offsets
// into the source: in "(a.b := 1)" the range 1..4 covers a.b. An empty range marks a point, as in
// "1 if 2", whose six bytes end at 6..6, where the else was expected.
TEST(PythonParser, RejectsWhatTheHostRejects) {
    const Case cases[] = {
        {"", "unexpected end of input at byte range 0..0"},
        {"x := 1", "invalid syntax at byte range 2..4"},
        {"(a.b := 1)", "cannot use assignment expressions with attribute at byte range 1..4"},
        {"f(a=1, b)", "positional argument follows keyword argument at byte range 7..8"},
        {"f(**a, *b)", "iterable argument unpacking follows keyword argument unpacking at byte range 7..8"},
        {"f(x for x in y, 1)", "Generator expression must be parenthesized at byte range 2..14"},
        {"f(a.b=1)", "expression cannot contain assignment, perhaps you meant \"==\"? at byte range 2..5"},
        {"lambda *: 0", "named arguments must follow bare * at byte range 8..9"},
        {"lambda a=1, b: 0", "non-default argument follows default argument at byte range 12..13"},
        {"[x for f() in y]", "cannot assign to function call at byte range 7..10"},
        {"[x for 1 in y]", "cannot assign to literal at byte range 7..8"},
        {"(*a)", "cannot use starred expression here at byte range 1..3"},
        {"*a, b", "invalid syntax at byte range 0..1"},
        {"{**a for a in b}", "dict unpacking cannot be used in dict comprehension at byte range 5..8"},
        {"[*a for a in b]", "iterable unpacking cannot be used in comprehension at byte range 1..3"},
        {"1 if 2", "expected 'else' after 'if' expression at byte range 6..6"},
        {" 1", "unexpected indent at byte range 0..1"},
        // A last line of blanks and a continued line keep their indentation.
        {"1\n ", "unexpected indent at byte range 2..3"},
        {"1\r\t", "unexpected indent at byte range 2..3"},
        {"\\\n a", "unexpected indent at byte range 0..3"},
        {" \\\n1", "unexpected indent at byte range 0..3"},
        {"1\n\\\n", "unexpected end of input after line continuation character at byte range 2..4"},
        {"1\n2", "invalid syntax at byte range 2..3"},
        {"yield", "invalid syntax at byte range 0..5"},
        {"'a' b'b'", "cannot mix bytes and nonbytes literals at byte range 0..8"},
        {"t'a' 'b'", "cannot mix t-string literals with string or bytes literals at byte range 0..8"},
        {"b'\xc3\xa9'", "bytes can only contain ASCII literal characters at byte range 2..3"},
        {"'\\x4'", "(unicode error) truncated \\xXX escape at byte range 1..4"},
        {"'\\N{NO SUCH NAME}'", "(unicode error) unknown Unicode character name at byte range 1..17"},
        {"'\\U00110000'", "(unicode error) illegal Unicode character at byte range 1..11"},
        {"f'{}'", "f-string: valid expression required before '}' at byte range 3..4"},
        {"f'{x!}'", "f-string: missing conversion character at byte range 5..6"},
        {"f'{x!z}'", "f-string: invalid conversion character z: expected 's', 'r', or 'a' at byte range 5..6"},
        {"f'{x! r}'", "f-string: missing conversion character at byte range 6..7"},
        {"f'{x!r=}'", "f-string: expecting '}' at byte range 6..7"},
        // Between single quotes a format spec ends at its line.
        {"f'{x:a\n}'", "unterminated f-string literal at byte range 0..6"},
        {"t'{}'", "t-string: valid expression required before '}' at byte range 3..4"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_error(c.src), c.want) << c.src;
    // The digit limit is inclusive: 4300 digits still parse and one more is refused, with the
    // range covering the whole number.
    EXPECT_EQ(parse_error(std::string(4300, '7')), "accepted");
    EXPECT_EQ(parse_error(std::string(4301, '7')),
              "Exceeds the limit (4300 digits) for integer string conversion: value has 4301 digits at byte range 0..4301");
    // Hexadecimal digits do not fall under the limit, so 5000 of them pass where 4301 decimal ones
    // fail.
    EXPECT_EQ(parse_error("0x" + std::string(5000, 'f')), "accepted");
}

// Checks acceptance alone, not the resulting trees. Some rows pass because the parser leaves a
// check out: "lambda a, a: 0" repeats a parameter name and is still accepted. In "f'{x:=5}'" the
// colon opens a format spec with the text =5, so no assignment expression is involved.
TEST(PythonParser, AcceptsModernExpressions) {
    for (const char* src : {
             "1if x else 2", "[x for *a in b]", "lambda a, a: 0", "a[*b]", "a[b:=1]", "(yield)", "await x",
             "[x async for x in y]", "f'{x=}'", "f'{ x = !r:>{w}}'", "f'{f'{x}'}'", "f'{x:=5}'", "f'{a, b}'",
             "lambda a, /, b=2, *, c, **d: 0", "f(*a, *b, c=1, **d, e=2)", "(x := 1, 2)", "{**a, 'b': 1, **c}",
             "t'{name!r:>10}' t'x'", "'a' f'{b}' 'c'", "x[()]", "x[1:2, ::3, ...]", "(\n# c\n1\n)",
             // Lines the host reads as blank or as continuing without indentation.
             "1\n \n", "1\n\f", "1\n  # c", "\\\n1", "\\\n \f1", " \\\n\n1", "1 \\\n ",
             // f-strings as the newer hosts read them: a starred field, blanks
             // and line breaks around the conversion, three levels of fields.
             "f'{*a}'", "f'{ *a = !r}'", "f'{x!r }'", "f'{x!r\n:>3}'", "f'{1\n+2}'", "f'{x # c\n}'",
             "f'{x:{y:{z}}}'", "f'{x:{y}{z:{w}}}'", "t'{*a}'",
         })
        EXPECT_EQ(parse_error(src), "accepted") << src;
}

TEST(PythonParser, NodePositions) {
    auto r = parse_expression("[y for (a, *rest) in pairs if a]");
    ASSERT_TRUE(r) << error_text(r.error());
    const auto& comp = as<ComprehensionExpr>(*r->expr);
    ASSERT_EQ(comp.generators.size(), 1u);
    const Comprehension& g = comp.generators[0];
    // A generator clause runs from its for to the end of its last condition: for starts at 3 and
    // the final a ends at 31, just before the closing bracket.
    EXPECT_EQ(g.range, (ByteRange{3, 31}));
    const auto& target = as<SequenceExpr>(*g.target);
    // A parenthesized target counts its own parentheses: they stand at 7 and 16, which gives
    // 7..17.
    EXPECT_EQ(target.range, (ByteRange{7, 17}));
    // The range of a starred element begins at the asterisk at 11, not at the name at 12.
    EXPECT_EQ(as<StarredExpr>(*target.elts[1]).range, (ByteRange{11, 16}));
    EXPECT_EQ(g.iter->range, (ByteRange{21, 26}));

    auto call = parse_expression("foo(1, key = v, **kw)");
    ASSERT_TRUE(call);
    const auto& c = as<CallExpr>(*call->expr);
    // The positional 1 is not among the keywords, while the double-starred argument is, so the two
    // entries are key and kw.
    ASSERT_EQ(c.keywords.size(), 2u);
    // The range spans name, equals sign, value and the blanks between them. The name's own range,
    // 7..10, stops before the first blank.
    EXPECT_EQ(c.keywords[0].range, (ByteRange{7, 14}));
    EXPECT_EQ(c.keywords[0].arg.id, "key");
    EXPECT_EQ(c.keywords[0].arg.range, (ByteRange{7, 10}));
    // An empty id is what tells a double-starred argument from a named one. Code that walks the
    // keywords must test for it before using the name.
    EXPECT_TRUE(c.keywords[1].arg.id.empty());
    EXPECT_EQ(c.keywords[1].range, (ByteRange{16, 20}));

    // The self-documenting text keeps its blanks; fields carry their ranges.
    auto f = parse_expression("f'a{ x = !r:>{w}}'");
    ASSERT_TRUE(f);
    const auto& fs = as<InterpolatedStringExpr>(*f->expr);
    ASSERT_EQ(fs.parts.size(), 1u);
    // The literal text a is element 0 and the field is element 1, in source order.
    ASSERT_EQ(fs.parts[0].elements.size(), 2u);
    const Interpolation& field = *fs.parts[0].elements[1].field;
    // A field's range takes in both braces, here at 3 and 16. The text kept for self-documentation
    // is narrower, the five bytes 4..9 between the opening brace and the exclamation mark.
    EXPECT_EQ(field.range, (ByteRange{3, 17}));
    EXPECT_EQ(field.debug_text, " x = ");
    EXPECT_EQ(field.conversion, 'r');
    ASSERT_NE(field.format_spec, nullptr);
    ASSERT_EQ(field.format_spec->elements.size(), 2u);
    EXPECT_EQ(field.format_spec->elements[0].literal, ">");
    // Positions inside a nested spec count from the start of the whole source, not of the spec or
    // the field: w is the byte at 14.
    EXPECT_EQ(field.format_spec->elements[1].field->expression->range, (ByteRange{14, 15}));
}

TEST(PythonParser, IdentifiersAreNfkc) {
    auto r = parse_expression("\xe2\x84\x8cx.\xef\xac\x81 + caf\xc3\xa9");  // ℌx.ﬁ + café
    ASSERT_TRUE(r) << error_text(r.error());
    const auto& b = as<BinOpExpr>(*r->expr);
    const auto& attr = as<AttributeExpr>(*b.left);
    // The id holds the normalised text while the range still measures the source. The first letter
    // takes three bytes and x one, so the range is 0..4 although Hx has two bytes; the length of
    // an id must not be derived from its range, nor the other way round.
    EXPECT_EQ(as<NameExpr>(*attr.value).id, "Hx");
    EXPECT_EQ(attr.value->range, (ByteRange{0, 4}));
    // One ligature character becomes two letters, so normalising can change the number of
    // characters as well as of bytes.
    EXPECT_EQ(attr.attr.id, "fi");
    EXPECT_EQ(attr.attr.range, (ByteRange{5, 8}));
    EXPECT_EQ(as<NameExpr>(*b.right).id, "caf\xc3\xa9");
    // The same function can be called on its own and has to agree with what the parser stores;
    // plain ASCII comes back unchanged.
    EXPECT_EQ(normalize_identifier("\xe2\x84\x8cx"), "Hx");
    EXPECT_EQ(normalize_identifier("plain"), "plain");
}

TEST(PythonParser, StringFlagsAndValues) {
    auto r = parse_expression("Rb'\\d' b\"\"\"x\"\"\"");
    ASSERT_TRUE(r);
    const auto& s = as<StringLiteralExpr>(*r->expr);
    // Text and bytes literals share one node type, so the kind is what separates them.
    ASSERT_EQ(r->expr->kind, ExprKind::BytesLiteral);
    ASSERT_EQ(s.parts.size(), 2u);
    // The prefix keeps the letters as written. The flags beside it are independent of case, apart
    // from raw_upper, which records the capital R.
    EXPECT_EQ(s.parts[0].flags.prefix, "Rb");
    EXPECT_TRUE(s.parts[0].flags.raw && s.parts[0].flags.raw_upper && s.parts[0].flags.bytes);
    EXPECT_FALSE(s.parts[0].flags.double_quote);
    EXPECT_TRUE(s.parts[1].flags.double_quote && s.parts[1].flags.triple);
    // The value joins the decoded parts: the raw part keeps its backslash and d, then the x of the
    // second part follows.
    EXPECT_EQ(s.value, "\\dx");

    auto esc = parse_expression("'\\x41\\u00e9\\N{BULLET}\\101\\d\\\n!'");
    ASSERT_TRUE(esc);
    EXPECT_EQ(as<StringLiteralExpr>(*esc->expr).value, "A\xc3\xa9\xe2\x80\xa2" "A\\d!");

    // The host's names: character names and aliases in any letter case, the
    // computed ideograph and syllable names in upper case only, no Tangut names.
    const struct {
        const char* name;
        // A signed type leaves room for -1, which marks a name that has to be refused; a real code
        // point is never negative.
        long code_point;
    } names[] = {
        {"LATIN SMALL LETTER A", 0x61}, {"latin small letter a", 0x61}, {"line feed", 0x0A},
        {"CJK UNIFIED IDEOGRAPH-4E00", 0x4E00}, {"CJK UNIFIED IDEOGRAPH-04E00", 0x4E00},
        {"CJK UNIFIED IDEOGRAPH-20000", 0x20000}, {"HANGUL SYLLABLE GAG", 0xAC01},
        {"CJK COMPATIBILITY IDEOGRAPH-f900", 0xF900},
        {"CJK UNIFIED IDEOGRAPH-4e00", -1}, {"cjk unified ideograph-4E00", -1}, {"CJK UNIFIED IDEOGRAPH-004E00", -1},
        {"CJK UNIFIED IDEOGRAPH-F900", -1}, {"HANGUL SYLLABLE ga", -1}, {"hangul syllable GA", -1},
        {"HANGUL SYLLABLE GGGA", -1}, {"TANGUT IDEOGRAPH-17000", -1}, {"LATIN SMALL LETTER  A", -1},
        {" LATIN SMALL LETTER A", -1}, {"LATIN_SMALL_LETTER_A", -1},
    };
    for (const auto& n : names) {
        // Each name goes through the whole parser inside an \N escape, so a refused name shows up
        // as a failed parse with no tree to inspect.
        auto r = parse_expression(std::string("'\\N{") + n.name + "}'");
        if (n.code_point < 0) {
            EXPECT_FALSE(r) << n.name;
            continue;
        }
        ASSERT_TRUE(r) << n.name;
        std::string want;
        // The expectation is encoded from the code point, so one table serves all lengths: 0x61
        // becomes one byte, 0x4E00 three and 0x20000 four.
        zelto::base::append_utf8(want, static_cast<char32_t>(n.code_point));
        EXPECT_EQ(as<StringLiteralExpr>(*r->expr).value, want) << n.name;
    }

    // Name aliases count as names, in any letter case.
    auto alias = parse_expression("'\\N{bel}\\N{NBSP}\\N{latin small letter a}'");
    ASSERT_TRUE(alias);
    EXPECT_EQ(as<StringLiteralExpr>(*alias->expr).value, "\x07\xc2\xa0" "a");

    auto t = parse_expression("t'a{b!s}' T'c'");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->expr->kind, ExprKind::TString);
    const auto& ts = as<InterpolatedStringExpr>(*t->expr);
    // Adjacent t-strings form one node but keep one part for each literal, so prefix flags and
    // elements can be read for each of them.
    ASSERT_EQ(ts.parts.size(), 2u);
    // A capital T sets the flag just as the small one does.
    EXPECT_TRUE(ts.parts[1].flags.tstring);
    EXPECT_EQ(ts.parts[0].elements[1].field->conversion, 's');
}

TEST(PythonParser, ModuleOfExpressionStatements) {
    auto m = parse_module("x((\n  a+b\n))\n");
    ASSERT_TRUE(m) << error_text(m.error());
    // Line breaks inside brackets do not end a statement, so these three lines make one call.
    ASSERT_EQ(m->body.size(), 1u);
    EXPECT_EQ(m->body[0]->kind, ExprKind::Call);

    auto many = parse_module("a; b\n\n# c\n*c, d\n");
    ASSERT_TRUE(many);
    // The semicolon separates statements, while the blank line and the comment add none: a, b and
    // the tuple make three.
    EXPECT_EQ(many->body.size(), 3u);
    // A bare starred tuple is fine as a statement, though the expression parser refuses "*a, b" in
    // the table above.
    EXPECT_EQ(many->body[2]->kind, ExprKind::Tuple);

    // Expression statements open no block, so a deeper second line is an error.
    EXPECT_FALSE(parse_module("a\n  b\n"));
    // Unlike eval input, a module may end in a line of blanks.
    EXPECT_TRUE(parse_module("a\n "));
    auto assign = parse_module("a = 1");
    ASSERT_FALSE(assign);
    // The name parses as a statement first; the error then falls on the equals sign at 2, which
    // cannot continue it.
    EXPECT_EQ(error_text(assign.error()), "invalid syntax at byte range 2..3");
}

TEST(PythonParser, DeepInputEndsInAnError) {
    // Large enough that recursion without a bound could exhaust the stack. The test needs each
    // parse to return an error instead of crashing.
    const std::size_t n = 100000;
    // Each row is an opening text and the closing text that balances it. An empty closing text
    // belongs to prefix forms, which nest to the right without brackets.
    const Case shapes[] = {
        {"(", ")"}, {"[", "]"}, {"{", "}"}, {"f(", ")"}, {"-", ""}, {"not ", ""}, {"~", ""},
        {"lambda: ", ""}, {"x if y else ", ""}, {"a**", ""}, {"await ", ""},
    };
    for (const Case& s : shapes) {
        std::string open, close;
        for (std::size_t i = 0; i < n; ++i) {
            open += s.src;
            close += s.want;
        }
        // For the first row this is 100000 opening parentheses, x and as many closing ones. The
        // text is balanced, so its depth is the reason to refuse it.
        auto r = parse_expression(open + "x" + close);
        ASSERT_FALSE(r) << s.src;
        EXPECT_NE(error_text(r.error()).find(" at byte range "), std::string::npos);
        // Only "await await" is no expression at any depth.
        EXPECT_EQ(r.error().too_deep, std::string_view(s.src) != "await ") << s.src;
    }
    // Long chains build deep trees too.
    for (const char* link : {"+a", ".b", "()", "[0]", " if a else a"}) {
        std::string text = "a";
        // These links open no lasting bracket, so a bound on open brackets alone would not catch
        // them. With the first four, every link wraps the chain before it in a further node; the
        // conditional nests in its else branch instead.
        for (std::size_t i = 0; i < n; ++i) text += link;
        auto r = parse_expression(text);
        ASSERT_FALSE(r) << link;
        EXPECT_TRUE(r.error().too_deep) << link;
    }
    // The refusal of a text for its syntax is none for its depth.
    for (const char* text : {"(a", "a b", "f'{x:{y:{z:{w}}}}'", "(*a)"}) {
        auto r = parse_expression(text);
        ASSERT_FALSE(r) << text;
        // The f-string row is the subtle one: its fourth level of fields breaks a fixed rule of
        // the syntax, so the flag stays false even though the tokenizer words that error as
        // nesting too deeply.
        EXPECT_FALSE(r.error().too_deep) << text;
    }
    // Nested f-strings count as brackets.
    std::string f;
    // Every level leaves one brace open, so 300 levels pass the 200 open brackets that the
    // tokenizer allows.
    for (int i = 0; i < 300; ++i) f += "f'{";
    f += "x";
    for (int i = 0; i < 300; ++i) f += "}'";
    EXPECT_FALSE(parse_expression(f));
}

TEST(PythonParser, KindNumberingAndDebugRendering) {
    // A failed parse becomes the word error, so it shows as a mismatch in the comparison instead
    // of an access to a result that is not there.
    auto kind_of = [](const char* src) {
        auto r = parse_expression(src);
        return r ? kind_discriminant(r->expr->kind) : std::string("error");
    };
    // These numbers are an outward format. A new or moved kind must leave them as they are,
    // whatever its place in the enumeration.
    EXPECT_EQ(kind_of("a.b"), "Discriminant(25)");
    EXPECT_EQ(kind_of("a[0]"), "Discriminant(26)");
    EXPECT_EQ(kind_of("[a, b]"), "Discriminant(29)");
    EXPECT_EQ(kind_of("a"), "Discriminant(28)");
    EXPECT_EQ(kind_of("(a, b)"), "Discriminant(30)");
    EXPECT_EQ(expression_kind_number(ExprKind::BoolOp), 0u);
    EXPECT_EQ(expression_kind_number(ExprKind::Slice), 31u);

    auto r = parse_expression("await x");
    ASSERT_TRUE(r);
    EXPECT_EQ(debug_render(*r->expr), "Await(range: 0..7, value: Name(range: 6..7, id: 'x'))");
    auto y = parse_expression("(yield a, b)");
    ASSERT_TRUE(y);
    // Parentheses around the yield only group it, so its range 1..11 leaves them out. The tuple
    // inside has none of its own, which the rendering states as parenthesized: false.
    EXPECT_EQ(debug_render(*y->expr),
              "Yield(range: 1..11, value: Tuple(range: 7..11, elts: [Name(range: 7..8, id: 'a'), "
              "Name(range: 10..11, id: 'b')], parenthesized: false))");
}

TEST(PythonParser, DeepCopyIsIndependent) {
    // One source that mixes a field with conversion and nested spec, a comprehension with a
    // condition, a call with a keyword and a lambda with a default, so the copy has to follow many
    // kinds of child.
    auto r = parse_expression("f'{a!r:{w}}' + [x for x in y if x](k=lambda q=1: q)");
    ASSERT_TRUE(r);
    // The copy is built in an arena of its own, apart from the one that the parse result carries.
    Arena arena;
    Expr* copy = deep_copy(arena, *r->expr);
    EXPECT_EQ(comparison_form(*copy), comparison_form(*r->expr));
    // The comparison form leaves out positions, so this second check is the one that shows the
    // ranges were copied too.
    EXPECT_EQ(debug_render(*copy), debug_render(*r->expr));
    // Changes the root of the copy from Add to Sub. Were that node shared with the original, both
    // forms would change together and still be equal.
    as<BinOpExpr>(*copy).op = Operator::Sub;
    EXPECT_NE(comparison_form(*copy), comparison_form(*r->expr));
}

}  // namespace
