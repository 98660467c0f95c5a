// tests/cpp/rw_lock_test.cpp: the store's reader-writer lock: who may hold it together, writers first,
// waiters woken, and mutual exclusion under load.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
    second.lock_shared();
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

TEST(RwLock, AForkedChildReadsAndWritesALockAnotherThreadHasRead) {
    RwLock lock;
    std::atomic<int> stage{0};
    std::thread reader([&] {  // has read, and lives on while the process forks
        lock.lock_shared();
        lock.unlock_shared();
        stage = 1;
        while (stage != 2) std::this_thread::yield();
    });
    while (stage != 1) std::this_thread::yield();
    const pid_t child = fork();
    if (child == 0) {
        // Only tries, so that a lock left held in the child fails the test instead of hanging it.
        bool ok = lock.try_lock_shared();
        if (ok) lock.unlock_shared();
        ok = ok && lock.try_lock();
        if (ok) lock.unlock();
        _exit(ok ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    stage = 2;
    reader.join();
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

TEST(RwLock, EveryoneWaitingForAWriterComesInOnceItLeaves) {
    // Readers and a writer that found the lock written sleep; the writer's leaving must wake them all.
    RwLock lock;
    int value = 0;
    std::atomic<int> saw_write{0};
    lock.lock();
    std::vector<std::thread> waiting;
    for (int r = 0; r < 3; ++r)
        waiting.emplace_back([&] {
            std::shared_lock g(lock);
            if (value >= 1) ++saw_write;
        });
    waiting.emplace_back([&] {
        std::unique_lock g(lock);
        ++value;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // time to fall asleep
    value = 1;
    lock.unlock();
    for (auto& t : waiting) t.join();
    EXPECT_EQ(saw_write, 3);
    EXPECT_EQ(value, 2);
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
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


/* Stress: a pair of counters per lock, changed together under its write lock and compared under its
   read lock, by threads of several kinds at once. A torn read, a lost increment, a hang or a
   sanitizer report is the failure. */
struct Guarded {
    RwLock lock;
    long a = 0, b = 0;
};

struct StressCase {
    const char* name;
    int writers;            ///< threads writing both locks in turn
    int readers;            ///< long-lived threads reading one lock
    int double_readers;     ///< long-lived threads reading both locks at once
    int short_lived;        ///< threads that read a few times and end, started while the others run
    bool try_writers;       ///< writers that only try
};

class RwLockStress : public testing::TestWithParam<StressCase> {};

TEST_P(RwLockStress, NoTornReadNoLostWriteNoHang) {
    const StressCase& c = GetParam();
    Guarded first, second;
    std::atomic<long> torn{0}, tried_writes{0};
    std::atomic<bool> stop{false};
    constexpr int rounds = 4000;

    auto check = [&](Guarded& g) {
        if (g.a != g.b) ++torn;
    };
    std::vector<std::thread> threads;
    for (int w = 0; w < c.writers; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < rounds; ++i) {
                Guarded& g = (i + w) % 2 ? first : second;
                if (c.try_writers) {
                    if (!g.lock.try_lock()) continue;
                    ++tried_writes;
                } else {
                    g.lock.lock();
                }
                ++g.a;
                ++g.b;
                g.lock.unlock();
            }
        });
    for (int r = 0; r < c.readers; ++r)
        threads.emplace_back([&, r] {
            Guarded& g = r % 2 ? first : second;
            while (!stop) {
                std::shared_lock l(g.lock);
                check(g);
            }
        });
    for (int r = 0; r < c.double_readers; ++r)
        threads.emplace_back([&, r] {
            Guarded& outer = r % 2 ? first : second;
            Guarded& inner = r % 2 ? second : first;
            while (!stop) {
                std::shared_lock l1(outer.lock);
                // The second lock is waited for only with try: two writers each waiting for the
                // other's reader would otherwise hold both readers up for good.
                std::shared_lock l2(inner.lock, std::try_to_lock);
                check(outer);
                if (l2.owns_lock()) check(inner);
            }
        });
    std::thread spawner([&] {
        for (int i = 0; i < c.short_lived; ++i) {
            std::thread t([&, i] {
                Guarded& g = i % 2 ? first : second;
                for (int k = 0; k < 50; ++k) {
                    std::shared_lock l(g.lock);
                    check(g);
                }
            });
            t.join();
        }
    });
    spawner.join();
    for (int w = 0; w < c.writers; ++w) threads[w].join();
    stop = true;
    for (size_t i = c.writers; i < threads.size(); ++i) threads[i].join();

    EXPECT_EQ(torn, 0);
    const long expected = c.try_writers ? tried_writes.load() : long{c.writers} * rounds;
    EXPECT_EQ(first.a + second.a, expected);
    EXPECT_EQ(first.a, first.b);
    EXPECT_EQ(second.a, second.b);
    // Every reader is out: a writer gets in at once, on either lock.
    EXPECT_TRUE(first.lock.try_lock());
    EXPECT_TRUE(second.lock.try_lock());
    first.lock.unlock();
    second.lock.unlock();
}

INSTANTIATE_TEST_SUITE_P(Mixes, RwLockStress, testing::Values(
    StressCase{"WritersAgainstManyReaders", 2, 6, 0, 0, false},
    StressCase{"ReadersOfTwoLocks", 2, 1, 3, 0, false},
    StressCase{"ThreadsEndingWhileOthersWrite", 2, 1, 0, 200, false},
    StressCase{"TryingWriters", 3, 3, 1, 50, true},
    StressCase{"EverythingAtOnce", 3, 3, 2, 100, false}),
    [](const testing::TestParamInfo<StressCase>& p) { return std::string(p.param.name); });

TEST(RwLock, AWriterWaitsForAReaderOfTwoLocks) {
    RwLock first, second;
    first.lock_shared();
    second.lock_shared();
    std::atomic<bool> written{false};
    std::thread writer([&] {
        second.lock();
        written = true;
        second.unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(written);
    second.unlock_shared();
    writer.join();
    EXPECT_TRUE(written);
    first.unlock_shared();
}

}  // namespace
