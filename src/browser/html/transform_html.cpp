#include "browser/html/transform_html.hpp"

#include <cstdint>

#include "browser/html/mark_html.hpp"
#include "platform/markup/html_text.hpp"
#include "browser/html/void_elements.hpp"

namespace zelto::browser {

namespace {

using platform::markup::EventKind;
using platform::markup::is_html_space;

// The first attribute of `attrs` (a tag's text after its name) named `wanted`,
// read by XML rules: name, optional white space, "=", optional white space, a
// quoted value. Pieces that do not read so (a bare name, an unquoted value, a
// quote left open) are skipped.
std::optional<std::string_view> find_xml_attribute(std::string_view attrs, std::string_view wanted) {
    const std::size_t n = attrs.size();
    std::size_t i = 0;
    while (true) {
        while (i < n && is_html_space(attrs[i])) ++i;
        if (i >= n) return std::nullopt;
        std::size_t name_start = i;
        while (i < n && !is_html_space(attrs[i]) && attrs[i] != '=') ++i;
        std::string_view name = attrs.substr(name_start, i - name_start);
        std::size_t j = i;
        while (j < n && is_html_space(attrs[j])) ++j;
        if (j >= n || attrs[j] != '=') continue;  // a bare name
        ++j;
        while (j < n && is_html_space(attrs[j])) ++j;
        if (j < n && (attrs[j] == '"' || attrs[j] == '\'')) {
            std::size_t close = attrs.find(attrs[j], j + 1);
            if (close == std::string_view::npos) return std::nullopt;
            if (!name.empty() && name == wanted) return attrs.substr(j + 1, close - j - 1);
            i = close + 1;
        } else {
            while (j < n && !is_html_space(attrs[j])) ++j;  // an unquoted value
            i = j;
        }
    }
}

}  // namespace

template <class W>
zelto::expected<std::vector<Capture>, platform::markup::Error> run_transform(std::string_view html,
                                                                             const TransformOptions& options,
                                                                             W& writer) {
    const std::string all_splice = attribute_splice(options.all_attributes);
    const std::string root_splice = attribute_splice(options.root_attributes) + all_splice;
    // Whether an added name is the tracked one: such an element records "" when
    // it has no attribute of that name itself.
    bool tracked_in_root = false;
    bool tracked_in_all = false;
    if (options.tracked_attribute) {
        for (std::string_view a : options.root_attributes) tracked_in_root |= a == *options.tracked_attribute;
        for (std::string_view a : options.all_attributes) tracked_in_all |= a == *options.tracked_attribute;
    }

    platform::markup::Reader reader(html, {.check_end_names = options.check_end_names});
    std::vector<Capture> captures;
    std::int64_t depth = 0;

    auto record = [&](const platform::markup::Event& ev, bool is_root_level) {
        if (!options.tracked_attribute) return;
        std::optional<std::string_view> value =
            find_xml_attribute(ev.content.substr(ev.name.size()), *options.tracked_attribute);
        if (!value && (tracked_in_all || (is_root_level && tracked_in_root))) value = std::string_view();
        if (value) captures.push_back({*value, is_root_level});
    };

    while (true) {
        auto ev = reader.next();
        if (!ev) return zelto::unexpected(ev.error());
        switch (ev->kind) {
            case EventKind::start_tag: {
                const bool is_root_level = depth == 0;
                record(*ev, is_root_level);
                const std::string& added = is_root_level ? root_splice : all_splice;
                if (detail::is_void_element(ev->name)) {
                    writer.empty_tag(ev->content, added);
                } else {
                    writer.start_tag(ev->content, added);
                    ++depth;
                }
                break;
            }
            case EventKind::empty_tag: {
                const bool is_root_level = depth == 0;
                record(*ev, is_root_level);
                writer.empty_tag(ev->content, is_root_level ? root_splice : all_splice);
                break;
            }
            case EventKind::end_tag:
                if (!detail::is_void_element(ev->name)) {
                    writer.end_tag(ev->name);
                    --depth;
                }
                break;
            case EventKind::text: writer.text(ev->content); break;
            case EventKind::cdata: writer.cdata(ev->content); break;
            case EventKind::comment: writer.comment(ev->content); break;
            case EventKind::processing_instruction: writer.processing_instruction(ev->content); break;
            case EventKind::doctype: writer.doctype(ev->content); break;
            case EventKind::end_of_input: return captures;
        }
    }
}

zelto::expected<TransformedHtml, platform::markup::Error> transform_html(std::string_view html,
                                                                        const TransformOptions& options) {
    platform::markup::Writer writer(html.size() + html.size() / 8);
    auto captures = run_transform(html, options, writer);
    if (!captures) return zelto::unexpected(captures.error());
    return TransformedHtml{std::move(writer).take(), std::move(*captures)};
}

zelto::expected<TransformedPieces, platform::markup::Error> transform_html_pieces(std::string_view html,
                                                                                 const TransformOptions& options) {
    platform::markup::PieceWriter writer(html);
    auto captures = run_transform(html, options, writer);
    if (!captures) return zelto::unexpected(captures.error());
    std::vector<std::string> literals = std::move(writer.sink()).take_literals();
    return TransformedPieces{std::move(writer.sink()).take_pieces(), std::move(literals), std::move(*captures)};
}

}  // namespace zelto::browser
