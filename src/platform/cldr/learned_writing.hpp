// For the .cpp files of this library only: a faster writing of a formatter
// (texts put together without ICU), learned from ICU at the formatter's
// second use rather than when it is built.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace zelto::platform::cldr::detail {

// A faster writing of a formatter, learned from ICU at the formatter's second
// use instead of when it is built: a key met once (a sweep over many locales)
// costs about what ICU's own construction costs, and a key in use learns once.
// Until then, and where nothing could be learned, the formatter writes through
// ICU, which gives the same text.
template <class W>
class LearnedAtSecondUse {
public:
    // The writing, learned by `learn()` (an optional W) at the second call;
    // null before that and when nothing was learned. Threads that meet the
    // learning wait for it.
    template <class Learn>
    const W* get(Learn&& learn) {
        const std::uint8_t state = state_.load(std::memory_order_acquire);
        if (state != unknown) return state == learned ? &*writing_ : nullptr;
        if (uses_.fetch_add(1, std::memory_order_relaxed) == 0) return nullptr;
        std::call_once(once_, [&] {
            writing_ = learn();
            state_.store(writing_ ? learned : failed, std::memory_order_release);
        });
        return state_.load(std::memory_order_acquire) == learned ? &*writing_ : nullptr;
    }

private:
    enum : std::uint8_t { unknown, learned, failed };
    std::atomic<std::uint8_t> state_{unknown};
    std::atomic<std::uint32_t> uses_{0};
    std::once_flag once_;
    std::optional<W> writing_;
};

}  // namespace zelto::platform::cldr::detail
