// core/ctx.h: the bar cursor (CtxRecord) in its shared cell (RcCell), and the jump targets of skip (CtxSkip).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "core/ohlcv.h"
#include "core/ohlcv_bar.h"
#include "core/sym.h"
#include "core/utils.h"

namespace zelto_core {

[[noreturn]] void fail_already_borrowed();
[[noreturn]] void fail_already_mutably_borrowed();

/* A single-threaded, reference-counted cell with a borrow flag: one exclusive borrow or any number
   of shared ones at a time; a conflicting borrow is a FatalError. Neither the count nor the flag is
   synchronised, so every holder must stay on one thread (the Python objects holding a cell are
   bound to their creating thread for this reason).

   Every borrow is meant to last one operation: take it, read or change the value, let it go, and
   only then run anything that may call back into Python. A guard also counts as a holder, so the
   value stays alive while a guard is out even if every other holder lets go meanwhile. */
template <class T>
class RcCell {
    struct Box {
        template <class... A>
        explicit Box(A&&... a) : value(std::forward<A>(a)...) {}
        uint64_t strong = 1;
        int32_t borrow = 0;  ///< 0 free, n > 0 shared borrows, -1 one exclusive borrow
        T value;
    };

    static void release(Box* b) noexcept {
        if (b && --b->strong == 0) destroy(b);
    }
    // Out of line: inlined, GCC 12 cannot see that the count keeps the box alive and warns of a use
    // after free at every later borrow.
    [[gnu::noinline]] static void destroy(Box* b) noexcept { delete b; }

public:
    /// Shared access for one operation.
    class Ref {
    public:
        Ref(Ref&& o) noexcept : box_(std::exchange(o.box_, nullptr)) {}
        Ref(const Ref&) = delete;
        Ref& operator=(const Ref&) = delete;
        Ref& operator=(Ref&&) = delete;
        ~Ref() {
            if (box_) --box_->borrow;
            release(box_);
        }
        const T& operator*() const noexcept { return box_->value; }
        const T* operator->() const noexcept { return &box_->value; }

    private:
        friend class RcCell;
        explicit Ref(Box* b) : box_(b) {
            if (b->borrow < 0) fail_already_mutably_borrowed();
            ++b->borrow;
            ++b->strong;
        }
        Box* box_;
    };

    /// Exclusive access for one operation.
    class RefMut {
    public:
        RefMut(RefMut&& o) noexcept : box_(std::exchange(o.box_, nullptr)) {}
        RefMut(const RefMut&) = delete;
        RefMut& operator=(const RefMut&) = delete;
        RefMut& operator=(RefMut&&) = delete;
        ~RefMut() {
            if (box_) box_->borrow = 0;
            release(box_);
        }
        T& operator*() const noexcept { return box_->value; }
        T* operator->() const noexcept { return &box_->value; }

    private:
        friend class RcCell;
        explicit RefMut(Box* b) : box_(b) {
            if (b->borrow != 0) fail_already_borrowed();
            b->borrow = -1;
            ++b->strong;
        }
        Box* box_;
    };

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

    /// FatalError "Already mutably borrowed" while an exclusive borrow is held.
    Ref borrow_shared() const { return Ref(box_); }
    /// FatalError "Already borrowed" while any borrow is held.
    RefMut borrow_mut() const { return RefMut(box_); }

    /// Holders of the cell, guards included.
    uint64_t use_count() const noexcept { return box_->strong; }
    bool same_cell(const RcCell& o) const noexcept { return box_ == o.box_; }

private:
    explicit RcCell(Box* b) noexcept : box_(b) {}
    Box* box_;
};

/// A jump target of skip. Made once, never changed.
struct CtxSkip {
    enum class Kind : uint8_t { End, Bars, BarIndex, OpenTimeEq, OpenTimeGeq };

    Kind kind = Kind::End;
    uint64_t count = 0;  ///< Bars: bars to move forward; BarIndex: the index
    DateTime time;       ///< OpenTimeEq, OpenTimeGeq

    static CtxSkip end() noexcept { return {}; }
    static CtxSkip bars(uint64_t n) noexcept { return {Kind::Bars, n, {}}; }
    static CtxSkip bar_index(uint64_t i) noexcept { return {Kind::BarIndex, i, {}}; }
    static CtxSkip open_time_eq(DateTime t) noexcept { return {Kind::OpenTimeEq, 0, t}; }
    static CtxSkip open_time_geq(DateTime t) noexcept { return {Kind::OpenTimeGeq, 0, t}; }
};

/// The bar cursor: a position in a bar source and the instrument. bar_index is not kept in range
/// by the store: bars removed behind the cursor can leave it past the last bar.
struct CtxRecord {
    Sym sym;
    std::unique_ptr<OhlcvReader> reader;  ///< never null
    uint64_t bar_index = 0;               ///< the current bar
    bool is_initialized = false;          ///< true once advanced onto a bar

    /// Onto the next bar (bar 0 when not initialized); none, changing nothing, when the source has
    /// no such bar now. Bars appended since the last call count.
    std::optional<uint64_t> advance();
    /// Back to not initialized at bar 0.
    void reset() noexcept;
    /// Where skip would put bar_index: the target clamped to the last bar, and 0 on an empty source.
    uint64_t skip_target(const CtxSkip& skip) const;
    /// bar_index = skip_target(skip); is_initialized stays as it was.
    void skip(const CtxSkip& skip) { bar_index = skip_target(skip); }
    /// A copy of the bar at bar_index (whether or not initialized); FatalError when there is none.
    OhlcvBar current_bar() const;
    uint64_t len() const { return reader->len(); }
};

using CtxCell = RcCell<CtxRecord>;

/// A cursor cell and a further handle on its store, for whoever hands the store out.
struct CtxHandle {
    CtxCell cell;
    ArcOhlcv ohlcv;
};

/// A cursor on the given store (else a new empty one) with a copy of the given Sym (else Sym()),
/// at bar 0, not initialized.
CtxHandle new_ctx(std::optional<ArcOhlcv> ohlcv, std::optional<Sym> sym);

/// A separate cursor on the same store at the same place: a new cell, a new reader, a copy of the
/// Sym. Takes the cell shared.
CtxCell copy_ctx(const CtxCell& cell);

}  // namespace zelto_core
