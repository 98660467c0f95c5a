// tests/cpp/rw_lock_test.cpp: the store's reader-writer lock: who may hold it together, writers first,
// and mutual exclusion under load.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <shared_mutex>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "core/rw_lock.h"
#include "tests/cpp/allocation_count.h"

using zelto_core::RwLock;

namespace {

/// Runs f on another thread and returns its result.
template <class F>
auto on_other_thread(F f) {
    decltype(f()) result{};
    std::thread t([&] { result = f(); });
    t.join();
    return result;
}

TEST(RwLock, ReadersShareAndKeepWritersOut) {
    RwLock lock;
    lock.lock_shared();
    EXPECT_TRUE(on_other_thread([&] {
        const bool got = lock.try_lock_shared();
        if (got) lock.unlock_shared();
        return got;
    }));
    EXPECT_FALSE(on_other_thread([&] { return lock.try_lock(); }));
    lock.unlock_shared();
    EXPECT_TRUE(on_other_thread([&] {
        const bool got = lock.try_lock();
        if (got) lock.unlock();
        return got;
    }));
}

TEST(RwLock, AWriterKeepsEveryoneOut) {
    RwLock lock;
    lock.lock();
    EXPECT_FALSE(on_other_thread([&] { return lock.try_lock_shared(); }));
    EXPECT_FALSE(on_other_thread([&] { return lock.try_lock(); }));
    lock.unlock();
    std::shared_lock reader(lock);  // works with the standard guards
    EXPECT_TRUE(reader.owns_lock());
}

TEST(RwLock, AThreadReadingTwoLocksHoldsBoth) {
    RwLock first, second;
    first.lock_shared();
    second.lock_shared();  // this thread's slot is taken by the first: counted instead
    auto can_write = [](RwLock& lock) {
        return on_other_thread([&] {
            const bool got = lock.try_lock();
            if (got) lock.unlock();
            return got;
        });
    };
    EXPECT_FALSE(can_write(first));
    EXPECT_FALSE(can_write(second));
    second.unlock_shared();
    EXPECT_FALSE(can_write(first));
    EXPECT_TRUE(can_write(second));
    first.unlock_shared();
    EXPECT_TRUE(can_write(first));
}

TEST(RwLock, ThreadsThatEndedLeaveNoReaderBehind) {
    RwLock lock;
    for (int i = 0; i < 8; ++i)
        on_other_thread([&] {
            std::shared_lock g(lock);
            return 0;
        });
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

TEST(RwLock, AThreadsFirstReadAllocatesNothing) {
    // Callers count on reads that allocate nothing, the first read of a thread included.
    RwLock lock;
    EXPECT_EQ(on_other_thread([&] {
        const size_t before = allocations;
        lock.lock_shared();
        lock.unlock_shared();
        lock.lock();
        lock.unlock();
        return allocations - before;
    }), 0u);
}

TEST(RwLock, AForkedChildDoesNotWaitForThreadsItDoesNotHave) {
    RwLock lock;
    std::atomic<int> stage{0};
    std::thread reader([&] {
        lock.lock_shared();
        stage = 1;
        while (stage != 2) std::this_thread::yield();
        lock.unlock_shared();
    });
    while (stage != 1) std::this_thread::yield();
    const pid_t child = fork();
    if (child == 0) _exit(lock.try_lock() ? 0 : 1);  // the reader lives on in the parent only
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(lock.try_lock());  // in the parent the reader is still inside
    stage = 2;
    reader.join();
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

TEST(RwLock, AWaitingWriterGoesBeforeNewReaders) {
    RwLock lock;
    lock.lock_shared();
    std::atomic<bool> written{false};
    std::thread writer([&] {
        lock.lock();
        written = true;
        lock.unlock();
    });
    // Once the writer waits, a new reader is turned away although only readers are inside.
    while (on_other_thread([&] {
        const bool got = lock.try_lock_shared();
        if (got) lock.unlock_shared();
        return got;
    }))
        std::this_thread::yield();
    EXPECT_FALSE(written);
    lock.unlock_shared();
    writer.join();
    EXPECT_TRUE(written);
}

TEST(RwLock, WritersExcludeReadersAndEachOtherUnderLoad) {
    RwLock lock;
    long a = 0, b = 0;  // changed together under the write lock
    std::atomic<long> torn{0};
    constexpr int rounds = 20000;
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w)
        threads.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                std::unique_lock g(lock);
                ++a;
                ++b;
            }
        });
    for (int r = 0; r < 3; ++r)
        threads.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                std::shared_lock g(lock);
                if (a != b) ++torn;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(a, 2 * rounds);
    EXPECT_EQ(b, 2 * rounds);
    EXPECT_EQ(torn, 0);
}

}  // namespace
