// Growable array of recorded matches. A parse writes several matches per
// input byte, so a large buffer is mapped directly, with huge pages where the
// system offers them, and grows by remapping instead of copying: first-touch
// page faults and growth copies were most of the cost of parsing large inputs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelto::platform::peg {

struct MatchNode {
    std::uint16_t rule;
    std::uint32_t start;
    std::uint32_t end;
    std::uint32_t next;  // pre-order index after this match's inner matches
};

class NodeBuffer {
public:
    NodeBuffer() noexcept = default;
    explicit NodeBuffer(std::size_t capacity_hint) { grow_to(capacity_hint < 64 ? 64 : capacity_hint); }
    NodeBuffer(NodeBuffer&& other) noexcept
        : data_(other.data_), size_(other.size_), capacity_(other.capacity_), mapped_(other.mapped_) {
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
        other.mapped_ = false;
    }
    NodeBuffer& operator=(NodeBuffer&& other) noexcept;
    NodeBuffer(const NodeBuffer&) = delete;
    NodeBuffer& operator=(const NodeBuffer&) = delete;
    ~NodeBuffer() { release(); }

    // Called for every match of every rule call: kept inline, growth out of line.
    [[gnu::always_inline]] void push_back(const MatchNode& n) {
        if (size_ == capacity_) [[unlikely]]
            grow();
        data_[size_++] = n;
    }
    // Only ever shrinks: failed alternatives cut their matches back.
    void truncate(std::size_t n) noexcept {
        if (n < size_) size_ = n;
    }
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }
    // Keeps room for at most about `capacity` matches (a mapped buffer gives
    // back its tail; a smaller one stays as it is), dropping matches beyond it.
    void shrink_to(std::size_t capacity) noexcept;
    // Room for `n` matches, kept from earlier use when there is enough.
    void reserve(std::size_t n) { grow_to(n < 64 ? 64 : n); }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    MatchNode& operator[](std::size_t i) noexcept { return data_[i]; }
    const MatchNode& operator[](std::size_t i) const noexcept { return data_[i]; }

private:
    void grow_to(std::size_t capacity);  // throws std::bad_alloc
    [[gnu::noinline]] void grow() { grow_to(capacity_ < 64 ? 64 : capacity_ * 2); }
    void release() noexcept;

    MatchNode* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool mapped_ = false;
};

}  // namespace zelto::platform::peg
