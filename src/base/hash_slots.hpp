// An index by hash over the items of a list that the owner keeps: open
// addressing, kept at most half full by the owner. Each slot holds its item's
// hash (the high half) and the item's place in the list plus one; 0 marks a
// free slot. One allocation to build and to let go, where a node per item
// costs one each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelto::base {

class HashSlots {
public:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    // Enough slots for `items` items at most half full (at least 16, a power
    // of two), all free: the owner adds its items again.
    void reset_for(std::size_t items) {
        std::size_t size = 16;
        while (size < 2 * items) size *= 2;
        slots_.assign(size, Slot{});
    }
    [[nodiscard]] std::size_t slot_count() const noexcept { return slots_.size(); }

    // The place of an item whose hash is `hash` and that `same(place)`
    // accepts; `none` when there is none.
    template <class Same>
    [[nodiscard]] std::size_t find(std::uint64_t hash, Same&& same) const {
        if (slots_.empty()) return none;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask; slots_[at].place; at = (at + 1) & mask)
            if (slots_[at].hash == std::uint32_t(hash >> 32) && same(std::size_t{slots_[at].place} - 1))
                return slots_[at].place - 1;
        return none;
    }
    // One probe: the place of an item `same` accepts, else `none` once
    // `place` is added where the probe ended. Needs a free slot.
    template <class Same>
    std::size_t find_or_add(std::uint64_t hash, std::size_t place, Same&& same) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = hash & mask;
        for (; slots_[at].place; at = (at + 1) & mask)
            if (slots_[at].hash == std::uint32_t(hash >> 32) && same(std::size_t{slots_[at].place} - 1))
                return slots_[at].place - 1;
        slots_[at] = Slot{std::uint32_t(hash >> 32), std::uint32_t(place + 1)};
        return none;
    }
    // Adds an item known to be absent. Needs a free slot.
    void add(std::uint64_t hash, std::size_t place) noexcept {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = hash & mask;
        while (slots_[at].place) at = (at + 1) & mask;
        slots_[at] = Slot{std::uint32_t(hash >> 32), std::uint32_t(place + 1)};
    }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t place = 0;
    };
    std::vector<Slot> slots_;
};

}  // namespace zelto::base
