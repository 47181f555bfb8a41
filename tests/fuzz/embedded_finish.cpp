// Fuzzes finishing one fixed embedded-format plan with random replies: a
// composed template or a refusal, never a crash. The stand-in for the
// verified formatter only parses: every accepted composition must still parse
// (no reply may break out of its script or style body), and a refusal must be
// of the provider kind.
//
// Input: replies separated by 0x01, items by 0x02. Status: first byte mod 5
// picks formatted / unchanged / error / unavailable / the rest as written.
// Plan id: empty for the plan's own. Region id: one byte, its value mod 4
// picks a region number. Text, provider and message: a lone 0x03 is None.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formatter/embedded_format.hpp"
#include "template/parser/parser.hpp"

namespace {

using namespace zelto::formatter;

const std::string_view statuses[] = {"formatted", "unchanged", "error", "unavailable"};
const std::string_view regions[] = {"script-body-0", "style-body-1", "script-body-2", "script-body-3"};

std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (true) {
        std::size_t next = text.find(sep, pos);
        out.push_back(text.substr(pos, next == text.npos ? text.npos : next - pos));
        if (next == text.npos) return out;
        pos = next + 1;
    }
}

const EmbeddedPlan& fixed_plan() {
    static const EmbeddedPlan plan = [] {
        auto p = plan_embedded_regions(
            "<div>\n  <script>\n    a();\n  </script>\n</div>\n<style>\n  p { color: red; }\n</style>\n"
            "<script>\n  b(1 / 2);\n</script>\n<script>\n  {{ x }}\n</script>\n");
        if (!p || p->requests.size() != 3) __builtin_trap();
        return *p;
    }();
    return plan;
}

zelto::Result<std::string, FormatterError> parse_only(std::string_view text) {
    if (!zelto::template_::parse_template(text)) __builtin_trap();
    return std::string(text);
}

std::optional<std::string_view> optional_item(std::string_view item) {
    if (item == "\x03") return std::nullopt;
    return item;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const EmbeddedPlan& plan = fixed_plan();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<EmbeddedReply> replies;
    if (!input.empty()) {
        for (std::string_view record : split(input, '\x01')) {
            auto items = split(record, '\x02');
            items.resize(6, "\x03");
            EmbeddedReply r;
            unsigned pick = items[0].empty() ? 0 : static_cast<unsigned char>(items[0][0]) % 5;
            r.status = pick < 4 ? statuses[pick] : items[0];
            r.plan_id = items[1].empty() ? std::string_view(plan.id) : items[1];
            r.region_id = items[2].size() == 1 ? regions[static_cast<unsigned char>(items[2][0]) % 4] : items[2];
            r.text = optional_item(items[3]);
            r.provider = optional_item(items[4]);
            r.message = optional_item(items[5]);
            replies.push_back(r);
        }
    }
    auto done = finish_embedded_format(plan, replies, parse_only);
    if (!done) {
        if (done.error().kind != FormatErrorKind::ProviderInvalid) __builtin_trap();
        return 0;
    }
    if (done->notices.size() < plan.notices.size()) __builtin_trap();
    return 0;
}
