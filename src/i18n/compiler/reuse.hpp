// Lowering work kept from one compile to the next on the same compiler.
// The catalogs of a compile fall into groups: two catalogs that define a
// common message id, or one of which references a message that the other
// defines, are in one group. A public output's checks, plan, lowering and
// manifest entry read only the catalogs of its message's group, and the
// compile's context (active locales, packages, fallbacks, the heads of all
// catalogs in order). So a group whose catalogs have the sources (digests) and
// whose compile has the context of the last compile lowers to what it did
// then, and is taken over whole. What a group lowers reaches no other group's
// lines or source-map entries, so groups are lowered apart.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "i18n/compiler/expansion.hpp"
#include "i18n/compiler/lowering.hpp"
#include "i18n/link/linked_graph.hpp"

namespace zelto::i18n {

// One compiled line of a group, viewed for merging the groups' lines in id
// order: `key` holds the id's first sixteen bytes as big-endian numbers (zero
// past its end), so that most comparisons need no look at the text. Ids
// share a long prefix ("zelto-"), and the lines merged at one time are
// neighbours in id order: eight bytes would often tie.
struct LineRef {
    std::array<std::uint64_t, 2> key;
    std::string_view id;
    std::string_view text;
    // The group's source-map entries placed within this line.
    const SourceMapEntry* maps = nullptr;
    std::size_t maps_count = 0;
    friend bool operator<(const LineRef& a, const LineRef& b) noexcept {
        return a.key != b.key ? a.key < b.key : a.id < b.id;
    }
};

// What lowering one group (or a whole compile) gave.
struct GroupLowering {
    std::vector<OutputId> outputs;  // in public-output order
    std::vector<std::string> output_texts;            // output_id_text of each
    std::vector<std::uint32_t> text_order;            // the outputs' indices in output text order
    std::vector<std::vector<SharedEntry>> entries;  // per active locale (ascending), per output
    // Each entry as a member of its locale's object in the manifest's text,
    // for a group lowered apart.
    std::vector<std::vector<std::string>> members;
    LineMaps lines;
    // Each bundle locale's lines (views of `lines`) in id order, once the
    // lines are final (index_lines).
    std::vector<std::pair<std::string_view, std::vector<LineRef>>> line_refs;
    // Every entry of `source_maps` belongs to a line of line_refs.
    bool maps_on_lines = false;
    std::vector<PendingEntry> pending;  // in creation order; emptied once placed
    // Placed within the lines (place_in_lines), for a group lowered apart.
    std::vector<SourceMapEntry> source_maps;
    // Each bundle locale's lines, parsed as one text, where every line reads
    // alone as one entry and every entry's message is a line of the group;
    // otherwise empty. Immutable, shared with the runtimes' bundles.
    ParsedTexts parsed;
};

// The lowering phase's result. Lines and pending entries stay in the groups
// that made them; of one internal id, all are in one group.
struct LoweredOutputs {
    Manifest manifest;
    // For a grouped lowering: per active locale (ascending), each output's
    // text and its member text, in output text order.
    struct Member {
        std::string_view output;
        std::string_view text;
        const SharedEntry* entry;
    };
    std::vector<std::vector<Member>> members;
    std::vector<std::shared_ptr<const GroupLowering>> groups;
    std::uint64_t linked_outputs = 0;
    // Lowered group by group: every output is within the runtime's expansion
    // limits, and each group's source maps are placed within its lines.
    bool grouped = false;
};

// Merges lists each sorted by `less`: `visit(list, at)` takes item `at` of
// list `list`, in merged order, until it returns false (then so does the
// merge). `sizes[list]` is the length of each list; `less(list, at, other,
// at2)` orders two items.
template <class Less, class Visit>
bool merge_sorted_lists(std::span<const std::size_t> sizes, Less&& less, Visit&& visit) {
    struct Cursor {
        std::size_t list;
        std::size_t at;
    };
    auto later = [&less](const Cursor& a, const Cursor& b) { return less(b.list, b.at, a.list, a.at); };
    std::vector<Cursor> heap;
    for (std::size_t list = 0; list < sizes.size(); ++list)
        if (sizes[list]) heap.push_back({list, 0});
    std::make_heap(heap.begin(), heap.end(), later);
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), later);
        Cursor& c = heap.back();
        if (!visit(c.list, c.at)) return false;
        if (++c.at < sizes[c.list]) std::push_heap(heap.begin(), heap.end(), later);
        else heap.pop_back();
    }
    return true;
}

// Fills the group's line_refs from its final lines and placed source maps.
void index_lines(GroupLowering& group);

// Lowers every public output in every active locale (ascending) in one run:
// the first failure in that order ends it.
[[nodiscard]] expected<LoweredOutputs, I18nError> lower_all_outputs(const LinkedGraph& graph,
                                                                    const std::vector<OutputId>& outputs,
                                                                    const std::vector<std::string>& locales);

// Holds the groups of the last successful compile and, per source digest,
// the message ids that the catalog's patterns reference. Bounded by one
// compile: each compile keeps only what its own catalogs and groups made.
// Used under the compiler's lock only.
class LoweringReuse {
public:
    void clear() noexcept;

    // Lowers group by group, taking over each group that the last compile
    // lowered in the same context. Nothing when a group fails or the groups
    // cannot be formed: the caller then lowers in one run, whose first
    // failure is the compile's.
    [[nodiscard]] std::optional<LoweredOutputs> lower(const LinkedGraph& graph, const std::vector<OutputId>& outputs,
                                                      const std::vector<std::string>& locales,
                                                      const std::vector<PackageSpec>& packages,
                                                      const CheckedRegistry& registry);
    // The groups of the last lower() become the ones to reuse; called once
    // the compile has succeeded.
    void commit();

private:
    using Groups = std::map<std::string, std::shared_ptr<const GroupLowering>, std::less<>>;
    using References = std::unordered_map<std::string, std::shared_ptr<const std::vector<std::string>>>;
    std::string context_;
    Groups groups_;
    References references_;
    std::string next_context_;
    Groups next_groups_;
};

// What linking reads besides the catalogs' message ids and messages:
// packages in request order, fallbacks and every catalog's head in order.
[[nodiscard]] std::string linking_context(const std::vector<PackageSpec>& packages, const FallbackMap& fallbacks,
                                          const std::vector<CheckedCatalog>& catalogs);

// The context that every group's lowering and placing reads besides its own
// catalogs; `packages` in request order, which decides owners.
[[nodiscard]] std::string lowering_context(const LinkedGraph& graph, const std::vector<std::string>& locales,
                                           const std::vector<PackageSpec>& packages,
                                           std::string_view formats_revision);

}  // namespace zelto::i18n
