/*
 * Works out, for each item of a template body, how its leading and trailing edges behave in the
 * layout and which control-flow group it belongs to. Each item is first classified alone, from its
 * text or its tag name and attributes; a second step then gives the branches of a condition or
 * loop common edges. A control-flow tag takes its edges from its body, so inner bodies are
 * finished before outer ones, on an explicit stack, and a cache keeps their results. Facts about
 * element names come from a hash table built at compile time.
 */
#include "formatter/item_layout.hpp"

#include <algorithm>
#include <array>

#include "formatter/source_text.hpp"
#include "formatter/tree_access.hpp"
#include "template/builtin_rules.hpp"

namespace zelto::formatter {

namespace {

using template_::ascii_iequals;
using template_::TemplateElement;

// A name of up to 15 bytes, A to Z lower-cased, packed with its length into
// one number: equal keys mean names equal under ASCII case folding. Longer
// names get 0, the key of no name.
using NameKey = unsigned __int128;
constexpr NameKey folded_key(std::string_view name) noexcept {
    // The length takes the top byte of the sixteen, so 15 is the most that fits. "HR" and "hr"
    // both give 0x026872: length 2, then the two lower-case letters.
    if (name.empty() || name.size() > 15) return 0;
    NameKey key = name.size();
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        key = key << 8 | static_cast<unsigned char>(c);
    }
    return key;
}

// Names here must be lower or upper case ASCII of at most 15 bytes; a longer one would get key 0
// and never be found.
constexpr std::array<std::string_view, 50> block_elements = {
    "address", "article", "aside",  "blockquote", "body",    "caption", "colgroup", "dd",     "details", "dialog",
    "dir",     "div",     "dl",     "dt",         "fieldset", "figcaption", "figure", "footer", "form",   "h1",
    "h2",      "h3",      "h4",     "h5",         "h6",      "head",    "header",   "hgroup", "hr",      "html",
    "li",      "main",    "menu",   "nav",        "ol",      "p",       "pre",      "script", "search",  "section",
    "style",   "summary", "table",  "tbody",      "td",      "tfoot",   "th",       "thead",  "tr",      "ul",
};

// What the layout knows of a name, looked up by its key in an open-addressed
// table (every tag of every body asks): block element, whitespace-sensitive
// body, list container.
enum NameFact : std::uint8_t { block_name = 1, whitespace_sensitive_name = 2, list_container_name = 4 };
struct NameEntry {
    NameKey key = 0;
    std::uint8_t facts = 0;
};
constexpr std::size_t name_slots = 256;  // four times the names and more: short probes

// Both halves are mixed in, since a name of 8 bytes or more has its length and first letters in
// the upper one. The shift leaves 8 bits, an index from 0 to 255, so it has to change together
// with `name_slots`.
constexpr std::size_t slot_of(NameKey key) noexcept {
    const std::uint64_t mixed = static_cast<std::uint64_t>(key) ^ static_cast<std::uint64_t>(key >> 64);
    return static_cast<std::size_t>((mixed * 0x9E3779B97F4A7C15ull) >> 56);
}

constexpr auto name_table = [] {
    std::array<NameEntry, name_slots> table{};
    auto add = [&](std::string_view name, std::uint8_t fact) {
        const NameKey key = folded_key(name);
        std::size_t s = slot_of(key);
        while (table[s].key != 0 && table[s].key != key) s = (s + 1) % name_slots;
        table[s].key = key;
        // A name added twice lands on the same slot and gathers its facts: "pre" ends with 1 | 2 =
        // 3, "textarea" with 2 alone.
        table[s].facts |= fact;
    };
    for (std::string_view name : block_elements) add(name, block_name);
    for (std::string_view name : {"style", "script", "textarea", "pre"}) add(name, whitespace_sensitive_name);
    for (std::string_view name : {"optgroup", "select"}) add(name, list_container_name);
    return table;
}();

// Follows the same probe order as the building of the table. The search ends because most slots
// are free, and a free slot means the name is unknown.
std::uint8_t name_facts(NameKey key) noexcept {
    if (key == 0) return 0;
    for (std::size_t s = slot_of(key);; s = (s + 1) % name_slots) {
        if (name_table[s].key == key) return name_table[s].facts;
        if (name_table[s].key == 0) return 0;
    }
}

bool is_markup_comment(std::string_view text) noexcept {
    return text.size() >= 4 && text.starts_with("<!--") && text.ends_with("-->");
}

constexpr ItemLayout inline_word{0, EdgeClass::Inline, EdgeClass::Inline, ControlGroup::Plain};
// The Transparent leading edge is what marks an item as passed over when chains are formed and
// when a body's first and last visible items are sought.
constexpr ItemLayout transparent_word{0, EdgeClass::Transparent, EdgeClass::Block, ControlGroup::Plain};
constexpr ItemLayout block_word{0, EdgeClass::Block, EdgeClass::Block, ControlGroup::Plain};

// The order of the tests matters: a comment also begins with "<!" and must be caught before the
// declaration test. A doctype filling a text item is Block at the root but Inline inside an
// enclosing tag.
ItemLayout text_word(std::string_view content, bool has_enclosing) noexcept {
    if (is_formatter_blank(content) || is_markup_comment(content)) return transparent_word;
    if (has_enclosing || content.size() == 1) return inline_word;
    // A declaration or processing instruction filling the whole text item.
    if ((content.starts_with("<!") || content.starts_with("<?")) && content.back() == '>') return block_word;
    return inline_word;
}

// The tag's own name wins, then a condition attribute, then a loop attribute. The two passes over
// the attributes make the result independent of their written order: an element with z-for before
// z-if is still in the If group.
ControlGroup element_group(const template_::HtmlStartTag& tag) noexcept {
    ControlGroup own = classify_control_tag(tree::tag_name(tag));
    if (own != ControlGroup::Plain) return own;
    for (const auto& attr : tree::attrs(tag)) {
        std::string_view key = tree::attr_key(attr);
        if (key == "z-if" || key == "z-elif" || key == "z-else") return classify_control_tag(key);
    }
    for (const auto& attr : tree::attrs(tag)) {
        std::string_view key = tree::attr_key(attr);
        if (key == "z-for" || key == "z-empty") return classify_control_tag(key);
    }
    return ControlGroup::Plain;
}

bool has_loop_attr(const template_::HtmlStartTag& tag) noexcept {
    return std::ranges::any_of(tree::attrs(tag), [](const auto& attr) {
        std::string_view key = tree::attr_key(attr);
        return key == "z-for" || key == "z-empty";
    });
}

// An option counts as a list item only directly inside a select or optgroup; elsewhere its name
// decides, and "option" is not among the block elements.
bool is_list_option(std::optional<std::string_view> enclosing, std::string_view name) noexcept {
    if (!enclosing) return false;
    if (ascii_iequals(*enclosing, "select")) return ascii_iequals(name, "option") || ascii_iequals(name, "optgroup");
    return ascii_iequals(*enclosing, "optgroup") && ascii_iequals(name, "option");
}

// The word of an element; `body_words` are the words of its body when it is a
// control-flow tag with a body.
ItemLayout element_word(const template_::Node& node, std::optional<std::string_view> enclosing,
                        const std::vector<ItemLayout>* body_words) noexcept {
    const auto& tag = tree::start_tag(node);
    std::string_view name = tree::tag_name(tag);
    ItemLayout w;
    w.control_group = element_group(tag);
    if (classify_control_tag(name) != ControlGroup::Plain) {
        w.control_tag = 1;
        if (!body_words) {
            w.leading = EdgeClass::Transparent;
            w.trailing = EdgeClass::ControlMarker;
        } else {
            // These values stay when the body shows nothing visible. Otherwise the tag looks from
            // outside like its contents: a body of blank text, a div and the word "hi" gives a
            // Block leading and an Inline trailing edge.
            w.leading = EdgeClass::Transparent;
            w.trailing = EdgeClass::Block;
            auto visible = [](const ItemLayout& c) { return c.leading != EdgeClass::Transparent; };
            auto first = std::ranges::find_if(*body_words, visible);
            if (first != body_words->end()) {
                auto last = std::ranges::find_if(body_words->rbegin(), body_words->rend(), visible);
                w.leading = first->leading;
                w.trailing = last->trailing;
            }
        }
    } else {
        EdgeClass edge = (is_list_option(enclosing, name) || is_block_element_name(name)) ? EdgeClass::Block
                                                                                          : EdgeClass::Inline;
        w.leading = edge;
        w.trailing = edge;
    }
    // A branch that is also a loop may produce nothing even when its condition holds. The
    // Transparent edge keeps normalize_chains from treating the run as all Block, so each member
    // of the run ends up Inline.
    if ((w.control_group == ControlGroup::If || w.control_group == ControlGroup::Elif ||
         w.control_group == ControlGroup::Else) &&
        has_loop_attr(tag))
        w.leading = EdgeClass::Transparent;
    return w;
}

bool is_significant(const ItemLayout& w) noexcept {
    return w.control_group != ControlGroup::Plain || w.leading != EdgeClass::Transparent;
}

// Gives all members of an if or for run the same edges, since which of them appears is known only
// when the template runs. Two divs with z-if and z-else stay Block; the z-if div alone becomes
// Inline, because nothing may appear in its place. Blank text and comments between members don't
// break a run.
void normalize_chains(std::vector<ItemLayout>& words) {
    // Walks the significant words only, without listing them first.
    const std::size_t n = words.size();
    auto next_significant = [&](std::size_t i) {
        while (i < n && !is_significant(words[i])) ++i;
        return i;
    };
    std::size_t k = next_significant(0);
    while (k < n) {
        ControlGroup g = words[k].control_group;
        // A branch without its opener starts no run and keeps the edges it has.
        if (g != ControlGroup::If && g != ControlGroup::For) {
            k = next_significant(k + 1);
            continue;
        }
        std::size_t last = k;                    // the run's last member
        std::size_t after = next_significant(k + 1);  // the first significant word after the run
        bool complete = false;
        if (g == ControlGroup::If) {
            while (after < n) {
                ControlGroup m = words[after].control_group;
                if (m != ControlGroup::Elif && m != ControlGroup::Else) break;
                last = after;
                after = next_significant(after + 1);
                if (m == ControlGroup::Else) {
                    complete = true;
                    break;
                }
            }
        } else if (after < n && words[after].control_group == ControlGroup::Empty) {
            last = after;
            after = next_significant(after + 1);
            complete = true;
        }
        // An incomplete run stands for its missing branch with one Transparent entry.
        bool leading_all_block = complete;
        bool trailing_all_block = complete;
        for (std::size_t j = k; j <= last; ++j) {
            const ItemLayout& m = words[j];
            if (!is_significant(m)) continue;
            // A tag whose body shows nothing carries a Block trailing edge by default. Its
            // Transparent leading edge overrides that here, so an empty branch can't count as
            // Block on either side.
            EdgeClass trailing = m.leading == EdgeClass::Transparent ? EdgeClass::Transparent : m.trailing;
            leading_all_block = leading_all_block && m.leading == EdgeClass::Block;
            trailing_all_block = trailing_all_block && trailing == EdgeClass::Block;
        }
        // Written in a second pass, once both answers cover the whole run; changing members while
        // still reading them would let early ones affect the result.
        for (std::size_t j = k; j <= last; ++j) {
            ItemLayout& m = words[j];
            if (!is_significant(m)) continue;
            m.leading = leading_all_block ? EdgeClass::Block : EdgeClass::Inline;
            m.trailing = trailing_all_block ? EdgeClass::Block : EdgeClass::Inline;
        }
        k = after;
    }
}

}  // namespace

// Serves attribute keys as well as tag names. The comparison is exact, so unlike HTML element
// names these are not folded: "Z-IF" is Plain.
ControlGroup classify_control_tag(std::string_view name) noexcept {
    if (name == "z-if") return ControlGroup::If;
    if (name == "z-elif") return ControlGroup::Elif;
    if (name == "z-else") return ControlGroup::Else;
    if (name == "z-for") return ControlGroup::For;
    if (name == "z-empty") return ControlGroup::Empty;
    return ControlGroup::Plain;
}

bool is_block_element_name(std::string_view name) noexcept {
    return (name_facts(folded_key(name)) & block_name) != 0;
}

TagLayoutClass classify_tag_layout(std::string_view name) noexcept {
    const std::uint8_t facts = name_facts(folded_key(name));
    // Tested before the block facts, because "pre", "script" and "style" carry both and must come
    // out as WhitespaceSensitive.
    if ((facts & whitespace_sensitive_name) != 0 || name == "z-raw") return TagLayoutClass::WhitespaceSensitive;
    if (classify_control_tag(name) != ControlGroup::Plain || name == "z-fill") return TagLayoutClass::Block;
    if ((facts & (block_name | list_container_name)) != 0) return TagLayoutClass::Block;
    return TagLayoutClass::Inline;
}

// Entries are keyed by the address of the first item, so the tree must stay alive and in place
// while the cache is used. The item count and the enclosing name must match too; a mismatch is
// treated as not found and the words are computed anew.
const std::vector<ItemLayout>* ItemLayoutCache::find(std::span<const TemplateElement> items,
                                                     std::optional<std::string_view> enclosing) const {
    auto it = entries_.find(items.data());
    if (it == entries_.end() || it->second.words.size() != items.size()) return nullptr;
    const auto& e = it->second;
    if (e.enclosing.has_value() != enclosing.has_value() || (enclosing && *e.enclosing != *enclosing)) return nullptr;
    return &e.words;
}

void ItemLayoutCache::store(std::span<const TemplateElement> items, std::optional<std::string_view> enclosing,
                            const std::vector<ItemLayout>& words) {
    // An empty body has no first item whose address could identify it, and computing it costs
    // nothing.
    if (items.empty()) return;
    Entry& e = entries_[items.data()];
    e.enclosing = enclosing ? std::optional<std::string>(*enclosing) : std::nullopt;
    e.words = words;
}

std::vector<ItemLayout> compute_item_layouts(std::span<const TemplateElement> items,
                                             std::optional<std::string_view> enclosing_name, ItemLayoutCache* cache) {
    std::vector<ItemLayout> out;
    compute_item_layouts(items, enclosing_name, cache, out);
    return out;
}

// `out` is overwritten, whatever it held. `spans` is either empty, when no spans are wanted, or
// has exactly one slot per item. `cache` may be null, which changes the cost but not the result.
void compute_item_layouts(std::span<const TemplateElement> items, std::optional<std::string_view> enclosing_name,
                          ItemLayoutCache* cache, std::vector<ItemLayout>& out, std::span<ByteSpan> spans) {
    auto read_spans = [&] {
        for (std::size_t i = 0; i < spans.size(); ++i) spans[i] = tree::item_span(items[i]);
    };
    if (cache)
        if (const auto* known = cache->find(items, enclosing_name)) {
            out.assign(known->begin(), known->end());
            read_spans();
            return;
        }

    // Most bodies hold no control-flow tag with a body still to compute: their
    // words come straight from their items, in one reading of each item. The
    // first such tag sends the body to the walk below.
    out.clear();
    out.reserve(items.size());
    bool flat = true;
    const bool with_spans = !spans.empty();
    for (const TemplateElement& item : items) {
        // One word is pushed per item, so the size of `out` is the index of the current item.
        if (with_spans) spans[out.size()] = tree::item_span(item);
        const template_::Node* node = tree::node_of(item);
        if (!node) {
            const template_::Text* text = tree::text_of(item);
            out.push_back(text ? text_word(tree::content(tree::text_token(*text)), enclosing_name.has_value())
                               : inline_word);
            continue;
        }
        const template_::Template* body = tree::body_of(*node);
        std::string_view name = tree::tag_name(tree::start_tag(*node));
        const std::vector<ItemLayout>* body_words = nullptr;
        if (body && classify_control_tag(name) != ControlGroup::Plain) {
            body_words = cache ? cache->find(tree::elements(*body), name) : nullptr;
            if (!body_words) {
                flat = false;
                break;
            }
        }
        out.push_back(element_word(*node, enclosing_name, body_words));
    }
    if (flat) {
        normalize_chains(out);
        return;
    }
    // The loop above stopped partway, so the spans of the later items are still unread.
    read_spans();

    // Control-flow bodies nest as deep as the tree does: an explicit stack of
    // bodies being computed, each waiting at the item whose body is on top.
    struct Frame {
        std::span<const TemplateElement> items;
        std::optional<std::string_view> enclosing;
        std::size_t next = 0;
        std::vector<ItemLayout> words;
    };
    std::vector<Frame> stack;
    out.clear();
    // The root frame takes over the caller's buffer, and the finished words move back into `out`
    // at the end, so its capacity is put to use again.
    stack.push_back(Frame{items, enclosing_name, 0, std::move(out)});
    stack.back().words.reserve(items.size());
    std::vector<ItemLayout> finished_body;
    bool has_finished_body = false;

    while (true) {
        // Fetched anew on each round, because pushing a frame may move the others and popping one
        // ends its life.
        Frame* f = &stack.back();
        bool descended = false;
        while (f->next < f->items.size()) {
            const TemplateElement& item = f->items[f->next];
            const template_::Node* node = tree::node_of(item);
            if (!node) {
                const template_::Text* text = tree::text_of(item);
                f->words.push_back(text ? text_word(tree::content(tree::text_token(*text)), f->enclosing.has_value())
                                        : inline_word);
                ++f->next;
                continue;
            }
            std::string_view name = tree::tag_name(tree::start_tag(*node));
            const template_::Template* body = tree::body_of(*node);
            const std::vector<ItemLayout>* body_words = nullptr;
            if (body && classify_control_tag(name) != ControlGroup::Plain) {
                // `next` was not advanced on the way down, so the parent meets the same item again
                // here and now finds its body's words waiting. Without the flag it would descend
                // into that body for ever when there is no cache.
                if (has_finished_body) {
                    body_words = &finished_body;
                } else if (!cache || !(body_words = cache->find(tree::elements(*body), name))) {
                    auto body_items = tree::elements(*body);
                    stack.push_back(Frame{body_items, name, 0, {}});
                    stack.back().words.reserve(body_items.size());
                    descended = true;
                    break;
                }
            }
            f->words.push_back(element_word(*node, f->enclosing, body_words));
            // The words belong to this one item; left set, the flag would hand them to the next
            // control-flow tag as well.
            has_finished_body = false;
            ++f->next;
        }
        if (descended) continue;
        // Chains are settled before the parent reads the words, so a tag takes over the final
        // edges of its body.
        normalize_chains(f->words);
        if (stack.size() == 1) {
            out = std::move(f->words);
            return;
        }
        // Only the bodies of control-flow tags are asked for again (by the
        // layout of that body); the root's caller holds its own words.
        if (cache) cache->store(f->items, f->enclosing, f->words);
        // Comes after the store, which needs the words intact, and before the pop, which destroys
        // the frame they live in.
        finished_body = std::move(f->words);
        has_finished_body = true;
        stack.pop_back();
    }
}

}  // namespace zelto::formatter
