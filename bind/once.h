// bind/once.h: Once<T>, a process-wide value set once under the interpreter lock.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace bind {

/* The value is built on first use and kept for the life of the process: it is never destroyed, so
   no destructor of it runs after the interpreter is gone, and a cell needs no guard even as a
   function-local static. The builder may run Python code (and so let another thread in, or come back
   here); if the cell was filled meanwhile, the newer value is dropped, after the stored one is in
   place, and the stored one wins, so every caller sees the same value. A builder that throws leaves
   the cell empty. */
template <class T>
class Once {
public:
    constexpr Once() noexcept = default;
    Once(const Once&) = delete;
    Once& operator=(const Once&) = delete;

    template <class Build>
    const T& get_or_init(Build&& build) {
        if (ready_) [[likely]]
            return value();
        return init(std::forward<Build>(build));
    }
    /// The value, or null while the cell is empty.
    const T* get() const noexcept { return ready_ ? &value() : nullptr; }

private:
    const T& value() const noexcept { return *std::launder(reinterpret_cast<const T*>(storage_)); }

    template <class Build>
    [[gnu::noinline]] const T& init(Build&& build) {
        T made = std::forward<Build>(build)();
        if (!ready_) {
            ::new (static_cast<void*>(storage_)) T(std::move(made));
            ready_ = true;
        }
        return value();  // a loser `made` is dropped here
    }

    alignas(T) std::byte storage_[sizeof(T)]{};
    bool ready_ = false;
};

}  // namespace bind
