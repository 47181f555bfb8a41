#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>

#include "base/depth_guard.hpp"

namespace {

using zelto::base::DepthGuard;

struct Descent {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool out_of_stack = false;
};

// A frame of a few hundred bytes per level, kept from being optimised away.
[[gnu::noinline]] void descend(Descent& d, std::size_t limit) {
    DepthGuard guard(d.depth, limit);
    if (!guard) {
        d.out_of_stack = guard.out_of_stack();
        return;
    }
    volatile char pad[512];
    pad[0] = static_cast<char>(d.depth);
    if (d.depth > d.deepest) d.deepest = d.depth;
    descend(d, limit);
    pad[1] = pad[0];
}

void* descend_unbounded(void* arg) {
    descend(*static_cast<Descent*>(arg), SIZE_MAX);
    return nullptr;
}

TEST(DepthGuard, CountsLevelsAndRestoresTheDepth) {
    Descent d;
    descend(d, 10);
    EXPECT_EQ(d.deepest, 10u);
    EXPECT_FALSE(d.out_of_stack);
    EXPECT_EQ(d.depth, 0u);
}

TEST(DepthGuard, StopsBeforeASmallThreadStackRunsOut) {
    for (std::size_t size : {std::size_t{256} << 10, std::size_t{1} << 20}) {
        pthread_attr_t attr;
        ASSERT_EQ(pthread_attr_init(&attr), 0);
        ASSERT_EQ(pthread_attr_setstacksize(&attr, size), 0);
        Descent d;
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, &attr, descend_unbounded, &d), 0);
        pthread_join(thread, nullptr);
        pthread_attr_destroy(&attr);
        EXPECT_TRUE(d.out_of_stack) << size;
        EXPECT_EQ(d.depth, 0u);
        // Most of the stack was used: the reserve is no larger than it needs to be.
        EXPECT_GT(d.deepest * 512, (size - zelto::base::stack_reserve) / 2) << size;
    }
}

}  // namespace
