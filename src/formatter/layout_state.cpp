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

void ProtectedLookup::add(const ProtectedRange& r) {
    if (r.start > r.end) {
        reversed_.push_back(r);
        return;
    }
    if (!r.allow_insert_at_end) closed_ends_.insert(r.end);
    // Ranges mostly arrive in source order, or in order inside a stretch left
    // open by earlier ones (the bodies of elements): the last range recorded
    // is a hint for where the next one goes.
    Ranges::iterator after;
    if (last_ != outer_.end() && last_->first <= r.start &&
        (std::next(last_) == outer_.end() || std::next(last_)->first > r.start))
        after = std::next(last_);
    else
        after = outer_.upper_bound(r.start);
    Ranges::iterator at;
    if (after != outer_.begin() && std::prev(after)->second >= r.end) return;  // inside a recorded range
    if (after != outer_.begin() && std::prev(after)->first == r.start) {
        at = std::prev(after);
        at->second = r.end;
    } else {
        at = outer_.emplace_hint(after, r.start, r.end);
    }
    for (auto it = std::next(at); it != outer_.end() && it->second <= r.end;) it = outer_.erase(it);
    last_ = at;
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
