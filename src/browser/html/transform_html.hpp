// Rewrites rendered HTML through the markup event reader and writer: the root
// attributes go onto root-level elements, the "all" attributes onto every element,
// optionally recording what was added to elements carrying a tracked attribute.
// Unreadable markup is an error; mark_html.hpp is the fast, never-failing scan.
#pragma once

#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/markup/reader.hpp"
#include "platform/markup/writer.hpp"

namespace zelto::browser {

struct TransformOptions {
    std::span<const std::string_view> root_attributes;
    std::span<const std::string_view> all_attributes;
    bool check_end_names = false;
    std::optional<std::string_view> tracked_attribute;
};

// One element that carried the tracked attribute. Its added list is the root
// attributes (when root-level) followed by the "all" attributes.
struct Capture {
    // As written, entities not decoded: a view into the input, or into the
    // result's `value_store` when the value reads out of the added text.
    std::string_view value;
    bool is_root_level = false;
};

struct TransformedHtml {
    std::string html;
    // In document order; a later capture with the same value replaces an earlier one.
    std::vector<Capture> captures;
    std::deque<std::string> value_store;
};

// `html` must outlive the result (capture values view into it). Any reader error
// stops the transformation; its text is platform::markup::describe(error).
[[nodiscard]] zelto::expected<TransformedHtml, platform::markup::Error> transform_html(
    std::string_view html, const TransformOptions& options);

// The same transformation with the output as pieces of `html` and literal texts
// (platform::markup::join_pieces gives the bytes of transform_html).
struct TransformedPieces {
    std::vector<platform::markup::Piece> pieces;
    std::vector<std::string> literals;
    std::vector<Capture> captures;
    std::deque<std::string> value_store;
};
[[nodiscard]] zelto::expected<TransformedPieces, platform::markup::Error> transform_html_pieces(
    std::string_view html, const TransformOptions& options);

}  // namespace zelto::browser
