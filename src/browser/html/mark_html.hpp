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

// What the scan found, as byte offsets into the scanned HTML: the marked HTML is
// the input with the splice text inserted at every offset of `splices`, cut out
// around every placeholder element. Callers that hold the input in another form
// (a Python str) build the pieces from it without re-encoding.
// Where the splice text goes. After an attribute written `name=` with nothing
// after the "=", a browser would read the splice text as that value, so the
// empty value is written out as `""` first.
struct Splice {
    std::size_t at = std::string_view::npos;
    bool after_empty_value = false;
};
inline constexpr std::string_view empty_value_text = "\"\"";

struct PlaceholderSpan {
    std::size_t start = 0;  // the "<" of its start tag
    std::size_t end = 0;    // just past its end tag
    Splice splice;          // `at` is npos unless root-level
    std::string_view id;    // a view into the scanned HTML
};
struct MarkPlan {
    std::vector<Splice> splices;  // root-level insertion points outside placeholders, ascending
    std::vector<PlaceholderSpan> placeholders;
};

// `html` must outlive the plan (ids view into it).
[[nodiscard]] MarkPlan plan_mark_html(std::string_view html, std::string_view placeholder_attr);

// Applies a plan of `html` with the splice text of `root_attributes`.
[[nodiscard]] MarkedHtml apply_mark_plan(std::string_view html, const MarkPlan& plan,
                                         std::span<const std::string_view> root_attributes);

// Both steps. `html` must outlive the result (placeholder ids view into it).
[[nodiscard]] MarkedHtml mark_html(std::string_view html, std::span<const std::string_view> root_attributes,
                                   std::string_view placeholder_attr);

// " a=\"\" b=\"\"" for the names a and b; empty for none.
[[nodiscard]] std::string attribute_splice(std::span<const std::string_view> names);

}  // namespace zelto::browser
