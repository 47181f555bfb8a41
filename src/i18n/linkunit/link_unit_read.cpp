// Reading a link unit. Every record of a catalog's trees is read straight
// into the parsed form, from its object form or its array form, with one copy
// of each slice's text into the catalog's arena. A record whose kind is named
// by its "type" member is read ahead for that member when it does not come
// first, and an expression ahead for the members that tell a select
// expression from an inline one; both then read the record from its start.
#include <algorithm>
#include <array>
#include <bit>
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

// A record of the tree: its declared keys in order and which are required.
// A tagged record declares "type" first. Undeclared keys are read over.
struct Decl {
    std::string_view name;
    std::array<std::string_view, 4> keys;
    std::size_t size;
    std::uint32_t required;
    [[nodiscard]] bool tagged() const { return keys[0] == "type"; }
    [[nodiscard]] std::size_t find(std::string_view key) const {
        for (std::size_t i = 0; i < size; ++i)
            if (keys[i] == key) return i;
        return size;
    }
};

constexpr Decl identifier_decl{"Identifier", {"name"}, 1, 0b1};
constexpr Decl pattern_decl{"Pattern", {"elements"}, 1, 0b1};
constexpr Decl attribute_decl{"Attribute", {"id", "value"}, 2, 0b11};
constexpr Decl comment_decl{"Comment", {"content"}, 1, 0b1};
constexpr Decl message_decl{"Message", {"id", "value", "attributes", "comment"}, 4, 0b0101};
constexpr Decl term_decl{"Term", {"id", "value", "attributes", "comment"}, 4, 0b0111};
constexpr Decl parsed_catalog_decl{"ParsedCatalog", {"digest", "messages", "terms"}, 3, 0b111};
constexpr Decl select_decl{"SelectExpression", {"selector", "variants"}, 2, 0b11};
// Their "type" members are written but not declared.
constexpr Decl variant_decl{"Variant", {"key", "value", "default"}, 3, 0b111};
constexpr Decl call_arguments_decl{"CallArguments", {"positional", "named"}, 2, 0b11};
constexpr Decl named_argument_decl{"NamedArgument", {"name", "value"}, 2, 0b11};

// Tagged records, grouped by the place that takes them; the names are the
// tags in the same order.
struct Tags {
    std::string_view what;
    std::string_view empty;  // the refusal of an empty array
    const std::string_view* names;
    const Decl* decls;
    std::size_t count;
};
constexpr std::string_view element_names[] = {"TextElement", "Placeable"};
constexpr Decl element_decls[] = {{"TextElement", {"type", "value"}, 2, 0b11},
                                  {"Placeable", {"type", "expression"}, 2, 0b11}};
constexpr Tags element_tags{"internally tagged enum PatternElement",
                             "invalid length 0, expected internally tagged enum PatternElement", element_names,
                             element_decls, 2};
constexpr std::string_view key_names[] = {"Identifier", "NumberLiteral"};
constexpr Decl key_decls[] = {{"Identifier", {"type", "name"}, 2, 0b11},
                              {"NumberLiteral", {"type", "value"}, 2, 0b11}};
constexpr Tags key_tags{"internally tagged enum VariantKey", "invalid length 0, expected internally tagged enum VariantKey",
                         key_names, key_decls, 2};
enum InlineTag : std::size_t { string_tag, number_tag, function_tag, message_tag, term_tag, variable_tag, placeable_tag };
constexpr std::string_view inline_names[] = {"StringLiteral",    "NumberLiteral",   "FunctionReference",
                                             "MessageReference", "TermReference",   "VariableReference",
                                             "Placeable"};
constexpr Decl inline_decls[] = {{"StringLiteral", {"type", "value"}, 2, 0b11},
                                 {"NumberLiteral", {"type", "value"}, 2, 0b11},
                                 {"FunctionReference", {"type", "id", "arguments"}, 3, 0b111},
                                 {"MessageReference", {"type", "id", "attribute"}, 3, 0b011},
                                 {"TermReference", {"type", "id", "attribute", "arguments"}, 4, 0b0011},
                                 {"VariableReference", {"type", "id"}, 2, 0b11},
                                 {"Placeable", {"type", "expression"}, 2, 0b11}};
constexpr Tags inline_tags{"internally tagged enum InlineExpression",
                            "invalid length 0, expected internally tagged enum InlineExpression", inline_names,
                            inline_decls, 7};

constexpr std::string_view untagged_expression = "data did not match any variant of untagged enum Expression";

class TreeReader {
public:
    TreeReader(json::Reader& r, base::Arena& a) : r_(r), a_(a) {}

    std::string_view text(std::string_view s) {
        if (s.empty()) return {};
        char* p = static_cast<char*>(a_.allocate(s.size(), 1));
        std::memcpy(p, s.data(), s.size());
        return {p, s.size()};
    }

    template <class Entry>
    const Entry* entry(bool is_term) {
        Entry m;
        std::vector<fl::Attribute> attrs;
        auto field = [&](std::size_t i) {
            switch (i) {
                case 0:
                    return identifier(m.id);
                case 1: {
                    bool was_null = false;
                    if (!is_term && !nullable(was_null)) return false;
                    return was_null || (m.value = pattern()) != nullptr;
                }
                case 2:
                    return list([&] { return attribute(attrs.emplace_back()); });
                default: {
                    bool was_null = false;
                    if (!nullable(was_null)) return false;
                    return was_null || (m.comment = comment()) != nullptr;
                }
            }
        };
        if (!record(is_term ? term_decl : message_decl, field)) return nullptr;
        m.attributes = a_.copy(attrs);
        m.range = m.id.name.span();
        return a_.make<Entry>(m);
    }

private:
    bool eof_or_invalid(std::string_view expected) {
        return r_.peek() < 0 ? r_.fail_next("EOF while parsing a value") : r_.invalid_type(expected);
    }
    bool nullable(bool& was_null) { return r_.read_null_if_next(was_null); }

    // `element()` for each element of an array.
    template <class F>
    bool list(F&& element) {
        if (!r_.begin_array("a sequence")) return false;
        bool first = true;
        for (;;) {
            auto s = r_.next_element(first);
            if (s == json::Step::error) return false;
            if (s == json::Step::end) break;
            if (!element()) return false;
        }
        r_.close();
        return true;
    }

    // The members of an object after `seen` (and the keys before the reader's
    // position); `field(i)` reads the value of declared key i. A tag is taken
    // by the caller, so its value is only read over here.
    // `select_keys` (when given) gets 1 for a "selector" and 2 for a
    // "variants" read over.
    template <class F>
    bool object_rest(const Decl& d, F& field, std::uint32_t seen, bool first, unsigned* select_keys = nullptr) {
        std::string_view key;
        for (;;) {
            auto s = r_.next_key(first, key);
            if (s == json::Step::error) return false;
            if (s == json::Step::end) break;
            const std::size_t i = d.find(key);
            if (i == d.size) {
                if (select_keys) *select_keys |= key == "selector" ? 1 : key == "variants" ? 2 : 0;
                if (!r_.colon() || !r_.skip_value()) return false;
                continue;
            }
            if (seen & (1u << i)) {
                r_.peek();
                return r_.fail(json::duplicate_field(key));
            }
            seen |= 1u << i;
            if (!r_.colon()) return false;
            if (!(i == 0 && d.tagged() ? r_.skip_value() : field(i))) return false;
        }
        r_.close();
        if (const std::uint32_t missing = d.required & ~seen)
            return r_.fail(json::missing_field(d.keys[std::size_t(std::countr_zero(missing))]));
        return true;
    }

    // The elements of an array form from position `from`; `positioned` when
    // the caller has already stepped to the element at `from`.
    template <class F>
    bool array_rest(const Decl& d, F& field, std::size_t from, bool first, bool positioned) {
        for (std::size_t i = from; i < d.size; ++i) {
            json::Step s = json::Step::item;
            if (!positioned) s = r_.next_element(first);
            positioned = false;
            if (s == json::Step::error) return false;
            if (s == json::Step::end) {
                if (!(d.required & (1u << i))) continue;
                r_.close();
                return r_.fail(json::invalid_length(i, "struct " + std::string(d.name), d.size));
            }
            if (!field(i)) return false;
        }
        return r_.end_array();
    }

public:
    // An untagged record. `type_first`: its array form may begin with the
    // "type" text that its object form carries undeclared.
    template <class F>
    bool record(const Decl& d, F&& field, bool type_first = false) {
        const int c = r_.peek();
        if (c == '{') return r_.begin_object("") && object_rest(d, field, 0, true);
        if (c != '[') return eof_or_invalid("struct " + std::string(d.name));
        if (!r_.begin_array("")) return false;
        bool first = true;
        if (!type_first) return array_rest(d, field, 0, first, false);
        auto s = r_.next_element(first);
        if (s == json::Step::error) return false;
        if (s == json::Step::item && r_.peek() == '"') return r_.skip_value() && array_rest(d, field, 0, false, false);
        return array_rest(d, field, 0, false, s == json::Step::item);
    }

private:
    // Opens an array at its first element; an empty one is refused.
    bool open_nonempty(std::string_view empty_message) {
        if (!r_.begin_array("")) return false;
        bool first = true;
        auto s = r_.next_element(first);
        if (s == json::Step::end) {
            r_.close();
            return r_.fail(std::string(empty_message));
        }
        return s == json::Step::item;
    }

    bool read_tag(const Tags& t, std::size_t& tag) {
        if (r_.peek() != '"') return eof_or_invalid("variant identifier");
        std::string_view name;
        if (!r_.read_string_view(name)) return false;
        for (tag = 0; tag < t.count; ++tag)
            if (t.names[tag] == name) return true;
        return r_.fail(json::unknown_variant(name, t.names, t.count));
    }

    // A tagged record; `field(tag, i)` reads member i (from 1) of the record
    // that the tag names.
    template <class F>
    bool tagged(const Tags& t, F&& field, unsigned* select_keys = nullptr) {
        std::size_t tag = 0;
        auto member = [&](std::size_t i) { return field(tag, i); };
        const int c = r_.peek();
        if (c == '[')
            return open_nonempty(t.empty) && read_tag(t, tag) &&
                   array_rest(t.decls[tag], member, 1, false, false);
        if (c != '{') return eof_or_invalid(t.what);
        if (!r_.begin_object("")) return false;
        const auto start = r_.mark();
        bool first = true;
        std::string_view key;
        auto s = r_.next_key(first, key);
        if (s == json::Step::error) return false;
        if (s == json::Step::item && key == "type")
            return r_.colon() && read_tag(t, tag) && object_rest(t.decls[tag], member, 1, false, select_keys);
        // Ahead to the tag, then back to the first member.
        for (; s == json::Step::item; s = r_.next_key(first, key)) {
            if (!r_.colon()) return false;
            if (key == "type") {
                if (!read_tag(t, tag)) return false;
                r_.rewind(start);
                return object_rest(t.decls[tag], member, 0, true, select_keys);
            }
            if (!r_.skip_value()) return false;
        }
        if (s == json::Step::error) return false;
        r_.close();
        return r_.fail(json::missing_field("type"));
    }

    // A slice; `opened` when its "[" is read and its first element comes next.
    bool slice(fl::Slice& out, bool opened = false) {
        std::string_view t;
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        if (!(opened ? read_source_slice_fields(r_, t, start, end) : read_source_slice(r_, t, start, end)))
            return false;
        out = fl::Slice{text(t), std::size_t(start)};
        return true;
    }

    bool identifier(fl::Identifier& out) {
        return record(identifier_decl, [&](std::size_t) { return slice(out.name); });
    }

    const fl::Pattern* pattern() {
        std::vector<fl::PatternElement> els;
        auto element = [&] {
            fl::PatternElement& el = els.emplace_back();
            return tagged(element_tags, [&](std::size_t tag, std::size_t) {
                if (tag == 0) {
                    if (!slice(el.text)) return false;
                    el.range = el.text.span();
                    return true;
                }
                el.expression = expression();
                if (!el.expression) return false;
                el.range = el.expression->range;
                return true;
            });
        };
        if (!record(pattern_decl, [&](std::size_t) { return list(element); })) return nullptr;
        auto* p = a_.make<fl::Pattern>();
        p->elements = a_.copy(els);
        if (!els.empty()) p->range = {els.front().range.start, els.back().range.end};
        return p;
    }

    bool attribute(fl::Attribute& out) {
        return record(attribute_decl, [&](std::size_t i) {
            if (i == 0) return identifier(out.id);
            out.value = pattern();
            return out.value != nullptr;
        });
    }

    // "content": one slice or an array of slices.
    const fl::Comment* comment() {
        std::vector<fl::Slice> lines;
        auto content = [&](std::size_t) {
            if (r_.peek() != '[') return eof_or_invalid("a slice or a sequence of slices");
            if (!r_.begin_array("")) return false;
            bool first = true;
            auto s = r_.next_element(first);
            if (s == json::Step::error) return false;
            if (s == json::Step::item && r_.peek() == '"') return slice(lines.emplace_back(), true);
            while (s == json::Step::item) {
                if (!slice(lines.emplace_back())) return false;
                s = r_.next_element(first);
            }
            if (s == json::Step::error) return false;
            r_.close();
            return true;
        };
        if (!record(comment_decl, content)) return nullptr;
        auto* c = a_.make<fl::Comment>();
        c->lines = a_.copy(lines);
        return c;
    }

    // A select expression when the record has "selector" and "variants" (its
    // own faults are then reported as such), else an inline expression.
    const fl::Expression* expression() {
        const int c = r_.peek();
        const auto start = r_.mark();
        if (c == '[') {
            if (!open_nonempty(untagged_expression)) return nullptr;
            const bool is_inline = r_.peek() == '"';
            r_.rewind(start);
            return is_inline ? inline_expression() : select();
        }
        if (c != '{') {
            if (c < 0 || !r_.skip_value()) return eof_or_invalid("enum Expression"), nullptr;
            r_.fail(std::string(untagged_expression));
            return nullptr;
        }
        // Read as the kind its first member suggests (as written). When that
        // fails, or an inline reading meets "selector" and "variants", the
        // record is looked over for its kind and read again, and so is every
        // expression after it: a failure inside a nested expression then
        // stands, so no record is read more than twice.
        if (looked_over_) return looked_over_expression();
        if (!r_.begin_object("")) return nullptr;
        bool first = true;
        std::string_view key;
        const auto s = r_.next_key(first, key);
        if (s == json::Step::item && (key == "type" || key == "selector")) {
            const bool as_select = key == "selector";
            r_.rewind(start);
            unsigned select_keys = 0;
            const fl::Expression* e = as_select ? select() : inline_expression(&select_keys);
            if (e && select_keys != 3) return e;
            if (!e && looked_over_) return nullptr;
        }
        looked_over_ = true;
        r_.rewind(start);
        return looked_over_expression();
    }

    const fl::Expression* looked_over_expression() {
        const auto start = r_.mark();
        if (!r_.begin_object("")) return nullptr;
        bool first = true;
        std::string_view key;
        unsigned found = 0;  // 1: selector, 2: variants, 4: a "type" text
        for (;;) {
            auto s = r_.next_key(first, key);
            if (s == json::Step::error) return nullptr;
            if (s == json::Step::end) break;
            const unsigned bit = key == "selector" ? 1 : key == "variants" ? 2 : key == "type" ? 4 : 0;
            if (!r_.colon()) return nullptr;
            if (bit == 4 && r_.peek() != '"') found &= ~4u;
            else found |= bit;
            if (!r_.skip_value()) return nullptr;
        }
        if ((found & 3) != 3 && !(found & 4)) {
            r_.close();
            r_.fail(std::string(untagged_expression));
            return nullptr;
        }
        r_.rewind(start);
        return (found & 3) == 3 ? select() : inline_expression();
    }

    const fl::Expression* select() {
        const fl::Expression* selector = nullptr;
        std::vector<fl::Variant> vs;
        auto field = [&](std::size_t i) {
            if (i == 0) return (selector = inline_expression()) != nullptr;
            return list([&] { return variant(vs.emplace_back()); });
        };
        if (!record(select_decl, field)) return nullptr;
        auto* e = a_.make<fl::Expression>();
        e->kind = fl::ExpressionKind::select;
        e->inner = selector;
        e->variants = a_.copy(vs);
        e->range = selector->range;
        if (!vs.empty()) e->range.end = std::max(e->range.end, vs.back().range.end);
        return e;
    }

    bool variant(fl::Variant& v) {
        auto key = [&](std::size_t tag, std::size_t) {
            v.key_kind = tag == 0 ? fl::VariantKeyKind::identifier : fl::VariantKeyKind::number_literal;
            return slice(v.key);
        };
        auto field = [&](std::size_t i) {
            if (i == 0) return tagged(key_tags, key);
            if (i == 1) return (v.value = pattern()) != nullptr;
            return r_.read_bool(v.is_default);
        };
        if (!record(variant_decl, field, true)) return false;
        v.range = {v.key.start, std::max(v.key.end(), v.value->range.end)};
        return true;
    }

    fl::CallArguments* call_arguments() {
        std::vector<const fl::Expression*> pos;
        std::vector<fl::NamedArgument> named;
        auto named_argument = [&] {
            fl::NamedArgument& na = named.emplace_back();
            return record(
                named_argument_decl,
                [&](std::size_t i) { return i == 0 ? identifier(na.name) : (na.value = inline_expression()) != nullptr; },
                true);
        };
        auto field = [&](std::size_t i) {
            if (i == 1) return list(named_argument);
            return list([&] {
                pos.push_back(inline_expression());
                return pos.back() != nullptr;
            });
        };
        if (!record(call_arguments_decl, field, true)) return nullptr;
        auto* c = a_.make<fl::CallArguments>();
        c->positional = a_.copy(pos);
        c->named = a_.copy(named);
        return c;
    }

    const fl::Expression* inline_expression(unsigned* select_keys = nullptr) {
        using K = fl::ExpressionKind;
        static constexpr K kinds[] = {K::string_literal,    K::number_literal,     K::function_reference,
                                      K::message_reference, K::term_reference,     K::variable_reference,
                                      K::placeable};
        fl::Expression e;
        fl::CallArguments* arguments = nullptr;
        std::size_t kind = 0;
        auto field = [&](std::size_t tag, std::size_t i) {
            kind = tag;
            switch (tag) {
                case string_tag:
                case number_tag:
                    return slice(e.value);
                case placeable_tag:
                    return (e.inner = expression()) != nullptr;
                default:
                    break;
            }
            if (i == 1) return identifier(e.id);
            if (i == 2 && tag == function_tag) return (arguments = call_arguments()) != nullptr;
            bool was_null = false;
            if (!nullable(was_null)) return false;
            if (was_null) return true;
            if (i == 3) return (arguments = call_arguments()) != nullptr;
            return e.has_attribute = identifier(e.attribute);
        };
        if (!tagged(inline_tags, field, select_keys)) return nullptr;
        e.kind = kinds[kind];
        e.range = kind <= number_tag ? e.value.span() : kind == placeable_tag ? e.inner->range : e.id.name.span();
        if (arguments) arguments->range = call_range(e.has_attribute ? e.attribute.name.end() : e.id.name.end(), *arguments);
        e.arguments = arguments;
        return a_.make<fl::Expression>(e);
    }

    // A unit does not store where a call's parentheses are, and its layout
    // holds none: the closest range the tree gives, from the callee's end to
    // one byte past its last argument (or "()" without arguments).
    static fl::Span call_range(std::size_t callee_end, const fl::CallArguments& args) {
        std::size_t end = callee_end + 1;
        auto last = [&](const fl::Expression& a) {
            end = std::max(end, a.kind == fl::ExpressionKind::string_literal ? a.value.end() + 1 : a.range.end);
        };
        for (const fl::Expression* a : args.positional) last(*a);
        for (const auto& na : args.named) last(*na.value);
        return {callee_end, end + 1};
    }

    json::Reader& r_;
    base::Arena& a_;
    bool looked_over_ = false;
};

template <class Entry>
bool read_entries(json::Reader& r, TreeReader& t, std::map<std::string_view, const Entry*, std::less<>>& out,
                  bool is_term) {
    if (!r.begin_object("a map")) return false;
    bool first = true;
    std::string_view key;
    for (;;) {
        auto s = r.next_key(first, key);
        if (s == json::Step::error) return false;
        if (s == json::Step::end) break;
        std::string_view stored = t.text(key);
        if (!r.colon()) return false;
        const Entry* e = t.entry<Entry>(is_term);
        if (!e) return false;
        out.insert_or_assign(stored, e);  // a later entry under the same key wins
    }
    r.close();
    return true;
}

}  // namespace

}  // namespace zelto::i18n::linkunit

namespace zelto::i18n::analysis {

// The parsed catalog inside a link catalog: "digest", "messages", "terms";
// other keys are read over.
bool json_read(platform::json::For<std::shared_ptr<const ParsedCatalog>>, platform::json::Reader& r,
               std::shared_ptr<const ParsedCatalog>& out) {
    using namespace linkunit;
    auto res = std::make_shared<fl::Resource>();
    auto parsed = std::make_shared<ParsedCatalog>();
    TreeReader t(r, res->arena);
    auto field = [&](std::size_t i) {
        if (i == 0) return r.read_string(parsed->digest);
        if (i == 1) return read_entries(r, t, parsed->messages, false);
        return read_entries(r, t, parsed->terms, true);
    };
    if (!t.record(parsed_catalog_decl, field)) return false;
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
