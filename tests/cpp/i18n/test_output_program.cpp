// Output programs against the resolver they stand in for: every pattern a
// program runs writes the resolver's text for every argument pair, gives up
// exactly where the resolver reports an error, and the shapes it does not run
// are left to the resolver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i18n/runtime/message_bundle.hpp"
#include "i18n/runtime/output_program.hpp"

using namespace zelto::i18n;
namespace fluent = zelto::platform::fluent;
namespace cldr = zelto::platform::cldr;

// Each row's pattern becomes a message of one bundle and is lowered to a program, whose text is
// compared with that of format_pattern for each pair in values. A second set runs copies of the
// same programs, so a copy that still depended on its old position would show up here.
TEST(OutputPrograms, WriteWhatTheResolverWrites) {
    struct Row {
        std::string pattern;  // over $x and $y
        // What lower() must answer for the pattern. A false row is tested for the refusal alone,
        // because the loop moves on when there is no program to run.
        bool lowered;
    };
    const Row rows[] = {
        {"{ ZELTO_TEXT($x) }", true},
        {"a { ZELTO_TEXT($x) } b { ZELTO_TEXT($y) }", true},
        {"{ $x }{ $y }", true},
        {"plain text", true},
        {"{ SLOT($x) } and { SLOT($y) }", true},
        {"n { NUMBER($x, profile: \"plain\") }", true},
        {"{ NUMBER($x, profile: \"missing\") }", true},
        {"{ ZELTO_PLURAL($x, exact: \"0:zero,1.50:exact-a\") ->\n"
         "    [zero] none\n"
         "    [exact-a] x { $y }\n"
         "    [one] one { ZELTO_TEXT($y) }\n"
         "   *[other] { NUMBER($x, profile: \"plain\") } { $y ->\n"
         "        [a] A\n"
         "       *[b] B { $x }\n"
         "    }\n"
         "}",
         true},
        {"th { ZELTO_PLURAL($x, mode: \"ordinal\") ->\n"
         "    [one] st\n    [two] nd\n    [few] rd\n   *[other] th\n} !",
         true},
        {"{ ZELTO_PLURAL($x, mode: \"bad\") ->\n   *[other] o\n}", true},
        {"{ ZELTO_PLURAL($x) ->\n    [one] one\n   *[other] other { ZELTO_PLURAL($x) ->\n        [one] one\n       *[other] "
         "{ NUMBER($x, profile: \"plain\") }\n    }\n}",
         true},
        {"{ $y ->\n    [a] A\n   *[b] B\n    [1] one\n}", true},
        // left to the resolver
        {"{ NUMBER($x, profile: \"pl\\u0061in\") }", false},
        {"{ other } { ZELTO_TEXT($x) }", false},
        {"{ \"lit\" } { ZELTO_TEXT($x) }", false},
        {"{ $z }", false},
        {"{ ZELTO_TEXT($x, $y) }", false},
        {"{ ZELTO_PLURAL($x, other: \"1\") ->\n   *[other] o\n}", false},
    };
    // Pairs of $x and $y. "0" and "1.50" are the two keys of the exact list in row 7, "1.5" sets
    // the other spelling beside it, and "abc" lets the number and plural rows meet text that is no
    // number.
    const std::pair<std::string, std::string> values[] = {
        {"0", "a"},     {"1", "b"},    {"1.5", "a"},  {"1.50", "a"},      {"2", "__ZELTO_SLOT_1__"},
        {"3", "x"},     {"999", "x"},  {"1000", "x"}, {"01", "x"},       {"1234.50", "\u00fc"}, {"-0", "x"}, {"abc", "1"}, {"__ZELTO_SLOT_x__", "__ZELTO_SLOT_y__"},
    };
    FormatRegistrySpec registry;
    // operator[] creates a default profile under this name, so "plain" exists for the NUMBER calls
    // while "missing" in row 6 names no profile.
    registry.number["plain"];
    auto locale = cldr::parse_locale("en");
    MessageBundle bundle = make_message_bundle("en", *locale, nullptr);
    auto functions = build_message_bundle(bundle, *locale, registry);
    ASSERT_TRUE(functions);
    std::string ftl = "other = Other\n";
    // Messages are numbered by row from m0, and the lookup of m7 below relies on it: a row
    // inserted above the plural with the exact list would make m7 another pattern. The message
    // other is the target of the { other } row.
    for (std::size_t n = 0; n < std::size(rows); ++n) ftl += "m" + std::to_string(n) + " = " + rows[n].pattern + "\n";
    auto resource = fluent::parse(fluent::Source::from_text(ftl));
    ASSERT_TRUE(resource->errors.empty()) << fluent::debug_list(resource->errors);
    ASSERT_TRUE(bundle.add_resource(resource).empty());

    OutputPrograms programs;
    const std::map<std::string, std::string> contract = {{"x", "scalar"}, {"y", "scalar"}};
    // Copies made into another set of programs, at other places, run alike.
    OutputPrograms copies;
    // Puts one program into copies first, so that programs copied in later do not land at the
    // positions they had in the first set.
    ASSERT_TRUE(copies.lower(*bundle.get_message("m7")->value, contract, bundle.options(), **functions));
    for (std::size_t n = 0; n < std::size(rows); ++n) {
        const fluent::Message* m = bundle.get_message("m" + std::to_string(n));
        auto program = programs.lower(*m->value, contract, bundle.options(), **functions);
        EXPECT_EQ(program.has_value(), rows[n].lowered) << rows[n].pattern;
        if (!program) continue;
        const OutputPrograms::Program copied = copies.copy(programs, *program);
        for (const auto& [x, y] : values) {
            fluent::Args args;
            args.set("x", fluent::Value::string(x));
            args.set("y", fluent::Value::string(y));
            std::vector<fluent::ResolverError> errors;
            const std::string want = bundle.format_pattern(*m->value, &args, errors);
            const ArgumentView views[] = {{"x", "str", x}, {"y", "str", y}};
            // run() must append and keep what the buffer already holds, so a success gives "kept "
            // followed by the resolver's text. After a failed run the buffer is not compared.
            std::string got = "kept ";
            const bool ran = programs.run(*program, views, **functions, got);
            // The resolver returns a string even when it records errors, so the error list, not
            // the text, tells whether the program should have given up.
            EXPECT_EQ(ran, errors.empty()) << rows[n].pattern << " with " << x << ", " << y;
            if (ran) {
                EXPECT_EQ(got, "kept " + want) << rows[n].pattern << " with " << x << ", " << y;
            }
            std::string copy_got = "kept ";
            EXPECT_EQ(copies.run(copied, views, **functions, copy_got), ran);
            if (ran) { EXPECT_EQ(copy_got, got); }
        }
    }
}

TEST(OutputPrograms, LeaveManyPlaceablesToTheResolver) {
    // The resolver stops past its placeable budget; a program never expands
    // more than the budget on any path.
    auto locale = cldr::parse_locale("en");
    MessageBundle bundle = make_message_bundle("en", *locale, nullptr);
    auto functions = build_message_bundle(bundle, *locale, FormatRegistrySpec{});
    ASSERT_TRUE(functions);
    auto many = [](int n) {
        std::string p;
        for (int k = 0; k < n; ++k) p += "{ $x }";
        return p;
    };
    // Message a has 100 placeables and fits, b has 101 and does not. In c the variant holds 100
    // and the select expression around them is itself a placeable, so that path counts 100 + 1 =
    // 101 and is refused too.
    auto resource = fluent::parse(fluent::Source::from_text("a = " + many(100) + "\nb = " + many(101) + "\n" +
                                                            "c = { $x ->\n   *[k] " + many(100) + "\n}\n"));
    ASSERT_TRUE(resource->errors.empty());
    ASSERT_TRUE(bundle.add_resource(resource).empty());
    OutputPrograms programs;
    const std::map<std::string, std::string> contract = {{"x", "str"}};
    EXPECT_TRUE(programs.lower(*bundle.get_message("a")->value, contract, bundle.options(), **functions));
    EXPECT_FALSE(programs.lower(*bundle.get_message("b")->value, contract, bundle.options(), **functions));
    EXPECT_FALSE(programs.lower(*bundle.get_message("c")->value, contract, bundle.options(), **functions));
}
