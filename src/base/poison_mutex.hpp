// A mutex guarding one value, with a poisoned flag: a guard left by an
// exception (a broken invariant, or an allocation failure mid-update) may have
// left the value half changed, so the flag is set and every later lock is
// refused for good. Ordinary error results never poison.
#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace zelto::base {

template <class T>
class PoisonMutex {
public:
    template <class... A>
    explicit PoisonMutex(A&&... args) : value_(std::forward<A>(args)...) {}
    PoisonMutex(const PoisonMutex&) = delete;
    PoisonMutex& operator=(const PoisonMutex&) = delete;

    class Guard {
    public:
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), exceptions_(other.exceptions_) {}
        ~Guard() {
            if (!owner_) return;
            if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
            owner_->mutex_.unlock();
        }
        [[nodiscard]] T& operator*() const noexcept { return owner_->value_; }
        [[nodiscard]] T* operator->() const noexcept { return &owner_->value_; }

    private:
        friend class PoisonMutex;
        explicit Guard(PoisonMutex* owner) noexcept : owner_(owner), exceptions_(std::uncaught_exceptions()) {}
        PoisonMutex* owner_;
        int exceptions_;
    };

    // Takes the mutex, calling `block(mutex)` to wait only when it is busy (so
    // a caller can stop holding other resources while it waits). Nothing when
    // the mutex is poisoned; it is then released again at once.
    template <class Block>
    [[nodiscard]] std::optional<Guard> lock(Block&& block) {
        if (!mutex_.try_lock()) block(mutex_);
        if (poisoned_) {
            mutex_.unlock();
            return std::nullopt;
        }
        return Guard(this);
    }
    [[nodiscard]] std::optional<Guard> lock() {
        return lock([](std::mutex& m) { m.lock(); });
    }

private:
    std::mutex mutex_;
    bool poisoned_ = false;  // read and written only while the mutex is held
    T value_;
};

}  // namespace zelto::base
