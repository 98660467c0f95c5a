// bind/cell.h: the per-object borrow flag, its guards, and thread binding.
#pragma once

#include <cstdint>

#include "bind/python.h"

namespace bind {

enum class Borrow : uint8_t { none, shared, exclusive };

/// 0: free; n > 0: n shared borrows; -1: one exclusive borrow.
struct BorrowFlag {
    int32_t state = 0;
};

/// Common head of every instance of a library class.
struct Header {
    PyObject_HEAD
    BorrowFlag borrow;
    unsigned long thread;  ///< creating thread for thread-bound classes, 0 for the others
};

[[noreturn]] void raise_already_borrowed();          // an exclusive borrow was refused
[[noreturn]] void raise_already_mutably_borrowed();  // a shared borrow was refused

/// Holds one borrow of an object for a scope; Borrow::none holds nothing.
class BorrowGuard {
public:
    BorrowGuard(Header& h, Borrow kind) : flag_(&h.borrow), kind_(kind) {
        if (kind == Borrow::shared) {
            if (flag_->state < 0) raise_already_mutably_borrowed();
            ++flag_->state;
        } else if (kind == Borrow::exclusive) {
            if (flag_->state != 0) raise_already_borrowed();
            flag_->state = -1;
        }
    }
    BorrowGuard(const BorrowGuard&) = delete;
    BorrowGuard& operator=(const BorrowGuard&) = delete;
    ~BorrowGuard() {
        if (kind_ == Borrow::shared) --flag_->state;
        else if (kind_ == Borrow::exclusive) flag_->state = 0;
    }

private:
    BorrowFlag* flag_;
    Borrow kind_;
};

/// An id of the calling thread that no other thread of the process ever gets (never 0). The operating
/// system's thread ident is handed on to a new thread once the old one ends, so it cannot serve.
unsigned long current_thread() noexcept;

/// Fatal "<type path> is unsendable, but sent to another thread".
[[noreturn]] void raise_unsendable(const char* type_path);

/// Every call on a thread-bound object checks this first, before any borrow.
inline void check_thread(const Header& h, const char* type_path) {
    if (h.thread != 0 && h.thread != current_thread()) [[unlikely]]
        raise_unsendable(type_path);
}

}  // namespace bind
