/*
 * Storage for the match array: small buffers live on the C heap, and on Linux those of 2 MiB or
 * more in an anonymous mapping. grow_to moves a buffer from the first kind to the second, never
 * back. The mapped length is not stored but recomputed from capacity_, so the two must keep
 * matching.
 */
#include "platform/peg/node_buffer.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zelto::platform::peg {

namespace {

// Below this the allocator's own reuse is cheaper than a mapping.
constexpr std::size_t map_threshold = std::size_t{2} << 20;
constexpr std::size_t huge_page = std::size_t{2} << 20;
constexpr std::size_t max_nodes = UINT32_MAX;

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

NodeBuffer& NodeBuffer::operator=(NodeBuffer&& other) noexcept {
    if (this != &other) {
        release();
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        mapped_ = other.mapped_;
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
        other.mapped_ = false;
    }
    return *this;
}

void NodeBuffer::grow_to(std::size_t capacity) {
    if (capacity <= capacity_) return;
    // Match indices (`next`, marks) are 32-bit: refuse to grow past them
    // rather than wrap; only inputs of several gigabytes come near.
    if (capacity_ >= max_nodes) throw std::bad_alloc();
    if (capacity > max_nodes) capacity = max_nodes;
    std::size_t bytes = capacity * sizeof(MatchNode);
#if defined(__linux__)
    if (bytes >= map_threshold) {
        bytes = round_up(bytes, huge_page);
        void* p = MAP_FAILED;
        if (mapped_) {
            // Growth may move the block, so references into the buffer do not outlive it; indices
            // do.
            p = mremap(data_, round_up(capacity_ * sizeof(MatchNode), huge_page), bytes, MREMAP_MAYMOVE);
        } else {
            p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p != MAP_FAILED && data_ != nullptr) {
                std::memcpy(p, data_, size_ * sizeof(MatchNode));
                std::free(data_);
            }
        }
        // Members change only past this point, so a failed growth leaves the old nodes owned and
        // usable.
        if (p == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
        madvise(p, bytes, MADV_HUGEPAGE);  // advice only; failure is harmless
#endif
        data_ = static_cast<MatchNode*>(p);
        // The rounding is handed out as capacity: 200000 nodes of 16 bytes round up to 4 MiB, room
        // for 262144.
        capacity_ = std::min(bytes / sizeof(MatchNode), max_nodes);
        mapped_ = true;
        return;
    }
#endif
    // On Linux a mapped buffer never gets here, since any larger capacity is over the threshold;
    // realloc sees only heap blocks or null.
    void* p = std::realloc(data_, bytes);
    if (p == nullptr) throw std::bad_alloc();
    data_ = static_cast<MatchNode*>(p);
    capacity_ = capacity;
}

void NodeBuffer::shrink_to(std::size_t capacity) noexcept {
#if defined(__linux__)
    if (!mapped_ || capacity >= capacity_) return;
    const std::size_t old_bytes = round_up(capacity_ * sizeof(MatchNode), huge_page);
    const std::size_t bytes = round_up(capacity * sizeof(MatchNode), huge_page);
    if (bytes == 0 || bytes >= old_bytes) return;
    // Shrinking in place never moves the mapping.
    if (mremap(data_, old_bytes, bytes, 0) == MAP_FAILED) return;
    capacity_ = std::min(bytes / sizeof(MatchNode), max_nodes);
    // push_back tests size_ == capacity_, so a size left above the capacity would never trigger
    // growth.
    size_ = std::min(size_, capacity_);
#else
    (void)capacity;
#endif
}

// Leaves size_, capacity_ and mapped_ as they were, so the caller must overwrite them or be done
// with the object.
void NodeBuffer::release() noexcept {
    if (data_ == nullptr) return;
#if defined(__linux__)
    if (mapped_) {
        munmap(data_, round_up(capacity_ * sizeof(MatchNode), huge_page));
        data_ = nullptr;
        return;
    }
#endif
    std::free(data_);
    data_ = nullptr;
}

}  // namespace zelto::platform::peg
