/*
 * Scans the void-element table for a tag name without building a lowercased copy.
 */
#include "template/tag_tables.hpp"

namespace zelto::template_ {

bool is_html_void_element(std::string_view name) noexcept {
    for (std::string_view v : html_void_elements) {
        // Equal lengths keep name[i] below in range.
        if (v.size() != name.size()) continue;
        bool eq = true;
        for (std::size_t i = 0; i < v.size(); ++i) {
            char c = name[i];
            // Only the input is folded, so table entries must stay lowercase: "BR" matches "br".
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != v[i]) {
                eq = false;
                break;
            }
        }
        if (eq) return true;
    }
    return false;
}

}  // namespace zelto::template_
