// Scope analysis: which references resolve to which declaration, the root
// scope's unresolved names, each symbol's references and the binding errors.
#include "platform/js/parser.hpp"
#include "platform/js/semantic.hpp"

#include <gtest/gtest.h>

#include <string>

namespace js = zelto::platform::js;

namespace {

struct Analysed {
    js::ParseResult parsed;
    js::SemanticModel model;
};

Analysed analyse(std::string_view src) {
    Analysed a{js::parse_module(src), {}};
    EXPECT_TRUE(a.parsed.ok()) << src << ": " << (a.parsed.ok() ? "" : a.parsed.errors[0].message);
    if (a.parsed.ok()) a.model = js::analyze_scopes(a.parsed.program);
    return a;
}

// Every reference as "name@start->declaration start" or "name@start->free".
std::string links(std::string_view src) {
    auto a = analyse(src);
    std::string out;
    for (auto& r : a.model.references) {
        if (!out.empty()) out += ' ';
        out += std::string(r.identifier->str) + "@" + std::to_string(r.identifier->start) + "->";
        if (r.symbol == js::no_index) {
            out += "free";
        } else if (const js::Node* d = a.model.symbols[r.symbol].declaration) {
            out += std::to_string(d->start);
        } else {
            out += "implicit";
        }
    }
    return out;
}

struct Case {
    const char* src;
    const char* links;
};

class Resolution : public ::testing::TestWithParam<Case> {};

TEST_P(Resolution, Links) { EXPECT_EQ(links(GetParam().src), GetParam().links) << GetParam().src; }

INSTANTIATE_TEST_SUITE_P(
    Scopes, Resolution,
    ::testing::Values(
        // shadowing in blocks; resolution by name ignores the temporal dead zone
        Case{"let x; { let x; x } x", "x@16->13 x@20->4"},
        Case{"x; let x", "x@0->7"},
        // var hoists to the function, a block function stays in its block
        Case{"function f() { { var v } v }", "v@25->21"},
        Case{"{ function g() {} } g", "g@20->free"},
        // parameters, defaults and the function's own name
        Case{"(function h(a, b = a) { h })", "a@19->12 h@24->10"},
        Case{"function k(a) { var a; a }", "a@23->11"},
        // parameter defaults do not see the body's declarations
        Case{"function d(a = b, c = a) { var b; let e; b; e }", "b@15->free a@22->11 b@41->31 e@44->38"},
        // closures see enclosing bindings
        Case{"const c = 1; () => () => c", "c@25->6"},
        // catch parameters and class names
        Case{"try {} catch (e) { e } e", "e@19->14 e@23->free"},
        Case{"x = class C { m() { C } }", "x@0->free C@20->10"},
        // for heads with lexical bindings get their own scope
        Case{"for (let i of l) i; i", "l@14->free i@17->9 i@20->free"},
        // arguments: implicit in functions, not in arrows at the top
        Case{"function f() { arguments } () => arguments", "arguments@15->implicit arguments@33->free"},
        // property keys, member names and labels are not references
        Case{"l: o.p({ q: r, s })", "o@3->free r@12->free s@15->free"},
        // imports and exports
        Case{"import { a as b } from 'm'; export { b }; b", "b@37->14 b@42->14"}));

TEST(Semantic, UnresolvedGroupedByName) {
    auto a = analyse("a + b + a; let b");
    ASSERT_EQ(a.model.unresolved.size(), 1u);
    EXPECT_EQ(a.model.unresolved[0].name, "a");
    EXPECT_EQ(a.model.unresolved[0].references.size(), 2u);
}

TEST(Semantic, SymbolReferences) {
    auto a = analyse("const { scope } = o; scope.x = 1; f(scope); { let scope; scope }");
    const js::Node* decl = a.parsed.program->items[0]->items[0]->a->items[0]->b;
    ASSERT_NE(decl->symbol, js::no_index);
    auto refs = a.model.references_of(decl->symbol);
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(a.model.references[refs[0]].identifier->start, 21u);
    EXPECT_EQ(a.model.references[refs[1]].identifier->start, 36u);
}

TEST(Semantic, BindingErrors) {
    for (const char* bad :
         {"let a; let a", "let a; var a", "var a; let a", "{ let a; { var a } }", "function f() {} let f",
          "function f() {} var f", "class C {} class C {}", "import a from 'm'; let a", "function f(a, a) {}",
          "(a, a) => 1", "function f(a) { let a }", "try {} catch (e) { let e }", "try {} catch ([e]) { var e }",
          "export { nope }", "{ function f() {} function f() {} }", "switch (x) { case 1: let y; case 2: let y }"}) {
        auto p = js::parse_module(bad);
        ASSERT_TRUE(p.ok()) << bad;
        EXPECT_FALSE(js::analyze_scopes(p.program).errors.empty()) << bad;
    }
    for (const char* good : {"var a; var a", "function f(a) { var a }", "try {} catch (e) { var e }",
                             "function g() { function f() {} function f() {} var f }", "let a; { let a }",
                             "var v; export { v as w }"}) {
        auto p = js::parse_module(good);
        ASSERT_TRUE(p.ok()) << good;
        EXPECT_TRUE(js::analyze_scopes(p.program).errors.empty()) << good;
    }
}

TEST(Semantic, DeepOperatorChainsFailInOrder) {
    std::string chain = "a";
    for (int i = 0; i < 100000; ++i) chain += "+a";
    auto p = js::parse_module(chain);
    ASSERT_TRUE(p.ok());
    EXPECT_FALSE(js::analyze_scopes(p.program).errors.empty());
}

}  // namespace
