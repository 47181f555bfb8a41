// Working memory a thread keeps between formatter passes: large lists that
// would otherwise come as fresh memory on every pass keep their room. A pass
// started while another runs on the same thread (a callback asking for one)
// gets lists of its own.
#pragma once

namespace zelto::formatter {

// `T` has `finish()`, called when the holder ends: it empties the lists and
// gives back room it does not want kept.
template <class T>
class ThreadScratch {
public:
    ThreadScratch() {
        thread_local Slot kept;
        if (!kept.busy) {
            shared_ = &kept;
            kept.busy = true;
        }
    }
    ~ThreadScratch() {
        get().finish();
        if (shared_) shared_->busy = false;
    }
    ThreadScratch(const ThreadScratch&) = delete;
    ThreadScratch& operator=(const ThreadScratch&) = delete;

    [[nodiscard]] T& get() noexcept { return shared_ ? shared_->value : own_; }

private:
    struct Slot {
        T value;
        bool busy = false;
    };
    Slot* shared_ = nullptr;
    T own_;
};

}  // namespace zelto::formatter
