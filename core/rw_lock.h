// core/rw_lock.h: the bar store's reader-writer lock, whose uncontended reader writes only memory of
// its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace zelto_core {

namespace rw_lock_detail {

/// Where a thread says which lock it reads under. One per thread that has read, in the thread's own
/// storage, linked into a registry that writers scan; unlinked when the thread ends.
struct ReaderSlot {
    std::atomic<const void*> lock{nullptr};  ///< the RwLock read under, or null
    ReaderSlot* prev = nullptr;              ///< registry links, under the registry's mutex
    ReaderSlot* next = nullptr;
};

/// This thread's slot, or null until its first read. Initial-exec: a plain %fs-relative load, with no
/// call into the dynamic linker on every read.
[[gnu::tls_model("initial-exec")]] inline constinit thread_local ReaderSlot* this_thread_slot = nullptr;

/// True once the process can make every other thread pass a full memory barrier (membarrier(2));
/// until then, and where it cannot, readers put a fence of their own between slot and check.
inline std::atomic<bool> asymmetric{false};

/// Readers: the fence between writing the slot and reading the lock's state.
inline void reader_fence() noexcept {
    if (asymmetric.load(std::memory_order_relaxed)) [[likely]]
        std::atomic_signal_fence(std::memory_order_seq_cst);  // the writer's membarrier supplies the rest
    else
        std::atomic_thread_fence(std::memory_order_seq_cst);
}

/// This thread's slot, linked into the registry; null where it cannot be (the thread reads counted).
ReaderSlot* register_this_thread();
/// Slots in the registry now.
size_t registered_slots();
/// membarrier(2): every other running thread of the process passes a full memory barrier.
void barrier_on_every_thread() noexcept;

}  // namespace rw_lock_detail

/* A reader-writer lock for short critical sections, read far more often than written.

   A reader announces itself in a slot of its own thread, then checks for a writer; when there is
   none it reads. Neither step is an atomic read-modify-write of shared memory, so an uncontended
   read costs a few plain loads and stores (std::shared_mutex costs two contended-line atomics, and
   the engine takes a read lock several times per bar). A writer raises the writer bit, makes every
   thread pass a memory barrier (membarrier, skipped when no other thread has ever read), and waits
   until no slot names this lock. The classic pairing of the two orders means a reader either sees
   the writer bit and steps back, or the writer sees the reader's slot and waits.

   A thread whose slot is busy (it already reads another store) counts itself in the state word
   instead, with one atomic add and one subtract. A waiting writer turns new readers away, so writers
   are not starved; writers queue on a mutex among themselves. Waits block (futex) or yield; they do
   not spin hot. Not re-entrant, like std::shared_mutex; satisfies SharedLockable and Lockable. */
class RwLock {
public:
    RwLock() = default;
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;

    void lock_shared() noexcept {
        rw_lock_detail::ReaderSlot* slot = rw_lock_detail::this_thread_slot;
        if (slot && !slot->lock.load(std::memory_order_relaxed)) [[likely]] {
            slot->lock.store(this, std::memory_order_relaxed);
            rw_lock_detail::reader_fence();
            if (!(state_.load(std::memory_order_acquire) & writer)) [[likely]]
                return;
            slot->lock.store(nullptr, std::memory_order_release);
        }
        lock_shared_slow();
    }
    bool try_lock_shared() noexcept;
    void unlock_shared() noexcept {
        rw_lock_detail::ReaderSlot* slot = rw_lock_detail::this_thread_slot;
        if (slot && slot->lock.load(std::memory_order_relaxed) == this) [[likely]] {
            slot->lock.store(nullptr, std::memory_order_release);
            return;
        }
        // A counted reader; the last one out while a writer waits wakes it.
        if (state_.fetch_sub(1, std::memory_order_release) == (writer | 1)) [[unlikely]]
            state_.notify_all();
    }

    void lock();
    bool try_lock();
    void unlock();

private:
    static constexpr uint32_t writer = 1u << 31;  ///< set while a writer holds the lock or waits for it

    [[gnu::noinline]] void lock_shared_slow() noexcept;
    /// Makes the writer bit visible to every slot reader and waits until none reads this lock. With
    /// `wait` false only looks once: true when no slot reader was found.
    bool drain_slot_readers(bool wait);

    std::atomic<uint32_t> state_{0};  ///< the writer bit and the number of counted readers
    std::mutex writers_;
};

}  // namespace zelto_core
