/*
 * Keeps the attribute and slot rules of ten tags in two constant tables and joins them by tag, on
 * first use, into one map that lives until the program ends. Lookup by name scans a flat list of
 * views into that map, so the first lookup also builds the map. The two predicates at the end use
 * none of this state and decide from the tag and key alone.
 */
#include "template/builtin_rules.hpp"

#include <optional>
#include <vector>

namespace zelto::template_ {

namespace {

using Groups = std::vector<std::vector<std::string>>;

struct AttrRow {
    std::string_view tag;
    // An absent value and an empty list differ, and both reach the map unchanged: z-slot has no
    // list, z-else has one with nothing in it.
    std::optional<Groups> allowed;
    Groups required;
};

struct SlotRow {
    std::string_view tag;
    std::optional<std::vector<std::string>> allowed;
    std::vector<std::string> required;
};

TagRulesMap build_builtin_rules() {
    const AttrRow attr_rows[] = {
        {"z-if", Groups{{"cond"}}, Groups{{"cond"}}},
        {"z-elif", Groups{{"cond"}}, Groups{{"cond"}}},
        {"z-else", Groups{}, {}},
        {"z-for", Groups{{"each"}}, Groups{{"each"}}},
        {"z-empty", Groups{}, {}},
        {"z-raw", Groups{}, {}},
        {"z-fill", Groups{{"name", "z-name"}, {"data"}, {"fallback"}}, Groups{{"name", "z-name", "z-bind"}}},
        {"z-slot", std::nullopt, {}},
        {"z-component", std::nullopt, Groups{{"is", "z-is", "z-bind"}}},
        {"z-element", std::nullopt, Groups{{"is", "z-is", "z-bind"}}},
    };
    const SlotRow slot_rows[] = {
        {"z-component", std::nullopt, {}},
        {"z-element", std::vector<std::string>{"default"}, {}},
    };
    TagRulesMap map;
    for (const AttrRow& row : attr_rows) {
        TagRules rules;
        rules.allowed_attrs = row.allowed;
        rules.required_attrs = row.required;
        // Tags without a slot row keep the slot defaults of TagRules.
        for (const SlotRow& slot : slot_rows) {
            if (slot.tag != row.tag) continue;
            rules.allowed_slots = slot.allowed;
            rules.required_slots = slot.required;
        }
        map.emplace(std::string(row.tag), std::move(rules));
    }
    return map;
}

}  // namespace

const TagRulesMap& builtin_tag_rules() {
    static const TagRulesMap rules = build_builtin_rules();
    return rules;
}

const TagRules* builtin_tag_rules_for(std::string_view name) noexcept {
    struct Row {
        std::string_view name;
        const TagRules* rules;
    };
    // The rows by name, looked up with no key to build; the map never changes.
    static const std::vector<Row> rows = [] {
        std::vector<Row> out;
        // Names and pointers refer into the map's own entries. The map is completed while this
        // list initializes, so it is also destroyed after it.
        for (const auto& [key, rules] : builtin_tag_rules()) out.push_back({key, &rules});
        return out;
    }();
    for (const Row& row : rows)
        if (row.name == name) return row.rules;
    return nullptr;
}

// Both tag names fold case after "z-", but the key folds only for z-element: "IS" matches there
// and not on z-component.
bool is_static_is_attr(std::string_view tag, std::string_view key) noexcept {
    if (is_z_tag_named(tag, "element")) return ascii_iequals(key, "is");
    if (is_z_tag_named(tag, "component")) return key == "is";
    return false;
}

bool is_expression_is_attr(std::string_view tag, std::string_view key) noexcept {
    // The key's "z-" must be exact even here: "z-IS" matches, "Z-is" does not.
    if (is_z_tag_named(tag, "element")) return key.size() == 4 && key.starts_with("z-") && ascii_iequals(key.substr(2), "is");
    if (is_z_tag_named(tag, "component")) return key == "z-is";
    return false;
}

}  // namespace zelto::template_
