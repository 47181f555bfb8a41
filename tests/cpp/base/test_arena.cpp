/*
 * Checks that an arena hands out aligned memory that stays intact while it grows, copies ranges
 * and text, and can be used again after being moved from. The tests hold on to the pointers and
 * views they were given and read them back after further allocations, so a block that was reused
 * or overwritten shows up as a changed value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/arena.hpp"

using zelto::base::Arena;

namespace {
struct Node {
    std::uint64_t a;
    char b;
};
struct alignas(32) Wide {
    char c;
};
}  // namespace

TEST(Arena, AlignsAndKeepsEveryAllocation) {
    Arena arena;
    std::vector<std::pair<Node*, std::uint64_t>> nodes;
    // Enough mixed allocations to cross several block boundaries.
    for (std::uint64_t i = 0; i < 20000; ++i) {
        (void)arena.store(std::string(i % 7, 'x'));
        // The 0 to 6 bytes stored just before shift the next free position, so a 32-byte boundary
        // has to be reached by padding, not by luck.
        Wide* w = arena.make<Wide>(Wide{'w'});
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(w) % 32, 0u);
        Node* n = arena.make<Node>(i, 'n');
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(n) % alignof(Node), 0u);
        nodes.emplace_back(n, i);
    }
    for (auto [n, v] : nodes) ASSERT_EQ(n->a, v);
}

TEST(Arena, LargeCopiesAndTexts) {
    Arena arena;
    std::string_view small = arena.store("head");
    std::vector<int> big(1 << 20);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<int>(i);
    std::span<int> copy = arena.copy(big);
    std::string_view after = arena.store("tail");  // still served after the large block
    EXPECT_EQ(copy.size(), big.size());
    EXPECT_EQ(copy[12345], 12345);
    EXPECT_EQ(after, "tail");
    EXPECT_EQ(small, "head");
    EXPECT_TRUE(arena.copy(std::span<const int>()).empty());
    EXPECT_TRUE(arena.store("").empty());
}

TEST(Arena, MovedFromArenaSharesNoBlock) {
    Arena a;
    std::string_view first = a.store("first");
    Arena b(std::move(a));
    // Has the same length as "first": if both arenas still wrote to one block, this text could
    // land on the earlier one and change it.
    std::string_view from_old = a.store("XXXXX");  // NOLINT(bugprone-use-after-move): reuse is allowed
    std::string_view from_new = b.store("second");
    EXPECT_EQ(first, "first");
    EXPECT_EQ(from_old, "XXXXX");
    EXPECT_EQ(from_new, "second");
    Arena c;
    c = std::move(b);
    std::string_view again = b.store("YYYYYY");  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(c.store("third"), "third");
    EXPECT_EQ(first, "first");
    EXPECT_EQ(from_new, "second");
    EXPECT_EQ(again, "YYYYYY");
}
