// core/rw_lock.cpp: the slow paths of the store's reader-writer lock, and the registry of reader slots.
#include "core/rw_lock.h"

#include <linux/membarrier.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

namespace zelto_core {

namespace rw_lock_detail {

namespace {

/* Nothing here allocates: the slot lives in the thread's storage, the registry is a constant-
   initialised list, and the thread's end is learnt from a pthread key (C++ thread_local destructors
   would allocate their registration). */
struct Registry {
    std::mutex mutex;  ///< held by writers while they scan, and by threads coming and going
    ReaderSlot* head = nullptr;
};

constinit Registry registry;
constinit thread_local ReaderSlot own_slot;
/// Set once the thread's slot has left the registry at the thread's end. A read from a later
/// thread-exit destructor then reads counted: linked again, the slot could outlive its storage.
constinit thread_local bool slot_retired = false;

void unlink_slot(void* p) noexcept {
    auto* slot = static_cast<ReaderSlot*>(p);
    std::lock_guard g(registry.mutex);
    (slot->prev ? slot->prev->next : registry.head) = slot->next;
    if (slot->next) slot->next->prev = slot->prev;
    this_thread_slot = nullptr;
    slot_retired = true;
}

/// In a child made by fork only the forking thread lives on: the other threads' slots go, and the
/// registry's mutex, which one of them may have held, starts afresh.
void after_fork_in_child() noexcept {
    new (&registry.mutex) std::mutex;
    registry.head = nullptr;
    if (ReaderSlot* mine = this_thread_slot) {
        mine->prev = mine->next = nullptr;
        registry.head = mine;
    }
}

struct ThreadEnd {
    pthread_key_t key{};
    bool ok = pthread_key_create(&key, &unlink_slot) == 0 && pthread_atfork(nullptr, nullptr, &after_fork_in_child) == 0;
};

const ThreadEnd& thread_end() {
    static const ThreadEnd end;
    return end;
}

void register_membarrier() {
    static const bool done = [] {
        // Once per process; where it is refused, readers keep fences of their own.
        if (syscall(__NR_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0)
            asymmetric.store(true, std::memory_order_seq_cst);
        return true;
    }();
    (void)done;
}

}  // namespace

void barrier_on_every_thread() noexcept {
    if (syscall(__NR_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0) [[likely]]
        return;
    // Registered, so this cannot fail; if the system says otherwise, the slow global form serves.
    if (syscall(__NR_membarrier, MEMBARRIER_CMD_GLOBAL, 0, 0) == 0) return;
    std::fprintf(stderr, "zelto_core: membarrier failed after registration; the store lock cannot be kept\n");
    std::abort();
}

ReaderSlot* register_this_thread() {
    const ThreadEnd& end = thread_end();
    if (!end.ok || slot_retired) return nullptr;  // read counted: the thread's end cannot be learnt, or has come
    register_membarrier();
    ReaderSlot* slot = &own_slot;
    {
        std::lock_guard g(registry.mutex);
        slot->prev = nullptr;
        slot->next = registry.head;
        if (registry.head) registry.head->prev = slot;
        registry.head = slot;
    }
    if (pthread_setspecific(end.key, slot) != 0) {
        unlink_slot(slot);
        return nullptr;
    }
    this_thread_slot = slot;
    return slot;
}

size_t registered_slots() {
    std::lock_guard g(registry.mutex);
    size_t n = 0;
    for (const ReaderSlot* s = registry.head; s; s = s->next) ++n;
    return n;
}

}  // namespace rw_lock_detail

using rw_lock_detail::ReaderSlot;

void RwLock::lock_shared_slow() noexcept {
    ReaderSlot* slot = rw_lock_detail::this_thread_slot;
    if (!slot) slot = rw_lock_detail::register_this_thread();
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
    auto& r = rw_lock_detail::registry;
    std::lock_guard g(r.mutex);
    const ReaderSlot* mine = rw_lock_detail::this_thread_slot;
    bool others = false;
    for (const ReaderSlot* s = r.head; s && !others; s = s->next) others = s != mine;
    if (!others) return true;  // no other thread reads: none can be inside (this one is not, no re-entry)
    if (rw_lock_detail::asymmetric.load(std::memory_order_relaxed)) rw_lock_detail::barrier_on_every_thread();
    std::atomic_thread_fence(std::memory_order_seq_cst);
    for (const ReaderSlot* s = r.head; s; s = s->next) {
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
