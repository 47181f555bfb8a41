// Marks rendered HTML in one forward byte scan: splices the root attributes into
// every root-level start tag and cuts the output around child placeholders.
// Never re-serializes and never fails; transform_html.hpp is the checking variant.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelto::browser {

struct HtmlPlaceholder {
    std::string_view id;           // the placeholder attribute's value, a view into the scanned HTML
    std::string placeholder_html;  // the whole element, spliced when root-level
    bool is_root_level = false;    // the element got the root attributes
};

// The marked HTML is segments[0] + placeholders[0].placeholder_html + segments[1] + ...;
// there is always one more segment than placeholders.
struct MarkedHtml {
    std::vector<std::string> segments;
    std::vector<HtmlPlaceholder> placeholders;
};

// `html` must outlive the result (placeholder ids view into it).
[[nodiscard]] MarkedHtml mark_html(std::string_view html, std::span<const std::string_view> root_attributes,
                                   std::string_view placeholder_attr);

// " a=\"\" b=\"\"" for the names a and b; empty for none.
[[nodiscard]] std::string attribute_splice(std::span<const std::string_view> names);

}  // namespace zelto::browser
