// For the .cpp files of this library only: a faster writing of a formatter
// (texts put together without ICU), learned from ICU once the formatter is in
// steady use rather than when it is built.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace zelto::platform::cldr::detail {

// A faster writing of a formatter, learned from ICU once the formatter has
// served `Uses` calls through ICU: learning costs about what that many calls
// cost, so a key met once or twice (a sweep over many locales) costs what
// ICU's own construction and calls cost, and a key in steady use pays for its
// learning no more than once over (the rule of renting until renting has cost
// the price of buying). Until then, and where nothing could be learned, the
// formatter writes through ICU, which gives the same text.
template <class W, std::uint32_t Uses>
class LearnedInUse {
public:
    static_assert(Uses > 0);

    // The writing, learned by `learn()` (an optional W) at the call after the
    // first `Uses`; null before that and when nothing was learned. Threads
    // that meet the learning wait for it.
    template <class Learn>
    const W* get(Learn&& learn) {
        const std::uint8_t state = state_.load(std::memory_order_acquire);
        if (state != unknown) return state == learned_state ? &*writing_ : nullptr;
        if (uses_.fetch_add(1, std::memory_order_relaxed) < Uses) return nullptr;
        std::call_once(once_, [&] {
            writing_ = learn();
            state_.store(writing_ ? learned_state : failed, std::memory_order_release);
        });
        return learned() ? &*writing_ : nullptr;
    }

    // For a formatter whose writing cannot be learned: every call goes to ICU
    // without counting.
    void forgo() { state_.store(failed, std::memory_order_release); }

    [[nodiscard]] bool learned() const { return state_.load(std::memory_order_acquire) == learned_state; }

private:
    enum : std::uint8_t { unknown, learned_state, failed };
    std::atomic<std::uint8_t> state_{unknown};
    std::atomic<std::uint32_t> uses_{0};
    std::once_flag once_;
    std::optional<W> writing_;
};

}  // namespace zelto::platform::cldr::detail
