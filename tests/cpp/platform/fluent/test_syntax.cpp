/*
 * Parses small Fluent sources and checks the result from three sides: the tree as a one-line dump,
 * the errors with their kinds and byte ranges, and the text slices against the input they came
 * from. The table tests hand their rows to check_rows, which parses, dumps and compares. Dumps
 * carry no positions, so LeafChecker walks a tree and tests the offsets separately. An entry that
 * fails to parse becomes junk among the entries and adds to the error list, and later entries are
 * still read, which is why many rows hold good and bad entries together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dump.hpp"
#include "platform/fluent/syntax.hpp"

using namespace zelto::platform::fluent;
using zelto::platform::fluent::testing::dump;

namespace {

struct Row {
    const char* source;
    const char* expected;
};

// A mismatch is reported with its source and the loop goes on, so one run shows the failing rows
// of a table together.
void check_rows(const std::vector<Row>& rows) {
    for (const Row& r : rows) {
        auto res = parse(Source::from_text(r.source));
        EXPECT_EQ(dump(*res), r.expected) << "source: " << r.source;
    }
}

}  // namespace

TEST(FluentSyntax, MessagesTermsAndAttributes) {
    // In a dump " ; " separates entries and each text element has its own quotes. A blank source
    // gives no entries. An attribute needs no indentation: ".attr" at column one still belongs to
    // the message above, even after an empty line.
    check_rows({
        {"", ""},
        {"\n\n   \n", ""},
        {"hello = Hello, world!", "hello = 'Hello, world!'"},
        {"key = value   \n", "key = 'value'"},
        {"key=value", "key = 'value'"},
        {"a-b_c9 = x", "a-b_c9 = 'x'"},
        {"key = v\n    .title = T\n    .alt = A", "key = 'v' .title = 'T' .alt = 'A'"},
        {"key =\n    .title = T", "key = .title = 'T'"},
        {"key = v\n\n.attr = at column one", "key = 'v' .attr = 'at column one'"},
        {"-brand = Zelto\n    .gender = neuter", "-brand = 'Zelto' .gender = 'neuter'"},
        {"one = 1\ntwo = 2\n\nthree = 3\n", "one = '1' ; two = '2' ; three = '3'"},
        {"key = a.b [c] *d", "key = 'a.b [c] *d'"},
    });
}

TEST(FluentSyntax, MultilinePatternsKeepSlices) {
    // The smallest indent among the continuation lines is removed from them; text on the line of
    // the "=" does not count. With b indented by 6 and c by 4, 4 is cut and b keeps two spaces.
    // Cut indentation cannot be part of a slice, so a pattern falls into several text elements,
    // while "a\n\n\n" has no gap and stays one.
    check_rows({
        {"key =\n    multi\n    line", "key = 'multi\\n' 'line'"},
        {"key = a\n      b\n    c", "key = 'a\\n' '  b\\n' 'c'"},
        {"key =\n        deeper first\n    then", "key = '    deeper first\\n' 'then'"},
        {"key = a\n\n\n    b", "key = 'a\\n\\n\\n' 'b'"},
        {"key = a\n  \n    b", "key = 'a\\n' '\\n' 'b'"},
        {"key = a\n    b\n\nnext = c", "key = 'a\\n' 'b' ; next = 'c'"},
        // A line starting with a special character ends the pattern.
        {"key = a\n    [b]", "key = 'a' ; JUNK<    [b]>"},
        {"key = a\n    *b", "key = 'a' ; JUNK<    *b>"},
        // CRLF: the text stops before the CR and the LF byte stands for the line end.
        {"key = a\r\n    b\r\n", "key = 'a' '\\n' 'b'"},
        {"key = a\rb", "key = 'a\\rb'"},
        {"key = a\r\nnext = b\r\n", "key = 'a' ; next = 'b'"},
    });
}

TEST(FluentSyntax, Placeables) {
    // Numbers are dumped with an n in front and keep their spelling, so 007 stays 007, and string
    // escapes stay undecoded. A term attribute is refused as a placeable, which turns its whole
    // entry into junk. In the last row the placeable at column zero makes the common indent 0, so
    // the four spaces before "a" survive.
    check_rows({
        {"k = {$x} and { $y }", "k = {$x} ' and ' {$y}"},
        {"k = { \"a\\\"b\" }", "k = {\"a\\\"b\"}"},
        {"k = { \"\\u0041\\U01F600\" }", "k = {\"\\u0041\\U01F600\"}"},
        {"k = { -1.5 } { 0 } { 007 }", "k = {n-1.5} ' ' {n0} ' ' {n007}"},
        {"k = { other.attr } { other }", "k = {other.attr} ' ' {other}"},
        {"k = { -t(case: \"gen\") } { -t.a } x", "JUNK<k = { -t(case: \"gen\") } { -t.a } x>"},
        {"k = { -t(case: \"gen\") }{ -t }", "k = {-t(case: \"gen\")} {-t}"},
        {"k = { NUMBER($n, minimumFractionDigits: 2) }", "k = {NUMBER($n, minimumFractionDigits: n2)}"},
        {"k = { FOO() } { F ( 1 , \"s\" , x: -2 ) } {F1_-X()}", "k = {FOO()} ' ' {F(n1, \"s\", x: n-2)} ' ' {F1_-X()}"},
        {"k = { F(\n  $a,\n  b: \"c\"\n) }", "k = {F($a, b: \"c\")}"},
        {"k = { F(-t.attr, m.a, { $x }) }", "k = {F(-t.attr, m.a, {$x})}"},
        {"k = {{ $x }}", "k = {{$x}}"},
        {"k = {\n  $x\n}", "k = {$x}"},
        {"k =\n    {$x}\n    text", "k = {$x} '\\n' 'text'"},
        // A placeable at the start of a line counts as indentation 0.
        {"k =\n    a\n{$x}", "k = '    a\\n' {$x}"},
    });
}

TEST(FluentSyntax, SelectExpressions) {
    // The star marks the default variant, which may stand at any place in the list. A variant's
    // pattern has its own common indent, and the line end before the next variant or the closing
    // brace is dropped: "block" and "text" lose 8 spaces each and nothing follows "text".
    check_rows({
        {"k = { $n ->\n    [one] One\n   *[other] Many\n}", "k = {$n -> [one] 'One' *[other] 'Many'}"},
        {"k = { $n ->\n  *[0] zero\n  [1.5] some\n  [-2] neg\n  }", "k = {$n -> *[n0] 'zero' [n1.5] 'some' [n-2] 'neg'}"},
        {"k = { -t.gender -> \n *[a] x\n}", "k = {-t.gender -> *[a] 'x'}"},
        {"k = { F($x) ->\n *[a] x\n}", "k = {F($x) -> *[a] 'x'}"},
        {"k = { \"s\" ->\n *[ a ] x\n}", "k = {\"s\" -> *[a] 'x'}"},
        {"k = pre { $n ->\n   *[a]\n        block\n        text\n } post",
         "k = 'pre ' {$n -> *[a] 'block\\n' 'text'} ' post'"},
        {"k = { $a ->\n *[x] { $b ->\n   *[y] deep\n  }\n}", "k = {$a -> *[x] {$b -> *[y] 'deep'}}"},
    });
}

TEST(FluentSyntax, Comments) {
    // A "#" comment directly above a message or term is attached, shown by the missing " ; ". An
    // empty line between them, or a "##" level, leaves it as an entry of its own. Lines of one
    // level join into one comment, and a change of level starts another. Without a space after the
    // marks the line is junk.
    check_rows({
        {"# one\n# two\nkey = v", "#[one|two] key = 'v'"},
        {"# c\n\nkey = v", "#[c] ; key = 'v'"},
        {"## group\nkey = v", "##[group] ; key = 'v'"},
        {"### res\n### more", "###[res|more]"},
        {"#\n# x", "#[|x]"},
        {"# a\n## b", "#[a] ; ##[b]"},
        {"# a", "#[a]"},
        {"# a\n-t = x", "#[a] -t = 'x'"},
        {"# a\r\n# b\r\nk = v", "#[a|b] k = 'v'"},
        {"#a\nk = v", "JUNK<#a\\n> ; k = 'v'"},
        {"####\nk = v", "JUNK<####\\n> ; k = 'v'"},
        // A comment before junk stays standalone.
        {"# c\n!!!", "#[c] ; JUNK<!!!>"},
    });
}

TEST(FluentSyntax, JunkRecoveryLineByLine) {
    // Junk runs from the start of the failed entry up to a line that can begin a new one, so
    // indented lines, symbols and blank lines are swallowed on the way: "!x" takes everything
    // before "key". What was parsed before the fault is kept, as in "key = v" followed by a stray
    // brace.
    check_rows({
        {"key = {\nnext = ok", "JUNK<key = {\\n> ; next = 'ok'"},
        {"  indented = x\nkey = v", "JUNK<  indented = x\\n> ; key = 'v'"},
        {"key = }\nother = x", "JUNK<key = }\\n> ; other = 'x'"},
        {"!x\n  y\n*z\n\nkey = v", "JUNK<!x\\n  y\\n*z\\n\\n> ; key = 'v'"},
        {"key = v\n  }", "key = 'v' ; JUNK<  }>"},
        {"key\nk2 = v", "JUNK<key\\n> ; k2 = 'v'"},
        {"k = { $x ->\n [a] b\n}\nok = 1", "JUNK<k = { $x ->\\n [a] b\\n}\\n> ; ok = '1'"},
        {"k = { $x ->\n *[a] b\n  [c]\n}\nok = 1", "JUNK<k = { $x ->\\n *[a] b\\n  [c]\\n}\\n> ; ok = '1'"},
        {"err = {\n  -x\n  }\nok = 1", "err = {-x} ; ok = '1'"},
        // an error on a line feed leaves the next line to be read on its own
        {"k = {\nx.\n", "JUNK<k = {\\n> ; JUNK<x.\\n>"},
    });
}

TEST(FluentSyntax, ErrorKindsAndRanges) {
    struct ErrRow {
        const char* source;
        ParseErrorKind kind;
        // Byte offsets with an exclusive end. They are equal when the input ends too early: "key"
        // has 3 bytes and its missing "=" is reported at 3..3.
        std::size_t start, end;
        // Detail carried by the error, such as the expected token, the name of the entry or the
        // repeated argument; empty for kinds that have none.
        const char* arg;
    };
    // The range shows where the parser noticed the fault, which may be later than its cause. A
    // selector is judged at its "->", so "k = { m -> " gives 8..9, and a repeated argument is
    // found after its value, at the ")" on byte 18. Offsets count bytes: "é" takes two, which puts
    // the brace after it at 6.
    const ErrRow rows[] = {
        {"key", ParseErrorKind::expected_token, 3, 3, "="},
        {"key =", ParseErrorKind::message_without_value, 5, 5, "key"},
        {"-t =\n  .a = b", ParseErrorKind::term_without_value, 4, 5, "t"},
        {"k = {1", ParseErrorKind::expected_token, 6, 6, "}"},
        {"  k = v", ParseErrorKind::expected_entry, 0, 1, ""},
        {"k = é}", ParseErrorKind::unbalanced_closing_brace, 6, 7, ""},
        {"k = { $x ->\n *[a] b\n *[c] d\n}", ParseErrorKind::multiple_default_variants, 21, 22, ""},
        {"k = { $x ->\n [a] b\n}", ParseErrorKind::missing_default_variant, 19, 20, ""},
        {"k = { $x ->\n}", ParseErrorKind::missing_variants, 12, 13, ""},
        {"k = { $x ->\n *[a]\n}", ParseErrorKind::missing_value, 17, 18, ""},
        {"k = { $x ->\n *[]\n}", ParseErrorKind::expected_char_range, 15, 16, "a-zA-Z"},
        {"k = { m -> \n*[a] b\n}", ParseErrorKind::message_reference_as_selector, 8, 9, ""},
        {"k = { m.a -> \n*[a] b\n}", ParseErrorKind::message_attribute_as_selector, 10, 11, ""},
        {"k = { -t -> \n*[a] b\n}", ParseErrorKind::term_reference_as_selector, 9, 10, ""},
        {"k = { {$x} -> \n*[a] b\n}", ParseErrorKind::placeable_as_selector, 11, 12, ""},
        {"k = { -t.a }", ParseErrorKind::term_attribute_as_placeable, 11, 12, ""},
        {"k = { F(a: 1, 2) }", ParseErrorKind::positional_after_named, 15, 16, ""},
        {"k = { F(a: 1, a: 2) }", ParseErrorKind::duplicate_named_argument, 18, 19, "a"},
        {"k = { F(a: $x) }", ParseErrorKind::missing_literal, 11, 12, ""},
        {"k = { F(\"s\": 1) }", ParseErrorKind::named_argument_not_identifier, 11, 12, ""},
        {"k = { \"\\q\" }", ParseErrorKind::unknown_escape, 8, 9, "q"},
        {"k = { \"\\u00x\" }", ParseErrorKind::invalid_unicode_escape, 11, 12, "\\u00x"},
        {"k = { \"abc\n\" }", ParseErrorKind::unterminated_string, 10, 11, ""},
        {"k = { \"abc", ParseErrorKind::unterminated_string, 10, 10, ""},
        {"k = { 1. }", ParseErrorKind::expected_char_range, 8, 9, "0-9"},
        {"k = { ! }", ParseErrorKind::expected_inline_expression, 6, 7, ""},
        {"k = v }", ParseErrorKind::unbalanced_closing_brace, 6, 7, ""},
        {"k = { $x } }", ParseErrorKind::unbalanced_closing_brace, 11, 12, ""},
        // a function is named in upper case; the error is at its "("
        {"k = {fun()}", ParseErrorKind::invalid_function_name, 8, 9, "fun"},
        {"k = {Fun()}", ParseErrorKind::invalid_function_name, 8, 9, "Fun"},
        {"k = {no-caps-name()}", ParseErrorKind::invalid_function_name, 17, 18, "no-caps-name"},
        {"k = { fun() ->\n *[a] b\n}", ParseErrorKind::invalid_function_name, 9, 10, "fun"},
    };
    for (const ErrRow& r : rows) {
        auto res = parse(Source::from_text(r.source));
        // Exactly one error is required, which also shows that recovery adds no follow-up errors.
        // The assertion must come before errors[0] is read, and a failure here ends the test with
        // the remaining rows unchecked.
        ASSERT_EQ(res->errors.size(), 1u) << r.source;
        const ParseError& e = res->errors[0];
        EXPECT_EQ(e.kind, r.kind) << r.source << " got " << debug_form(e);
        // The parentheses around Span are needed: the preprocessor would take the comma inside the
        // braces as a separator of macro arguments.
        EXPECT_EQ(e.range, (Span{r.start, r.end})) << r.source << " got " << debug_form(e);
        EXPECT_EQ(e.arg, r.arg) << r.source;
        EXPECT_FALSE(describe(e).empty());
    }
}

TEST(FluentSyntax, ErrorsListedInSourceOrderWithDebugForm) {
    auto res = parse(Source::from_text("a = {\nb = ok\nc\n"));
    ASSERT_EQ(res->errors.size(), 2u);
    // The first range is empty and lies at 6, the start of the second line, so "b = ok" is still
    // read as an entry. The second covers the line feed after "c".
    EXPECT_EQ(debug_list(res->errors), "[expected_token(\"}\")@6..6, expected_token(\"=\")@14..15]");
    // error_index counts errors, not entries: the good entry in between takes no number, so entry
    // 2 points to error 1.
    EXPECT_EQ(res->entries[0].junk().error_index, 0u);
    EXPECT_EQ(res->entries[2].junk().error_index, 1u);
    EXPECT_EQ(debug_list(std::span<const ParseError>{}), "[]");
}

TEST(FluentSyntax, DeepNestingEndsInError) {
    // 500 nested braces exceed the default depth limit. This must end as one error for that entry,
    // with the next line still parsed.
    std::string src = "k = " + std::string(500, '{') + "$x" + std::string(500, '}') + "\nok = 1";
    auto res = parse(Source::from_text(src));
    ASSERT_EQ(res->errors.size(), 1u);
    EXPECT_EQ(res->errors[0].kind, ParseErrorKind::too_deep);
    // The dump of the junk is long, so only its last 8 characters, the length of "ok = '1'", are
    // compared.
    EXPECT_EQ(dump(*res).substr(dump(*res).size() - 8), "ok = '1'");
    // Nested call arguments count towards the depth as braces do: five calls inside each other are
    // too many for a limit of 4.
    auto res2 = parse(Source::from_text("k = { F(F(F(F(F(1))))) }"), ParseOptions{.max_depth = 4});
    ASSERT_EQ(res2->errors.size(), 1u);
    EXPECT_EQ(res2->errors[0].kind, ParseErrorKind::too_deep);
}

namespace {

// Every leaf must be the source's bytes at its absolute offset.
struct LeafChecker {
    // The same view that was given to the parser, since slice compares addresses with it as well
    // as contents.
    std::string_view text;
    // Absolute position of the first byte of text; it is subtracted before indexing.
    std::size_t offset;
    // Counts visited slices, so that a walk which reaches almost nothing can be told from a good
    // one.
    int leaves = 0;
    // The bounds come first: the subtraction is unsigned and would wrap for a start below offset,
    // and substr throws when it begins past the end. Comparing data pointers after the contents
    // proves that the slice views the source buffer; a copy with equal text would fail.
    void slice(const Slice& s) {
        ++leaves;
        ASSERT_GE(s.start, offset);
        ASSERT_LE(s.end() - offset, text.size());
        EXPECT_EQ(text.substr(s.start - offset, s.text.size()), s.text);
        EXPECT_EQ(s.text.data(), text.data() + (s.start - offset));
    }
    // Recurses through nested placeables, selectors, variants and arguments, and calls pattern for
    // variant values, which calls back here for each placeable.
    void expr(const Expression& e) {
        EXPECT_LE(e.range.start, e.range.end);
        switch (e.kind) {
            case ExpressionKind::string_literal:
            case ExpressionKind::number_literal: slice(e.value); break;
            case ExpressionKind::placeable: expr(*e.inner); break;
            case ExpressionKind::select:
                expr(*e.inner);
                for (const Variant& v : e.variants) {
                    slice(v.key);
                    pattern(*v.value);
                }
                break;
            // The remaining kinds are read as a name with an optional attribute and arguments. A
            // new kind of another shape needs its own case, or its id would be checked in place of
            // its real leaves.
            default:
                slice(e.id.name);
                if (e.has_attribute) slice(e.attribute.name);
                if (e.arguments) {
                    for (const Expression* a : e.arguments->positional) expr(*a);
                    for (const NamedArgument& n : e.arguments->named) {
                        slice(n.name.name);
                        expr(*n.value);
                    }
                }
        }
    }
    void pattern(const Pattern& p) {
        for (const PatternElement& el : p.elements) {
            if (el.is_text()) slice(el.text);
            else expr(*el.expression);
        }
    }
    // Serves messages and terms, which offer the same members. The value is tested for null
    // because a message may consist of attributes alone.
    template <class N>
    void body(const N& m) {
        slice(m.id.name);
        if (m.value) pattern(*m.value);
        for (const Attribute& a : m.attributes) {
            slice(a.id.name);
            pattern(*a.value);
        }
        if (m.comment)
            for (const Slice& l : m.comment->lines) slice(l);
    }
    void resource(const Resource& r) {
        for (const Entry& e : r.entries) {
            if (e.kind == EntryKind::message) body(e.message());
            else if (e.kind == EntryKind::term) body(e.term());
            else if (e.kind == EntryKind::comment)
                for (const Slice& l : e.comment().lines) slice(l);
            else slice(e.junk().content);
        }
    }
};

}  // namespace

TEST(FluentSyntax, LeavesCarryAbsoluteOffsets) {
    std::string whole = "IGNORED PREFIX|# note\nhello = Hi { $name }\n  { -brand.a ->\n *[x] { F(1, k: \"v\") }\n }\n"
                        "-brand = B\n   .a = A\n\n## g\nbad = {\n";
    // The view begins at byte 15 of whole while its offset is set to 1000. As the numbers differ,
    // a correct position can only be the offset plus the place in the view. The tree points into
    // whole, which must outlive it.
    std::size_t cut = whole.find('|') + 1;
    Source src;
    src.text = std::string_view(whole).substr(cut);
    src.offset = 1000;
    auto res = parse(src);
    LeafChecker checker{src.text, 1000};
    checker.resource(*res);
    // Guards against a walk that passes because it met too few leaves.
    EXPECT_GT(checker.leaves, 15);
    const Message& m = res->entries[0].message();
    // "# note" and its line feed take 7 bytes, so "hello" lies at 7..12 of the view and at
    // 1007..1012 in absolute terms.
    EXPECT_EQ(m.id.name.span(), (Span{1007, 1012}));
    EXPECT_EQ(m.comment->lines[0].span(), (Span{1002, 1006}));
    EXPECT_EQ(m.value->elements[0].range, (Span{1015, 1018}));
    EXPECT_EQ(m.value->elements[1].range, (Span{1018, 1027}));
    const Expression& var = *m.value->elements[1].expression;
    EXPECT_EQ(var.range, (Span{1020, 1025}));
    EXPECT_EQ(var.id.name.span(), (Span{1021, 1025}));
    const Term& t = res->entries[1].term();
    EXPECT_EQ(t.id.name.text, "brand");
    // The name of a term leaves out the hyphen, but the range of the term starts on it.
    EXPECT_EQ(t.range.start, t.id.name.start - 1);
    ASSERT_EQ(res->errors.size(), 1u);
    // The brace is still open when the input ends, so the error starts one past the last byte.
    EXPECT_EQ(res->errors[0].range.start, 1000 + src.text.size());
}

TEST(FluentSyntax, ExpressionRangesCoverWhatIsWritten) {
    auto res = parse(Source::from_text("k = { F ( $x, s: \"a)b\" ) } { \"ab\" } { -t.a(x: 1) -> \n *[a] { m.b } items  \n}"));
    ASSERT_TRUE(res->errors.empty()) << debug_list(res->errors);
    const Pattern& p = *res->entries[0].message().value;
    std::string_view text = res->source.text;
    // Uses absolute spans directly as indexes, which works because from_text numbers from 0.
    auto cut = [&](Span s) { return text.substr(s.start, s.end - s.start); };
    // The ")" inside the string must not close the call. The expression's range leaves out the
    // braces and the spaces next to them, while the range of the pattern element takes them in.
    EXPECT_EQ(cut(p.elements[0].expression->range), "F ( $x, s: \"a)b\" )");
    EXPECT_EQ(cut(p.elements[0].expression->arguments->range), "( $x, s: \"a)b\" )");
    EXPECT_EQ(cut(p.elements[0].range), "{ F ( $x, s: \"a)b\" ) }");
    // The range of a string literal includes its quotes; its value does not. Elements 1 and 3 are
    // the spaces between placeables.
    EXPECT_EQ(cut(p.elements[2].expression->range), "\"ab\"");
    EXPECT_EQ(p.elements[2].expression->value.text, "ab");
    const Expression& sel = *p.elements[4].expression;
    // A select expression ends with the text of its last variant, so the two spaces and the line
    // feed after "items" are outside both ranges.
    EXPECT_EQ(cut(sel.range), "-t.a(x: 1) -> \n *[a] { m.b } items");
    EXPECT_EQ(cut(sel.variants[0].range), "*[a] { m.b } items");
}

namespace {

// Entries with each pattern's text joined, so LF and CRLF sources compare.
std::string joined(const Resource& r) {
    std::string out;
    // A lambda cannot call itself by name, so it receives itself as a second argument and uses
    // that for variant values.
    auto pattern = [&](const Pattern& p, auto&& self) -> void {
        for (const PatternElement& el : p.elements) {
            if (el.is_text()) {
                out += el.text.text;
            } else {
                out += "{";
                // Only the variant values of a select are written; other expressions leave just
                // "{}", as this comparison is about text and line ends.
                const Expression& e = *el.expression;
                if (e.kind == ExpressionKind::select)
                    for (const Variant& v : e.variants) self(*v.value, self);
                out += "}";
            }
        }
    };
    for (const Entry& e : r.entries) {
        // A term adds nothing after its bar, so "-t = T" appears as the gap in "v||junk".
        out += "|";
        if (e.kind == EntryKind::message) {
            out += e.message().id.name.text;
            if (e.message().comment) out += "#" + std::to_string(e.message().comment->lines.size());
            if (e.message().value) pattern(*e.message().value, pattern);
            for (const Attribute& a : e.message().attributes) pattern(*a.value, pattern);
        } else if (e.kind == EntryKind::comment) {
            for (const Slice& l : e.comment().lines) out += std::string(l.text) + "/";
        } else if (e.kind == EntryKind::junk) {
            out += "junk";
        }
    }
    return out;
}

}  // namespace

TEST(FluentSyntax, CrlfSourcesParseLikeLf) {
    std::string lf =
        "## Group\n# Attached\n# twice\nk = first line\n    second { $x ->\n        [a] A\n       *[b]\n"
        "            B1\n\n            B2\n    }\n    .attr = v\n\n-t = T\nbroken = {\nok = yes\n";
    std::string crlf;
    for (char c : lf) {
        if (c == '\n') crlf += "\r\n";
        else crlf.push_back(c);
    }
    auto a = parse(Source::from_text(lf));
    auto b = parse(Source::from_text(crlf));
    // The fixed string pins the LF result, so a fault that hits both forms alike is still noticed.
    EXPECT_EQ(joined(*a), "|Group/|k#2first line\nsecond {AB1\n\nB2}v||junk|okyes");
    EXPECT_EQ(joined(*a), joined(*b));
    ASSERT_EQ(a->errors.size(), 1u);
    ASSERT_EQ(b->errors.size(), 1u);
    // Ranges are left out because each added CR moves the later offsets.
    EXPECT_EQ(a->errors[0].kind, b->errors[0].kind);
}
