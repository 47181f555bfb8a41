// The bounded cache: the least recently used entries give way past the bound,
// which counts each entry's cost; a held value outlives its entry; threads
// fill one small cache; a failed allocation in an insert leaves the cache as
// it was.
#include <gtest/gtest.h>

#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/bounded_cache.hpp"

using zelto::base::BoundedCache;

namespace {

// Each word of `uses` ("key" or "key:cost") is found, or kept when it is not;
// what stays after, of the keys `asked`.
std::string kept_after(std::size_t capacity, const std::string& uses, const std::string& asked) {
    BoundedCache<const std::string> cache(capacity);
    std::istringstream words(uses);
    for (std::string w; words >> w;) {
        const std::size_t colon = w.find(':');
        const std::string key = w.substr(0, colon);
        const std::size_t cost = colon == std::string::npos ? 1 : std::stoul(w.substr(colon + 1));
        if (!cache.find(key)) cache.insert(key, "value of " + key, cost);
    }
    std::string out;
    std::istringstream keys(asked);
    for (std::string k; keys >> k;) {
        const auto held = cache.find(k);
        if (held) {
            EXPECT_EQ(*held, "value of " + k);
        }
        out += held ? k : "-";
    }
    EXPECT_LE(cache.charged(), capacity);
    return out;
}

}  // namespace

TEST(BoundedCache, LeastRecentlyUsedGivesWay) {
    struct Row {
        std::size_t capacity;
        const char* uses;
        const char* want;  // of "a b c d e": each key kept, or "-"
    };
    const Row rows[] = {
        {3, "a b c", "abc--"},
        {3, "a b c d", "-bcd-"},
        {3, "a b c a d", "a-cd-"},  // a look-up makes a key the most recent
        {3, "a b c c c d e", "--cde"},
        {1, "a b", "-b---"},
        {5, "a b c d e a b c d e", "abcde"},
        // costs: as many of the most recent go as the new entry needs
        {10, "a:4 b:4 c:4", "-bc--"},
        {10, "a:4 b:4 c:2 d:2", "-bcd-"},
        {10, "a:1 b:1 c:1 d:10", "---d-"},
        {10, "a:3 b:3 e:11", "ab---"},  // costs more than the bound alone: not kept, nothing goes
        {10, "a:0 b c", "abc--"},       // a cost of 0 counts as 1
    };
    for (const Row& r : rows) EXPECT_EQ(kept_after(r.capacity, r.uses, "a b c d e"), r.want) << r.uses;
}

TEST(BoundedCache, KeepsTheFirstValueAndHoldsWhatGivesWay) {
    BoundedCache<const std::string> cache(1);
    const auto first = cache.insert("k", std::string("one"));
    EXPECT_EQ(*cache.insert("k", std::string("two")), "one");
    cache.insert("other", std::string("three"));
    EXPECT_EQ(cache.find("k"), nullptr);
    EXPECT_EQ(*first, "one");  // the hold outlives the entry
    EXPECT_EQ(*cache.insert("big", std::string("four"), 2), "four");  // handed back, not kept
    EXPECT_EQ(cache.find("big"), nullptr);
    EXPECT_EQ(BoundedCache<int>(0).capacity(), 1u);
}

// Eight threads find and keep 300 keys in a cache of 16: each finds its own
// key's value, and the cache never holds more than its bound.
TEST(BoundedCache, ThreadsThatFillOneSmallCache) {
    BoundedCache<const std::string> cache(16);
    std::vector<int> bad(8, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (std::size_t k = 0; k < 3000; ++k) {
                const std::string key = std::to_string((k * 7 + t * 13) % 300);
                auto held = cache.find(key);
                if (!held) held = cache.insert(key, "v" + key, 1 + k % 3);
                if (*held != "v" + key || cache.charged() > 16) ++bad[t];
            }
        });
    for (auto& th : threads) th.join();
    for (int b : bad) EXPECT_EQ(b, 0);
}

namespace {

// Counts down the allocations of the cache's nodes; the one that reaches 0
// fails (none while it is 0).
thread_local int allocations_until_failure = 0;

template <class T>
struct FailingAllocator {
    using value_type = T;
    FailingAllocator() = default;
    template <class U>
    FailingAllocator(const FailingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        if (allocations_until_failure > 0 && --allocations_until_failure == 0) throw std::bad_alloc();
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
    friend bool operator==(const FailingAllocator&, const FailingAllocator&) = default;
};

}  // namespace

// An insert into a full cache fails at each of its allocations in turn (the
// list node, then the index entry, where a node once stayed unindexed and
// the cache held five entries under a bound of four for good): the cache is
// as it was, and later inserts keep the bound.
TEST(BoundedCache, FailedInsertChangesNothing) {
    using Cache = BoundedCache<const std::string, FailingAllocator<std::byte>>;
    int failures = 0;
    for (int fail_at = 1;; ++fail_at) {
        Cache cache(4);
        for (const char* key : {"a", "b", "c", "d"}) cache.insert(key, std::string(key));
        allocations_until_failure = fail_at;
        bool failed = false;
        try {
            cache.insert("e", std::string("e"));
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        allocations_until_failure = 0;
        if (!failed) break;
        ++failures;
        EXPECT_EQ(cache.size(), 4u) << fail_at;
        EXPECT_EQ(cache.charged(), 4u) << fail_at;
        EXPECT_EQ(cache.find("e"), nullptr) << fail_at;
        for (const char* key : {"a", "b", "c", "d"}) {
            const auto held = cache.find(key);
            EXPECT_TRUE(held && *held == key) << fail_at << " " << key;
        }
        for (const char* key : {"e", "f", "g", "h", "i"}) cache.insert(key, std::string(key));
        EXPECT_EQ(cache.size(), 4u) << fail_at;
        EXPECT_EQ(cache.charged(), 4u) << fail_at;
        EXPECT_EQ(cache.find("e"), nullptr) << fail_at;
        EXPECT_TRUE(cache.find("i")) << fail_at;
    }
    EXPECT_GE(failures, 2);  // the list node and the index entry at least
}
