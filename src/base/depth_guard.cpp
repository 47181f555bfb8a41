#include "base/depth_guard.hpp"

#include <pthread.h>

namespace zelto::base {

namespace {

std::uintptr_t read_stack_floor() noexcept {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void* low = nullptr;
    std::size_t size = 0;
    const int rc = pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    if (rc != 0 || low == nullptr) return 0;
    // The guard page(s) at the bottom of a thread's stack are part of the range.
    std::size_t guard = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        if (pthread_attr_getguardsize(&attr, &guard) != 0) guard = 0;
        pthread_attr_destroy(&attr);
    }
    return reinterpret_cast<std::uintptr_t>(low) + guard;
}

// Initial-exec: read on every guarded call, so no lookup through the dynamic
// TLS machinery of a shared object.
thread_local std::uintptr_t floor_cache __attribute__((tls_model("initial-exec"))) = 0;
thread_local bool floor_known __attribute__((tls_model("initial-exec"))) = false;

}  // namespace

std::uintptr_t stack_floor() noexcept {
    if (!floor_known) {
        floor_cache = read_stack_floor();
        floor_known = true;
    }
    return floor_cache;
}

}  // namespace zelto::base
