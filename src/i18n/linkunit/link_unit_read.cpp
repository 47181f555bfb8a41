// Reading a link unit. The tree's records are read in one generic shape (a
// node with every member any record may carry), since the "type" member that
// selects a record may come after the others; each node is then checked
// against the record its place calls for and built into the parsed form.
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "i18n/common.hpp"
#include "i18n/linkunit/link_unit.hpp"
#include "platform/json/record.hpp"

namespace zelto::i18n::linkunit {

namespace fl = platform::fluent;
namespace json = platform::json;

namespace {

struct Node;
using NodePtr = std::unique_ptr<Node>;

// Members, by index into `member_keys`.
enum Member : int {
    m_type, m_name, m_value, m_id, m_attribute, m_arguments, m_expression, m_selector, m_variants, m_key,
    m_default, m_elements, m_positional, m_named, m_attributes, m_comment, m_content, member_count
};
constexpr std::array<std::string_view, member_count> member_keys = {
    "type", "name", "value", "id", "attribute", "arguments", "expression", "selector", "variants", "key",
    "default", "elements", "positional", "named", "attributes", "comment", "content"};

// A member's value in whichever shape it came: null, a slice, a node, a list
// of nodes, a list of slices, a text or a boolean.
struct Value {
    enum class Shape : std::uint8_t { null, slice, node, nodes, slices, text, boolean } shape = Shape::null;
    SourceSlice slice;
    NodePtr node;
    std::vector<NodePtr> nodes;
    std::vector<SourceSlice> slices;
    std::string text;
    bool flag = false;
};

struct Node {
    std::size_t end_offset = 0;  // where a fault of the node is placed
    std::uint32_t present = 0;
    // Only the members present are allocated: a node uses few of them.
    std::array<std::unique_ptr<Value>, member_count> members;
    [[nodiscard]] bool has(Member m) const { return present & (1u << m); }
    [[nodiscard]] const Value& at(Member m) const { return *members[std::size_t(m)]; }
    Value& add(Member m) {
        present |= 1u << m;
        return *(members[std::size_t(m)] = std::make_unique<Value>());
    }
    [[nodiscard]] bool is_null(Member m) const { return !has(m) || at(m).shape == Value::Shape::null; }
};

bool read_node(json::Reader& r, Node& out);

bool read_slice_list(json::Reader& r, std::vector<SourceSlice>& out, bool first) {
    for (;;) {
        auto s = r.next_element(first);
        if (s == json::Step::error) return false;
        if (s == json::Step::end) {
            r.close();
            return true;
        }
        if (!json_read(json::For<SourceSlice>{}, r, out.emplace_back())) return false;
    }
}

bool read_value(json::Reader& r, Value& v) {
    int c = r.peek();
    if (c == 'n') {
        bool was_null = false;
        if (!r.read_null_if_next(was_null)) return false;
        v.shape = Value::Shape::null;
        return true;
    }
    if (c == 't' || c == 'f') {
        v.shape = Value::Shape::boolean;
        return r.read_bool(v.flag);
    }
    if (c == '"') {
        v.shape = Value::Shape::text;
        return r.read_string(v.text);
    }
    if (c == '{') {
        v.shape = Value::Shape::node;
        v.node = std::make_unique<Node>();
        return read_node(r, *v.node);
    }
    if (c != '[') return r.invalid_type("a tree value");
    // A slice begins with its text; a list holds nodes or slices.
    if (!r.begin_array("")) return false;
    bool first = true;
    auto s = r.next_element(first);
    if (s == json::Step::error) return false;
    if (s == json::Step::end) {
        r.close();
        v.shape = Value::Shape::nodes;
        return true;
    }
    c = r.peek();
    if (c == '"') {
        v.shape = Value::Shape::slice;
        return read_source_slice_elements(r, v.slice);
    }
    if (c == '[') {
        v.shape = Value::Shape::slices;
        if (!json_read(json::For<SourceSlice>{}, r, v.slices.emplace_back())) return false;
        return read_slice_list(r, v.slices, false);
    }
    v.shape = Value::Shape::nodes;
    for (;;) {
        auto& n = v.nodes.emplace_back(std::make_unique<Node>());
        if (!read_node(r, *n)) return false;
        s = r.next_element(first);
        if (s == json::Step::error) return false;
        if (s == json::Step::end) {
            r.close();
            return true;
        }
    }
}

// An object; undeclared members are read over.
bool read_node(json::Reader& r, Node& out) {
    if (!r.begin_object("a tree record")) return false;
    bool first = true;
    std::string_view key;
    for (;;) {
        auto s = r.next_key(first, key);
        if (s == json::Step::error) return false;
        if (s == json::Step::end) break;
        int idx = -1;
        for (int i = 0; i < member_count; ++i)
            if (member_keys[std::size_t(i)] == key) idx = i;
        if (idx < 0) {
            if (!r.colon() || !r.skip_value()) return false;
            continue;
        }
        if (out.present & (1u << idx)) {
            r.peek();
            return r.fail(json::duplicate_field(key));
        }
        if (!r.colon() || !read_value(r, out.add(Member(idx)))) return false;
    }
    r.close();
    out.end_offset = r.offset();
    return true;
}

// Checks a node against the record its place calls for and builds it.
class Builder {
public:
    Builder(json::Reader& r, fl::Resource& res) : r_(r), a_(res.arena) {}

    std::string_view text(std::string_view s) {
        if (s.empty()) return {};
        char* p = static_cast<char*>(a_.allocate(s.size(), 1));
        std::memcpy(p, s.data(), s.size());
        return {p, s.size()};
    }
    fl::Slice slice(const SourceSlice& s) { return fl::Slice{text(s.text()), std::size_t(s.start())}; }

    bool fail(const Node& n, std::string msg) { return r_.fail_at(n.end_offset, std::move(msg)); }
    bool need(const Node& n, Member m, Value::Shape shape, std::string_view expected) {
        if (!n.has(m)) return fail(n, json::missing_field(member_keys[std::size_t(m)]));
        if (n.at(m).shape != shape) return fail(n, "invalid type for `" + std::string(member_keys[m]) + "`, expected " + std::string(expected));
        return true;
    }
    bool optional(const Node& n, Member m, Value::Shape shape, std::string_view expected) {
        if (n.is_null(m)) return true;
        return need(n, m, shape, expected);
    }
    bool type_of(const Node& n, std::string_view& out) {
        if (!need(n, m_type, Value::Shape::text, "a string")) return false;
        out = n.at(m_type).text;
        return true;
    }

    bool identifier(const Node& n, fl::Identifier& out) {
        if (!need(n, m_name, Value::Shape::slice, "a slice")) return false;
        out.name = slice(n.at(m_name).slice);
        return true;
    }
    bool identifier_at(const Node& n, Member m, fl::Identifier& out) {
        return need(n, m, Value::Shape::node, "struct Identifier") && identifier(*n.at(m).node, out);
    }

    const fl::Pattern* pattern(const Node& n) {
        if (!need(n, m_elements, Value::Shape::nodes, "a sequence")) return nullptr;
        std::vector<fl::PatternElement> els;
        for (const auto& e : n.at(m_elements).nodes) {
            std::string_view type;
            if (!type_of(*e, type)) return nullptr;
            fl::PatternElement& el = els.emplace_back();
            if (type == "TextElement") {
                if (!need(*e, m_value, Value::Shape::slice, "a slice")) return nullptr;
                el.text = slice(e->at(m_value).slice);
                el.range = el.text.span();
            } else if (type == "Placeable") {
                if (!need(*e, m_expression, Value::Shape::node, "enum Expression")) return nullptr;
                el.expression = expression(*e->at(m_expression).node);
                if (!el.expression) return nullptr;
                el.range = el.expression->range;
            } else {
                static constexpr std::string_view names[] = {"TextElement", "Placeable"};
                fail(*e, json::unknown_variant(type, names, 2));
                return nullptr;
            }
        }
        auto* p = a_.make<fl::Pattern>();
        p->elements = a_.copy(els);
        if (!els.empty()) p->range = {els.front().range.start, els.back().range.end};
        return p;
    }
    const fl::Pattern* pattern_at(const Node& n, Member m) {
        if (!need(n, m, Value::Shape::node, "struct Pattern")) return nullptr;
        return pattern(*n.at(m).node);
    }

    // Select expression first; when that fails, an inline expression.
    const fl::Expression* expression(const Node& n) {
        if (n.has(m_selector) && n.has(m_variants) && n.at(m_selector).shape == Value::Shape::node &&
            n.at(m_variants).shape == Value::Shape::nodes) {
            // A node shaped as a select expression is read as one; its own
            // faults are reported rather than retried as an inline expression.
            return select(n);
        }
        if (!n.has(m_type) || n.at(m_type).shape != Value::Shape::text) {
            fail(n, "data did not match any variant of untagged enum Expression");
            return nullptr;
        }
        return inline_expression(n);
    }
    const fl::Expression* select(const Node& n) {
        const fl::Expression* selector = inline_expression(*n.at(m_selector).node);
        if (!selector) return nullptr;
        std::vector<fl::Variant> vs;
        for (const auto& vn : n.at(m_variants).nodes) {
            fl::Variant& v = vs.emplace_back();
            if (!need(*vn, m_key, Value::Shape::node, "enum VariantKey")) return nullptr;
            const Node& k = *vn->at(m_key).node;
            std::string_view type;
            if (!type_of(k, type)) return nullptr;
            if (type == "Identifier") {
                fl::Identifier id;
                if (!identifier(k, id)) return nullptr;
                v.key_kind = fl::VariantKeyKind::identifier;
                v.key = id.name;
            } else if (type == "NumberLiteral") {
                if (!need(k, m_value, Value::Shape::slice, "a slice")) return nullptr;
                v.key_kind = fl::VariantKeyKind::number_literal;
                v.key = slice(k.at(m_value).slice);
            } else {
                static constexpr std::string_view names[] = {"Identifier", "NumberLiteral"};
                fail(k, json::unknown_variant(type, names, 2));
                return nullptr;
            }
            v.value = pattern_at(*vn, m_value);
            if (!v.value) return nullptr;
            if (!need(*vn, m_default, Value::Shape::boolean, "a boolean")) return nullptr;
            v.is_default = vn->at(m_default).flag;
            v.range = {v.key.start, std::max(v.key.end(), v.value->range.end)};
        }
        auto* e = a_.make<fl::Expression>();
        e->kind = fl::ExpressionKind::select;
        e->inner = selector;
        e->variants = a_.copy(vs);
        e->range = selector->range;
        if (!vs.empty()) e->range.end = std::max(e->range.end, vs.back().range.end);
        return e;
    }
    const fl::CallArguments* call_arguments(const Node& n) {
        std::vector<const fl::Expression*> pos;
        std::vector<fl::NamedArgument> named;
        if (!need(n, m_positional, Value::Shape::nodes, "a sequence") ||
            !need(n, m_named, Value::Shape::nodes, "a sequence"))
            return nullptr;
        for (const auto& p : n.at(m_positional).nodes) {
            auto* e = inline_expression(*p);
            if (!e) return nullptr;
            pos.push_back(e);
        }
        for (const auto& p : n.at(m_named).nodes) {
            fl::NamedArgument& na = named.emplace_back();
            if (!identifier_at(*p, m_name, na.name)) return nullptr;
            if (!need(*p, m_value, Value::Shape::node, "enum InlineExpression")) return nullptr;
            na.value = inline_expression(*p->at(m_value).node);
            if (!na.value) return nullptr;
        }
        auto* c = a_.make<fl::CallArguments>();
        c->positional = a_.copy(pos);
        c->named = a_.copy(named);
        return c;
    }
    const fl::Expression* inline_expression(const Node& n) {
        static constexpr std::string_view names[] = {"StringLiteral",    "NumberLiteral",   "FunctionReference",
                                                     "MessageReference", "TermReference",   "VariableReference",
                                                     "Placeable"};
        std::string_view type;
        if (!type_of(n, type)) return nullptr;
        fl::Expression e;
        using K = fl::ExpressionKind;
        if (type == names[0] || type == names[1]) {
            if (!need(n, m_value, Value::Shape::slice, "a slice")) return nullptr;
            e.kind = type == names[0] ? K::string_literal : K::number_literal;
            e.value = slice(n.at(m_value).slice);
            e.range = e.value.span();
        } else if (type == names[6]) {
            if (!need(n, m_expression, Value::Shape::node, "enum Expression")) return nullptr;
            e.kind = K::placeable;
            e.inner = expression(*n.at(m_expression).node);
            if (!e.inner) return nullptr;
            e.range = e.inner->range;
        } else {
            bool known = false;
            for (std::size_t i = 2; i < 6; ++i) known = known || type == names[i];
            if (!known) {
                fail(n, json::unknown_variant(type, names, 7));
                return nullptr;
            }
            if (!identifier_at(n, m_id, e.id)) return nullptr;
            e.range = e.id.name.span();
            if (type == names[2]) {
                e.kind = K::function_reference;
                if (!need(n, m_arguments, Value::Shape::node, "struct CallArguments")) return nullptr;
                e.arguments = call_arguments(*n.at(m_arguments).node);
                if (!e.arguments) return nullptr;
            } else if (type == names[5]) {
                e.kind = K::variable_reference;
            } else {
                e.kind = type == names[3] ? K::message_reference : K::term_reference;
                if (!optional(n, m_attribute, Value::Shape::node, "struct Identifier")) return nullptr;
                if (!n.is_null(m_attribute)) {
                    if (!identifier(*n.at(m_attribute).node, e.attribute)) return nullptr;
                    e.has_attribute = true;
                }
                if (e.kind == K::term_reference) {
                    if (!optional(n, m_arguments, Value::Shape::node, "struct CallArguments")) return nullptr;
                    if (!n.is_null(m_arguments)) {
                        e.arguments = call_arguments(*n.at(m_arguments).node);
                        if (!e.arguments) return nullptr;
                    }
                }
            }
        }
        return a_.make<fl::Expression>(e);
    }

    // Message and term share one shape; a term's value is required.
    template <class Entry>
    const Entry* entry(const Node& n, bool value_required) {
        Entry m;
        if (!identifier_at(n, m_id, m.id)) return nullptr;
        if (value_required || !n.is_null(m_value)) {
            m.value = pattern_at(n, m_value);
            if (!m.value) return nullptr;
        }
        if (!need(n, m_attributes, Value::Shape::nodes, "a sequence")) return nullptr;
        std::vector<fl::Attribute> attrs;
        for (const auto& an : n.at(m_attributes).nodes) {
            fl::Attribute& at = attrs.emplace_back();
            if (!identifier_at(*an, m_id, at.id)) return nullptr;
            at.value = pattern_at(*an, m_value);
            if (!at.value) return nullptr;
        }
        m.attributes = a_.copy(attrs);
        if (!optional(n, m_comment, Value::Shape::node, "struct Comment")) return nullptr;
        if (!n.is_null(m_comment)) {
            const Node& c = *n.at(m_comment).node;
            if (!c.has(m_content)) {
                fail(c, json::missing_field("content"));
                return nullptr;
            }
            std::vector<fl::Slice> lines;
            const Value& v = c.at(m_content);
            if (v.shape == Value::Shape::slice) {
                lines.push_back(slice(v.slice));
            } else if (v.shape == Value::Shape::slices || (v.shape == Value::Shape::nodes && v.nodes.empty())) {
                for (const auto& s : v.slices) lines.push_back(slice(s));
            } else {
                fail(c, "invalid type for `content`, expected a slice or a sequence of slices");
                return nullptr;
            }
            auto* cm = a_.make<fl::Comment>();
            cm->lines = a_.copy(lines);
            m.comment = cm;
        }
        m.range = m.id.name.span();
        return a_.make<Entry>(m);
    }

private:
    json::Reader& r_;
    base::Arena& a_;
};

// Message or term in the object form or the array form [id, value,
// attributes, comment].
bool read_entry_node(json::Reader& r, Node& n, std::string_view record) {
    if (r.peek() != '[') return read_node(r, n);
    if (!r.begin_array("")) return false;
    constexpr Member order[] = {m_id, m_value, m_attributes, m_comment};
    bool first = true;
    for (std::size_t i = 0; i < 4; ++i) {
        auto s = r.next_element(first);
        if (s == json::Step::error) return false;
        if (s == json::Step::end) {
            r.close();
            if (i >= 2 && i < 4 && order[i] == m_comment) break;  // a trailing comment may be left out
            return r.fail(json::invalid_length(i, record, 4));
        }
        if (!read_value(r, n.add(order[i]))) return false;
        if (i == 3 && !r.end_array()) return false;
    }
    n.end_offset = r.offset();
    return true;
}

template <class Entry>
bool read_entries(json::Reader& r, Builder& b, fl::Resource& res,
                  std::map<std::string_view, const Entry*, std::less<>>& out, bool is_term) {
    if (!r.begin_object("a map")) return false;
    bool first = true;
    std::string_view key;
    for (;;) {
        auto s = r.next_key(first, key);
        if (s == json::Step::error) return false;
        if (s == json::Step::end) break;
        std::string_view stored = b.text(key);
        if (!r.colon()) return false;
        Node n;
        if (!read_entry_node(r, n, is_term ? "struct Term with 4 elements" : "struct Message with 4 elements"))
            return false;
        const Entry* e = b.entry<Entry>(n, is_term);
        if (!e) return false;
        out.insert_or_assign(stored, e);  // a later entry under the same key wins
    }
    r.close();
    (void)res;
    return true;
}

}  // namespace

}  // namespace zelto::i18n::linkunit

namespace zelto::i18n::analysis {

// The parsed catalog inside a link catalog: "digest", "messages", "terms";
// other keys are read over.
bool json_read(platform::json::For<std::shared_ptr<const ParsedCatalog>>, platform::json::Reader& r,
               std::shared_ptr<const ParsedCatalog>& out) {
    namespace json = platform::json;
    using namespace linkunit;
    auto res = std::make_shared<fl::Resource>();
    auto parsed = std::make_shared<ParsedCatalog>();
    Builder b(r, *res);
    constexpr std::string_view keys[] = {"digest", "messages", "terms"};
    auto read_member = [&](std::size_t i) {
        if (i == 0) return r.read_string(parsed->digest);
        if (i == 1) return read_entries(r, b, *res, parsed->messages, false);
        return read_entries(r, b, *res, parsed->terms, true);
    };
    int c = r.peek();
    if (c == '[') {
        if (!r.begin_array("")) return false;
        bool first = true;
        for (std::size_t i = 0; i < 3; ++i) {
            auto s = r.next_element(first);
            if (s == json::Step::error) return false;
            if (s == json::Step::end) {
                r.close();
                return r.fail(json::invalid_length(i, "struct ParsedCatalog with 3 elements", 3));
            }
            if (!read_member(i)) return false;
        }
        if (!r.end_array()) return false;
    } else {
        if (!r.begin_object("struct ParsedCatalog")) return false;
        bool first = true;
        std::string_view key;
        unsigned seen = 0;
        for (;;) {
            auto s = r.next_key(first, key);
            if (s == json::Step::error) return false;
            if (s == json::Step::end) break;
            std::size_t i = 0;
            while (i < 3 && keys[i] != key) ++i;
            if (i == 3) {
                if (!r.colon() || !r.skip_value()) return false;
                continue;
            }
            if (seen & (1u << i)) {
                r.peek();
                return r.fail(json::duplicate_field(key));
            }
            seen |= 1u << i;
            if (!r.colon() || !read_member(i)) return false;
        }
        r.close();
        for (std::size_t i = 0; i < 3; ++i)
            if (!(seen & (1u << i))) return r.fail(json::missing_field(keys[i]));
    }
    parsed->resource = std::move(res);
    out = std::move(parsed);
    return true;
}

void json_write(platform::json::For<std::shared_ptr<const ParsedCatalog>>, platform::json::Writer&,
                const std::shared_ptr<const ParsedCatalog>&) {
    // Units are written by write_link_unit_json, which bounds the nesting.
}

}  // namespace zelto::i18n::analysis

namespace zelto::i18n::linkunit {

constexpr auto json_record(platform::json::For<LinkCatalog>) {
    using C = LinkCatalog;
    return json::record<C>("LinkCatalog", json::strict, json::field("path", &C::path),
                           json::field("package", &C::package), json::field("locale", &C::locale),
                           json::field("source_digest", &C::source_digest),
                           json::field("diagnostic_layout", &C::diagnostic_layout),
                           json::field("missing_param_type", &C::missing_param_type),
                           json::field("parsed", &C::parsed));
}

constexpr auto json_record(platform::json::For<LinkUnit>) {
    using U = LinkUnit;
    return json::record<U>("LinkUnit", json::strict, json::field("schema_version", &U::schema_version),
                           json::field("compiler_version", &U::compiler_version),
                           json::field("revision", &U::revision), json::field("packages", &U::packages),
                           json::field("catalogs", &U::catalogs));
}

expected<LinkUnit, platform::json::Error> read_link_unit_json(std::string_view text) {
    return json::read_json<LinkUnit>(text);
}

}  // namespace zelto::i18n::linkunit
