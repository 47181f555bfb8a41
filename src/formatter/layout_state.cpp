#include "formatter/layout_state.hpp"

#include <algorithm>
#include <iterator>

#include "formatter/edits.hpp"

namespace zelto::formatter {

void PositionSet::insert(std::uint64_t pos) {
    if (pos / 64 < bits_.size()) {
        bits_[pos / 64] |= std::uint64_t{1} << (pos % 64);
        return;
    }
    if (std::ranges::find(beyond_, pos) == beyond_.end()) beyond_.push_back(pos);
}

bool PositionSet::contains(std::uint64_t pos) const noexcept {
    if (pos / 64 < bits_.size()) return (bits_[pos / 64] >> (pos % 64)) & 1;
    return std::ranges::find(beyond_, pos) != beyond_.end();
}

const ProtectedLookup::Span* ProtectedLookup::last_starting_before(std::uint64_t pos, bool strict) const {
    auto before = [&](std::uint64_t start) { return strict ? start < pos : start <= pos; };
    // The last chunk whose first range qualifies, then the last range in it.
    const std::size_t c = static_cast<std::size_t>(
        std::ranges::partition_point(chunk_starts_, before) - chunk_starts_.begin());
    if (c == 0) return nullptr;
    const std::vector<Span>& chunk = chunks_[c - 1];
    auto it = std::ranges::partition_point(chunk, [&](const Span& s) { return before(s.start); });
    return &*std::prev(it);
}

void ProtectedLookup::add(const ProtectedRange& r) {
    if (r.start > r.end) {
        reversed_.push_back(r);
        return;
    }
    if (!r.allow_insert_at_end) closed_ends_.insert(r.end);
    auto later = [&](std::size_t a, std::size_t b) { return later_head(a, b); };
    if (current_ == SIZE_MAX || (!runs_[current_].spans.empty() && runs_[current_].spans.back().start > r.start)) {
        // A new run; a drained run that is not the current one is free.
        if (current_ != SIZE_MAX && !runs_[current_].waiting) free_runs_.push_back(current_);
        if (free_runs_.empty()) {
            current_ = runs_.size();
            runs_.emplace_back();
        } else {
            current_ = free_runs_.back();
            free_runs_.pop_back();
            runs_[current_].spans.clear();
            runs_[current_].next = 0;
        }
    }
    Run& run = runs_[current_];
    run.spans.push_back(Span{r.start, r.end});
    if (!run.waiting) {
        run.waiting = true;
        waiting_.push_back(current_);
        std::ranges::push_heap(waiting_, later);
    }
}

void ProtectedLookup::take_waiting(std::uint64_t pos, bool strict) {
    auto later = [&](std::size_t a, std::size_t b) { return later_head(a, b); };
    while (!waiting_.empty()) {
        Run& run = runs_[waiting_.front()];
        const Span head = run.spans[run.next];
        if (strict ? head.start >= pos : head.start > pos) return;
        insert(head);
        std::ranges::pop_heap(waiting_, later);
        if (++run.next < run.spans.size()) {
            // A run that keeps growing behind the questions gives back the
            // room of what they drew in (a body's ranges wait while those
            // of each element inside it join one run and are drawn in).
            if (run.next >= 64 && 2 * run.next >= run.spans.size()) {
                run.spans.erase(run.spans.begin(), run.spans.begin() + static_cast<std::ptrdiff_t>(run.next));
                run.next = 0;
                if (run.spans.capacity() > 4 * run.spans.size()) run.spans.shrink_to_fit();
            }
            std::ranges::push_heap(waiting_, later);
            continue;
        }
        const std::size_t drained = waiting_.back();
        waiting_.pop_back();
        run.waiting = false;
        if (drained != current_) {
            free_runs_.push_back(drained);
        } else {
            // New ranges may join it while their starts increase; its old
            // ones are in the chunks.
            run.spans.clear();
            run.next = 0;
        }
    }
}

std::vector<ProtectedLookup::Span> ProtectedLookup::new_chunk() {
    std::vector<Span> chunk;
    chunk.reserve(chunk_limit + 1);
    return chunk;
}

void ProtectedLookup::insert(Span r) {
    // Where the range goes: after the last range starting at or before it.
    At at{0, 0};
    if (!chunks_.empty()) {
        // Most ranges arrive in source order: after the last one.
        const Span& last = chunks_.back().back();
        if (last.start <= r.start) {
            at = {chunks_.size() - 1, chunks_.back().size()};
        } else {
            const std::size_t c = static_cast<std::size_t>(
                std::ranges::upper_bound(chunk_starts_, r.start) - chunk_starts_.begin());
            if (c == 0) {
                at = {0, 0};
            } else {
                const std::vector<Span>& chunk = chunks_[c - 1];
                at = {c - 1, static_cast<std::size_t>(
                                 std::ranges::upper_bound(chunk, r.start, {}, &Span::start) - chunk.begin())};
            }
        }
        if (at.index > 0) {
            Span& prev = chunks_[at.chunk][at.index - 1];
            if (prev.end >= r.end) return;  // inside a recorded range
            if (prev.start == r.start) {
                prev.end = r.end;
                at.index -= 1;
            } else {
                chunks_[at.chunk].insert(chunks_[at.chunk].begin() + static_cast<std::ptrdiff_t>(at.index),
                                         Span{r.start, r.end});
            }
        } else {
            chunks_[0].insert(chunks_[0].begin(), Span{r.start, r.end});
            chunk_starts_[0] = r.start;
        }
    } else {
        chunks_.push_back(new_chunk());
        chunks_.back().push_back(Span{r.start, r.end});
        chunk_starts_.push_back(r.start);
    }
    // Ranges after it that it now holds drop out.
    std::size_t c = at.chunk, i = at.index + 1;
    while (c < chunks_.size()) {
        std::vector<Span>& chunk = chunks_[c];
        std::size_t j = i;
        while (j < chunk.size() && chunk[j].end <= r.end) ++j;
        const bool more = j == chunk.size();
        chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(i), chunk.begin() + static_cast<std::ptrdiff_t>(j));
        if (chunk.empty()) {
            chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
            chunk_starts_.erase(chunk_starts_.begin() + static_cast<std::ptrdiff_t>(c));
        } else {
            chunk_starts_[c] = chunk.front().start;
            ++c;
        }
        if (!more) break;
        i = 0;
    }
    // A full chunk splits in two; one that ranges in source order filled
    // gives only the last to a new chunk.
    if (chunks_[at.chunk].size() > chunk_limit) {
        std::vector<Span>& full = chunks_[at.chunk];
        const bool appended = at.chunk + 1 == chunks_.size() && at.index + 1 == full.size();
        const std::size_t keep = appended ? chunk_limit : chunk_limit / 2;
        std::vector<Span> upper = new_chunk();
        upper.assign(full.begin() + static_cast<std::ptrdiff_t>(keep), full.end());
        full.resize(keep);
        chunk_starts_.insert(chunk_starts_.begin() + static_cast<std::ptrdiff_t>(at.chunk) + 1, upper.front().start);
        chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(at.chunk) + 1, std::move(upper));
    }
}

bool ProtectedLookup::contains(std::uint64_t start, std::uint64_t end) {
    take_waiting(start, false);
    if (const Span* s = last_starting_before(start, false); s && s->end >= end) return true;
    return std::ranges::any_of(reversed_, [&](const ProtectedRange& r) { return r.start <= start && end <= r.end; });
}

bool ProtectedLookup::overlaps(std::uint64_t start, std::uint64_t end) {
    take_waiting(end, true);
    if (const Span* s = last_starting_before(end, true); s && s->end > start) return true;
    return std::ranges::any_of(reversed_, [&](const ProtectedRange& r) { return r.start < end && start < r.end; });
}

bool ProtectedLookup::touches_insertion(std::uint64_t pos) {
    take_waiting(pos, false);
    if (const Span* s = last_starting_before(pos, false); s && s->end > pos) return true;
    // A range ending at pos without the flag starts at or before pos.
    if (closed_ends_.contains(pos)) return true;
    return std::ranges::any_of(reversed_, [&](const ProtectedRange& r) { return edit_touches(r, pos, pos); });
}

std::vector<ProtectedRange> ProtectedLookup::take_merged() {
    take_waiting(UINT64_MAX, false);
    std::vector<Run>().swap(runs_);
    // The undominated ranges in order: one that starts at or before the end
    // of the one before joins it. A merged range ends where its last one
    // does, so its flag is that of every range ending there, each kept or
    // inside one kept: whether none refuses insertion there.
    std::size_t count = 0;
    std::uint64_t end = 0;
    for (const std::vector<Span>& chunk : chunks_) {
        for (const Span& s : chunk) {
            if (count == 0 || s.start > end) ++count;
            end = s.end;
        }
    }
    std::vector<ProtectedRange> merged;
    merged.reserve(count + reversed_.size());
    for (std::vector<Span>& chunk : chunks_) {
        for (const Span& s : chunk) {
            if (!merged.empty() && s.start <= merged.back().end) merged.back().end = s.end;
            else merged.push_back(ProtectedRange{s.start, s.end, false});
        }
        std::vector<Span>().swap(chunk);
    }
    for (ProtectedRange& r : merged) r.allow_insert_at_end = !closed_ends_.contains(r.end);
    // A reversed range is dropped inside a merged one and kept as it is
    // elsewhere, as in the merge of all.
    if (!reversed_.empty()) {
        merged.insert(merged.end(), reversed_.begin(), reversed_.end());
        merge_protected_ranges(merged);
    }
    *this = ProtectedLookup(0);
    return merged;
}

}  // namespace zelto::formatter
