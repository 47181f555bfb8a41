// The tag-name classes that the validators share: which names are reserved
// structural tags, component tags and element tags. The "z-" prefix counts
// only in lower case; the rest of a reserved name in any ASCII case.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "template/parser/names.hpp"

namespace zelto::template_::parser {
namespace {

TEST(TagNameClasses, TableOfCases) {
    struct Row {
        std::string_view name;
        bool reserved, component, element;
    };
    const Row rows[] = {
        {"z-if", true, false, false},        {"z-Slot", true, false, false},
        {"z-RAW", true, false, false},       {"Z-if", false, false, true},
        {"z-ifx", false, true, false},       {"z-component", false, true, false},
        {"z-element", false, false, true},   {"z-Element", false, false, true},
        {"z-card", false, true, false},      {"z-MyComp", false, true, false},
        {"Z-card", false, false, true},      {"z-", false, true, false},
        {"div", false, false, true},         {"z", false, false, true},
        {"z-elementx", false, true, false},  {"z-\xC3\xA9lement", false, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(is_reserved_structural_tag(r.name), r.reserved);
        EXPECT_EQ(is_component_tag(r.name), r.component);
        EXPECT_EQ(is_element_tag(r.name), r.element);
    }
}

TEST(TagNameClasses, FillAndControlFlowAreExact) {
    EXPECT_TRUE(is_fill_or_control_flow_tag("z-fill"));
    EXPECT_TRUE(is_fill_or_control_flow_tag("z-elif"));
    EXPECT_FALSE(is_fill_or_control_flow_tag("z-Fill"));
    EXPECT_FALSE(is_fill_or_control_flow_tag("z-slot"));
    EXPECT_FALSE(is_fill_or_control_flow_tag("z-raw"));
}

TEST(AttributeNames, ClientDirectives) {
    for (std::string_view yes : {"$z-props", "z-$z-props", "@click", "z-@click", "x-on:submit", "z-x-on:a", "z-@", "x-on:"})
        EXPECT_TRUE(is_client_directive_attr(yes)) << yes;
    for (std::string_view no : {"z-", "", "x-on", "z-x-on", "$Z-props", "click", "Z-@click"})
        EXPECT_FALSE(is_client_directive_attr(no)) << no;
}

// Positions stay those of insertion while the list moves from its place to a
// hash table and the table grows; folding applies to lookups on both sides.
TEST(NameIndex, PositionsAcrossGrowth) {
    for (bool fold : {false, true}) {
        std::vector<std::string> names;
        for (int i = 0; i < 100; ++i) names.push_back("Name" + std::to_string(i));
        NameIndex index(fold);
        for (std::size_t i = 0; i < names.size(); ++i) {
            ASSERT_TRUE(index.insert(names[i]));
            ASSERT_FALSE(index.insert(names[i / 2]));
            for (std::size_t j = 0; j <= i; ++j) ASSERT_EQ(index.find(names[j]), j) << fold << " " << i;
            ASSERT_EQ(index.find("name" + std::to_string(i)), fold ? i : NameIndex::npos);
            ASSERT_EQ(index.find("Name" + std::to_string(i + 1)), NameIndex::npos);
        }
        EXPECT_EQ(index.names().size(), names.size());
        EXPECT_EQ(index.names()[42], "Name42");
    }
}

TEST(NameForms, ComparesByNfkcForm) {
    NameForms forms;
    EXPECT_TRUE(forms.insert("x"));
    EXPECT_FALSE(forms.insert("\uff58"));  // fullwidth x
    EXPECT_TRUE(forms.insert("\uff41b"));  // fullwidth a, then b
    EXPECT_TRUE(forms.contains("ab"));
    EXPECT_TRUE(forms.contains("\uff41\uff42"));
    EXPECT_FALSE(forms.contains("a"));
    ASSERT_EQ(forms.size(), 2u);
    EXPECT_EQ(forms.forms()[1], "ab");
}

}  // namespace
}  // namespace zelto::template_::parser
