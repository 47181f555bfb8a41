// Validation of finished nodes before they are placed: tag-name case, z-fill
// placement, the attribute checks (client props, tag rules, metadata), the
// per-attribute rules, components with their slots and fills, continuations
// and fill grouping; then the placing of the node with what it contributes.
#include <algorithm>
#include <array>
#include <span>
#include <unordered_map>

#include "base/format.hpp"
#include "template/parser/context.hpp"
#include "template/builtin_rules.hpp"
#include "template/parser/names.hpp"
#include "template/tag_tables.hpp"

namespace zelto::template_::parser {

namespace {

using Groups = std::vector<std::vector<std::string>>;

// ---- static tables ------------------------------------------------------------------

// The names a continuation may follow, listed in the order of the control-flow
// groups so that a message never changes from one process to the next.
std::span<const std::string_view> continuation_predecessors(std::string_view name) {
    // The tables are static, so the returned span stays valid for the whole run. An empty span
    // means the name is no continuation, and check_continuation uses exactly that as its test for
    // having nothing to check.
    static constexpr std::array<std::string_view, 2> after_if = {"z-if", "z-elif"};
    static constexpr std::array<std::string_view, 1> after_for = {"z-for"};
    if (name == "z-elif" || name == "z-else") return after_if;
    if (name == "z-empty") return after_for;
    return {};
}

// Testing `out` for emptiness is enough to place the commas, because each entry adds at least the
// two angle brackets. For "z-else" the list reads "<z-if>, <z-elif>".
std::string format_tag_list(std::span<const std::string_view> names) {
    std::string out;
    for (std::string_view n : names) {
        if (!out.empty()) out += ", ";
        out.append("<").append(n).append(">");
    }
    return out;
}

template <class List>
std::string join(const List& items, std::string_view separator) {
    // A flag decides on the separator, not whether `out` is empty, so that an empty first item
    // still gets one after it: the items "" and "a" joined with ", " give ", a".
    std::string out;
    bool first = true;
    for (const auto& s : items) {
        if (!first) out.append(separator);
        first = false;
        out.append(s);
    }
    return out;
}

// ---- nodes ----------------------------------------------------------------------------------

const NodeWithBody* body_node(const Node& node) { return std::get_if<NodeWithBody>(&node); }

std::string_view tag_name_of(const Node& node) { return start_tag_of(node).name.content; }

bool has_key(const HtmlStartTag& tag, std::string_view key) {
    for (const HtmlAttr& a : tag.attrs)
        if (a.key.content == key) return true;
    return false;
}

// The control-flow tag a node stands for: its own name, or the first name of
// the control-flow groups, in group order, that it carries as a key.
std::string_view control_flow_tag_of(const Node& node) {
    // The position in this array is the priority. A tag with the keys z-for and z-if, in either
    // order, stands for z-if, since index 0 beats index 3.
    static constexpr std::array<std::string_view, 5> in_group_order = {"z-if", "z-elif", "z-else", "z-for",
                                                                       "z-empty"};
    const HtmlStartTag& tag = start_tag_of(node);
    const std::string_view name = tag.name.content;
    if (is_control_flow_tag(name)) return name;
    std::size_t first = in_group_order.size();
    for (const HtmlAttr& a : tag.attrs) {
        const std::string_view key = a.key.content;
        // The five names are 4 ("z-if") to 7 ("z-empty") characters long, so the length test
        // throws out most other keys before any string comparison. A longer name added to the
        // table needs a wider range here.
        if (key.size() < 4 || key.size() > 7 || !has_z_prefix(key)) continue;
        // The loop runs only up to the best index so far, so a later key can replace the result
        // just with a name of higher priority. Assigning `first` also ends the loop, as `i <
        // first` then fails.
        for (std::size_t i = 0; i < first; ++i)
            if (key == in_group_order[i]) first = i;
    }
    // Without any control-flow key the tag's own name comes back, which lets callers put the
    // result straight into a message, such as "Found '<div>' instead".
    return first < in_group_order.size() ? in_group_order[first] : name;
}

bool is_blank_text(const TemplateElement& e) {
    const auto* text = std::get_if<Text>(&e);
    return text && is_blank(text->token.content);
}

const Node* node_of(const TemplateElement& e) {
    const auto* n = std::get_if<Shared<Node>>(&e);
    return n ? &n->get() : nullptr;
}

// A key without a value and a key with a blank value count as the same thing to the checks that
// call this.
bool inner_is_blank(const HtmlAttr& a) { return !a.inner_value || is_blank(a.inner_value->content); }

// ---- tag-name case -------------------------------------------------------------------------

std::optional<TemplateParseError> check_tag_name_case(const ParserContext& ctx, const Token& name, bool is_end) {
    // Only the spelling is judged here. The caller runs this before its other rules because those
    // compare names exactly: a tag written "Z-Fill" would not equal "z-fill" and would slip past
    // the placement rule.
    const std::string_view n = name.content;
    const char* slash = is_end ? "/" : "";
    // Catches a prefix in the wrong case and keeps the rest of the name as written, so "Z-Card"
    // gets the suggestion "<z-Card>". With `is_end` set, both spellings in the message carry the
    // slash.
    if (n.size() >= 2 && (n[0] == 'z' || n[0] == 'Z') && n[1] == '-' && !has_z_prefix(n))
        return at_token(ctx,
                        base::format("Zelto component tag prefixes are lowercase. Write '<{}z-{}>' instead of '<{}{}>'.",
                                     slash, n.substr(2), slash, n),
                        name);
    // A reserved name differs from its own spelling by the case of a letter.
    if (n.size() >= 4 && n.size() <= 7 && has_z_prefix(n) && !is_ascii_lower_form(n)) {
        // The prefix is right at this point, but a letter after it has the wrong case. Component
        // names may contain capitals, so an error arises only when the name equals a reserved one
        // with case ignored, as "z-If" does for "z-if".
        for (std::string_view r : reserved_tag_names)
            if (n != r && equal_ignoring_ascii_case(n, r))
                return at_token(
                    ctx,
                    base::format("Reserved Zelto structural tags are lowercase. Write '<{}{}>' instead of '<{}{}>'.",
                                 slash, r, slash, n),
                    name);
    }
    return std::nullopt;
}

// ---- attribute checks ------------------------------------------------------------------------

// A client props directive key, in any case.
bool is_props_key(std::string_view key) {
    // The lengths are compared first since that is cheap and decides for most keys. They are the
    // exact lengths of the two literals, 8 and 10, and must change along with them.
    return (key.size() == 8 && equal_ignoring_ascii_case(key, "$z-props")) ||
           (key.size() == 10 && equal_ignoring_ascii_case(key, "z-$z-props"));
}

// For one attribute the spelling is checked first, then the value, then the tag it sits on, so a
// wrongly cased key on a plain element is reported for its case. The first failing attribute ends
// the check.
std::optional<TemplateParseError> check_client_props_directive(const ParserContext& ctx, const HtmlStartTag& tag) {
    const std::string_view name = tag.name.content;
    const bool component = is_component_tag(name);
    for (const HtmlAttr& a : tag.attrs) {
        const std::string_view key = a.key.content;
        if (!is_props_key(key)) continue;
        if (key != "$z-props" && key != "z-$z-props")
            return at_token(ctx,
                            base::format("Zelto client directive names are lowercase. Write '{}' or '{}' instead of '{}'.",
                                         "$z-props", "z-$z-props", key),
                            a.token());
        // Only the unprefixed spelling is tested for a blank value here. A blank 'z-$z-props' is
        // left to the dynamic-value rule in check_attribute_passes, which looks at attributes that
        // are neither Static nor Meta.
        if (key == "$z-props" && inner_is_blank(a))
            return at_token(ctx,
                            "'$z-props' must have a non-empty client expression value, e.g. "
                            "$z-props=\"{ theme: currentTheme }\".",
                            a.token());
        if (!component)
            return at_token(ctx,
                            base::format("'{}' is not supported on '<{}>' (line {}, column {}). It is a client props "
                                         "directive and belongs on a Zelto component tag, including '<z-component>'.",
                                         key, name, a.token().line_col().first, a.token().line_col().second),
                            a.token());
    }
    return std::nullopt;
}

// Whether the allowed-attribute rules look at the key.
bool counts_for_rules(const HtmlAttr& a, bool component) {
    // Keys left out here can neither be refused by the allowed list nor meet a required name. That
    // is why check_attribute_rules has to look for 'z-bind' in the tag itself and not in its
    // filtered keys.
    const std::string_view key = a.key.content;
    if (a.kind == HtmlAttrKind::Meta || key == "z-bind" || key == "$z-props" || key == "z-$z-props") return false;
    if (component) {
        // The prefix is removed first so that both spellings of an event handler are exempt on a
        // component: "@click" and "z-@click" give "@click", while "x-on:click" and "z-x-on:click"
        // give "x-on:click". On other tags these keys are held to the rules.
        std::string_view rest = has_z_prefix(key) ? key.substr(2) : key;
        if (!rest.empty() && (rest.front() == '@' || (rest.size() >= 5 && rest.starts_with("x-on:")))) return false;
    }
    return true;
}

const TagRules* rules_for(const ParserContext& ctx, std::string_view name) {
    if (has_z_prefix(name)) {
        // The names of the component and element families each share one builtin entry, so they
        // are mapped to its key before the lookup. A builtin entry wins over a user rule; a z-
        // name without one falls through to the user's map.
        std::string_view key = is_z_component_name(name) ? "z-component" : is_z_element_name(name) ? "z-element" : name;
        if (const TagRules* rules = builtin_tag_rules_for(key)) return rules;
    }
    // The empty map is dealt with first, which spares the lowercase copy of the name for each tag
    // when no user rules exist. The lookup uses the lowercased name, so "z-Card" finds its rules
    // under "z-card". The returned pointer refers into the map and lives as long as its entry.
    const TagRulesMap& user = *ctx.shared->user_rules;
    if (user.empty()) return nullptr;
    auto it = user.find(ascii_lower(name));
    return it == user.end() ? nullptr : &it->second;
}

bool group_holds(const std::vector<std::string>& group, std::string_view key) {
    for (const std::string& n : group)
        if (n == key) return true;
    return false;
}

// Past this many comparisons of keys with allowed names, the names are indexed.
constexpr std::size_t scan_limit = 256;

// Applies the tag's rules in a fixed order: keys outside the allowed list, then two keys of one
// exclusive group, then missing required keys. The first failure is returned, and its position is
// that of the whole tag, not of an attribute. A tag without rules passes at once.
std::optional<TemplateParseError> check_attribute_rules(const ParserContext& ctx, const HtmlStartTag& tag) {
    const std::string_view name = tag.name.content;
    const TagRules* rules = rules_for(ctx, name);
    if (!rules) return std::nullopt;
    const bool component = is_component_tag(name);
    // The keys the rules look at; a usual tag's fit in place.
    std::array<std::string_view, 16> few;
    // Used only from the seventeenth counted key on; until then it stays empty and allocates
    // nothing.
    std::vector<std::string_view> many;
    std::size_t key_count = 0;
    for (const HtmlAttr& a : tag.attrs) {
        if (!counts_for_rules(a, component)) continue;
        // True exactly once, when the seventeenth key arrives: the first 16 move over, and this
        // key and later ones are appended to `many`. From then on `few` is out of date, and
        // `key_count` tells which of the two holds the full list.
        if (key_count == few.size()) many.assign(few.begin(), few.end());
        if (key_count < few.size())
            few[key_count] = a.key.content;
        else
            many.push_back(a.key.content);
        ++key_count;
    }
    // The span is taken only after the loop, since a push_back could move the storage of `many`
    // and leave an earlier span dangling. The views themselves point into the tag's attributes.
    const std::span<const std::string_view> keys =
        key_count <= few.size() ? std::span<const std::string_view>(few.data(), key_count)
                                : std::span<const std::string_view>(many);
    auto fail = [&](std::string message) { return at_token(ctx, std::move(message), tag.token); };
    // An absent list puts no limit on the keys. A list that is present but has no names refuses
    // every counted key, because no group can hold it.
    if (rules->allowed_attrs) {
        const Groups& groups = *rules->allowed_attrs;
        std::size_t name_count = 0;
        for (const auto& g : groups) name_count += g.size();
        // The keys no group lists; for each group, the keys it lists.
        std::vector<std::string_view> invalid;
        // Parallel to `groups`: `found[g]` holds the tag's keys that group g lists. It may also
        // stay empty, in which case the loop over it further down finds no conflict.
        std::vector<std::vector<std::string_view>> found;
        // The product is the worst-case number of comparisons. With 16 names and 16 keys it is 256
        // and the scan is used; a seventeenth key makes it 272 and the names are indexed. Both
        // branches must fill `invalid` and `found` so that the same tag gives the same message.
        if (name_count * keys.size() <= scan_limit) {
            // Few names: scan them, and make lists only for a message.
            auto allowed = [&](std::string_view k) {
                for (const auto& g : groups)
                    if (group_holds(g, k)) return true;
                return false;
            };
            for (std::string_view k : keys)
                if (!allowed(k)) invalid.push_back(k);
            // Exclusive groups matter only if no key is invalid, as that error is reported first.
            // Only the first group with two or more keys is filled in, since the report below
            // stops there too.
            if (invalid.empty())
                for (std::size_t g = 0; g < groups.size(); ++g) {
                    std::size_t count = 0;
                    for (std::string_view k : keys) count += group_holds(groups[g], k) ? 1 : 0;
                    if (count < 2) continue;
                    // All groups get a slot, though only one is filled, because the report below
                    // uses the same index for `found` and `groups`.
                    found.resize(groups.size());
                    for (std::string_view k : keys)
                        if (group_holds(groups[g], k)) found[g].push_back(k);
                    break;
                }
        } else {
            found.resize(groups.size());
            // Every allowed name with the groups that list it, in group order.
            NameIndex allowed;
            // Parallel to `allowed`: every name added to the index adds one entry here, so the
            // position returned by `find` also picks the name's group list. Adding to one without
            // the other would mix up the groups.
            std::vector<std::vector<std::size_t>> groups_of;
            for (std::size_t g = 0; g < groups.size(); ++g)
                for (const std::string& n : groups[g]) {
                    std::size_t at = allowed.find(n);
                    if (at == NameIndex::npos) {
                        at = allowed.add(n);
                        groups_of.emplace_back();
                    }
                    // Keeps a group from being noted twice for one name. If group 0 listed "a"
                    // twice, a single key "a" would otherwise land in `found[0]` twice and be
                    // reported as multiple attributes. Comparing with the last entry suffices
                    // because the groups are visited in rising order.
                    if (groups_of[at].empty() || groups_of[at].back() != g) groups_of[at].push_back(g);
                }
            for (std::string_view k : keys) {
                const std::size_t at = allowed.find(k);
                if (at == NameIndex::npos) {
                    invalid.push_back(k);
                    continue;
                }
                // A name may be listed by several groups, and the key then counts in each of them,
                // just as it does when the groups are scanned.
                for (std::size_t g : groups_of[at]) found[g].push_back(k);
            }
        }
        if (!invalid.empty()) {
            std::vector<std::string_view> all;
            for (const auto& g : groups)
                for (const std::string& n : g) all.push_back(n);
            return fail(base::format("Tag '<{}>' can only have the following attributes: '{}'. Found invalid "
                                     "attributes: {}.",
                                     name, join(all, "', '"), join(invalid, ", ")));
        }
        // The names in a group exclude one another. With a group of "src" and "z-src", a tag
        // carrying both gives `found[g]` two entries and fails; one entry or none is fine.
        for (std::size_t g = 0; g < found.size(); ++g)
            if (found[g].size() > 1)
                return fail(base::format("Tag '<{}>' must have only one of the attributes: {}, but found multiple: {}.",
                                         name, join(groups[g], ", "), join(found[g], ", ")));
    }
    // A 'z-bind' mapping can supply names that are known only at render time, so nothing can be
    // called missing when one is present. The allowed and exclusive rules above still hold for the
    // keys written out.
    if (rules->required_attrs.empty() || has_key(tag, "z-bind")) return std::nullopt;
    // On z-element the keys IS and z-IS count for "is" and "z-is".
    const bool element = is_z_element_name(name);
    bool static_is = false, expression_is = false;
    NameIndex present;  // only for many keys; a few are scanned
    for (std::string_view k : keys) {
        // The index is filled under the same condition that `is_present` tests below. If the two
        // conditions differed, lookups would go to an empty index and report present keys as
        // missing.
        if (key_count > few.size()) present.insert(k);
        static_is = static_is || (element && is_static_is_attr(name, k));
        expression_is = expression_is || (element && is_expression_is_attr(name, k));
    }
    auto is_present = [&](std::string_view wanted) {
        // These two names are answered from the flags, not from an exact comparison, so that a
        // differently cased spelling on z-element still satisfies the requirement.
        if (element && wanted == "is") return static_is;
        if (element && wanted == "z-is") return expression_is;
        if (key_count > few.size()) return present.contains(wanted);
        return std::find(keys.begin(), keys.end(), wanted) != keys.end();
    };
    // Each group is one requirement, met by any one of its names; all groups must be met. The
    // first unmet group is reported, worded for a single name or for a choice.
    for (const auto& g : rules->required_attrs) {
        bool satisfied = false;
        for (const std::string& n : g) satisfied = satisfied || is_present(n);
        if (satisfied) continue;
        if (g.size() == 1) return fail(base::format("Tag '<{}>' must have a '{}' attribute.", name, g.front()));
        return fail(base::format("Tag '<{}>' must have one of the following attributes: '{}'.", name, join(g, "', '")));
    }
    return std::nullopt;
}

std::optional<TemplateParseError> check_meta_attribute_placement(const ParserContext& ctx, const HtmlStartTag& tag) {
    const std::string_view name = tag.name.content;
    // Both known keys are refused on the same set of tags, the reserved structural ones.
    // Everything else, plain elements and components alike, may carry them.
    const bool reserved = is_reserved_structural_tag(name);
    for (const HtmlAttr& a : tag.attrs) {
        if (a.kind != HtmlAttrKind::Meta) continue;
        const std::string_view key = a.key.content;
        const auto [line, column] = a.token().line_col();
        if (key == "#z-ignore") {
            if (reserved)
                return at_token(ctx,
                                base::format("'{}' is not supported on '<{}>' (line {}, column {}). It belongs on a "
                                             "plain HTML element (the ignored subtree) or on a component tag (the "
                                             "ignored component range).",
                                             key, name, line, column),
                                a.token());
        } else if (key == "#z-key") {
            if (reserved)
                return at_token(ctx,
                                base::format("'{}' is not supported on '<{}>' (line {}, column {}). It belongs on a "
                                             "plain HTML element (the morph pairing key) or on a component tag (the "
                                             "key of the child instance).",
                                             key, name, line, column),
                                a.token());
        } else {
            // Only the two keys above are expected with the Meta kind. A new metadata attribute
            // needs its own branch, or every tag that carries it ends in this internal error.
            return at_token(
                ctx, base::format("Internal error: unexpected '#z-*' attribute '{}' reached placement validation.", key),
                a.token());
        }
    }
    return std::nullopt;
}

std::optional<TemplateParseError> check_attributes(const ParserContext& ctx, const HtmlStartTag& tag) {
    // The props and placement checks can only fail on a tag with such keys.
    bool props = false, meta = false;
    // One pass over the attributes decides whether the two special checks are worth running. The
    // props test ignores case, so that a wrongly cased directive still reaches the check that
    // reports it.
    for (const HtmlAttr& a : tag.attrs) {
        props = props || is_props_key(a.key.content);
        meta = meta || a.kind == HtmlAttrKind::Meta;
    }
    if (props)
        if (auto e = check_client_props_directive(ctx, tag)) return e;
    // The rules run even for a tag without attributes, since a required one may be missing. The
    // order of the three checks decides which message a tag with several errors gets.
    if (auto e = check_attribute_rules(ctx, tag)) return e;
    if (!meta) return std::nullopt;
    return check_meta_attribute_placement(ctx, tag);
}

// ---- per-attribute rules ---------------------------------------------------------------------

struct GroupRecord {
    // Points into the tag's attribute list, and is null until a key of the group has been met.
    const HtmlAttr* attr = nullptr;
};

// The rules between two attributes of a tag: duplicate keys, two spellings of
// one logical name, two control-flow keys of one group or of both.
std::optional<TemplateParseError> check_attribute_pairs(const ParserContext& ctx, const HtmlStartTag& tag) {
    // Goes through the attributes once and remembers what came before, so an error names the later
    // attribute of a pair and points at it. The clash between the two control-flow groups can be
    // judged only after the loop, when both records are final.
    const std::string_view name = tag.name.content;
    const bool element = is_element_tag(name);
    const bool component = is_component_tag(name);
    NameIndex seen_keys(element);       // keys fold case on element tags
    NameIndex logical_names(element);
    std::vector<std::string_view> first_keys;  // the key that gave each logical name
    std::array<GroupRecord, 2> groups{};
    for (const HtmlAttr& a : tag.attrs) {
        const std::string_view key = a.key.content;
        // 'z-bind' may appear several times and takes no part in the other pair rules, so it is
        // left out of both indexes.
        if (key == "z-bind") continue;
        if (!seen_keys.insert(key))
            return at_token(ctx,
                            base::format("Duplicate attribute '{}' found. Each attribute name can only appear once "
                                         "(except 'z-bind').",
                                         key),
                            a.token());
        // Group 0 is the conditional group, group 1 the loop group, and -1 any other key. The
        // number is also the index into `groups`.
        const int group = key == "z-if" || key == "z-elif" || key == "z-else" ? 0
                          : key == "z-for" || key == "z-empty"                ? 1
                                                                               : -1;
        if (group < 0 && a.kind != HtmlAttrKind::Meta) {
            // The logical name is the key without its prefix: "title" and "z-title" both give
            // "title" and therefore clash. Exact repeats do not get this far, as `seen_keys` has
            // refused them already.
            std::string_view bare = key.size() >= 2 && has_z_prefix(key) ? key.substr(2) : key;
            // On element tags, class and style may be given in both spellings, so "class" and
            // "z-class" can stand together. On other tags the two clash like any pair.
            if (!(element && (equal_ignoring_ascii_case(bare, "class") || equal_ignoring_ascii_case(bare, "style")))) {
                const std::size_t at = logical_names.find(bare);
                if (at == NameIndex::npos) {
                    logical_names.add(bare);
                    // Pushed together with the `add` above, so the position of a logical name in
                    // the index is also the position of its first key here. The message needs that
                    // key to show both spellings.
                    first_keys.push_back(key);
                } else if (!(component && is_client_directive_attr(first_keys[at]) && is_client_directive_attr(key))) {
                    // Reached when the logical name was seen before, except on a component where
                    // both keys are client directives; such a pair is let through. On element tags
                    // the name is shown in lowercase, because case was ignored in finding the
                    // clash.
                    return at_token(ctx,
                                    base::format("Attributes '{}' and '{}' provide the same logical attribute '{}'. "
                                                 "Choose one explicit spelling; use 'z-bind' for values supplied "
                                                 "dynamically.",
                                                 first_keys[at], key, element ? ascii_lower(bare) : std::string(bare)),
                                    a.token());
                }
            }
        }
        if (group >= 0) {
            if (const HtmlAttr* first = groups[static_cast<std::size_t>(group)].attr)
                return at_token(ctx,
                                base::format("Cannot have both '{}' and '{}' attributes on the same tag. Only one "
                                             "control flow attribute from the group [{}] is allowed.",
                                             first->key.content, key,
                                             group == 0 ? "z-if, z-elif, z-else" : "z-for, z-empty"),
                                a.token());
            // At most one key per group gets recorded, since a second one has returned with an
            // error just above.
            groups[static_cast<std::size_t>(group)].attr = &a;
        }
    }
    // Of the loop group only 'z-for' may stand beside a conditional key. So z-if with z-for
    // passes, in either order, while z-if with z-empty is refused.
    if (groups[0].attr && groups[1].attr && groups[1].attr->key.content != "z-for") {
        const std::string_view first = groups[0].attr->key.content;
        const std::string_view second = groups[1].attr->key.content;
        return at_token(ctx,
                        base::format("Cannot have '{}' together with '{}'. '{}' has higher priority and will wrap the "
                                     "content before '{}'.",
                                     first, second, first, second),
                        groups[1].attr->token());
    }
    return std::nullopt;
}

// Runs the pair rules first, then judges each attribute by itself: blank static names, template
// values where an expression is needed, and blank dynamic values. The first failure is returned.
std::optional<TemplateParseError> check_attribute_passes(const ParserContext& ctx, const HtmlStartTag& tag) {
    // A single attribute can clash with nothing: skip the pair rules.
    if (tag.attrs.size() >= 2)
        if (auto e = check_attribute_pairs(ctx, tag)) return e;
    const std::string_view name = tag.name.content;
    const bool names_target = is_z_element_name(name) || is_z_component_name(name);
    const bool slot_or_fill = name == "z-slot" || name == "z-fill";
    for (const HtmlAttr& a : tag.attrs) {
        const std::string_view key = a.key.content;
        // These two tests come before the one on the kind, because they concern static attributes,
        // which that test passes over.
        if (names_target && is_static_is_attr(name, key) && inner_is_blank(a))
            return at_token(ctx, base::format("Tag '<{}>' static 'is' must have a non-empty value.", name), a.token());
        if (slot_or_fill && key == "name" && inner_is_blank(a))
            return at_token(ctx, base::format("Tag '<{}>' static 'name' must have a non-empty value.", name), a.token());
        if (a.kind == HtmlAttrKind::Static || a.kind == HtmlAttrKind::Meta) continue;
        if (a.kind == HtmlAttrKind::Template) {
            if (key == "z-bind")
                return at_token(ctx,
                                "'z-bind' must be an expression that resolves to a mapping; template values are not "
                                "allowed.",
                                a.token());
            // These keys need the value of an expression, such as a name or a flag, so text with
            // template syntax is refused even if it is not blank. Other template attributes go on
            // to the blank test below.
            if (is_expression_is_attr(name, key) || (slot_or_fill && key == "z-name") ||
                (name == "z-slot" && key == "z-required"))
                return at_token(
                    ctx,
                    base::format("'{}' on '<{}>' must be an expression; template values are not allowed.", key, name),
                    a.token());
        }
        // 'z-else' and 'z-empty' carry no condition and may be blank. All other attributes that
        // get this far are done as soon as they have a non-blank value.
        if (key == "z-else" || key == "z-empty" || !inner_is_blank(a)) continue;
        if (key == "z-bind" || is_control_flow_tag(key))
            return at_token(ctx, base::format("'{}' attribute must have a non-empty value.", key), a.token());
        // For a blank 'z-disabled' the message offers 'disabled' as the static spelling. The
        // std::min keeps substr within bounds, as it throws when the start lies past the end of a
        // key shorter than two characters.
        return at_token(ctx,
                        base::format("Dynamic attribute '{}' must have a non-empty value. Write '{}' for a static "
                                     "boolean attribute, or give it an expression: {}=\"...\".",
                                     key, key.substr(std::min<std::size_t>(2, key.size())), key),
                        a.token());
    }
    return std::nullopt;
}

// ---- fills and slots -------------------------------------------------------------------------

struct FillEntry {
    // Borrowed from the body the fill was found in; an entry must not outlive that body or a
    // change to its elements.
    const Node* node;
    // A fill in a loop may be rendered any number of times, which makes counting it pointless.
    // This flag implies `in_control_flow`, since a loop is itself a control-flow tag.
    bool in_loop;
    bool in_control_flow;
};

// Walks the elements of a body and, through control-flow tags only, of the
// bodies nested in them, in document order, with an explicit stack: control
// flow may nest as deep as the template. `visit(element, under)` sees every
// element; `under` tells whether it sits in a `z-for` (first) and in any
// control-flow tag (second); returning false stops the walk. `descend(node)`
// may skip a control-flow body.
template <class Visit, class Descend>
void walk_control_flow(std::span<const TemplateElement> elements, Visit visit, Descend descend) {
    // A body together with the place where its walk goes on. `next` already points past the
    // control-flow node whose body was entered, so a resumed frame continues with the sibling
    // after it.
    struct Frame {
        std::span<const TemplateElement> elements;
        std::size_t next;
        std::pair<bool, bool> under;
    };
    // The frame being walked stays out of the stack: a body without control
    // flow to enter allocates nothing.
    Frame f{elements, 0, {false, false}};
    std::vector<Frame> stack;
    for (;;) {
        if (f.next == f.elements.size()) {
            if (stack.empty()) return;
            f = stack.back();
            stack.pop_back();
            continue;
        }
        const TemplateElement& e = f.elements[f.next++];
        const std::pair<bool, bool> under = f.under;
        if (!visit(e, under)) return;
        const Node* node = node_of(e);
        if (!node) continue;
        const std::string_view name = tag_name_of(*node);
        // Decided by the tag's own name: an element that merely has a 'z-if' key is not entered,
        // nor are components and fills. A fill inside a nested component therefore belongs to that
        // component and not to this walk.
        if (name == "z-fill" || !is_control_flow_tag(name)) continue;
        if (const NodeWithBody* wb = body_node(*node); wb && descend(*wb)) {
            // The current frame has to be saved before `f` is overwritten in the next statement.
            // For a z-if holding fill A, followed by fill B, the outer frame is saved with `next`
            // at 1, A is visited, and the restored frame then yields B.
            stack.push_back(f);
            // The loop flag is inherited, so a z-if inside a z-for still counts as in a loop. The
            // second flag is set for every body entered.
            f = {wb->body->elements, 0, {under.first || name == "z-for", true}};
        }
    }
}

// A control-flow node records whether fills sit beneath it, so the walk skips
// bodies without any and a node's fills cost no more than the way to them.
void collect_body_fills(std::span<const TemplateElement> elements, std::vector<FillEntry>& out) {
    walk_control_flow(
        elements,
        [&](const TemplateElement& e, std::pair<bool, bool> under) {
            const Node* node = node_of(e);
            if (node && tag_name_of(*node) == "z-fill") out.push_back({node, under.first, under.second});
            return true;
        },
        [](const NodeWithBody& wb) { return wb.contains_fills; });
}

bool contains_only_fills(std::span<const TemplateElement> elements) {
    // Each visit overwrites this, yet it ends up right: the first false stops the walk, so only a
    // run of true values can go on. An empty body gives true.
    bool only = true;
    walk_control_flow(
        elements,
        [&](const TemplateElement& e, std::pair<bool, bool>) {
            if (const Node* node = node_of(e)) {
                const std::string_view name = tag_name_of(*node);
                only = name == "z-fill" || is_control_flow_tag(name);
            } else {
                only = is_blank_text(e);
            }
            return only;
        },
        [](const NodeWithBody&) { return true; });
    return only;
}

std::optional<TemplateParseError> check_content_beside_fills(const ParserContext& ctx,
                                                             std::span<const TemplateElement> elements) {
    std::optional<TemplateParseError> error;
    walk_control_flow(
        elements,
        [&](const TemplateElement& e, std::pair<bool, bool>) {
            if (const Node* node = node_of(e)) {
                const std::string_view name = tag_name_of(*node);
                // Control flow is accepted here because the walk enters its body next, with or
                // without fills in it. Text in a z-if beside a fill is thus reported at the text
                // itself.
                if (name == "z-fill" || is_control_flow_tag(name)) return true;
                error = at_token(ctx,
                                 base::format("Tag '<{}>' cannot appear next to '<z-fill>' tags. When a component "
                                              "body contains '<z-fill>' tags, all other content must be inside the "
                                              "fills.",
                                              name),
                                 start_tag_of(*node).token);
                return false;
            }
            if (const auto* expr = std::get_if<Shared<Expr>>(&e)) {
                error = at_token(ctx,
                                 "Expression cannot appear next to '<z-fill>' tags. When a component body contains "
                                 "'<z-fill>' tags, all other content must be inside the fills.",
                                 (*expr)->token);
                return false;
            }
            // Nodes and expressions have been handled above, so this must be text; std::get would
            // throw for any other alternative added to the element type.
            const Text& text = std::get<Text>(e);
            if (is_blank(text.token.content)) return true;
            error = at_token(ctx,
                             "Text cannot appear next to '<z-fill>' tags. When a component body contains '<z-fill>' "
                             "tags, all other content must be inside the fills (whitespace-only text is allowed for "
                             "formatting).",
                             text.token);
            return false;
        },
        [](const NodeWithBody&) { return true; });
    return error;
}

enum class FillNameKind { none, dynamic, static_name };

std::pair<FillNameKind, std::string_view> fill_name(const HtmlStartTag& tag) {
    // Goes backwards because the last attribute that can give the name wins. `name="a"` followed
    // by 'z-bind' is dynamic, since the mapping may replace the name; with 'z-bind' first and
    // `name="a"` after it, the name is the static "a".
    for (auto it = tag.attrs.rbegin(); it != tag.attrs.rend(); ++it) {
        const std::string_view key = it->key.content;
        if (key == "z-name" || key == "z-bind") return {FillNameKind::dynamic, {}};
        if (key == "name")
            return {FillNameKind::static_name, it->inner_value ? std::string_view(it->inner_value->content) : ""};
    }
    return {FillNameKind::none, {}};
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
    for (const std::string& n : names)
        if (n == name) return true;
    return false;
}

std::optional<TemplateParseError> check_slot_data_fields(const ParserContext& ctx, const HtmlStartTag& fill,
                                                         std::string_view slot, std::string_view host,
                                                         const std::vector<std::string>& declared) {
    // Also read from the end: a 'z-bind' after 'data' may replace it, so nothing can be checked
    // then. Only the last 'data' attribute counts, and one without a destructuring pattern names
    // no fields to compare.
    for (auto it = fill.attrs.rbegin(); it != fill.attrs.rend(); ++it) {
        const std::string_view key = it->key.content;
        if (key == "z-bind") return std::nullopt;
        if (key != "data") continue;
        if (!it->fill_data_pattern()) return std::nullopt;
        for (const FillDataField& f : it->fill_data_pattern()->fields) {
            // An empty list means that the slot declares a shape without fields, so any field in
            // the pattern is an error. A slot with no declared shape is a different case: the
            // caller finds no entry for it and does not call this function.
            if (!declared.empty() && contains(declared, f.source.content)) continue;
            std::string tail = declared.empty() ? std::string("This slot's declared data shape has no fields.")
                                                : base::format("Available fields: {}.", join(declared, ", "));
            return at_token(ctx,
                            base::format("Slot '{}' on tag '<{}>' does not expose a slot-data field named '{}'. {}",
                                         slot, host, f.source.content, tail),
                            f.source);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Checks what a component is given against its slot rules. `fills` must be the fills of this
// node's own body, as gathered by collect_body_fills; an empty list makes any non-blank content
// the default slot. Fills are checked one by one, then dynamic ones against the free slots, then
// the required slots.
std::optional<TemplateParseError> check_component_slots(const ParserContext& ctx, const Node& node,
                                                        const std::vector<FillEntry>& fills) {
    const HtmlStartTag& tag = start_tag_of(node);
    const std::string_view host = tag.name.content;
    if (host.size() < 2 || !has_z_prefix(host) || is_reserved_structural_tag(host)) return std::nullopt;
    // Stands in when the component has no rules, so that the checks which need none, such as
    // content beside fills and duplicate fill names, still run.
    static const TagRules defaults;
    const TagRules* found = rules_for(ctx, host);
    const TagRules& rules = found ? *found : defaults;
    const auto& allowed = rules.allowed_slots;
    const auto& required = rules.required_slots;
    auto at_host = [&](std::string message) { return at_token(ctx, std::move(message), tag.token); };

    NameIndex allowed_names;
    if (allowed)
        for (const std::string& n : *allowed) allowed_names.insert(n);
    NameIndex provided;
    // Counts fill tags, not distinct names. The same name in a z-if and in its z-else counts
    // twice, so a high enough count proves little and the names are compared as well at the end.
    std::size_t provided_count = 0;
    bool any_dynamic = false, dynamic_in_loop = false;
    if (!fills.empty()) {
        const NodeWithBody* wb = body_node(node);
        if (wb)
            if (auto e = check_content_beside_fills(ctx, wb->body->elements)) return e;
        NameIndex matched;
        NameIndex seen;  // static names of the fills outside control flow
        std::size_t dynamic_outside = 0;
        for (const FillEntry& f : fills) {
            const HtmlStartTag& fill = start_tag_of(*f.node);
            auto [kind, n] = fill_name(fill);
            if (kind == FillNameKind::none) {
                // A fill without any name attribute adds to the count only; there is no name to
                // hold against the allowed or required slots.
                ++provided_count;
                continue;
            }
            if (kind == FillNameKind::dynamic) {
                if (!f.in_control_flow) ++dynamic_outside;
                any_dynamic = true;
                // In a loop the number of fills is unknown, so it is not counted, and the flag
                // switches off the required-slot checks altogether. Outside a loop a dynamic fill
                // can serve for one slot.
                if (f.in_loop)
                    dynamic_in_loop = true;
                else
                    ++provided_count;
                continue;
            }
            if (allowed) {
                if (!allowed_names.contains(n))
                    return at_token(ctx, base::format("Tag '<{}>' does not allow a slot named '{}'.", host, n),
                                    fill.token);
                // Holds distinct allowed names, so a name repeated in several branches takes up
                // only one slot when the free ones are counted below.
                matched.insert(n);
            }
            auto fields = rules.slot_data_fields.find(std::string(n));
            if (fields != rules.slot_data_fields.end())
                if (auto e = check_slot_data_fields(ctx, fill, n, host, fields->second)) return e;
            // Repeats are refused only among fills outside control flow, as branches may exclude
            // each other: a z-if and its z-else can both fill "header". The short circuit also
            // keeps the names of fills in branches out of `seen`.
            if (!f.in_control_flow && !seen.insert(n))
                return at_token(ctx,
                                base::format("Duplicate <z-fill> with name='{}' found. Each fill name can only appear "
                                             "once.",
                                             n),
                                fill.token);
            provided.insert(n);
            ++provided_count;
        }
        if (allowed && dynamic_outside > 0) {
            // With three allowed slots and two filled statically, one is free; a second dynamic
            // fill outside control flow could only repeat a name or use a forbidden one. The
            // comparison before the subtraction keeps the unsigned result from wrapping around.
            const std::size_t free = allowed->size() > matched.size() ? allowed->size() - matched.size() : 0;
            if (dynamic_outside > free)
                return at_host(base::format(
                    "Tag '<{}>' allows {} slot(s), but {} are statically filled and there are {} additional dynamic "
                    "fill(s) outside control flow. The dynamic fill(s) will either duplicate an existing slot or use "
                    "a non-allowed name.",
                    host, allowed->size(), matched.size(), dynamic_outside));
        }
    } else {
        const NodeWithBody* wb = body_node(node);
        bool has_content = false;
        // Whitespace between the tags is not content, so a component whose body is only line
        // breaks is treated like an empty one.
        if (wb)
            for (const TemplateElement& e : wb->body->elements) has_content = has_content || !is_blank_text(e);
        if (has_content) {
            provided.insert("default");
            provided_count = 1;
            if (allowed && !allowed_names.contains("default"))
                return at_host(base::format(
                    "Tag '<{}>' does not allow a 'default' slot, but body content was provided.", host));
        }
    }
    if (required.empty() || dynamic_in_loop) return std::nullopt;
    // With fewer fills than required slots some slot must stay empty, whatever the dynamic names
    // turn out to be. This test therefore still runs when dynamic fills are present, while the
    // comparison by name does not.
    if (provided_count < required.size())
        return at_host(base::format("Tag '<{}>' requires {} slot(s), but only {} <z-fill> tag(s) were provided.", host,
                                    required.size(), provided_count));
    if (any_dynamic) return std::nullopt;
    // `provided` includes names from fills inside control flow, so a required slot that is filled
    // only under a z-if passes here.
    for (const std::string& r : required)
        if (!provided.contains(r)) return at_host(base::format("Tag '<{}>' must have a slot named '{}'.", host, r));
    return std::nullopt;
}

// ---- siblings -----------------------------------------------------------------------------------

std::optional<TemplateParseError> check_fill_placement(const ParserContext& ctx, const HtmlStartTag& tag,
                                                       const std::vector<OpenTag>& open) {
    // Looks outward from the innermost open tag and steps over control flow; the first other tag
    // decides. A fill in a z-if inside z-Card passes, while one in a div inside z-Card is refused
    // because of the div.
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        const std::string_view a = it->start_tag().name.content;
        if (is_control_flow_tag(a)) continue;
        if (is_reserved_structural_tag(a) || !has_z_prefix(a))
            return at_token(ctx,
                            base::format("Tag '<z-fill>' cannot be inside '<{}>'. It must be inside a component tag "
                                         "(e.g., '<z-component>' or '<z-MyComp>').",
                                         a),
                            tag.token);
        return std::nullopt;
    }
    return at_token(ctx,
                    "Tag '<z-fill>' must be inside a component tag (e.g., '<z-component>' or '<z-MyComp>').",
                    tag.token);
}

std::optional<TemplateParseError> check_continuation(const ParserContext& ctx, const Node& node,
                                                     std::span<const TemplateElement> siblings) {
    // Keys count as well as tag names, so `<p z-else>` is held to the same rule as a z-else tag.
    const std::string_view name = control_flow_tag_of(node);
    const auto predecessors = continuation_predecessors(name);
    if (predecessors.empty()) return std::nullopt;
    const Token& at = start_tag_of(node).token;
    // Only the nearest sibling that is not blank text matters: each path below returns once it is
    // found. The search never goes further back to look for a matching z-if.
    for (auto it = siblings.rbegin(); it != siblings.rend(); ++it) {
        if (is_blank_text(*it)) continue;
        if (const Node* sibling = node_of(*it)) {
            // A sibling with both z-if and z-for stands for z-if, so a z-else may follow it but a
            // z-empty may not. A z-else may not follow another z-else, as it is not among its own
            // predecessors.
            const std::string_view s = control_flow_tag_of(*sibling);
            for (std::string_view p : predecessors)
                if (p == s) return std::nullopt;
            return at_token(ctx,
                            base::format("Tag '<{}>' must follow one of: {}. Found '<{}>' instead.", name,
                                         format_tag_list(predecessors), s),
                            at);
        }
        return at_token(ctx,
                        base::format("Tag '<{}>' must follow one of: {}. Found other content in between.", name,
                                     format_tag_list(predecessors)),
                        at);
    }
    // Reached when there are no siblings at all or only blank text.
    return at_token(
        ctx, base::format("Tag '<{}>' must follow one of: {}. No previous tag found.", name, format_tag_list(predecessors)),
        at);
}

std::optional<TemplateParseError> check_fill_grouping(const ParserContext& ctx, const Node& node,
                                                      std::span<const TemplateElement> siblings,
                                                      bool siblings_have_fill) {
    const std::string_view name = tag_name_of(node);
    // Grouping matters only once a fill is involved, either as the new node or among its siblings,
    // so ordinary bodies leave here without any search.
    if (name != "z-fill" && !siblings_have_fill) return std::nullopt;
    const Node* previous = nullptr;
    // Text and expressions are stepped over; for a component's body, check_content_beside_fills
    // deals with those.
    for (auto it = siblings.rbegin(); it != siblings.rend() && !previous; ++it) previous = node_of(*it);
    if (!previous) return std::nullopt;
    const std::string_view previous_name = tag_name_of(*previous);
    // Both tests use the tag's own name, so a div with a 'z-if' key counts as ordinary content and
    // may not follow a fill.
    const bool c = is_fill_or_control_flow_tag(name);
    const bool s = is_fill_or_control_flow_tag(previous_name);
    if (c != s)
        return at_token(ctx,
                        base::format("Tag '<{}>' cannot follow '<{}>' here. '<z-fill>' (and control flow) tags must "
                                     "be grouped together, not mixed with other tags.",
                                     name, previous_name),
                        start_tag_of(node).token);
    if (!c) return std::nullopt;
    // A control-flow node without a body has no content to object to. Fills and ordinary tags give
    // false at once, so the body is walked only where that can matter.
    auto mixed = [&](const Node& n) {
        const NodeWithBody* wb = body_node(n);
        return is_control_flow_tag(tag_name_of(n)) && wb && !contains_only_fills(wb->body->elements);
    };
    auto message = [](std::string_view tag) {
        return base::format("Control flow tag '<{}>' is a sibling of '<z-fill>' but contains non-fill content. When "
                            "mixed with '<z-fill>' tags, control flow tags must contain only '<z-fill>' or other "
                            "control flow tags.",
                            tag);
    };
    if (mixed(node)) return at_token(ctx, message(name), start_tag_of(node).token);
    // The previous node needs the test too, because no fill may have been present when it was
    // placed. A z-if with text is accepted at first, and this line reports it when a z-fill
    // follows.
    if (mixed(*previous)) return at_token(ctx, message(previous_name), start_tag_of(*previous).token);
    return std::nullopt;
}

// ---- placing ------------------------------------------------------------------------------------

// The static slot a z-slot defines, if its name is known before render time.
std::optional<StaticNamedSlot> static_slot_of(const HtmlStartTag& tag) {
    StaticNamedSlot slot;
    bool named = false;
    for (auto it = tag.attrs.rbegin(); it != tag.attrs.rend(); ++it) {
        const std::string_view key = it->key.content;
        // Read from the end, so a dynamic name or a mapping hides a static name written before it,
        // and the slot cannot be listed in advance. A static name written last wins.
        if (key == "z-name" || key == "z-bind") return std::nullopt;
        if (key == "name") {
            if (!it->inner_value) return std::nullopt;
            slot.token = *it->inner_value;
            named = true;
            break;
        }
    }
    // A slot without a name is the "default" one. Its token takes the position of the whole tag,
    // since there is no name in the source to point at.
    if (!named) slot.token = Token{"default", tag.token.start_index(), tag.token.end_index(), tag.token.line_col()};
    // This has three states: true, false, and no value when it is known only at render time. Again
    // the last attribute that bears on it wins: 'required' after 'z-bind' gives true, the reverse
    // order leaves it open. The presence of 'required' is enough; its value is not read.
    slot.required = false;
    for (auto it = tag.attrs.rbegin(); it != tag.attrs.rend(); ++it) {
        const std::string_view key = it->key.content;
        if (key == "required") {
            slot.required = true;
            break;
        }
        if (key == "z-required" || key == "z-bind") {
            slot.required = std::nullopt;
            break;
        }
    }
    return slot;
}

template <class T>
void append_copies(TreeList<T>& to, const TreeList<T>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

}  // namespace

std::optional<TemplateParseError> validate_and_append_node(const ParserContext& ctx, Shared<Node>&& placed,
                                                           std::vector<StaticNamedSlot> slots,
                                                           const std::vector<OpenTag>& open, Template& owner,
                                                           std::vector<TemplateElement>& elements, std::size_t first,
                                                           bool& owner_has_fill, bool body_reaches_fill) {
    // All checks come before the first change to `owner`, `elements` and `owner_has_fill`, so a
    // returned error leaves those three as they were. A new rule belongs above the point where
    // `contains_fills` is set.
    Node& node = placed.make_mut();  // the builder's own: no copy
    // `first` is where the siblings of this node begin in the list, and it must not exceed the
    // list's size. The span would dangle once the node is appended, so it may be used only for the
    // checks.
    const auto siblings = std::span<const TemplateElement>(elements).subspan(first);
    const HtmlStartTag& tag = start_tag_of(node);
    const std::string_view name = tag.name.content;
    // Most nodes are plain elements: rules that only a "z-" name (any case)
    // or an attribute can break are skipped for the others.
    auto z_like = [](std::string_view n) { return n.size() >= 2 && n[1] == '-' && (n[0] | 0x20) == 'z'; };
    // Setting bit 0x20 turns 'Z' into 'z', so wrongly cased prefixes count too; otherwise the case
    // check would be skipped for just the names it exists for.
    const bool z_name = z_like(name);
    const bool bare = !z_name && tag.attrs.empty();
    std::vector<FillEntry> fills;
    // `body_reaches_fill` must be true whenever the body holds fills, directly or under control
    // flow. If it were false, the list would stay empty and check_component_slots would take the
    // fills for default content.
    if (const NodeWithBody* wb = body_node(node); wb && body_reaches_fill)
        collect_body_fills(wb->body->elements, fills);
    if (z_name)
        if (auto e = check_tag_name_case(ctx, tag.name, false)) return e;
    // An end tag spelled as its start tag passed with it.
    if (const NodeWithBody* wb = body_node(node); wb && z_like(wb->end_tag.name.content) &&
                                                  wb->end_tag.name.content != tag.name.content)
        if (auto e = check_tag_name_case(ctx, wb->end_tag.name, true)) return e;
    if (name == "z-fill")
        if (auto e = check_fill_placement(ctx, tag, open)) return e;
    // Even a plain element without attributes is checked when user rules exist, as one of them may
    // require an attribute on it.
    if (!bare || !ctx.shared->user_rules->empty())
        if (auto e = check_attributes(ctx, tag)) return e;
    if (!tag.attrs.empty())
        if (auto e = check_attribute_passes(ctx, tag)) return e;
    if (z_name)
        if (auto e = check_component_slots(ctx, node, fills)) return e;
    // A bare node has neither a z- name nor a key, so it cannot be a continuation.
    if (!bare)
        if (auto e = check_continuation(ctx, node, siblings)) return e;
    // Runs for plain elements as well, because a div placed after a fill is one of the mixtures it
    // refuses.
    if (auto e = check_fill_grouping(ctx, node, siblings, owner_has_fill)) return e;

    // collect_body_fills relies on this flag when the enclosing body is examined: a control-flow
    // node that lacked it would be skipped and its fills missed.
    if (!fills.empty())
        if (auto* wb = std::get_if<NodeWithBody>(&node)) wb->contains_fills = true;
    // The slots are listed in a fixed order: the one this tag defines, those handed in by the
    // caller, then those of the body. One whose name is known only at render time is left out.
    if (name == "z-slot")
        if (auto slot = static_slot_of(tag)) owner.slots.push_back(std::move(*slot));
    for (StaticNamedSlot& s : slots) owner.slots.push_back(std::move(s));
    std::visit(
        [&](const auto& n) {
            // Only a node with a body has slots to pass up. They are copied, not moved, because
            // the body stays in the tree and keeps its own list.
            if constexpr (std::is_same_v<std::decay_t<decltype(n)>, NodeWithBody>)
                append_copies(owner.slots, n.body->slots);
            owner.comments.append(n.comments);
            owner.used_variables.append(n.used_variables);
        },
        node);
    // `name` is a view into the node, so it is read here, before the next statement moves the node
    // into the list.
    owner_has_fill = owner_has_fill || name == "z-fill";
    elements.emplace_back(std::move(placed));
    return std::nullopt;
}

std::optional<TemplateParseError> check_raw_node_attributes(const ParserContext& ctx, const Node& node) {
    // A raw node gets only the props, tag-rule and metadata checks; the pair rules, the
    // blank-value rules and all the rules on siblings are not applied by this function.
    return check_attributes(ctx, start_tag_of(node));
}

}  // namespace zelto::template_::parser
