// core/rc_cell.h: RcCell, the single-threaded shared cell with a borrow flag that holds the cursor record.
#pragma once

#include <cstdint>
#include <utility>

#include "base/borrow.h"

namespace zelto_core {

/* A single-threaded, reference-counted cell with a borrow flag: one exclusive borrow or any number
   of shared ones at a time; a conflicting borrow throws bind::BorrowError, which the binding layer
   raises as the fatal error. Neither the count nor the flag is synchronised, so every holder must
   stay on one thread (the Python objects holding a cell are bound to their creating thread for this
   reason).

   Every borrow is meant to last one operation: take it, read or change the value, let it go, and
   only then run anything that may call back into Python. A guard also counts as a holder, so the
   value stays alive while a guard is out even if every other holder lets go meanwhile. */
template <class T>
class RcCell {
    struct Box {
        template <class... A>
        explicit Box(A&&... a) : value(std::forward<A>(a)...) {}
        uint64_t strong = 1;
        bind::BorrowFlag flag;
        T value;
    };

    static void release(Box* b) noexcept {
        if (b && --b->strong == 0) destroy(b);
    }
    // Out of line: inlined, GCC 12 cannot see that the count keeps the box alive and warns of a use
    // after free at every later borrow.
    [[gnu::noinline]] static void destroy(Box* b) noexcept { delete b; }

    /// One borrow of the value for one operation; `Kind` says which.
    template <bind::Borrow Kind, class V>
    class Guard {
    public:
        Guard(Guard&& o) noexcept : box_(std::exchange(o.box_, nullptr)) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (box_) box_->flag.give_back(Kind);
            release(box_);
        }
        V& operator*() const noexcept { return box_->value; }
        V* operator->() const noexcept { return &box_->value; }

    private:
        friend class RcCell;
        explicit Guard(Box* b) : box_(b) {
            b->flag.take(Kind);
            ++b->strong;
        }
        Box* box_;
    };

public:
    using SharedGuard = Guard<bind::Borrow::shared, const T>;
    using ExclusiveGuard = Guard<bind::Borrow::exclusive, T>;

    /// A new cell holding T(args...), with one holder.
    template <class... A>
    static RcCell make(A&&... args) {
        return RcCell(new Box(std::forward<A>(args)...));
    }

    // Copying adds a holder. There is deliberately no move: a cell handle is never empty.
    RcCell(const RcCell& o) noexcept : box_(o.box_) { ++box_->strong; }
    RcCell& operator=(const RcCell& o) noexcept {
        Box* old = std::exchange(box_, o.box_);
        ++box_->strong;
        release(old);
        return *this;
    }
    ~RcCell() { release(box_); }

    /// Shared access for one operation; BorrowError "Already mutably borrowed" while an exclusive
    /// borrow is held.
    SharedGuard borrow_shared() const { return SharedGuard(box_); }
    /// Exclusive access for one operation; BorrowError "Already borrowed" while any borrow is held.
    ExclusiveGuard borrow_mut() const { return ExclusiveGuard(box_); }

    /// Holders of the cell, guards included.
    uint64_t use_count() const noexcept { return box_->strong; }
    bool same_cell(const RcCell& o) const noexcept { return box_ == o.box_; }

private:
    explicit RcCell(Box* b) noexcept : box_(b) {}
    Box* box_;
};

}  // namespace zelto_core
