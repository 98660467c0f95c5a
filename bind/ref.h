// bind/ref.h: Ref, the owning handle of one Python reference, with steal() and borrow().
#pragma once

#include <utility>

#include "bind/python.h"

namespace bind {

class Ref {  // owns one reference, or none
public:
    Ref() = default;
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref&& o) noexcept {
        PyObject* old = std::exchange(p_, std::exchange(o.p_, nullptr));
        Py_XDECREF(old);  // last: a decref may run __del__
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { Py_XDECREF(p_); }

    [[nodiscard]] PyObject* release() noexcept { return std::exchange(p_, nullptr); }
    PyObject* get() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    friend Ref steal(PyObject* p) noexcept;
    friend Ref borrow(PyObject* p) noexcept;

private:
    explicit Ref(PyObject* p) noexcept : p_(p) {}
    PyObject* p_ = nullptr;
};

/// Takes over a new reference (may be null).
inline Ref steal(PyObject* p) noexcept { return Ref(p); }
/// Adds a reference to a borrowed one (may be null).
inline Ref borrow(PyObject* p) noexcept {
    Py_XINCREF(p);
    return Ref(p);
}

}  // namespace bind
