#include "formatter/layout_state.hpp"

#include <algorithm>
#include <iterator>

#include "formatter/edits.hpp"

namespace zelto::formatter {

std::size_t PositionSet::slot_of(std::uint64_t key) const noexcept {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
    while (slots_[i] != 0 && slots_[i] != key) i = (i + 1) & mask;
    return i;
}

void PositionSet::insert(std::uint64_t pos) {
    const std::uint64_t key = pos + 1;
    if (key == 0) {
        has_last_position_ = true;
        return;
    }
    if (2 * (size_ + 1) > slots_.size()) {
        std::vector<std::uint64_t> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : 2 * old.size(), 0);
        for (std::uint64_t k : old)
            if (k != 0) slots_[slot_of(k)] = k;
    }
    std::uint64_t& slot = slots_[slot_of(key)];
    if (slot == 0) {
        slot = key;
        ++size_;
    }
}

bool PositionSet::contains(std::uint64_t pos) const noexcept {
    const std::uint64_t key = pos + 1;
    if (key == 0) return has_last_position_;
    return !slots_.empty() && slots_[slot_of(key)] == key;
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
