// Internal to the template parser: how tag names, attribute keys and texts
// compare. Every rule that compares names exactly, ignoring ASCII case or after
// NFKC goes through these helpers rather than comparing inline.
#pragma once

#include <array>
#include <cstdint>
#include <forward_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "template/builtin_rules.hpp"

namespace zelto::template_::parser {

// Letters A to Z fold onto a to z; every other byte compares exactly.
[[nodiscard]] constexpr bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
    return ascii_iequals(a, b);
}
[[nodiscard]] std::string ascii_lower(std::string_view s);
[[nodiscard]] bool is_ascii_lower_form(std::string_view s) noexcept;  // no letter A to Z

// NFKC form of a name, the form Python gives identifiers.
[[nodiscard]] std::string normalized_name(std::string_view name);
// The same as a view: the name itself when ASCII (its own form), else the
// form kept in `storage`.
[[nodiscard]] std::string_view name_form(std::string_view name, std::string& storage);

// Trimming Unicode White_Space at both ends.
struct Trimmed {
    std::size_t lead;  // bytes of white space before the text
    std::string_view text;
};
[[nodiscard]] Trimmed trim_white_space(std::string_view s);
[[nodiscard]] inline bool is_blank(std::string_view s) {
    // A visible ASCII character first is the common answer, found without decoding.
    if (!s.empty() && s.front() > ' ' && s.front() < 0x7F) return false;
    return trim_white_space(s).text.empty();
}

// Tag-name classes. The "z-" prefix counts only in lower case.
[[nodiscard]] inline bool has_z_prefix(std::string_view name) noexcept { return name.starts_with("z-"); }
// Shared with the compiler, so that parsing and compiling classify names alike.
using template_::is_control_flow_tag;  // exact
[[nodiscard]] bool is_reserved_structural_tag(std::string_view name) noexcept;  // "z-" + reserved, any case
[[nodiscard]] bool is_z_element_name(std::string_view name) noexcept;           // "z-" + "element", any case
[[nodiscard]] bool is_z_component_name(std::string_view name) noexcept;         // "z-" + "component", any case
[[nodiscard]] bool is_component_tag(std::string_view name) noexcept;
// Plain HTML tags and z-element: the tags whose attribute names fold case.
[[nodiscard]] bool is_element_tag(std::string_view name) noexcept;
[[nodiscard]] bool is_fill_or_control_flow_tag(std::string_view name) noexcept;
using template_::is_expression_is_attr;
using template_::is_static_is_attr;
[[nodiscard]] bool is_client_directive_attr(std::string_view key) noexcept;

// Names seen so far, compared exactly or ignoring ASCII case, each with its
// position. A tag has a few attributes and a node defines a name or two, so a
// short list lives in place and lookups scan it; past a handful of names a hash
// table takes over, so that thousands of names still cost linear time. The
// names are views: their text outlives the index.
class NameIndex {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    explicit NameIndex(bool fold_case = false) noexcept : fold_case_(fold_case) {}
    NameIndex(const NameIndex&) = delete;
    NameIndex& operator=(const NameIndex&) = delete;

    // Position of the name among the names added, or npos.
    [[nodiscard]] std::size_t find(std::string_view name) const;
    [[nodiscard]] bool contains(std::string_view name) const { return find(name) != npos; }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    [[nodiscard]] std::span<const std::string_view> names() const noexcept {
        return size_ <= in_place ? std::span<const std::string_view>(small_.data(), size_)
                                 : std::span<const std::string_view>(large_);
    }
    // Adds a name that find() does not know; returns its position.
    std::size_t add(std::string_view name);
    // Adds the name unless known; true when it was new.
    bool insert(std::string_view name) {
        if (contains(name)) return false;
        add(name);
        return true;
    }

private:
    static constexpr std::size_t in_place = 8;
    static constexpr std::size_t short_list = 12;
    [[nodiscard]] bool equal(std::string_view a, std::string_view b) const noexcept {
        return fold_case_ ? equal_ignoring_ascii_case(a, b) : a == b;
    }
    [[nodiscard]] std::size_t hash(std::string_view s) const noexcept;
    void place(std::size_t position);
    void rehash(std::size_t slots);

    bool fold_case_;
    std::size_t size_ = 0;
    std::array<std::string_view, in_place> small_{};
    std::vector<std::string_view> large_;  // all names once past in_place
    std::vector<std::uint32_t> slots_;     // position + 1, or 0; empty while the list is short
};

// A set of names by their NFKC form (the form Python gives identifiers). An
// ASCII name is its own form and is held as a view; other forms are kept here.
class NameForms {
public:
    // Adds the name's form; false when it was there already.
    bool insert(std::string_view name);
    [[nodiscard]] bool contains(std::string_view name) const;
    [[nodiscard]] std::span<const std::string_view> forms() const noexcept { return index_.names(); }
    [[nodiscard]] std::size_t size() const noexcept { return index_.size(); }
    [[nodiscard]] bool empty() const noexcept { return index_.empty(); }

private:
    NameIndex index_;
    std::forward_list<std::string> owned_;
};

}  // namespace zelto::template_::parser
