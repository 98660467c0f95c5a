// core/rw_lock.cpp: the waits of the store's reader-writer lock.
#include "core/rw_lock.h"

namespace zelto_core {

void RwLock::lock_shared_slow() noexcept {
    do {
        // A writer holds the lock or waits for the readers inside: step back out, so that it does
        // not wait for this one, and sleep until it is done.
        if (state_.fetch_sub(1, std::memory_order_relaxed) == (writer | sleeper | 1)) wake_sleepers();
        std::unique_lock g(mutex_);
        while (state_.fetch_or(sleeper, std::memory_order_relaxed) & writer) cv_.wait(g);
    } while (state_.fetch_add(1, std::memory_order_acquire) & writer);
}

void RwLock::lock_slow() noexcept {
    std::unique_lock g(mutex_);
    // Take the writer bit once the writer that has it is done; from then on new readers step back.
    while (state_.fetch_or(writer | sleeper, std::memory_order_acquire) & writer) cv_.wait(g);
    // Wait until the readers inside have left; the last one out wakes this writer.
    while (state_.fetch_or(sleeper, std::memory_order_acquire) & readers) cv_.wait(g);
}

void RwLock::wake_sleepers() noexcept {
    // Every sleeper set the bit with the mutex held and sleeps by now; those that must wait on set
    // it again. Notified under the mutex, so that a woken thread cannot destroy the lock first.
    std::lock_guard g(mutex_);
    state_.fetch_and(~sleeper, std::memory_order_relaxed);
    cv_.notify_all();
}

}  // namespace zelto_core
