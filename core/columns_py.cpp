// core/columns_py.cpp: columns read from Python into vectors, with the buffer fast paths.
/*
    float_sequence(seq) -> list[float]     # a sequence, not a str; NumPy float64 arrays and float64
                                           # pandas Series from their buffers, the rest item by item
    read_float_column(df, name)            # getattr(df, name) as float_sequence; None when absent or None
    read_time_column(df, name)             # getattr(df, name), else df.time: datetimes in UTC or None
*/
#include "core/columns_py.h"

#include "core/calendar_py.h"

namespace zelto_core::columns_py {

namespace {

/// hasattr(): only AttributeError means absent; any other failure of the read is raised.
bool has_attr(PyObject* obj, const char* name) {
    if (bind::Ref v = bind::steal(PyObject_GetAttrString(obj, name))) return true;
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw bind::PyErrSet{};
    PyErr_Clear();
    return false;
}

/* Fast paths for the columns of a pandas DataFrame, each giving exactly what iterating the Series
   gives. Only an exact pandas Series qualifies; its `values` is then pandas' own NumPy array. */
bool is_pandas_series(PyObject* o) {
    return bind::type_is(o, "pandas", "Series") || bind::type_is(o, "pandas.core.series", "Series");
}

/// The attribute, or null with no error pending: a fast path that cannot be taken is not an error.
bind::Ref attr_or_null(PyObject* o, const char* name) {
    bind::Ref v = bind::steal(PyObject_GetAttrString(o, name));
    if (!v) PyErr_Clear();
    return v;
}

/// A float64 Series iterates as Python floats holding exactly its elements.
std::optional<std::vector<double>> series_doubles(PyObject* o) {
    if (!is_pandas_series(o)) return std::nullopt;
    // Only a Series backed by a plain NumPy array: `values` of zoned times or periods converts them,
    // and pandas warns that it is deprecated.
    bind::Ref array = attr_or_null(o, "array");
    if (!array || !(bind::type_is(array.get(), "pandas.arrays", "NumpyExtensionArray") ||
                    bind::type_is(array.get(), "pandas.core.arrays.numpy_", "NumpyExtensionArray") ||
                    bind::type_is(array.get(), "pandas.core.arrays.numpy_", "PandasArray")))
        return std::nullopt;
    bind::Ref values = attr_or_null(o, "values");
    return values ? bind::ndarray_float64(values.get()) : std::nullopt;
}

/* A Series of dtype datetime64[<unit>, UTC] iterates as Timestamps whose year ... microsecond fields
   are the element cut to microseconds, with a tzinfo equal to datetime.timezone.utc. Its DatetimeArray
   holds the same instants as 64-bit counts of the unit since 1970 (`asi8`). NaT, another zone or an
   unknown unit leave the column to the item-by-item path, which reports them. */
std::optional<std::vector<OptTime>> series_times(PyObject* o) {
    if (!is_pandas_series(o)) return std::nullopt;
    bind::Ref array = attr_or_null(o, "array");
    if (!array || !(bind::type_is(array.get(), "pandas.arrays", "DatetimeArray") ||
                    bind::type_is(array.get(), "pandas.core.arrays.datetimes", "DatetimeArray")))
        return std::nullopt;
    bind::Ref tz = attr_or_null(array.get(), "tz");
    bind::Ref unit = attr_or_null(array.get(), "unit");
    if (!tz || !unit || !PyUnicode_Check(unit.get())) return std::nullopt;
    /* Only the UTC object itself, as pandas gives it: a zone that merely compares equal to it may have
       an offset, and its items then carry wall-clock fields rather than the UTC instants counted here. */
    if (tz.get() != calendar_py::utc_timezone()) return std::nullopt;
    using Unit = DateTime::EpochUnit;
    std::optional<Unit> epoch_unit;
    for (const auto& [name, u] : {std::pair{"s", Unit::seconds}, {"ms", Unit::millis}, {"us", Unit::micros},
                                  {"ns", Unit::nanos}})
        if (PyUnicode_CompareWithASCIIString(unit.get(), name) == 0) epoch_unit = u;
    if (!epoch_unit) return std::nullopt;
    bind::Ref counts = attr_or_null(array.get(), "asi8");
    auto items = counts ? bind::ndarray_int64(counts.get()) : std::nullopt;
    if (!items) return std::nullopt;
    constexpr int64_t nat = INT64_MIN;
    std::vector<OptTime> out;
    out.reserve(items->size());
    for (const int64_t v : *items) {
        // Seconds and milliseconds reach far beyond 64-bit microseconds; such years are left to the
        // items, which report them as out of range.
        const auto t = v == nat ? std::nullopt : DateTime::from_epoch_micros(v, *epoch_unit);
        if (!t) return std::nullopt;
        out.push_back(*t);
    }
    return out;
}

/// A time column: None is absent; otherwise a sequence of UTC datetimes or None.
std::optional<std::vector<OptTime>> time_column(PyObject* value) {
    if (value == Py_None) return std::nullopt;
    const Py_ssize_t n = bind::sequence_length(value);
    if (auto fast = series_times(value)) return fast;
    return bind::iterate_to_vector<OptTime>(value, n, [](PyObject* item) { return bind::FromPy<OptTime>::convert(item); });
}

}  // namespace

std::vector<double> float_sequence(PyObject* seq) {
    const Py_ssize_t n = bind::sequence_length(seq);
    if (auto fast = bind::ndarray_float64(seq)) return std::move(*fast);
    if (auto fast = series_doubles(seq)) return std::move(*fast);
    return bind::iterate_to_vector<double>(seq, n, [](PyObject* item) { return bind::to_f64(item); });
}

std::optional<std::vector<double>> read_float_column(PyObject* df, const char* name) {
    if (!has_attr(df, name)) return std::nullopt;
    bind::Ref value = bind::check(PyObject_GetAttrString(df, name));  // read again, as hasattr() did not keep it
    if (value.get() == Py_None) return std::nullopt;  // None is absent
    return float_sequence(value.get());
}

/// `name`, else "time", else absent; an attribute holding None is absent without trying "time".
std::optional<std::vector<OptTime>> read_time_column(PyObject* df, const char* name) {
    const char* chosen = has_attr(df, name) ? name : has_attr(df, "time") ? "time" : nullptr;
    if (!chosen) return std::nullopt;
    bind::Ref value = bind::check(PyObject_GetAttrString(df, chosen));
    return time_column(value.get());
}

}  // namespace zelto_core::columns_py
