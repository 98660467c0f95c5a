// bind/error.h: how failures travel inside the layer (C++ exceptions) and leave it (Python errors).
#pragma once

#include <exception>
#include <string>

#include "bind/ref.h"

namespace bind {

/// Thrown when a Python error is already set; the entry point returns its error value.
struct PyErrSet {};

/// Sets a Python error and throws PyErrSet.
[[noreturn]] void raise(PyObject* type, const char* message);
[[noreturn]] void raise(PyObject* type, const std::string& message);
/// Throws PyErrSet for the error a C API call left pending (SystemError when there is none).
[[noreturn]] void raise_pending();

/// Takes a new reference from a C API call, throwing PyErrSet when it is null.
inline Ref check(PyObject* new_ref) {
    if (!new_ref) raise_pending();
    return steal(new_ref);
}
/// Throws PyErrSet when a C API status is -1.
inline void check_status(int status) {
    if (status < 0) raise_pending();
}

namespace detail {
using FatalMatch = bool (*)(const std::exception&) noexcept;
void set_fatal_error(const char* qualified_name, FatalMatch match) noexcept;
}  // namespace detail

/// What a module tells the layer, before it adds anything: the qualified name of the fatal-error
/// class, and the C++ exception type E that stands for a fatal error when it leaves a call.
template <class E>
void set_fatal_error(const char* qualified_name) noexcept {
    detail::set_fatal_error(qualified_name, [](const std::exception& e) noexcept { return dynamic_cast<const E*>(&e) != nullptr; });
}

/// The library's one fatal-error class (derived from BaseException only), created once per process.
PyObject* fatal_error_type();
/// Sets the fatal-error exception with this message and throws PyErrSet.
[[noreturn]] void raise_fatal(const std::string& message);

/// Inside a catch (...) block: turns the exception in flight into a pending Python error.
/// PyErrSet keeps the pending error; the module's fatal exception type and a refused borrow of a shared
/// cell become the fatal-error exception; anything else a SystemError. Running out of memory ends the
/// process.
void set_error_from_exception() noexcept;

/// A bug in the library itself: prints the message and aborts the process; never a Python exception
/// (raise_fatal is the one that raises).
[[noreturn]] void abort_with(const char* message) noexcept;

/// Runs body() with every failure turned into a Python error and `error_value` returned.
template <class R, class F>
R guarded(R error_value, F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        set_error_from_exception();
        return error_value;
    }
}

/// The text of str(exc), for re-raising with a prefix; "" when str() itself fails.
std::string exception_text(PyObject* exc);
/// Clears the pending error and returns its exception_text.
std::string take_error_text();

}  // namespace bind
