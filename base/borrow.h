// base/borrow.h: the one borrow flag, shared by library objects and the core's shared cells.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <utility>

/* In namespace bind, though the file lies below the binding layer: the glue's member tables name
   every borrow kind bind::Borrow::..., and the binding layer hands these types on as its own. */
namespace bind {

enum class Borrow : uint8_t { none, shared, exclusive };

/// A borrow that a flag refused. what() is "Already mutably borrowed" for a shared borrow refused by an
/// exclusive one, "Already borrowed" for an exclusive borrow refused by any.
class BorrowError : public std::runtime_error {
public:
    explicit BorrowError(Borrow refused)
        : std::runtime_error(refused == Borrow::shared ? "Already mutably borrowed" : "Already borrowed"),
          refused_(refused) {}
    Borrow refused() const noexcept { return refused_; }

private:
    Borrow refused_;
};

[[noreturn, gnu::cold, gnu::noinline]] inline void throw_borrow_error(Borrow refused) { throw BorrowError(refused); }

/// One exclusive borrow or any number of shared ones at a time. Not synchronised: every holder of a
/// flag stays on one thread or under one lock.
class BorrowFlag {
public:
    /// Takes a borrow of `kind` (none always succeeds); false, changing nothing, on a conflict.
    bool try_take(Borrow kind) noexcept {
        if (kind == Borrow::shared) {
            if (state_ < 0) return false;
            ++state_;
        } else if (kind == Borrow::exclusive) {
            if (state_ != 0) return false;
            state_ = -1;
        }
        return true;
    }
    /// Takes a borrow of `kind`, or throws BorrowError.
    void take(Borrow kind) {
        if (!try_take(kind)) [[unlikely]]
            throw_borrow_error(kind);
    }
    /// Gives back one borrow of `kind` taken before.
    void give_back(Borrow kind) noexcept {
        if (kind == Borrow::shared) --state_;
        else if (kind == Borrow::exclusive) state_ = 0;
    }
    bool is_free() const noexcept { return state_ == 0; }

private:
    int32_t state_ = 0;  ///< 0 free, n > 0 shared borrows, -1 one exclusive borrow
};

/// Holds one borrow for a scope; Borrow::none holds nothing. Movable, so that values holding one can be
/// returned and stored; a moved-from guard gives nothing back.
class BorrowGuard {
public:
    /// Takes the borrow or throws BorrowError.
    BorrowGuard(BorrowFlag& flag, Borrow kind) : flag_(&flag), kind_(kind) { flag.take(kind); }
    BorrowGuard(BorrowGuard&& o) noexcept : flag_(std::exchange(o.flag_, nullptr)), kind_(o.kind_) {}
    BorrowGuard(const BorrowGuard&) = delete;
    BorrowGuard& operator=(const BorrowGuard&) = delete;
    BorrowGuard& operator=(BorrowGuard&&) = delete;
    ~BorrowGuard() {
        if (flag_) flag_->give_back(kind_);
    }

    /// A guard for a borrow already taken with try_take.
    static BorrowGuard adopt(BorrowFlag& flag, Borrow kind) noexcept { return BorrowGuard(&flag, kind); }

private:
    BorrowGuard(BorrowFlag* flag, Borrow kind) noexcept : flag_(flag), kind_(kind) {}
    BorrowFlag* flag_;
    Borrow kind_;
};

}  // namespace bind
