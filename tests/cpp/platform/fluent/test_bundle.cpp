#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/format.hpp"
#include "platform/fluent/bundle.hpp"

using namespace zelto::platform::fluent;

namespace {

struct Fixture {
    Bundle bundle;
    explicit Fixture(const std::string& ftl, BundleOptions options = {},
                     std::shared_ptr<const LocaleHooks> hooks = english_like_hooks())
        : bundle("en-US", options, std::move(hooks)) {
        auto res = parse(Source::from_text(ftl));
        EXPECT_TRUE(res->errors.empty()) << debug_list(res->errors);
        auto errs = bundle.add_resource(res);
        EXPECT_TRUE(errs.empty()) << debug_list(errs);
    }
    // Formats a message value (or attribute after a "."), returning text and errors.
    std::pair<std::string, std::string> format(std::string_view id, const Args* args = nullptr) const {
        std::string_view attr;
        if (auto dot = id.find('.'); dot != std::string_view::npos) {
            attr = id.substr(dot + 1);
            id = id.substr(0, dot);
        }
        const Message* m = bundle.get_message(id);
        if (!m) return {"<no message>", ""};
        const Pattern* p = m->value;
        for (const Attribute& a : m->attributes)
            if (!attr.empty() && a.id.name.text == attr) p = a.value;
        std::vector<ResolverError> errors;
        std::string text = bundle.format_pattern(*p, args, errors);
        return {text, debug_list(errors)};
    }
};

constexpr const char* FSI = "\u2068";
constexpr const char* PDI = "\u2069";
std::string iso(std::string_view s) { return std::string(FSI) + std::string(s) + PDI; }

Args args_of(std::initializer_list<std::pair<const char*, Value>> items) {
    Args a;
    for (const auto& [k, v] : items) a.set(k, v);
    return a;
}

}  // namespace

TEST(FluentBundle, TextVariablesAndIsolation) {
    const char* ftl =
        "plain = Hello\n"
        "greet = Hello, { $name }!\n"
        "only = { $name }\n"
        "num = You have { $n } and { 42 }.\n"
        "refs = { plain } { -brand } { \"lit\" } { { $name } }\n"
        "-brand = Zelto\n"
        "multi = a\r\n   b\n";
    Args args = args_of({{"name", Value::string("World")}, {"n", Value::number(3.0)}});
    Fixture on(ftl);
    EXPECT_EQ(on.format("plain"), std::make_pair(std::string("Hello"), std::string("[]")));
    EXPECT_EQ(on.format("greet", &args).first, "Hello, " + iso("World") + "!");
    EXPECT_EQ(on.format("only", &args).first, "World");
    EXPECT_EQ(on.format("num", &args).first, "You have " + iso("3") + " and " + iso("42") + ".");
    // Message references, term references and string literals are not isolated.
    EXPECT_EQ(on.format("refs", &args).first, "Hello Zelto lit " + iso("World"));
    EXPECT_EQ(on.format("multi").first, "a\nb");

    Fixture off(ftl, BundleOptions{.use_isolating = false});
    EXPECT_EQ(off.format("greet", &args).first, "Hello, World!");
    EXPECT_EQ(off.format("num", &args).first, "You have 3 and 42.");
}

TEST(FluentBundle, StringLiteralEscapesAreDecoded) {
    Fixture f(R"(k = { "a\"b\\c\u0041\U01F600\uD800" })");
    EXPECT_EQ(f.format("k").first, "a\"b\\cA\U0001F600\uFFFD");
}

TEST(FluentBundle, ErrorsStillYieldText) {
    Fixture f(
        "has-attr =\n    .title = T\n"
        "m = V\n    .a = A\n"
        "missing-var = x { $nope } y\n"
        "unknown-msg = { nope } { m.nope } { m.a }\n"
        "no-value = { has-attr } { has-attr.title }\n"
        "unknown-term = { -nope } { F(-nope.x) }\n"
        "-t = T\n"
        "term-attr = { -t.x ->\n  *[o] other\n }\n"
        "unknown-fn = { NOPE(1) }\n",
        BundleOptions{.use_isolating = false});
    struct Row {
        const char* id;
        const char* text;
        const char* errors;
    };
    const Row rows[] = {
        {"missing-var", "x {$nope} y", "[unknown_variable(\"$nope\")]"},
        {"unknown-msg", "{nope} {m.nope} A", "[unknown_message(\"nope\"), unknown_attribute(\"m.nope\")]"},
        {"no-value", "{has-attr} T", "[no_value(\"has-attr\")]"},
        {"unknown-term", "{-nope} {F()}", "[unknown_term(\"-nope\"), unknown_function(\"F\")]"},
        {"term-attr", "other", "[unknown_attribute(\"-t.x\")]"},
        {"unknown-fn", "{NOPE()}", "[unknown_function(\"NOPE\")]"},
    };
    for (const Row& r : rows) {
        auto [text, errors] = f.format(r.id);
        EXPECT_EQ(text, r.text) << r.id;
        EXPECT_EQ(errors, r.errors) << r.id;
    }
}

TEST(FluentBundle, SelectExpressions) {
    Fixture f(
        "s = { $v ->\n  [a] is a\n *[b] is b\n}\n"
        "n = { $v ->\n  [1] exactly one\n  [one] category one\n  [2.50] two and a half\n *[other] other\n}\n"
        "cat = { $v ->\n  [one] one\n *[other] many\n}\n"
        "lit = { 1.0 ->\n  [one] one\n *[other] other\n}\n"
        "fn = { F() ->\n  [x] from function\n *[other] other\n}\n"
        "nested = { $v ->\n  *[a] { $w ->\n    [b] ab\n   *[c] ac\n  }\n}\n",
        BundleOptions{.use_isolating = false});
    ASSERT_TRUE(f.bundle.add_function("F", [](auto, auto) { return Value::string("x"); }));
    struct Row {
        const char* id;
        Value v;
        const char* text;
    };
    const Row rows[] = {
        {"s", Value::string("a"), "is a"},
        {"s", Value::string("zzz"), "is b"},
        {"s", Value::number(1.0), "is b"},
        {"n", Value::number("1"), "exactly one"},
        {"n", Value::number("1.00"), "exactly one"},
        {"n", Value::number("2.5"), "two and a half"},
        {"n", Value::number("-0"), "other"},
        {"n", Value::string("1"), "other"},
        {"cat", Value::number(1.0), "one"},
        {"cat", Value::number("1.0"), "many"},
        {"cat", Value::number(5.0), "many"},
        {"nested", Value::string("a"), "ac"},
    };
    for (const Row& r : rows) {
        Args a = args_of({{"v", r.v}, {"w", Value::string("b")}});
        EXPECT_EQ(f.format(r.id, &a).first, r.id == std::string("nested") ? "ab" : r.text) << r.id << " " << r.v.text();
    }
    EXPECT_EQ(f.format("lit").first, "other");
    EXPECT_EQ(f.format("fn").first, "from function");
    // A selector that fails resolves to the default variant and reports.
    EXPECT_EQ(f.format("s"), std::make_pair(std::string("is b"), std::string("[unknown_variable(\"$v\")]")));
}

TEST(FluentBundle, TermsSeeOnlyTheirOwnArguments) {
    Fixture f(
        "-thing = { $case ->\n  [gen] of the thing\n *[nom] the thing\n}\n"
        "    .gender = neuter\n"
        "-leak = { $secret }\n"
        "a = { -thing(case: \"gen\", unused: 1) }\n"
        "b = { -thing }\n"
        "c = { -thing.gender ->\n  [neuter] it\n *[other] they\n}\n"
        "d = { -leak }\n",
        BundleOptions{.use_isolating = false});
    Args args = args_of({{"case", Value::string("gen")}, {"secret", Value::string("s")}});
    EXPECT_EQ(f.format("a", &args).first, "of the thing");
    EXPECT_EQ(f.format("b", &args), std::make_pair(std::string("the thing"), std::string("[unknown_variable(\"$case\")]")));
    EXPECT_EQ(f.format("c").first, "it");
    EXPECT_EQ(f.format("d", &args).first, "{$secret}");
}

TEST(FluentBundle, FunctionsGetPositionalAndSortedNamedValues) {
    Fixture f(
        "call = { F(1, \"two\", $x, m, z: 1, a: \"s\", k: -2.50) }\n"
        "m = Em\n"
        "bad = x { BAD() } y\n",
        BundleOptions{.use_isolating = false});
    std::string seen;
    ASSERT_TRUE(f.bundle.add_function("F", [&seen](std::span<const Value> pos, std::span<const NamedValue> named) {
        for (const Value& v : pos) seen += (v.is_number() ? "n:" : "s:") + v.text() + " ";
        for (const NamedValue& n : named) seen += std::string(n.name) + "=" + n.value.text() + " ";
        return Value::string("ok");
    }));
    ASSERT_TRUE(f.bundle.add_function("BAD", [](auto, auto) { return Value::error(); }));
    Args args = args_of({{"x", Value::string("ex")}});
    EXPECT_EQ(f.format("call", &args).first, "ok");
    EXPECT_EQ(seen, "n:1 s:two s:ex s:Em a=s k=-2.50 z=1 ");
    EXPECT_EQ(f.format("bad"), std::make_pair(std::string("x {BAD()} y"), std::string("[function_error(\"BAD\")]")));
}

TEST(FluentBundle, ManyArgumentsAndManyFunctions) {
    // Beyond the few arguments a call usually takes, and beyond the few
    // functions a bundle usually holds.
    std::string named;
    for (char c = 't'; c >= 'a'; --c) named += zelto::base::format(", {}: {}", c, int(c - 'a'));
    Fixture f(zelto::base::format("many = {{ F(1, 2, 3, 4, 5, 6{}) }}\nlast = {{ G9(1) }}\n", named),
              BundleOptions{.use_isolating = false});
    std::string seen;
    ASSERT_TRUE(f.bundle.add_function("F", [&seen](std::span<const Value> pos, std::span<const NamedValue> named) {
        for (const Value& v : pos) seen += v.text();
        for (const NamedValue& n : named) seen += std::string(n.name);
        return Value::string("ok");
    }));
    for (int k = 0; k < 10; ++k)
        ASSERT_TRUE(f.bundle.add_function(zelto::base::format("G{}", k), [k](auto, auto) {
            return Value::string(zelto::base::format("g{}", k));
        }));
    EXPECT_EQ(f.format("many"), std::make_pair(std::string("ok"), std::string("[]")));
    EXPECT_EQ(seen, "123456abcdefghijklmnopqrst");
    EXPECT_EQ(f.format("last"), std::make_pair(std::string("g9"), std::string("[]")));
    EXPECT_TRUE(f.bundle.has_function("G0"));
    EXPECT_FALSE(f.bundle.has_function("many"));
}

TEST(FluentBundle, CyclesAndExpansionLimits) {
    Fixture f(
        "self = x { self } y\n"
        "a = A { b }\n"
        "b = B { a }\n"
        "attr = { attr.t }\n    .t = { attr }\n"
        "-t = { -t }\n"
        "term-cycle = { -t }\n"
        "twice = { ok } { ok }\n"
        "ok = fine\n",
        BundleOptions{.use_isolating = false});
    EXPECT_EQ(f.format("self"), std::make_pair(std::string("x {self} y"), std::string("[cyclic_reference(\"self\")]")));
    EXPECT_EQ(f.format("a"), std::make_pair(std::string("A B {a}"), std::string("[cyclic_reference(\"a\")]")));
    EXPECT_EQ(f.format("attr").first, "{attr}");
    EXPECT_EQ(f.format("term-cycle").second, "[cyclic_reference(\"-t\")]");
    // The same message twice is no cycle.
    EXPECT_EQ(f.format("twice"), std::make_pair(std::string("fine fine"), std::string("[]")));
}

TEST(FluentBundle, BillionLaughsStopsAtThePlaceableBudget) {
    std::string ftl = "lol0 = LOL\n";
    for (int k = 1; k <= 9; ++k) {
        ftl += "lol" + std::to_string(k) + " =";
        for (int j = 0; j < 10; ++j) ftl += " {lol" + std::to_string(k - 1) + "}";
        ftl += "\n";
    }
    Fixture f(ftl);
    auto [text, errors] = f.format("lol9");
    EXPECT_EQ(errors, "[too_many_placeables]");
    EXPECT_LT(text.size(), 2000u);
    EXPECT_EQ(text.substr(0, 7), "LOL LOL");

    // A long chain of references ends in the depth limit when the budget allows it.
    std::string chain;
    for (int k = 0; k < 300; ++k) chain += "m" + std::to_string(k) + " = { m" + std::to_string(k + 1) + " }\n";
    chain += "m300 = end\n";
    Fixture deep(chain, BundleOptions{.max_placeables = 100000, .max_depth = 64});
    EXPECT_EQ(deep.format("m0").second, "[too_deep]");
    Fixture budget(chain);
    EXPECT_EQ(budget.format("m0").second, "[too_many_placeables]");
}

TEST(FluentBundle, NameTableReportsEveryRedefinition) {
    Bundle b("en");
    ASSERT_TRUE(b.add_function("NUMBER", [](auto, auto) { return Value::none(); }));
    auto again = b.add_function("NUMBER", [](auto, auto) { return Value::none(); });
    ASSERT_FALSE(again);
    EXPECT_EQ(debug_form(again.error()), "function_exists(\"NUMBER\")");
    EXPECT_TRUE(b.add_resource(parse(Source::from_text("a = first\n-t = term\nt = message named like the term\n"))).empty());
    auto errs = b.add_resource(parse(Source::from_text("NUMBER = x\na = second\n-t = again\nb = new\na = third\n")));
    EXPECT_EQ(debug_list(errs), "[message_exists(\"NUMBER\"), message_exists(\"a\"), term_exists(\"-t\"), message_exists(\"a\")]");
    EXPECT_FALSE(describe(errs[0]).empty());
    // First definitions stay; functions are not messages and terms are not messages.
    std::vector<ResolverError> e;
    EXPECT_EQ(b.format_pattern(*b.get_message("a")->value, nullptr, e), "first");
    EXPECT_NE(b.get_message("b"), nullptr);
    EXPECT_EQ(b.get_message("NUMBER"), nullptr);
    EXPECT_TRUE(b.has_function("NUMBER"));
    EXPECT_NE(b.get_term("t"), nullptr);
    EXPECT_EQ(b.get_message("t")->value->elements[0].text.text, "message named like the term");
    EXPECT_EQ(b.get_message("-t"), nullptr);
    auto clash = b.add_function("b", [](auto, auto) { return Value::none(); });
    EXPECT_FALSE(clash);
}

namespace {

class Hooks final : public LocaleHooks {
public:
    PluralCategory plural_category(const Value&) const override { return PluralCategory::few; }
    void format_number(const Value& n, std::string& out) const override { out += "<" + n.text() + ">"; }
};

}  // namespace

TEST(FluentBundle, LocaleHooksDecidePluralsAndNumberText) {
    Fixture f("k = { $n ->\n  [one] one\n  [few] few { $n }\n *[other] other\n}\n",
              BundleOptions{.use_isolating = false}, std::make_shared<Hooks>());
    Args a = args_of({{"n", Value::number(2.0)}});
    EXPECT_EQ(f.format("k", &a).first, "few <2>");
}

TEST(FluentBundle, NumberValues) {
    EXPECT_EQ(Value::number(1.0).text(), "1");
    EXPECT_EQ(Value::number(0.5).text(), "0.5");
    EXPECT_EQ(Value::number(-0.0).text(), "-0");
    EXPECT_EQ(Value::number(1e21).text(), "1000000000000000000000");
    EXPECT_EQ(Value::number("1.50").text(), "1.50");
    EXPECT_DOUBLE_EQ(Value::number("1.50").number_value(), 1.5);
    EXPECT_TRUE(Value::number("1e5").is_error());
    EXPECT_TRUE(Value::number("").is_error());
    EXPECT_TRUE(Value::number("1.").is_error());
}
