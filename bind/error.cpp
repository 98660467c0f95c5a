// bind/error.cpp: raising, the fatal-error class, and the cold message builders of the layer.
#include "bind/error.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "bind/cell.h"
#include "bind/once.h"

namespace bind {

void raise(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    throw PyErrSet{};
}

void raise(PyObject* type, const std::string& message) { raise(type, message.c_str()); }

void raise_pending() {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error return without exception set");
    throw PyErrSet{};
}

namespace {
constinit Once<Ref> fatal_error_cell;
const char* fatal_error_name = nullptr;
detail::FatalMatch is_fatal = nullptr;
}  // namespace

void detail::set_fatal_error(const char* qualified_name, FatalMatch match) noexcept {
    fatal_error_name = qualified_name;
    is_fatal = match;
}

PyObject* fatal_error_type() {
    // Derived from BaseException only, so that `except Exception` does not swallow it.
    try {
        return fatal_error_cell.get_or_init([] {
            if (!fatal_error_name) abort_with("the fatal-error class is used before a module named it");
            return check(PyErr_NewException(fatal_error_name, PyExc_BaseException, nullptr));
        }).get();
    } catch (const PyErrSet&) {
        return nullptr;
    }
}

void raise_fatal(const std::string& message) {
    PyObject* type = fatal_error_type();
    if (!type) throw PyErrSet{};
    raise(type, message);
}

void set_error_from_exception() noexcept {
    try {
        throw;
    } catch (const PyErrSet&) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error return without exception set");
    } catch (const BorrowError& e) {
        // Objects' borrows are refused before this point; what arrives here is a shared cell's.
        if (PyObject* type = fatal_error_type()) PyErr_SetString(type, e.what());
    } catch (const std::bad_alloc&) {
        abort_with("out of memory");
    } catch (const std::exception& e) {
        if (!is_fatal || !is_fatal(e)) PyErr_SetString(PyExc_SystemError, e.what());
        else if (PyObject* type = fatal_error_type()) PyErr_SetString(type, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_SystemError, "unknown C++ exception");
    }
}

void abort_with(const char* message) noexcept {
    std::fprintf(stderr, "zelto_core: fatal internal error: %s\n", message);
    std::abort();
}

std::string exception_text(PyObject* exc) {
    Ref text = steal(PyObject_Str(exc));
    if (!text) {
        PyErr_Clear();
        return {};
    }
    Py_ssize_t n = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &n);
    if (!utf8) {
        PyErr_Clear();
        return {};
    }
    return std::string(utf8, static_cast<size_t>(n));
}

std::string take_error_text() {
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    Ref error = steal(value);
    Py_XDECREF(type);
    Py_XDECREF(tb);
    return error ? exception_text(error.get()) : std::string();
}

// ---- borrow and thread messages ---------------------------------

void raise_borrow_refused(Borrow refused) { raise(PyExc_RuntimeError, BorrowError(refused).what()); }

namespace {
std::atomic<unsigned long> last_thread_id{0};
// Initial-exec and constant-initialised: every call on a library object reads this, and so it is a
// plain %fs-relative load rather than a call into the dynamic linker and a guard check.
[[gnu::tls_model("initial-exec")]] constinit thread_local unsigned long this_thread_id = 0;
}  // namespace

unsigned long current_thread() noexcept {
    if (this_thread_id == 0) [[unlikely]]
        this_thread_id = ++last_thread_id;
    return this_thread_id;
}

void raise_unsendable(const char* type_path) {
    raise_fatal(std::string(type_path) + " is unsendable, but sent to another thread");
}

}  // namespace bind
