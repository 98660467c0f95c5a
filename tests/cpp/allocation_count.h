// tests/cpp/allocation_count.h: counts every allocation of the test program, to show what an operation
// allocates. It replaces the global operator new, so only one file of a test program may include it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

/// Allocations since the program started; atomic, since the store's lock is tested from many threads.
inline std::atomic<size_t> allocations{0};

// Out of line, so that the compiler does not pair an inlined free() with a new expression.
[[gnu::noinline]] void* operator new(size_t n) {
    ++allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }
