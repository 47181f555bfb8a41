// Fuzzes the JSON reader through declared records of every value kind: no
// crash or sanitizer report, failures placed inside the text, and a document
// that reads is written, read and written again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/record.hpp"

namespace fz {

namespace json = zelto::platform::json;

enum class Kind : std::uint8_t { alpha, beta, gamma };
constexpr auto json_enum(json::For<Kind>) { return json::enumeration<Kind>("alpha", "beta", "gamma"); }

struct Leaf {
    std::string text;
    std::int32_t n = 0;
    std::optional<std::string> note;
    friend bool operator==(const Leaf&, const Leaf&) = default;
};
constexpr auto json_record(json::For<Leaf>) {
    return json::record<Leaf>("Leaf", json::strict, json::field("text", &Leaf::text), json::field("n", &Leaf::n),
                              json::field("note", &Leaf::note));
}

struct Node {
    std::string name;
    std::uint64_t size = 0;
    bool flag = false;
    Kind kind = Kind::alpha;
    std::vector<Leaf> leaves;
    std::map<std::string, Leaf> by_name;
    std::map<std::string, std::vector<std::int64_t>> numbers;
    std::optional<Leaf> extra;
    friend bool operator==(const Node&, const Node&) = default;
};
constexpr auto json_record(json::For<Node>) {
    return json::record<Node>("Node", json::lenient, json::field("name", &Node::name),
                              json::field<json::AsUsize>("size", &Node::size), json::field("flag", &Node::flag),
                              json::field("kind", &Node::kind, json::defaulted), json::field("leaves", &Node::leaves),
                              json::field("by_name", &Node::by_name, json::defaulted),
                              json::field("numbers", &Node::numbers, json::defaulted),
                              json::field("extra", &Node::extra, json::defaulted));
}

using Doc = std::vector<Node>;

template <class T>
void check(std::string_view text) {
    auto r = json::read_json<T>(text);
    if (!r) {
        const json::Error& e = r.error();
        if (e.line == 0 || e.message.empty()) __builtin_trap();
        // The column counts bytes of its line, so it never passes the text.
        if (e.column > text.size()) __builtin_trap();
        return;
    }
    std::string once = json::to_json(*r);
    auto again = json::read_json<T>(once);
    if (!again || !(*again == *r)) __builtin_trap();
    if (json::to_json(*again) != once) __builtin_trap();
}

}  // namespace fz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    fz::check<fz::Doc>(text);
    fz::check<fz::Node>(text);
    fz::check<std::map<std::string, fz::Leaf>>(text);
    return 0;
}
