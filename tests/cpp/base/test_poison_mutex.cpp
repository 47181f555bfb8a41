/*
 * Checks a mutex that owns its value and refuses further locks once an exception has left a scope
 * holding it. Locking gives a result to test first; the first dereference reaches the guard, the
 * second the protected value.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "base/poison_mutex.hpp"

using zelto::base::PoisonMutex;

TEST(PoisonMutex, AnExceptionUnderTheLockPoisonsItForGood) {
    PoisonMutex<int> m(0);
    {
        auto g = m.lock();
        ASSERT_TRUE(g);
        **g = 5;
    }
    {
        auto g = m.lock();  // an ordinary release keeps it usable
        ASSERT_TRUE(g);
        EXPECT_EQ(**g, 5);
    }
    EXPECT_THROW(
        {
            auto g = m.lock();
            throw std::logic_error("broken invariant");
        },
        std::logic_error);
    EXPECT_FALSE(m.lock());
    EXPECT_FALSE(m.lock());  // and the refusal released the mutex again
}

// The guard is destroyed after the handler has finished, in an ordinary scope exit, so no
// exception is passing through it.
TEST(PoisonMutex, AnExceptionCaughtInsideTheLockDoesNotPoison) {
    PoisonMutex<int> m(0);
    {
        auto g = m.lock();
        try {
            throw std::runtime_error("handled");
        } catch (const std::runtime_error&) {
        }
    }
    EXPECT_TRUE(m.lock());
}

TEST(PoisonMutex, SerialisesThreads) {
    PoisonMutex<long> m(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // The temporary guard lives until the end of the full expression, so the increment
            // runs under the lock.
            for (int i = 0; i < 10000; ++i) ++**m.lock();
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(**m.lock(), 80000);
}
