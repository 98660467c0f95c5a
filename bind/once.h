// bind/once.h: OnceCell, a process-wide value set once under the interpreter lock.
#pragma once

#include "bind/python.h"

namespace bind {

/* Holds one strong reference for the life of the process. The builder may run Python code (and so
   let another thread in); if the cell was filled meanwhile, the newer value is dropped and the
   stored one wins, so every caller sees the same object. */
class OnceCell {
public:
    template <class Build>
    PyObject* get_or_init(Build&& build) {
        if (value_) return value_;
        PyObject* made = build();  // new reference or null with an error set
        if (!made) return nullptr;
        if (value_) {
            Py_DECREF(made);
            return value_;
        }
        value_ = made;
        return value_;
    }
    PyObject* get() const noexcept { return value_; }

private:
    PyObject* value_ = nullptr;
};

}  // namespace bind
