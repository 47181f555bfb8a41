#include "base/arena.hpp"

namespace zelto::base {

void* Arena::allocate_slow(std::size_t size, std::size_t align) {
    if (size > largest_block / 2) {
        // Too large to share a block: give it one of its own and keep bumping in
        // the current block.
        if (size > SIZE_MAX - align) throw std::bad_alloc();
        auto block = std::unique_ptr<std::byte[]>(new std::byte[size + align]);  // left uninitialised
        const auto base = reinterpret_cast<std::uintptr_t>(block.get());
        const std::uintptr_t p = (base + (align - 1)) & ~static_cast<std::uintptr_t>(align - 1);
        blocks_.push_back(std::move(block));
        return reinterpret_cast<void*>(p);
    }
    std::size_t block_size = next_block_;
    while (block_size < size + align) block_size *= 2;
    if (next_block_ < largest_block) next_block_ *= 2;
    blocks_.push_back(std::unique_ptr<std::byte[]>(new std::byte[block_size]));  // left uninitialised
    cursor_ = reinterpret_cast<std::uintptr_t>(blocks_.back().get());
    end_ = cursor_ + block_size;
    const std::uintptr_t p = (cursor_ + (align - 1)) & ~static_cast<std::uintptr_t>(align - 1);
    cursor_ = p + size;
    return reinterpret_cast<void*>(p);
}

}  // namespace zelto::base
