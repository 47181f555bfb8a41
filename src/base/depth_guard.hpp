// Scoped depth counter for recursive descents: every parser and tree walk
// bounds its recursion with one, so deep input ends in an error record, never a
// stack overflow. Besides its count, a guard refuses to go deeper when the
// current thread has less than `stack_reserve` bytes of stack left, so the same
// input that a large main-thread stack accepts ends in the same orderly error on
// a small thread stack.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelto::base {

// Stack kept free below the deepest guarded frame: enough for the unguarded
// stretch between two guards and for building the error on the way out.
// Instrumented builds have frames several times larger.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t stack_reserve = 160 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr std::size_t stack_reserve = 160 * 1024;
#else
inline constexpr std::size_t stack_reserve = 48 * 1024;
#endif
#else
inline constexpr std::size_t stack_reserve = 48 * 1024;
#endif

// Lowest usable address of the current thread's stack (0 when unknown), read
// once per thread.
[[nodiscard]] std::uintptr_t stack_floor() noexcept;

// Bytes of stack left below the caller's frame (SIZE_MAX when unknown).
[[nodiscard]] inline std::size_t stack_remaining() noexcept {
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const std::uintptr_t floor = stack_floor();
    if (floor == 0) return SIZE_MAX;
    return here > floor ? here - floor : 0;
}

[[nodiscard]] inline bool stack_allows_deeper() noexcept { return stack_remaining() >= stack_reserve; }

class DepthGuard {
public:
    DepthGuard(std::size_t& depth, std::size_t limit) noexcept
        : depth_(depth), counted_ok_(++depth <= limit), ok_(counted_ok_ && stack_allows_deeper()) {}
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    [[nodiscard]] bool ok() const noexcept { return ok_; }
    explicit operator bool() const noexcept { return ok_; }
    // Refused for the stack left to this thread, not for the count.
    [[nodiscard]] bool out_of_stack() const noexcept { return counted_ok_ && !ok_; }

private:
    std::size_t& depth_;
    bool counted_ok_;
    bool ok_;
};

}  // namespace zelto::base
