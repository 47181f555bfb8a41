// Scoped depth counter for recursive descents: every parser bounds its
// recursion with one, so deep input ends in an error record, never a stack
// overflow.
#pragma once

#include <cstddef>

namespace zelto::base {

class DepthGuard {
public:
    DepthGuard(std::size_t& depth, std::size_t limit) noexcept : depth_(depth), ok_(++depth <= limit) {}
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    [[nodiscard]] bool ok() const noexcept { return ok_; }
    explicit operator bool() const noexcept { return ok_; }

private:
    std::size_t& depth_;
    bool ok_;
};

}  // namespace zelto::base
