// bind/convert.h: conversions between Python objects and C++ numbers, texts, bools and sequences.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bind/error.h"

namespace bind {

/* Python -> C++. Each throws PyErrSet with the interpreter's own error (TypeError for a wrong
   type, OverflowError for a value outside the width); none of them holds a pointer into a Python
   container, and each may run user code (__float__, __index__, __bool__). */

double to_f64(PyObject* o);                 ///< anything float() takes except str; not None
uint64_t to_u64(PyObject* o);               ///< int or __index__, [0, 2^64)
int64_t to_i64(PyObject* o);                ///< int or __index__, signed 64-bit
int32_t to_i32(PyObject* o);                ///< int or __index__, signed 32-bit
bool to_bool(PyObject* o);                  ///< a Python bool or a NumPy boolean, never an int
std::string_view to_str_view(PyObject* o);  ///< a str; the view lives as long as the object
std::string to_string(PyObject* o);         ///< a str, copied as UTF-8

/// Whether the exact type of o is <module>.<name>, for objects of libraries the core does not import
/// (NumPy, pandas); a failed look-up counts as no.
bool type_is(PyObject* o, const char* module, const char* name);

/// The items of a one-dimensional NumPy array (of exactly that type, not a subclass, which may iterate
/// differently) whose buffer holds float64 items; none, and no error, for anything else.
std::optional<std::vector<double>> ndarray_float64(PyObject* o);
/// The same for int64 items.
std::optional<std::vector<int64_t>> ndarray_int64(PyObject* o);

/// TypeError "'<type of o>' object cannot be converted to '<target>'".
[[noreturn]] void raise_cannot_convert(PyObject* o, const char* target);

/// A sequence (refusing str), converted item by item into a vector before anything is changed.
/// Items are fetched as new references, so user code run by a conversion cannot pull an item away.
template <class T, class Convert>
std::vector<T> to_vector(PyObject* seq, Convert&& convert);

/// The items of an iterable, each converted, in iteration order; `hint` (a length) only sizes the
/// first allocation.
template <class T, class Convert>
std::vector<T> iterate_to_vector(PyObject* iterable, Py_ssize_t hint, Convert&& convert);

/* C++ -> Python: each returns a new reference or throws PyErrSet. */

Ref from_f64(double v);
Ref from_u64(uint64_t v);
Ref from_i64(int64_t v);
Ref from_bool(bool v);
Ref from_str(std::string_view utf8);
Ref none();

/// A new list with one item per element; the items are built with no lock held by the caller.
template <class T, class Build>
Ref list_of(const std::vector<T>& items, Build&& build);

// ---- implementation of the templates ----------------------------------------------------------

/// The length of a sequence (checking the sequence protocol and refusing str), or -1 for one without
/// __len__: the interpreter's sequence check asks only for __getitem__, and such an object is iterated.
Py_ssize_t sequence_length(PyObject* seq);

template <class T, class Convert>
std::vector<T> to_vector(PyObject* seq, Convert&& convert) {
    const Py_ssize_t n = sequence_length(seq);
    if (n < 0) return iterate_to_vector<T>(seq, 0, std::forward<Convert>(convert));
    std::vector<T> out;
    // __len__ is only a hint: a sequence that lies about its size must not make us allocate it.
    out.reserve(static_cast<size_t>(std::min<Py_ssize_t>(n, Py_ssize_t{1} << 20)));
    for (Py_ssize_t i = 0; i < n; ++i) {
        Ref item = check(PySequence_GetItem(seq, i));
        out.push_back(convert(item.get()));
    }
    return out;
}

template <class T, class Convert>
std::vector<T> iterate_to_vector(PyObject* iterable, Py_ssize_t hint, Convert&& convert) {
    Ref it = check(PyObject_GetIter(iterable));
    std::vector<T> out;
    out.reserve(static_cast<size_t>(std::clamp<Py_ssize_t>(hint, 0, Py_ssize_t{1} << 20)));
    while (Ref item = steal(PyIter_Next(it.get()))) out.push_back(convert(item.get()));
    if (PyErr_Occurred()) throw PyErrSet{};
    return out;
}

template <class T, class Build>
Ref list_of(const std::vector<T>& items, Build&& build) {
    Ref list = check(PyList_New(static_cast<Py_ssize_t>(items.size())));
    for (size_t i = 0; i < items.size(); ++i) {
        Ref item = build(items[i]);
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item.release());  // steals
    }
    return list;
}

}  // namespace bind
