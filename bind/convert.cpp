// bind/convert.cpp: number, text, bool and sequence conversions.
#include "bind/convert.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>

namespace bind {

namespace {

// An int or int subclass is used as it is; anything else goes through __index__, so a float or a
// str raises TypeError rather than being truncated.
Ref index_of(PyObject* o) { return PyLong_Check(o) ? borrow(o) : check(PyNumber_Index(o)); }


}  // namespace

// A user type may set __module__ to any object, hence the str check before comparing; a failed
// look-up of either name is cleared, so a caller can simply try the next candidate.
bool type_is(PyObject* o, const char* module, const char* name) {
    PyTypeObject* tp = Py_TYPE(o);
    Ref type_name = steal(PyType_GetName(tp));
    Ref type_module = steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(tp), "__module__"));
    if (!type_name || !type_module) {
        PyErr_Clear();
        return false;
    }
    return PyUnicode_Check(type_module.get()) && PyUnicode_CompareWithASCIIString(type_module.get(), module) == 0 &&
           PyUnicode_CompareWithASCIIString(type_name.get(), name) == 0;
}

// When even the type's name cannot be read, the error from that look-up is the one left pending
// and thrown.
void raise_cannot_convert(PyObject* o, const char* target) {
    Ref name = steal(PyType_GetName(Py_TYPE(o)));
    if (!name) throw PyErrSet{};
    Ref text = check(PyUnicode_FromFormat("'%U' object cannot be converted to '%s'", name.get(), target));
    PyErr_SetObject(PyExc_TypeError, text.get());
    throw PyErrSet{};
}

// -1.0 is also a valid result, so failure is known only from a pending error; PyFloat_AsDouble
// does not parse text, so a str fails here.
double to_f64(PyObject* o) {
    const double v = PyFloat_AsDouble(o);
    if (v == -1.0 && PyErr_Occurred()) throw PyErrSet{};
    return v;
}

// Negative values and values of 2^64 or more raise OverflowError from the conversion, e.g.
// to_u64(-1).
uint64_t to_u64(PyObject* o) {
    Ref i = index_of(o);
    const unsigned long long v = PyLong_AsUnsignedLongLong(i.get());
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw PyErrSet{};
    return v;
}

int64_t to_i64(PyObject* o) {
    Ref i = index_of(o);
    const long long v = PyLong_AsLongLong(i.get());
    if (v == -1 && PyErr_Occurred()) throw PyErrSet{};
    return v;
}

// The range is checked after the 64-bit conversion: 2**31 gives 2147483648 > INT32_MAX and the
// 'greater than maximum' error, while 2**63 already fails inside to_i64.
int32_t to_i32(PyObject* o) {
    const int64_t v = to_i64(o);
    if (v > INT32_MAX) raise(PyExc_OverflowError, "signed integer is greater than maximum");
    if (v < INT32_MIN) raise(PyExc_OverflowError, "signed integer is less than minimum");
    return static_cast<int32_t>(v);
}

// Ints, even 0 and 1, are refused; both NumPy type names are accepted, and only for those does
// truth testing decide the result.
bool to_bool(PyObject* o) {
    if (PyBool_Check(o)) return o == Py_True;
    if (!type_is(o, "numpy", "bool") && !type_is(o, "numpy", "bool_")) raise_cannot_convert(o, "bool");
    const int v = PyObject_IsTrue(o);
    if (v < 0) throw PyErrSet{};
    return v != 0;
}

// The view points into the UTF-8 text the str caches; a str holding lone surrogates cannot be
// encoded and throws.
std::string_view to_str_view(PyObject* o) {
    if (!PyUnicode_Check(o)) raise_cannot_convert(o, "str");
    Py_ssize_t n = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(o, &n);
    if (!utf8) throw PyErrSet{};
    return {utf8, static_cast<size_t>(n)};
}

std::string to_string(PyObject* o) { return std::string(to_str_view(o)); }

namespace {

/// The items of a one-dimensional NumPy array whose buffer holds 8-byte items of one of `formats`.
template <class T>
std::optional<std::vector<T>> ndarray_items(PyObject* o, std::initializer_list<const char*> formats) {
    static_assert(sizeof(T) == 8);
    if (!type_is(o, "numpy", "ndarray")) return std::nullopt;
    Py_buffer view;
    // A failed buffer export is not an error for the caller: it is cleared and the caller gets
    // none, like any other mismatch.
    if (PyObject_GetBuffer(o, &view, PyBUF_STRIDES | PyBUF_FORMAT) < 0) {
        PyErr_Clear();
        return std::nullopt;
    }
    struct Release {
        Py_buffer* v;
        ~Release() { PyBuffer_Release(v); }
    } release{&view};
    // The format must match exactly, so byte-order prefixed formats such as '<d' give none; the
    // itemsize check keeps 'l' from passing where long is 4 bytes.
    if (view.ndim != 1 || view.itemsize != sizeof(T) || !view.format ||
        std::none_of(formats.begin(), formats.end(), [&](const char* f) { return std::strcmp(view.format, f) == 0; }))
        return std::nullopt;
    const auto n = static_cast<size_t>(view.shape[0]);
    // The stride may differ from the item size or be negative: for arr[::-1] of three float64, buf
    // points at the logically first item and stride is -8, so item i is read from p - 8*i; only a
    // stride of exactly 8 allows one bulk copy.
    const Py_ssize_t stride = view.strides[0];
    std::vector<T> out(n);
    if (n == 0) return out;  // no memcpy: an empty vector's data() may be null, which memcpy forbids
    const char* p = static_cast<const char*>(view.buf);
    if (stride == sizeof(T)) std::memcpy(out.data(), p, n * sizeof(T));
    else
        for (size_t i = 0; i < n; ++i) std::memcpy(&out[i], p + static_cast<Py_ssize_t>(i) * stride, sizeof(T));
    return out;
}

}  // namespace

std::optional<std::vector<double>> ndarray_float64(PyObject* o) { return ndarray_items<double>(o, {"d"}); }
std::optional<std::vector<int64_t>> ndarray_int64(PyObject* o) { return ndarray_items<int64_t>(o, {"l", "q"}); }

Py_ssize_t sequence_length(PyObject* seq) {
    // A str is a sequence of one-character strs, so without this check it would convert item by
    // item.
    if (PyUnicode_Check(seq)) raise(PyExc_TypeError, "'str' object cannot be converted to 'Sequence'");
    if (!PySequence_Check(seq)) raise_cannot_convert(seq, "Sequence");
    PyTypeObject* tp = Py_TYPE(seq);
    // A type with only __getitem__ still passes PySequence_Check; -1 tells to_vector to iterate it
    // instead.
    if (!PyType_GetSlot(tp, Py_sq_length) && !PyType_GetSlot(tp, Py_mp_length)) return -1;
    const Py_ssize_t n = PyObject_Size(seq);
    if (n < 0) throw PyErrSet{};
    return n;
}

Ref from_f64(double v) { return check(PyFloat_FromDouble(v)); }
Ref from_u64(uint64_t v) {
    // PyLong_FromLong has a fast path for one-digit values (bar indexes, counts) that the unsigned
    // conversions lack.
    if (v <= static_cast<uint64_t>(LONG_MAX)) return check(PyLong_FromLong(static_cast<long>(v)));
    return check(PyLong_FromUnsignedLongLong(v));
}
Ref from_i64(int64_t v) { return check(PyLong_FromLongLong(v)); }
Ref from_bool(bool v) { return borrow(v ? Py_True : Py_False); }
Ref none() { return borrow(Py_None); }

Ref from_str(std::string_view utf8) {
    return check(PyUnicode_FromStringAndSize(utf8.data(), static_cast<Py_ssize_t>(utf8.size())));
}

}  // namespace bind
