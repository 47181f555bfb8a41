// TagRules: the attribute and slot rules of one tag, as the caller of
// parse_template gives them for its own tags and as the parser keeps its
// built-in ones.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zelto::template_ {

struct TagRules {
    // Each group lists alternative names. Absent allowed lists allow anything.
    std::optional<std::vector<std::vector<std::string>>> allowed_attrs;
    std::vector<std::vector<std::string>> required_attrs;
    std::optional<std::vector<std::string>> allowed_slots;
    std::vector<std::string> required_slots;
    // Ordered by the slot name's UTF-8 bytes (std::string compares as unsigned).
    std::map<std::string, std::vector<std::string>> slot_data_fields;
    friend bool operator==(const TagRules&, const TagRules&) = default;
};

// Tag name (exactly as given, no case folding) to its rules.
using TagRulesMap = std::unordered_map<std::string, TagRules>;
// The one read-only map a parse shares between its steps.
using SharedTagRulesMap = std::shared_ptr<const TagRulesMap>;

}  // namespace zelto::template_
