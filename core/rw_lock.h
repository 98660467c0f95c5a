// core/rw_lock.h: the bar store's reader-writer lock, cheap for an uncontended reader.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace zelto_core {

/* A reader-writer lock for short critical sections. A reader comes in with one atomic add and
   leaves with one atomic subtract (std::shared_mutex costs about twice as much, and the engine takes
   a read lock several times per bar). A writer raises the writer bit, which turns new readers away,
   then waits until the readers inside have left; so a waiting writer goes before later readers and
   cannot be starved. Writers queue on a mutex among themselves. Waiting blocks on the atomic, it
   does not spin. Not re-entrant, like std::shared_mutex; satisfies SharedLockable and Lockable. */
class RwLock {
public:
    RwLock() = default;
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;

    void lock_shared() noexcept {
        if (state_.fetch_add(1, std::memory_order_acquire) & writer) [[unlikely]]
            wait_for_writer();
    }
    bool try_lock_shared() noexcept {
        uint32_t s = state_.load(std::memory_order_relaxed);
        while (!(s & writer))
            if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed))
                return true;
        return false;
    }
    void unlock_shared() noexcept {
        // The last reader out while a writer waits wakes it.
        if (state_.fetch_sub(1, std::memory_order_release) == (writer | 1)) [[unlikely]]
            state_.notify_all();
    }

    void lock() {
        writers_.lock();
        uint32_t s = state_.fetch_or(writer, std::memory_order_acquire) | writer;
        while (s != writer) {
            state_.wait(s, std::memory_order_acquire);
            s = state_.load(std::memory_order_acquire);
        }
    }
    bool try_lock() {
        if (!writers_.try_lock()) return false;
        uint32_t free = 0;
        if (state_.compare_exchange_strong(free, writer, std::memory_order_acquire)) return true;
        writers_.unlock();
        return false;
    }
    void unlock() {
        state_.fetch_and(~writer, std::memory_order_release);
        state_.notify_all();
        writers_.unlock();
    }

private:
    static constexpr uint32_t writer = 1u << 31;  ///< set while a writer holds the lock or waits for it

    /// A reader that found the writer bit: step back out, wait for the writer to finish, come in again.
    [[gnu::noinline]] void wait_for_writer() noexcept {
        for (;;) {
            if (state_.fetch_sub(1, std::memory_order_relaxed) == (writer | 1)) state_.notify_all();
            uint32_t s = state_.load(std::memory_order_relaxed);
            while (s & writer) {
                state_.wait(s, std::memory_order_relaxed);
                s = state_.load(std::memory_order_relaxed);
            }
            if (!(state_.fetch_add(1, std::memory_order_acquire) & writer)) return;
        }
    }

    std::atomic<uint32_t> state_{0};  ///< the writer bit and the number of readers inside or coming in
    std::mutex writers_;
};

}  // namespace zelto_core
