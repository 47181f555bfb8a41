// State one layout walk shares between bodies: the plan being written, an
// ordered index of the protected ranges recorded so far, and the column meter
// of the source. Internal to the layout engine and its helpers.
#pragma once

#include <cstdint>
#include <cstddef>
#include <string_view>
#include <vector>

#include "formatter/plan.hpp"
#include "formatter/spans.hpp"

namespace zelto::formatter {

// A set of source positions: one bit per position of the source, so that
// positions recorded roughly in order stay close in memory; positions past
// the source (none in a well-formed plan) are kept in a list.
class PositionSet {
public:
    explicit PositionSet(std::size_t source_size) : bits_(source_size / 64 + 1, 0) {}
    void insert(std::uint64_t pos);
    [[nodiscard]] bool contains(std::uint64_t pos) const noexcept;

private:
    std::vector<std::uint64_t> bits_;
    std::vector<std::uint64_t> beyond_;
};

// The protected ranges of a layout walk: answers containment, overlap and
// insertion-touch questions about them as recorded (not merged), each in
// logarithmic time, and gives them merged at the end. A range inside another
// recorded one adds nothing to these answers nor to the merged ranges and is
// left out of the ordered part, so starts and ends there both increase. The
// ranges are kept only here: a region under "fmt: off" records several per
// element, and a list of them as recorded beside this one would cost more
// than the template's tree.
class ProtectedLookup {
public:
    explicit ProtectedLookup(std::size_t source_size) : closed_ends_(source_size) {}
    void add(const ProtectedRange& r);
    // Some range r with r.start <= start and end <= r.end.
    [[nodiscard]] bool contains(std::uint64_t start, std::uint64_t end);
    // Some range r with r.start < end and start < r.end.
    [[nodiscard]] bool overlaps(std::uint64_t start, std::uint64_t end);
    // An insertion at `pos` touches some range (edit_touches).
    [[nodiscard]] bool touches_insertion(std::uint64_t pos);
    // An edit of [start, end) touches some range: an insertion when the two
    // meet, an overlap otherwise. A line break written in a gap so touched is
    // dropped.
    [[nodiscard]] bool touches_edit(std::uint64_t start, std::uint64_t end) {
        return start == end ? touches_insertion(start) : overlaps(start, end);
    }
    // Every range added, ordered and merged as merge_protected_ranges leaves
    // them, in a list of its own length. Leaves the lookup empty.
    [[nodiscard]] std::vector<ProtectedRange> take_merged();

private:
    struct Span {
        std::uint64_t start;
        std::uint64_t end;
    };
    struct At {
        std::size_t chunk;
        std::size_t index;
    };
    // The undominated ranges by start, in chunks of bounded size: a range
    // recorded inside a stretch left open earlier (the body of an element)
    // moves only its own chunk's tail. A chunk never grows past its first
    // room, and one filled in source order stays full.
    static constexpr std::size_t chunk_limit = 512;
    [[nodiscard]] static std::vector<Span> new_chunk();
    // The last range with start <= pos (or with start < pos when `strict`),
    // if any.
    [[nodiscard]] const Span* last_starting_before(std::uint64_t pos, bool strict) const;
    void insert(Span r);

    // A range starting past every position asked about so far cannot change
    // an answer yet. Ranges wait in runs of increasing starts until a
    // question reaches them, and join the chunks mostly in source order,
    // although a body records its ranges before those of the elements inside.
    struct Run {
        std::vector<Span> spans;
        std::size_t next = 0;  // the first still waiting
        bool waiting = false;  // in `waiting_`
    };
    // Moves every waiting range starting at or before `pos` (before it when
    // `strict`) into the chunks, least start first.
    void take_waiting(std::uint64_t pos, bool strict);
    [[nodiscard]] bool later_head(std::size_t a, std::size_t b) const noexcept {
        return runs_[a].spans[runs_[a].next].start > runs_[b].spans[runs_[b].next].start;
    }
    std::vector<Run> runs_;
    std::vector<std::size_t> waiting_;  // runs with ranges waiting: a heap, least head start on top
    std::vector<std::size_t> free_runs_;
    std::size_t current_ = SIZE_MAX;    // the run new ranges join while their starts increase

    std::vector<std::vector<Span>> chunks_;             // each non-empty
    std::vector<std::uint64_t> chunk_starts_;           // start of each chunk's first range
    PositionSet closed_ends_;                           // ends of ranges refusing insertion there
    std::vector<ProtectedRange> reversed_;              // start > end: asked one by one
};

// Protected ranges go to `lookup`, not to the plan: the caller takes them
// merged from there.
struct LayoutState {
    explicit LayoutState(LayoutPlan& plan, ProtectedLookup& lookup, std::string_view source,
                         const PrefixRule& prefix_rule = {})
        : plan(plan), lookup(lookup), columns(source), prefix_rule(prefix_rule) {}
    void protect(std::uint64_t start, std::uint64_t end, bool allow_insert_at_end) {
        lookup.add(ProtectedRange{start, end, allow_insert_at_end});
    }

    LayoutPlan& plan;
    ProtectedLookup& lookup;
    ColumnMeter columns;
    const PrefixRule& prefix_rule;

    // Working lists of the body directive walk, kept between bodies.
    struct DirectiveEntry {
        ByteSpan span;                      // source positions
        std::size_t item;                   // index into the items, or npos for a gap comment
        const template_::Comment* comment;
        bool is_target;                     // an element, expression or non-blank text
    };
    std::vector<DirectiveEntry> directive_entries;
    std::vector<std::size_t> next_target;
};

}  // namespace zelto::formatter
