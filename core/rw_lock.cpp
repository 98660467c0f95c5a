// core/rw_lock.cpp: the slow paths of the store's reader-writer lock, and the registry of reader slots.
#include "core/rw_lock.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace zelto_core {

namespace rw_lock_detail {

namespace {

struct Registry {
    std::mutex mutex;  ///< held by writers while they scan, and by threads coming and going
    std::vector<ReaderSlot*> slots;
};

Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: threads may end after static destruction
    return *r;
}

bool membarrier_ready() {
    static const bool ready = [] {
        // Registration once per process; where it is refused, readers keep their own fences.
        if (syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) != 0) return false;
        asymmetric.store(true, std::memory_order_seq_cst);
        return true;
    }();
    return ready;
}

/// Frees this thread's slot when the thread ends.
struct SlotOwner {
    ReaderSlot* slot = nullptr;
    ~SlotOwner() {
        if (!slot) return;
        Registry& r = registry();
        std::lock_guard g(r.mutex);
        std::erase(r.slots, slot);
        this_thread_slot = nullptr;
        delete slot;
    }
};

thread_local SlotOwner slot_owner;

}  // namespace

ReaderSlot* register_this_thread() {
    membarrier_ready();
    auto* slot = new ReaderSlot;
    {
        Registry& r = registry();
        std::lock_guard g(r.mutex);
        r.slots.push_back(slot);
    }
    slot_owner.slot = slot;
    this_thread_slot = slot;
    return slot;
}

}  // namespace rw_lock_detail

using rw_lock_detail::ReaderSlot;

void RwLock::lock_shared_slow() noexcept {
    ReaderSlot* slot = rw_lock_detail::this_thread_slot;
    if (!slot) {
        try {
            slot = rw_lock_detail::register_this_thread();
        } catch (...) {  // no memory for a slot: read counted
        }
    }
    for (;;) {
        if (slot && !slot->lock.load(std::memory_order_relaxed)) {
            slot->lock.store(this, std::memory_order_relaxed);
            rw_lock_detail::reader_fence();
            if (!(state_.load(std::memory_order_acquire) & writer)) return;
            slot->lock.store(nullptr, std::memory_order_release);
        } else {
            if (!(state_.fetch_add(1, std::memory_order_acquire) & writer)) return;
            if (state_.fetch_sub(1, std::memory_order_relaxed) == (writer | 1)) state_.notify_all();
        }
        // A writer holds the lock or waits for it: wait until it is done, then come in again.
        uint32_t s = state_.load(std::memory_order_relaxed);
        while (s & writer) {
            state_.wait(s, std::memory_order_relaxed);
            s = state_.load(std::memory_order_relaxed);
        }
    }
}

bool RwLock::try_lock_shared() noexcept {
    ReaderSlot* slot = rw_lock_detail::this_thread_slot;
    if (slot && !slot->lock.load(std::memory_order_relaxed)) {
        slot->lock.store(this, std::memory_order_relaxed);
        rw_lock_detail::reader_fence();
        if (!(state_.load(std::memory_order_acquire) & writer)) return true;
        slot->lock.store(nullptr, std::memory_order_release);
        return false;
    }
    uint32_t s = state_.load(std::memory_order_relaxed);
    while (!(s & writer))
        if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) return true;
    return false;
}

bool RwLock::drain_slot_readers(bool wait) {
    auto& r = rw_lock_detail::registry();
    std::lock_guard g(r.mutex);
    const ReaderSlot* mine = rw_lock_detail::this_thread_slot;
    const bool others = std::any_of(r.slots.begin(), r.slots.end(), [&](const ReaderSlot* s) { return s != mine; });
    if (!others) return true;  // no other thread reads: none can be inside (this one is not, no re-entry)
    if (rw_lock_detail::asymmetric.load(std::memory_order_relaxed))
        syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    for (const ReaderSlot* s : r.slots) {
        if (s == mine) continue;
        while (s->lock.load(std::memory_order_acquire) == this) {
            if (!wait) return false;
            std::this_thread::yield();  // a read lasts one copy
        }
    }
    return true;
}

void RwLock::lock() {
    writers_.lock();
    uint32_t s = state_.fetch_or(writer, std::memory_order_seq_cst) | writer;
    while (s != writer) {  // counted readers still inside
        state_.wait(s, std::memory_order_acquire);
        s = state_.load(std::memory_order_acquire);
    }
    drain_slot_readers(true);
}

bool RwLock::try_lock() {
    if (!writers_.try_lock()) return false;
    uint32_t free = 0;
    if (state_.compare_exchange_strong(free, writer, std::memory_order_seq_cst)) {
        if (drain_slot_readers(false)) return true;
        state_.fetch_and(~writer, std::memory_order_release);
        state_.notify_all();
    }
    writers_.unlock();
    return false;
}

void RwLock::unlock() {
    state_.fetch_and(~writer, std::memory_order_release);
    state_.notify_all();
    writers_.unlock();
}

}  // namespace zelto_core
