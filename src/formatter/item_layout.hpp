// Layout classes of template items: the control-flow group of a name, the
// layout class of a tag, and the packed word of every item of a body that
// decides where line breaks may stand. Pure functions of the syntax tree; the
// layout engine and the contract projection must both get these answers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formatter/error.hpp"
#include "template/syntax_tree.hpp"

namespace zelto::formatter {

enum class ControlGroup : std::uint8_t { If = 0, Elif = 1, Else = 2, For = 3, Empty = 4, Plain = 5 };

enum class EdgeClass : std::uint8_t {
    Block = 0,          // a line break may stand on this side
    Inline = 1,         // flows with its neighbours
    ControlMarker = 2,  // trailing edge of a self-closing control-flow tag
    Transparent = 3,    // passed over when neighbours are looked for
};

enum class TagLayoutClass : std::uint8_t { Document = 0, Block = 1, Inline = 2, WhitespaceSensitive = 3 };

struct ItemLayout {
    std::uint8_t control_tag = 0;  // 1 for an element named z-if, z-elif, z-else, z-for or z-empty
    EdgeClass leading = EdgeClass::Inline;
    EdgeClass trailing = EdgeClass::Inline;
    ControlGroup control_group = ControlGroup::Plain;

    // control_tag + 256 * leading + 65536 * trailing + 16777216 * control_group
    [[nodiscard]] constexpr std::uint32_t word() const noexcept {
        return std::uint32_t{control_tag} | std::uint32_t(leading) << 8 | std::uint32_t(trailing) << 16 |
               std::uint32_t(control_group) << 24;
    }
    friend bool operator==(const ItemLayout&, const ItemLayout&) = default;
};

// A control-flow tag that is not block on both edges: its body is kept as
// written.
[[nodiscard]] constexpr bool is_open_control(const ItemLayout& w) noexcept {
    return w.control_tag == 1 && (w.leading != EdgeClass::Block || w.trailing != EdgeClass::Block);
}

// An item that keeps the gaps of the body holding it as written: an open
// control-flow tag or inline content.
[[nodiscard]] constexpr bool keeps_body_gaps(const ItemLayout& w) noexcept {
    return is_open_control(w) ||
           (w.leading != EdgeClass::Transparent && (w.leading == EdgeClass::Inline || w.trailing == EdgeClass::Inline));
}

enum class GapDecision : std::uint8_t { Verbatim = 0, Keep = 1, Break = 2 };

// What the layout does with a gap of a body of class `cls` between items
// with edges `p` and `n` (absent at the body's edges).
[[nodiscard]] constexpr GapDecision decide_gap(TagLayoutClass cls, std::optional<EdgeClass> p,
                                               std::optional<EdgeClass> n, bool gap_empty) noexcept {
    switch (cls) {
        case TagLayoutClass::Document:
            if (p && n) return *p == EdgeClass::Block && *n == EdgeClass::Block ? GapDecision::Break : GapDecision::Keep;
            if (p) return *p == EdgeClass::Block && !gap_empty ? GapDecision::Break : GapDecision::Keep;
            if (n) return *n == EdgeClass::Block && !gap_empty ? GapDecision::Break : GapDecision::Keep;
            return GapDecision::Keep;
        case TagLayoutClass::Block:
            if (!p && !n) return GapDecision::Keep;
            if ((p && *p != EdgeClass::Block) || (n && *n != EdgeClass::Block)) return GapDecision::Keep;
            return GapDecision::Break;
        case TagLayoutClass::Inline: return GapDecision::Keep;
        case TagLayoutClass::WhitespaceSensitive: return GapDecision::Verbatim;
    }
    return GapDecision::Keep;
}

// "z-if" If, "z-elif" Elif, "z-else" Else, "z-for" For, "z-empty" Empty,
// anything else Plain; compared exactly.
[[nodiscard]] ControlGroup classify_control_tag(std::string_view name) noexcept;

// Block, Inline or WhitespaceSensitive (never Document) for a tag name.
[[nodiscard]] TagLayoutClass classify_tag_layout(std::string_view name) noexcept;

[[nodiscard]] bool is_block_element_name(std::string_view name) noexcept;

// Words of the bodies already computed, keyed by the body's element storage.
// Valid only while the tree it was filled from is alive and unchanged.
class ItemLayoutCache {
public:
    [[nodiscard]] const std::vector<ItemLayout>* find(std::span<const template_::TemplateElement> items,
                                                      std::optional<std::string_view> enclosing) const;
    void store(std::span<const template_::TemplateElement> items, std::optional<std::string_view> enclosing,
               const std::vector<ItemLayout>& words);

private:
    struct Entry {
        std::optional<std::string> enclosing;
        std::vector<ItemLayout> words;
    };
    std::unordered_map<const void*, Entry> entries_;
};

// One word per item, chains of control flow normalised. `enclosing_name` is
// the tag name of the element whose body the items are (absent at the top level
// of a template). With a cache, nested control-flow bodies are computed once.
// Never fails; nesting of any depth is walked without recursion.
[[nodiscard]] std::vector<ItemLayout> compute_item_layouts(std::span<const template_::TemplateElement> items,
                                                           std::optional<std::string_view> enclosing_name,
                                                           ItemLayoutCache* cache = nullptr);
// The same, written to `out` (its room reused). `spans`, when not empty (one
// per item), receives each item's span in the same reading of the items.
void compute_item_layouts(std::span<const template_::TemplateElement> items,
                          std::optional<std::string_view> enclosing_name, ItemLayoutCache* cache,
                          std::vector<ItemLayout>& out, std::span<ByteSpan> spans = {});

}  // namespace zelto::formatter
