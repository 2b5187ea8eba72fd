#include "frame/thread_exit.hpp"

#include <pthread.h>

#include <array>
#include <atomic>

namespace vnb {

namespace {

// Which functions this thread armed, by their slot.
constinit thread_local unsigned armedOnThisThread = 0;

class ThreadExitKey {
public:
    ThreadExitKey() noexcept { created_ = pthread_key_create(&key_, &runArmed) == 0; }
    ~ThreadExitKey() {
        if (created_) pthread_key_delete(key_);
    }
    ThreadExitKey(const ThreadExitKey&) = delete;
    ThreadExitKey& operator=(const ThreadExitKey&) = delete;

    void arm(ThreadExitWork work) noexcept {
        const int slot = slotOf(work);
        if (slot < 0 || !created_) return;
        if (armedOnThisThread == 0) pthread_setspecific(key_, this);  // any value but null runs the destructor
        armedOnThisThread |= 1u << slot;
    }

private:
    // acq_rel: a slot's function is written before another thread reads it
    // through the slot's number.
    int slotOf(ThreadExitWork work) noexcept {
        for (int slot = 0; slot < kThreadExitWork; ++slot) {
            ThreadExitWork expected = nullptr;
            if (works_[static_cast<size_t>(slot)].compare_exchange_strong(expected, work, std::memory_order_acq_rel) ||
                expected == work)
                return slot;
        }
        return -1;
    }

    static void runArmed(void* self) noexcept {
        auto& key = *static_cast<ThreadExitKey*>(self);
        for (int slot = 0; slot < kThreadExitWork; ++slot)
            if (armedOnThisThread & (1u << slot))
                if (auto work = key.works_[static_cast<size_t>(slot)].load(std::memory_order_acquire)) work();
        armedOnThisThread = 0;
    }

    pthread_key_t key_{};
    bool created_ = false;
    std::array<std::atomic<ThreadExitWork>, kThreadExitWork> works_{};
};

ThreadExitKey& threadExitKey() noexcept {
    static ThreadExitKey key;
    return key;
}

}  // namespace

void atThreadExit(ThreadExitWork work) noexcept { threadExitKey().arm(work); }

}  // namespace vnb
