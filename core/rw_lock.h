// core/rw_lock.h: the bar store's reader-writer lock: one atomic word, and writers go first.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zelto_core {

/* A reader-writer lock for short critical sections, read far more often than written.

   One atomic word holds a writer bit, a sleeper bit and the number of readers inside or coming in.
   Uncontended, a reader comes in with one atomic add and leaves with one subtract, and a writer takes
   the lock with one compare-exchange and leaves with one atomic and; nothing depends on how many
   threads have ever read. A writer that finds readers inside keeps the writer bit while it waits for
   them, and a reader that finds the bit steps back out: so a waiting writer goes before new readers
   and writers are not starved (glibc's std::shared_mutex prefers readers, which could hold a writer
   off for good). Writers take the bit one at a time.

   Whoever must wait sleeps on a condition variable, first setting the sleeper bit in the same
   read-modify-write that reads the state it waits on, with the mutex held. A thread that changes the
   state reads that bit in the same atomic operation, so either the sleeper sees the change or the
   changer sees the sleeper and wakes it. A condition variable rather than std::atomic wait, which
   some C++20 systems offer only on newer releases. Not re-entrant, like std::shared_mutex; satisfies
   SharedLockable and Lockable.

   Unlike std::mutex, it may be destroyed only when no thread is inside any of its calls: an unlock
   that wakes sleepers still locks mutex_ after its release, by which time another thread may have
   taken and released the lock on the fast path. The bar store ensures this, since every thread in a
   store call holds a handle that keeps the store, and so its lock, alive. */
class RwLock {
public:
    RwLock() = default;
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;

    void lock_shared() noexcept {
        if (state_.fetch_add(1, std::memory_order_acquire) & writer) [[unlikely]]
            lock_shared_slow();
    }
    bool try_lock_shared() noexcept {
        uint32_t s = state_.load(std::memory_order_relaxed);
        while (!(s & writer))
            if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed))
                return true;
        return false;
    }
    void unlock_shared() noexcept {
        // The last reader out while a writer waits asleep wakes it.
        if (state_.fetch_sub(1, std::memory_order_release) == (writer | sleeper | 1)) [[unlikely]]
            wake_sleepers();
    }

    void lock() noexcept {
        if (!try_lock()) [[unlikely]]
            lock_slow();
    }
    bool try_lock() noexcept {
        uint32_t s = state_.load(std::memory_order_relaxed);
        while (!(s & ~sleeper))  // no writer, no reader
            if (state_.compare_exchange_weak(s, s | writer, std::memory_order_acquire, std::memory_order_relaxed))
                return true;
        return false;
    }
    void unlock() noexcept {
        if (state_.fetch_and(~writer, std::memory_order_release) & sleeper) [[unlikely]]
            wake_sleepers();
    }

private:
    static constexpr uint32_t writer = 1u << 31;  ///< set while a writer holds the lock or waits for its readers
    static constexpr uint32_t sleeper = 1u << 30;  ///< set while a thread may sleep on cv_
    static constexpr uint32_t readers = sleeper - 1;  ///< the count of readers inside or coming in

    [[gnu::noinline]] void lock_shared_slow() noexcept;
    [[gnu::noinline]] void lock_slow() noexcept;
    [[gnu::noinline]] void wake_sleepers() noexcept;

    std::atomic<uint32_t> state_{0};
    std::mutex mutex_;  ///< held from setting the sleeper bit until asleep, and while clearing it
    std::condition_variable cv_;
};

}  // namespace zelto_core
