// Catalog analysis: positions, authored parsing with its checks, range
// recovery, @param declarations and the editor's source analysis.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/format.hpp"
#include "error_dump.hpp"
#include "i18n/analysis/params.hpp"
#include "i18n/analysis/parsed_catalog.hpp"
#include "i18n/analysis/positions.hpp"
#include "i18n/analysis/ranges.hpp"
#include "i18n/analysis/source_analysis.hpp"
#include "i18n/common.hpp"

using namespace zelto::i18n;
using namespace zelto::i18n::analysis;
namespace fluent = zelto::platform::fluent;

namespace {

std::string dump(const I18nError& e) { return error_dump(e); }

// Turns success into "ok", so accepted and refused sources can be compared as plain strings. The
// default path is the "c.ftl" seen in the expected dumps.
std::string parse_error(std::string_view source, std::string_view path = "c.ftl") {
    auto r = parse_authored_catalog(path, source);
    return r ? "ok" : dump(r.error());
}

// The id must exist in the catalog. The reference points into the parsed catalog, so that has to
// stay alive while the message is used.
const fluent::Message& message(const ParsedCatalog& c, std::string_view id) { return *c.messages.at(id); }

// The first placeable's expression of message `id`'s value.
const fluent::Expression& first_expression(const ParsedCatalog& c, std::string_view id) {
    // Text elements carry no expression and are passed over. The message needs a value: one with
    // attributes only would have nothing to dereference here.
    for (const auto& el : message(c, id).value->elements)
        if (el.expression) return *el.expression;
    throw std::logic_error("no placeable");
}

}  // namespace

TEST(Positions, LineColumnAt) {
    struct Case {
        std::string_view text;
        std::uint64_t offset, line, column;
    } cases[] = {
        {"", 0, 1, 1},          {"", 5, 1, 1},          {"abc", 0, 1, 1},
        {"a\r\nb", 3, 2, 1},    {"a\r\nb", 2, 1, 3},    {"\xC3\xA9=x", 2, 1, 2},
        {"ab\ncd", 99, 2, 3},   {"x\n\xE2\x80\x94y\n", 4, 2, 2},
    };
    for (const Case& c : cases) {
        auto expected = std::pair<std::uint64_t, std::uint64_t>{c.line, c.column};
        EXPECT_EQ(line_column_at(c.text, c.offset), expected) << c.text << " @" << c.offset;
        SourceText indexed(c.text);
        // The indexed lookup has to agree with the direct function above for the same offset,
        // including offsets past the end.
        EXPECT_EQ(indexed.line_column(c.offset), expected) << c.text << " @" << c.offset;
    }
}

// Without a map, the search wants the id at the start of a line, followed by optional blanks and
// "=". So "hello-world" is passed over and the match is at 16, after the 16 bytes of the first
// line. An indented definition or a bare "hello" does not match; the error then falls back to
// 0..5, the length of the id from the start, even in an empty text.
TEST(Positions, MessageDefinitionErrorFindsTheDefinitionLine) {
    struct Case {
        std::string_view text;
        std::string expected;
    } cases[] = {
        {"hello-world = x\nhello = y\n", "C|m|p.ftl|16..21|2:1|hello"},
        {"x = 1\nhello\t= y", "C|m|p.ftl|6..11|2:1|hello"},
        {"  hello = y\nhello\n", "C|m|p.ftl|0..5|1:1|hello"},
        {"", "C|m|p.ftl|0..5|1:1|hello"},
    };
    for (const Case& c : cases) {
        SourceText text(c.text);
        CatalogRef catalog{"p.ftl", &text, nullptr};
        EXPECT_EQ(dump(message_definition_error("C", "m", catalog, "hello")), c.expected) << c.text;
    }
    // The definition map wins over the text search.
    SourceText text("hello = y\n");
    // The range 2..7 differs on purpose from the 0..5 a text search would find, so the result
    // shows which source was used. Line and column still come from the text: offset 2 is 1:3.
    DefinitionMap map{{"hello", {2, 7}}};
    CatalogRef catalog{"p.ftl", &text, &map};
    EXPECT_EQ(dump(message_definition_error("C", "m", catalog, "hello")), "C|m|p.ftl|2..7|1:3|hello");
}

TEST(Positions, WithSpanReplacesThePath) {
    SourceText text("ab\ncd");
    I18nError e = with_span(I18nError::make("C", "m"), "old", text, 0, 1);
    // The second call replaces the path, the offsets and the line and column together. Offset 3 is
    // the first byte after the line feed, hence 2:1, and nothing of "old" at 1:1 remains.
    e = with_span(std::move(e), "new", text, 3, 4);
    EXPECT_EQ(dump(e), "C|m|new|3..4|2:1|-");
}

// Two views of the same walk: collect_pattern_variables keeps source order and repeats,
// pattern_variables gives each name once, sorted. The walk takes a selector before its variants
// and also enters call arguments, term arguments and nested placeables, so "t" yields w, v, z.
TEST(Positions, PatternVariables) {
    auto c = parse_authored_catalog("p", "a = { $b } and { $a } and { $b }\n"
                                         "s = { $n ->\n [one] { $x }\n *[other] { NUMBER($y, k: 1) }\n}\n"
                                         "t = { -term($w, k: 2) } { $v ->\n  *[x] { { $z } }\n}\n");
    ASSERT_TRUE(c) << dump(c.error());
    auto join = [](const std::vector<std::string_view>& v) {
        std::string out;
        for (auto s : v) out += std::string(s) + ",";
        return out;
    };
    EXPECT_EQ(join(collect_pattern_variables(*message(*c, "a").value)), "b,a,b,");
    EXPECT_EQ(join(pattern_variables(*message(*c, "a").value)), "a,b,");
    EXPECT_EQ(join(collect_pattern_variables(*message(*c, "s").value)), "n,x,y,");
    EXPECT_EQ(join(collect_pattern_variables(*message(*c, "t").value)), "w,v,z,");
}

TEST(AuthoredCatalog, ParsesMessagesAndTermsWithDigest) {
    auto empty = parse_authored_catalog("e.ftl", "");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->digest, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_TRUE(empty->messages.empty() && empty->terms.empty());

    auto c = parse_authored_catalog("c.ftl", "## group\nz = Z\n# note\nhello = Hi\n-hello = T\n    .a = x\n");
    ASSERT_TRUE(c) << dump(c.error());
    // The digest is taken over the source text as given, comments included, so a change in a
    // comment changes it too.
    EXPECT_EQ(c->digest, sha256_hex("## group\nz = Z\n# note\nhello = Hi\n-hello = T\n    .a = x\n"));
    ASSERT_EQ(c->messages.size(), 2u);
    EXPECT_EQ(c->messages.begin()->first, "hello");  // sorted by id
    ASSERT_EQ(c->terms.size(), 1u);
    // Terms are keyed without their hyphen, and the name's position leaves it out too. The four
    // lines before take 9 + 6 + 7 + 11 = 33 bytes, so the hyphen is at 33 and the name at 34.
    // Messages and terms live in separate maps, which lets both be called "hello".
    EXPECT_EQ(c->terms.at("hello")->id.name.start, 34u);
    EXPECT_NE(message(*c, "hello").comment, nullptr);
}

// The table fixes which error wins and where it is placed. In "a = ok\nx = { ... }" the first line
// takes 7 bytes, the opening quote is at 13, and the six-byte escape puts the end after the
// closing quote at 21, so the range is 13..21. Errors in a term carry its id with the hyphen,
// "-t", but a duplicate's range covers only the name: the second "t" is 8..9, after the hyphen at
// 7. A raw control has no message id, since no entry has been parsed yet.
TEST(AuthoredCatalog, Failures) {
    struct Case {
        std::string_view source;
        std::string expected;
    } cases[] = {
        // Raw controls are refused before parsing, even in comments.
        {"# a \xE2\x80\xAE b\nx = y\n",
         "I18N_BIDI_CONTROL_CATALOG|authored catalog contains a prohibited bidi-control character|c.ftl|4..7|1:5|-"},
        {"x = \xD8\x9C\n", "I18N_BIDI_CONTROL_CATALOG|authored catalog contains a prohibited bidi-control "
                           "character|c.ftl|4..6|1:5|-"},
        // Escaped controls in string literals, placed on the literal with its quotes.
        {"a = ok\nx = { \"\\u2068\" }\n", "I18N_BIDI_CONTROL_CATALOG|decoded Fluent string contains a prohibited "
                                         "bidi-control character|c.ftl|13..21|2:7|x"},
        {"-t = T\n    .a = { \"\\U00202A\" }\n", "I18N_BIDI_CONTROL_CATALOG|decoded Fluent string contains a "
                                                "prohibited bidi-control character|c.ftl|18..28|2:12|-t"},
        {"x = { F(\"a\", k: \"\\u200F\") }\n", "I18N_BIDI_CONTROL_CATALOG|decoded Fluent string contains a "
                                              "prohibited bidi-control character|c.ftl|16..24|1:17|x"},
        // The value's literal is reported before the attribute's.
        {"x = { \"\\u2066\" }\n    .b = { \"\\u2067\" }\n",
         "I18N_BIDI_CONTROL_CATALOG|decoded Fluent string contains a prohibited bidi-control "
         "character|c.ftl|6..14|1:7|x"},
        // Duplicates: the later identifier, with a note at the first one.
        {"hello = a\nx = b\nhello = c\n", "I18N_DUPLICATE_MESSAGE|message \"hello\" is defined twice|c.ftl|16..21|3:1|"
                                         "hello|note previous definition is here c.ftl 0..5 1:1"},
        {"-t = a\n-t = b\n", "I18N_DUPLICATE_TERM|term -t is defined twice|c.ftl|8..9|2:2|-t|note previous "
                            "definition is here c.ftl 1..2 1:2"},
        // An attribute twice: a runtime would keep only one of the two.
        {"a = 1\n    .x = first\n    .x = second\n",
         "I18N_DUPLICATE_ATTRIBUTE|attribute \"x\" of message \"a\" is defined twice|c.ftl|26..27|3:6|a|note "
         "previous definition is here c.ftl 11..12 2:6"},
        {"-t = T\n    .a = 1\n    .a = 2\n",
         "I18N_DUPLICATE_ATTRIBUTE|attribute \"a\" of term -t is defined twice|c.ftl|23..24|3:6|-t|note previous "
         "definition is here c.ftl 12..13 2:6"},
        // The literal check of an entry comes before its duplicate check.
        {"x = a\nx = { \"\\u202A\" }\n", "I18N_BIDI_CONTROL_CATALOG|decoded Fluent string contains a prohibited "
                                        "bidi-control character|c.ftl|12..20|2:7|x"},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_error(c.source), c.expected) << c.source;

    // Accepted: an escaped backslash before "u202A", a message and a term of one name.
    EXPECT_EQ(parse_error("x = { \"\\\\u202A\" }\nhello = a\n-hello = b\n"), "ok");
}

TEST(AuthoredCatalog, SyntaxErrorReportsOnlyTheFirst) {
    auto r = parse_authored_catalog("c.ftl", "ok = 1\nbad\nworse = {\n");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "I18N_FTL_SYNTAX");
    EXPECT_EQ(r.error().path, "c.ftl");
    EXPECT_EQ(r.error().line, 2u);
    EXPECT_TRUE(r.error().related.empty() && !r.error().message_id);

    // Nesting beyond the parser's limit is a syntax error, not a deep walk.
    std::string deep = "x = " + std::string(5000, '{') + "$a" + std::string(5000, '}') + "\n";
    EXPECT_EQ(parse_authored_catalog("c.ftl", deep).error().code, "I18N_FTL_SYNTAX");

    // A call of a function not named in upper case is a syntax error at its "(",
    // not an unknown function met when formatting.
    auto lower = parse_authored_catalog("c.ftl", "ok = 1\nk = { number($n) }\n");
    ASSERT_FALSE(lower);
    EXPECT_EQ(lower.error().code, "I18N_FTL_SYNTAX");
    // "ok = 1\n" takes 7 bytes and "k = { number" the next 12, so the parenthesis is at byte 19.
    EXPECT_EQ(lower.error().start, 19u);
}

// The resource is built by hand, because for broken text the parser reports a syntax error first.
// Here the text is valid but the entry list holds a Junk node, so build_parsed_catalog itself has
// to refuse it. The error has no position, and the path appears only inside the message, with its
// quote escaped.
TEST(AuthoredCatalog, JunkWithoutAReportedErrorIsRefused) {
    auto resource = std::make_shared<fluent::Resource>();
    resource->source = fluent::Source::from_text("x = 1\n");
    auto* junk = resource->arena.make<fluent::Junk>();
    resource->entries.push_back({fluent::EntryKind::junk, junk});
    auto r = build_parsed_catalog("dir/a\"b.ftl", resource);
    ASSERT_FALSE(r);
    EXPECT_EQ(dump(r.error()), "I18N_FTL_JUNK|catalog \"dir/a\\\"b.ftl\" contains an unparsed Junk entry|-|-..-|-:-|-");
}

TEST(AuthoredCatalog, StringLiteralBidiEscapes) {
    struct Case {
        std::string_view raw;
        bool expected;
    } cases[] = {
        {"plain", false},         {"\\u2068", true},     {"\\u200e", true},      {"\\U00061C", true},
        {"\\\\u202A", false},     {"\\\"\\u202B", true}, {"\\u20", false},       {"\\uZZZZ\\u2069", true},
        {"\\u00412066", false},   {"\xE2\x80\x8E", true}, {"\\u2067x", true},    {"\\U202A", false},
    };
    for (const Case& c : cases) EXPECT_EQ(string_literal_has_bidi_control(c.raw), c.expected) << c.raw;
}

// The cases hold parentheses inside string literals, "a)b" and "(", which must not close or open a
// call. A placeable within a placeable gives the range of the innermost expression, without
// braces. A variable's range takes in its dollar sign, and a term's its hyphen.
TEST(Ranges, InlineAndSelectExpressions) {
    const std::string source =
        "f = { NUMBER ( $x, style: \"a)b\" ) }\n"
        "s = { $n ->\n    [one] one\n   *[other] { $n } items\n}\n"
        "v = { $var }\n"
        "m = { msg.attr }\n"
        "t = { -term(k: \"(\") }\n"
        "l = { \"lit\" }\n"
        "n = { -5.5 }\n"
        "p = { { -brand } }\n"
        "e = { $n ->\n   *[x] { \"q\" }\n}\n";
    auto c = parse_authored_catalog("c.ftl", source);
    ASSERT_TRUE(c) << dump(c.error());
    struct Case {
        std::string_view id;
        std::string_view text;
    } cases[] = {
        {"f", "NUMBER ( $x, style: \"a)b\" )"},
        {"s", "$n ->\n    [one] one\n   *[other] { $n } items"},
        {"v", "$var"},
        {"m", "msg.attr"},
        {"t", "-term(k: \"(\")"},
        {"l", "\"lit\""},
        {"n", "-5.5"},
        {"p", "-brand"},
        // The end of a select is its last token: a literal ends before its closing quote.
        {"e", "$n ->\n   *[x] { \"q"},
    };
    for (const Case& k : cases) {
        auto r = expression_range(first_expression(*c, k.id), source);
        ASSERT_TRUE(r) << k.id << ": " << dump(r.error());
        // Compares the text cut out by the range instead of raw offsets, so a case stays right
        // when lines are added to the source before it.
        EXPECT_EQ(source.substr(r->start, r->end - r->start), k.text) << k.id;
    }
}

// The offset passed in is the end of the function name, and the result is one past the closing
// parenthesis. In the second case the blanks at 1..3 are skipped, the call opens at 4, the ")" at
// 9 is inside the string because the quote before it is escaped, "(y)" nests, and the ")" at 15
// closes the call, giving 16. A string that never ends swallows the parenthesis, so the call
// counts as unterminated.
TEST(Ranges, CallArgumentsEndAndRangeErrors) {
    struct Case {
        std::string_view text;
        std::uint64_t offset;
        std::string expected;  // end offset or message
    } cases[] = {
        {"F(a)", 1, "4"},
        {"F \n\t(\"x\\\")\" (y))z", 1, "16"},
        {"F x", 1, "expected call parenthesis after byte 1"},
        {"F", 1, "expected call parenthesis after byte 1"},
        {"F(a(b)", 1, "unterminated call after byte 1"},
        {"F(\")", 1, "unterminated call after byte 1"},
    };
    for (const Case& c : cases) {
        auto r = call_arguments_end(c.text, c.offset);
        EXPECT_EQ(r ? std::to_string(*r) : r.error().message, c.expected) << c.text;
        if (!r) {
            // These errors carry neither path nor position, as the helper knows only a text and an
            // offset.
            EXPECT_EQ(dump(r.error()), "I18N_INTERNAL_SOURCE_MAP|" + c.expected + "|-|-..-|-:-|-");
        }
    }
    // None of the cases above produces this error, so its message is checked directly.
    EXPECT_EQ(unbalanced_call_error().message, "unbalanced call parenthesis");

    // Leaves that do not fit the text fail cleanly.
    fluent::Expression lit;
    lit.kind = fluent::ExpressionKind::string_literal;
    // A value at byte 0 leaves no room for an opening quote before it.
    lit.value = {"x", 0};
    EXPECT_EQ(inline_expression_range(lit, "x\"").error().message, "string literal has no opening quote");
    // The range widens the value by one byte on each side: 3 - 1 = 2 and 4 + 1 = 5. Byte 2 is the
    // second half of the two-byte character, so the range would cut it and is refused.
    lit.value = {"x", 3};
    EXPECT_EQ(inline_expression_range(lit, "\"\xC3\xA9x\"").error().message, "invalid operation range 2..5");
    fluent::Expression var;
    var.kind = fluent::ExpressionKind::variable_reference;
    var.id.name = {"v", 0};
    EXPECT_EQ(inline_expression_range(var, "v").error().message, "variable has no dollar sign");
    fluent::Expression term;
    term.kind = fluent::ExpressionKind::term_reference;
    term.id.name = {"t", 0};
    EXPECT_EQ(inline_expression_range(term, "t").error().message, "term has no leading hyphen");
    fluent::Expression select;
    select.kind = fluent::ExpressionKind::select;
    select.inner = &var;
    // Moves the variable behind its dollar sign so that the selector is valid; the failure can
    // then only come from the missing variants.
    var.id.name = {"v", 1};
    EXPECT_EQ(expression_range(select, "$v").error().message, "select has no variants");
}

// A line counts as a declaration when it starts with "@param" after blanks; "Note: @param later"
// is ignored, while "@paramx" is an error and not a plain comment. A description needs the hyphen,
// but no blank after it, and an empty one is stored as none. Types match exactly, so "Int" and "
// int " are both unsupported. Names may start with a digit but contain no hyphen or non-ASCII
// letter.
TEST(Params, Declarations) {
    struct Case {
        std::string_view line;
        std::string expected;  // "name:type:description" or the error
    } cases[] = {
        {"@param {int} $count - Number of items", "count:int:Number of items"},
        {"@param {int} $count", "count:int:-"},
        {"@param {int} $count -", "count:int:-"},
        {"@param {int} $count -items", "count:int:items"},
        {"@param{Slot}$9_x", "9_x:Slot:-"},
        {"  @param {Decimal}\t$d\u3000-\u3000x y ", "d:Decimal:x y"},
        {"Note: @param later", ""},
        {"@param {int} $count items",
         "I18N_PARAM_SYNTAX|invalid @param description in \"@param {int} $count items\"; expected '-' before the "
         "description"},
        {"@param {int} count", "I18N_PARAM_SYNTAX|invalid @param declaration \"@param {int} count\""},
        {"@param {int}", "I18N_PARAM_SYNTAX|invalid @param declaration \"@param {int}\""},
        {"@param", "I18N_PARAM_SYNTAX|invalid @param declaration \"@param\""},
        {"@param {int $n", "I18N_PARAM_SYNTAX|invalid @param declaration \"@param {int $n\""},
        {"@paramx {int} $n", "I18N_PARAM_SYNTAX|invalid @param declaration \"@paramx {int} $n\""},
        {"@param {int} $", "I18N_PARAM_SYNTAX|invalid @param variable \"$\""},
        {"@param {int} $user-name", "I18N_PARAM_SYNTAX|invalid @param variable \"$user-name\""},
        {"@param {int} $\xC3\xA9", "I18N_PARAM_SYNTAX|invalid @param variable \"$\xC3\xA9\""},
        {"@param {Int} $n", "I18N_PARAM_TYPE_UNSUPPORTED|unsupported @param type \"Int\""},
        {"@param { int } $n", "I18N_PARAM_TYPE_UNSUPPORTED|unsupported @param type \" int \""},
    };
    for (const Case& k : cases) {
        std::string source = "x = y\n# first\n# " + std::string(k.line) + "\nm = { $count }\n";
        auto c = parse_authored_catalog("p.ftl", source);
        ASSERT_TRUE(c) << dump(c.error());
        SourceText text(c->source());
        CatalogRef catalog{"p.ftl", &text, nullptr};
        // This step only reads the comment. Declared names that the message never uses, such as
        // "d", are accepted here; check_unused_params looks for those separately.
        auto r = parse_param_comment(message(*c, "m"), catalog);
        std::string got;
        if (r) {
            for (const auto& [name, d] : *r) {
                got += name + ":" + d.type + ":" + d.description.value_or("-");
                // The range covers the whole line after "# ", with leading and trailing blanks,
                // even though the name and the description are trimmed.
                EXPECT_EQ(d.range.start, 16u);
                EXPECT_EQ(d.range.end, 16 + k.line.size());
            }
        } else {
            // Placed on the comment line (after "# "), line 3, for message m.
            EXPECT_EQ(dump(r.error()).substr(dump(r.error()).find("|p.ftl|")),
                      zelto::base::format("|p.ftl|16..{}|3:3|m", 16 + k.line.size()));
            got = r.error().code + "|" + r.error().message;
        }
        // For an ignored line the map is empty and so is the text, which matches the empty
        // expectation. Errors are compared by code and message only, as their position was checked
        // above.
        EXPECT_EQ(got, k.expected) << k.line;
    }
}

// Needs a definition map, since an unused parameter is reported at the message's identifier and
// not at its comment, while a duplicate is reported at the second @param line.
TEST(Params, DuplicateAndUnused) {
    auto c = parse_authored_catalog("p.ftl",
                                    "# @param {int} $count\n# @param {int} $count\ndup = { $count }\n"
                                    "# @param {str} $a\n# @param {str} $b\nab = x\n    .t = { $b }\n"
                                    "# @param {str} $z\n# @param {str} $a\nza = x\n"
                                    "# @param {str} $s\n# @param {str} $f\n"
                                    "used = { $k ->\n [a] { $s }\n *[b] { F($f) }\n}\n");
    ASSERT_TRUE(c) << dump(c.error());
    SourceText text(c->source());
    DefinitionMap defs = c->definition_map();
    CatalogRef catalog{"p.ftl", &text, &defs};

    auto dup = collect_param_declarations(message(*c, "dup"), catalog);
    ASSERT_FALSE(dup);
    // The first comment line takes 22 bytes and "# " two more, so the second declaration starts at
    // 24 and, 19 bytes long, ends at 43.
    EXPECT_EQ(dump(dup.error()), "I18N_PARAM_DUPLICATE|duplicate @param for $count|p.ftl|24..43|2:3|dup");

    auto unused = [&](std::string_view id) {
        auto declared = collect_param_declarations(message(*c, id), catalog);
        EXPECT_TRUE(declared);
        auto r = check_unused_params(message(*c, id), *declared, catalog);
        return r ? std::string("ok") : dump(r.error());
    };
    // "b" is used only in the attribute, which is enough; "a" is used nowhere and is reported.
    EXPECT_EQ(unused("ab"), "I18N_PARAM_UNUSED|source message \"ab\" declares unused $a|p.ftl|97..99|6:1|ab");
    // Both parameters are unused and "z" is declared first, yet "a" is reported: the check goes by
    // name, not by order in the comment.
    EXPECT_EQ(unused("za"), "I18N_PARAM_UNUSED|source message \"za\" declares unused $a|p.ftl|156..158|10:1|za");
    // A selector's variable may stay undeclared: "k" has no @param and raises no error here. Uses
    // inside a variant and a function argument count.
    EXPECT_EQ(unused("used"), "ok");
}

// A term's token has the hyphen but its range does not: "-brand" is at 14..19. The attribute of a
// term reference is dropped, while "welcome.title" keeps it in both token and range.
TEST(SourceAnalysis, DefinitionsAndReferences) {
    auto empty = analyze_source("a.ftl", "");
    ASSERT_TRUE(empty) << dump(empty.error());
    EXPECT_EQ(*empty, R"({"schema_version":1,"definitions":[],"references":[]})");
    auto hello = analyze_source("a.ftl", "hello = Hi { -brand.gender ->\n *[x] y\n} and { welcome.title }\n");
    ASSERT_TRUE(hello) << dump(hello.error());
    EXPECT_EQ(*hello,
              R"({"schema_version":1,"definitions":[{"kind":"message","token":"hello","start":0,"end":5}],)"
              R"("references":[{"kind":"term","token":"-brand","start":14,"end":19},)"
              R"({"kind":"message","token":"welcome.title","start":46,"end":59}]})");
    // References inside variants, function arguments and term arguments; a
    // later attribute definition sorts after an earlier reference.
    const std::string source =
        "-t = { $x ->\n [a] { m1 }\n *[b] { -u(k: 1) }\n}\n"
        "    .attr = { m2 }\n"
        "b = { F(m3, { m3 }) }\n"
        "    .c = { -t(a: \"x\") }\n"
        "a = { b }\n";
    // The attribute of the term "-t" gets no definition of its own, but the reference to m2 inside
    // it is still listed. An attribute of a message is named "b.c" while its range covers only the
    // "c". Repeated references are kept, so m3 appears twice.
    auto r = analyze_source("a.ftl", source);
    ASSERT_TRUE(r) << dump(r.error());
    EXPECT_EQ(*r,
              R"({"schema_version":1,"definitions":[)"
              R"({"kind":"term","token":"-t","start":1,"end":2},)"
              R"({"kind":"message","token":"b","start":65,"end":66},)"
              R"({"kind":"attribute","token":"b.c","start":92,"end":93},)"
              R"({"kind":"message","token":"a","start":111,"end":112}],)"
              R"("references":[)"
              R"({"kind":"message","token":"m1","start":20,"end":22},)"
              R"({"kind":"term","token":"-u","start":34,"end":35},)"
              R"({"kind":"message","token":"m2","start":60,"end":62},)"
              R"({"kind":"message","token":"m3","start":73,"end":75},)"
              R"({"kind":"message","token":"m3","start":79,"end":81},)"
              R"({"kind":"term","token":"-t","start":99,"end":100},)"
              R"({"kind":"message","token":"b","start":117,"end":118}]})");
}

// Tokens go by start, then end, then name. The term comes first because it ends at 6 and the
// others at 7. The twenty messages share one range, so they fall into groups by name: six m0,
// seven m1 and seven m2.
TEST(SourceAnalysis, OrderAndFailures) {
    std::vector<SourceToken> tokens;
    for (int i = 20; i > 0; --i) tokens.push_back({"message", "m" + std::to_string(i % 3), 5, 7});
    tokens.push_back({"term", "m0", 5, 6});
    std::vector<SourceToken> expected;
    expected.push_back({"term", "m0", 5, 6});
    for (const char* t : {"m0", "m1", "m2"})
        for (int i = 20; i > 0; --i)
            if ("m" + std::to_string(i % 3) == t) expected.push_back({"message", t, 5, 7});
    insertion_sort_source_tokens(tokens);
    EXPECT_EQ(tokens, expected);

    // The first failure: a parse error, then @param checks in id order.
    EXPECT_EQ(analyze_source("e.ftl", "# @param {str} $v\nb = x\n# @param {bad} $v\na = { $v }\n").error().code,
              "I18N_PARAM_TYPE_UNSUPPORTED");
    // The same "b" as in the case before, now without "a": its unused parameter was hidden there
    // only because "a" is checked first.
    EXPECT_EQ(analyze_source("e.ftl", "# @param {str} $v\nb = x\n").error().code, "I18N_PARAM_UNUSED");
    // A duplicate id already stops the parse step, and its error code passes through unchanged.
    EXPECT_EQ(analyze_source("e.ftl", "b = x\nb = y\n").error().code, "I18N_DUPLICATE_MESSAGE");
}
