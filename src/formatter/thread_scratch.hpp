// Working memory a thread keeps between formatter passes: large lists that
// would otherwise come as fresh memory on every pass keep their room. A pass
// started while another runs on the same thread (a callback asking for one)
// gets lists of its own.
#pragma once

#include <cstddef>
#include <type_traits>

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

// Empties a working list after a walk over a text of `text_bytes` bytes,
// giving back its room when that is far beyond what such a walk needs.
template <class List>
void empty_keeping_room(List& list, std::size_t text_bytes) {
    list.clear();
    if (list.capacity() * sizeof(list[0]) > 4 * text_bytes + 65536) std::decay_t<decltype(list)>().swap(list);
}

}  // namespace zelto::formatter
