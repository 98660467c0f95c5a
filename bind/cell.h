// bind/cell.h: the head of every library object: its borrow flag and its thread binding.
#pragma once

#include <cstdint>

#include "base/borrow.h"
#include "bind/python.h"

namespace bind {

/// Common head of every instance of a library class.
struct Header {
    PyObject_HEAD
    BorrowFlag borrow;
    unsigned long thread;  ///< creating thread for thread-bound classes, 0 for the others
};

/// RuntimeError with the flag's wording for a refused borrow of a library object.
[[noreturn]] void raise_borrow_refused(Borrow refused);

/// Borrows a library object for one call. A conflict is the caller's to handle, so it is a
/// RuntimeError rather than the fatal error that a refused borrow of a shared cell becomes.
inline BorrowGuard borrow_object(Header& h, Borrow kind) {
    if (!h.borrow.try_take(kind)) [[unlikely]]
        raise_borrow_refused(kind);
    return BorrowGuard::adopt(h.borrow, kind);
}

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
