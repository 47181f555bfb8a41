#include "browser/html/transform_html.hpp"

#include <cstdint>
#include <deque>

#include "browser/html/mark_html.hpp"
#include "platform/markup/html_text.hpp"
#include "browser/html/void_elements.hpp"

namespace zelto::browser {

namespace {

using platform::markup::EventKind;
using platform::markup::is_html_space;

// How a scan of a tag's attribute text ended, which decides how text added
// after it is read.
enum class ScanEnd : std::uint8_t {
    between,     // between attributes: added text is read on its own
    after_name,  // after a name without "=": an added "=" would give it a value
    in_value,    // after "=": added text is read as the value
    open_quote,  // inside a quote left open (the added text is then read on its own)
};

struct AttributeScan {
    std::optional<std::string_view> value;
    ScanEnd end = ScanEnd::between;
};

// The first attribute of `attrs` (a tag's text after its name) named `wanted`,
// read by XML rules: name, optional white space, "=", optional white space, a
// quoted value. Pieces that do not read so (a bare name, an unquoted value) are
// skipped.
AttributeScan find_xml_attribute(std::string_view attrs, std::string_view wanted) {
    const std::size_t n = attrs.size();
    std::size_t i = 0;
    ScanEnd end = ScanEnd::between;
    while (true) {
        while (i < n && is_html_space(attrs[i])) ++i;
        if (i >= n) return {std::nullopt, end};
        end = ScanEnd::between;
        std::size_t name_start = i;
        while (i < n && !is_html_space(attrs[i]) && attrs[i] != '=') ++i;
        std::string_view name = attrs.substr(name_start, i - name_start);
        std::size_t j = i;
        while (j < n && is_html_space(attrs[j])) ++j;
        if (j >= n || attrs[j] != '=') {  // a bare name
            end = ScanEnd::after_name;
            continue;
        }
        ++j;
        while (j < n && is_html_space(attrs[j])) ++j;
        if (j >= n) return {std::nullopt, ScanEnd::in_value};
        if (attrs[j] == '"' || attrs[j] == '\'') {
            std::size_t close = attrs.find(attrs[j], j + 1);
            if (close == std::string_view::npos) return {std::nullopt, ScanEnd::open_quote};
            if (!name.empty() && name == wanted) return {attrs.substr(j + 1, close - j - 1), end};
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
                                                                             W& writer,
                                                                             std::deque<std::string>& store) {
    const std::string all_splice = attribute_splice(options.all_attributes);
    const std::string root_splice = attribute_splice(options.root_attributes) + all_splice;
    // After a last attribute written `name=` with an empty value, the empty
    // value is written out first, so the added text is not read as that value.
    const std::string quoted_all_splice = all_splice.empty() ? "" : std::string(empty_value_text) + all_splice;
    const std::string quoted_root_splice = root_splice.empty() ? "" : std::string(empty_value_text) + root_splice;
    auto added_text = [&](const platform::markup::Event& ev, bool is_root_level) -> const std::string& {
        if (ev.ends_with_empty_value) return is_root_level ? quoted_root_splice : quoted_all_splice;
        return is_root_level ? root_splice : all_splice;
    };
    // Whether the tracked name can be found in an added text read on its own.
    bool tracked_in_root = false;
    bool tracked_in_all = false;
    if (options.tracked_attribute) {
        tracked_in_root = root_splice.find(*options.tracked_attribute) != std::string::npos;
        tracked_in_all = all_splice.find(*options.tracked_attribute) != std::string::npos;
    }
    std::string joined;  // a tag's attribute text followed by its added text

    platform::markup::Reader reader(html, {.check_end_names = options.check_end_names});
    std::vector<Capture> captures;
    std::int64_t depth = 0;

    // The tracked attribute is looked for in the tag's text with the added
    // attributes after it; the tag's own text is read first, and the added text
    // only when the attribute is not found there.
    auto record = [&](const platform::markup::Event& ev, bool is_root_level) {
        if (!options.tracked_attribute) return;
        const std::string_view wanted = *options.tracked_attribute;
        const std::string_view own = ev.content.substr(ev.name.size());
        AttributeScan scan = find_xml_attribute(own, wanted);
        if (scan.value) {
            captures.push_back({*scan.value, is_root_level});
            return;
        }
        const std::string& added = added_text(ev, is_root_level);
        if (added.empty()) return;
        const bool joins = scan.end == ScanEnd::in_value || (scan.end == ScanEnd::after_name && added[1] == '=');
        if (joins) {
            joined.assign(own);
            joined += added;
            scan = find_xml_attribute(joined, wanted);
        } else if (is_root_level ? tracked_in_root : tracked_in_all) {
            scan = find_xml_attribute(added, wanted);
        }
        if (!scan.value) return;
        const std::string_view v = *scan.value;
        captures.push_back({v.empty() ? std::string_view() : std::string_view(store.emplace_back(v)), is_root_level});
    };

    while (true) {
        auto ev = reader.next();
        if (!ev) return zelto::unexpected(ev.error());
        switch (ev->kind) {
            case EventKind::start_tag: {
                const bool is_root_level = depth == 0;
                record(*ev, is_root_level);
                const std::string& added = added_text(*ev, is_root_level);
                if (detail::is_void_element(ev->name)) {
                    // Written as an empty-element tag: a "/" right after an
                    // unquoted value would become part of it.
                    std::string_view guard = added;
                    if (added.empty() && ev->ends_with_unquoted_value)
                        guard = ev->ends_with_empty_value ? empty_value_text : std::string_view(" ");
                    writer.empty_tag(ev->content, guard);
                } else {
                    writer.start_tag(ev->content, added);
                    ++depth;
                }
                break;
            }
            case EventKind::empty_tag: {
                const bool is_root_level = depth == 0;
                record(*ev, is_root_level);
                writer.empty_tag(ev->content, added_text(*ev, is_root_level));
                break;
            }
            case EventKind::end_tag:
                if (!detail::is_void_element(ev->name)) {
                    writer.end_tag(ev->content);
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
    std::deque<std::string> store;
    auto captures = run_transform(html, options, writer, store);
    if (!captures) return zelto::unexpected(captures.error());
    return TransformedHtml{std::move(writer).take(), std::move(*captures), std::move(store)};
}

zelto::expected<TransformedPieces, platform::markup::Error> transform_html_pieces(std::string_view html,
                                                                                 const TransformOptions& options) {
    platform::markup::PieceWriter writer(html);
    std::deque<std::string> store;
    auto captures = run_transform(html, options, writer, store);
    if (!captures) return zelto::unexpected(captures.error());
    std::vector<std::string> literals = std::move(writer.sink()).take_literals();
    return TransformedPieces{std::move(writer.sink()).take_pieces(), std::move(literals), std::move(*captures),
                             std::move(store)};
}

}  // namespace zelto::browser
