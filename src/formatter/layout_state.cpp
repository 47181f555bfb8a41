#include "formatter/layout_state.hpp"

#include <algorithm>
#include <iterator>

#include "formatter/edits.hpp"

namespace zelto::formatter {

void ProtectedLookup::add(const ProtectedRange& r) {
    if (r.start > r.end) {
        reversed_.push_back(r);
        return;
    }
    // Ranges mostly arrive in source order: insert at the end with a hint.
    if (!r.allow_insert_at_end) closed_ends_.insert(r.end);
    if (!outer_.empty()) {
        auto last = std::prev(outer_.end());
        if (r.start >= last->first) {
            if (last->second >= r.end) return;  // inside the last (largest-ending) range
            if (r.start == last->first) last->second = r.end;
            else outer_.emplace_hint(outer_.end(), r.start, r.end);
            return;
        }
    }
    auto after = outer_.upper_bound(r.start);
    if (after != outer_.begin() && std::prev(after)->second >= r.end) return;  // inside a recorded range
    outer_[r.start] = r.end;
    auto it = outer_.upper_bound(r.start);
    while (it != outer_.end() && it->second <= r.end) it = outer_.erase(it);
}

bool ProtectedLookup::contains(std::uint64_t start, std::uint64_t end) const {
    auto after = outer_.upper_bound(start);
    if (after != outer_.begin() && std::prev(after)->second >= end) return true;
    return std::ranges::any_of(reversed_, [&](const ProtectedRange& r) { return r.start <= start && end <= r.end; });
}

bool ProtectedLookup::overlaps(std::uint64_t start, std::uint64_t end) const {
    auto before_end = outer_.lower_bound(end);  // keys < end lie before it
    if (before_end != outer_.begin() && std::prev(before_end)->second > start) return true;
    return std::ranges::any_of(reversed_, [&](const ProtectedRange& r) { return r.start < end && start < r.end; });
}

bool ProtectedLookup::touches_insertion(std::uint64_t pos) const {
    auto after = outer_.upper_bound(pos);
    if (after != outer_.begin() && std::prev(after)->second > pos) return true;
    // A range ending at pos without the flag starts at or before pos.
    if (closed_ends_.contains(pos)) return true;
    return std::ranges::any_of(reversed_, [&](const ProtectedRange& r) { return edit_touches(r, pos, pos); });
}

}  // namespace zelto::formatter
