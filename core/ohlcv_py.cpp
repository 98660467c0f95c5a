// core/ohlcv_py.cpp: the Python class Ohlcv, its DataFrame conversions and the column dict.
/*
    class Ohlcv:                               # a handle on a shared bar store; no iteration
        def __init__(self)                     # new empty store, timeframe Unknown
        from_bars(bars) -> Ohlcv               # static; new store with copies
        len(o); o[i] -> OhlcvBar | None        # i signed 32-bit, negative from the end
        slice(slice) / head(n) / tail(n)       # new stores with copies and the same timeframe
        copy() / ref() -> Ohlcv                # another handle on the same store
        extend(other); sort(ascending); reverse(); clear(); pop(); shift(); push(bar); push_many(bars)
        resample(timeframe, align_utc)         # new store; see core/resample_py.cpp
        from_pandas(df) -> Ohlcv               # static; reads the column attributes of df
        to_pandas() -> pandas.DataFrame
        sanity_check() -> (bool, list[str])
        timeframe: Timeframe                   # get and set
        open_time, close_time: list[datetime | None];  open ... volume: list[float];  bars: list[OhlcvBar]

    Arguments are converted completely before a store is locked, no store lock is held while Python
    objects are built, and bars leave the store only as copies: user code run by a conversion or by an
    allocation may change the same store through another handle and finds it consistent.
*/
#include "core/ohlcv_py.h"

#include <algorithm>
#include <cstring>

#include "core/calendar_py.h"
#include "core/fatal.h"
#include "core/ohlcv_bar_py.h"
#include "core/timeframe_py.h"

namespace zelto_core::ohlcv_py {

using ohlcv_bar_py::PyOhlcvBar;
using timeframe_py::PyTimeframe;

bind::Ref wrap(ArcOhlcv store) { return bind::make<PyOhlcv>(std::move(store)); }

namespace {

using Bars = std::vector<OhlcvBar>;

/// A length from __len__ is only a hint: a huge one must not reserve memory that nobody fills.
constexpr Py_ssize_t max_reserve = Py_ssize_t{1} << 20;
size_t reserve_hint(Py_ssize_t n) { return static_cast<size_t>(std::min(n, max_reserve)); }

/// Copies of the OhlcvBar items of a sequence (not a str), all converted before anything changes.
Bars bars_from_sequence(PyObject* seq) {
    const Py_ssize_t n = bind::sequence_length(seq);
    Bars out;
    out.reserve(reserve_hint(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        bind::Ref item = bind::check(PySequence_GetItem(seq, i));  // a new reference: the item stays alive
        out.push_back(bind::copy_value<PyOhlcvBar>(item.get()));
    }
    return out;
}

bind::Ref wrap_bar(const std::optional<OhlcvBar>& bar) { return bar ? ohlcv_bar_py::to_python(*bar) : bind::none(); }

// ---- construction ---------------------------------------------------------------------------

bind::Ref ohlcv_new(const bind::Args&) { return wrap(ArcOhlcv::from_bars({})); }

const bind::Param bars_params[] = {{"bars"}};

bind::Ref ohlcv_from_bars(const bind::Args& a) {
    Bars bars = bind::named_arg("bars", [&] { return bars_from_sequence(a[0]); });
    return wrap(ArcOhlcv::from_bars(std::move(bars)));
}

// ---- reads ----------------------------------------------------------------------------------

size_t ohlcv_len(PyOhlcv& self) { return self.value.len(); }

bind::Ref ohlcv_getitem(PyOhlcv& self, PyObject* key) {
    const int32_t index = bind::to_i32(key);  // may run __index__: before the store is read
    return wrap_bar(self.value.at(index));
}

/// A part of the bars with the source's timeframe, read under one lock.
struct Cut {
    Bars bars;
    Timeframe timeframe;
};

bind::Ref wrap_cut(Cut cut) { return wrap(ArcOhlcv::new_store(std::move(cut.bars), cut.timeframe)); }

/// Bars [start, end) with bounds(n) resolved against the length read under the same lock.
Cut cut_range(const ArcOhlcv& store, auto bounds) {
    return store.read([&](const Bars& bars, Timeframe tf) {
        const auto [start, end] = bounds(uint64_t{bars.size()});
        check_range(start, end, bars.size());
        return Cut{Bars(bars.begin() + static_cast<ptrdiff_t>(start), bars.begin() + static_cast<ptrdiff_t>(end)), tf};
    });
}

const bind::Param slice_params[] = {{"slice"}};

/// A bound resolved as slice.indices(n) does for a positive step: negative from the end, clamped to [0, n].
uint64_t clamp_bound(Py_ssize_t bound, uint64_t n) {
    if (bound < 0) {
        const int64_t from_end = static_cast<int64_t>(n) + bound;
        return from_end < 0 ? 0 : static_cast<uint64_t>(from_end);
    }
    return std::min(static_cast<uint64_t>(bound), n);
}

bind::Ref ohlcv_slice(PyOhlcv& self, const bind::Args& a) {
    PyObject* s = a[0];
    bind::named_arg("slice", [&] {
        if (!PySlice_Check(s)) bind::raise_cannot_convert(s, "slice");
    });
    // Unpacking may run __index__ of the bounds, so it happens before the store is read.
    Py_ssize_t start = 0, stop = 0, step = 0;
    if (PySlice_Unpack(s, &start, &stop, &step) < 0) {
        // A refused slice is fatal; an interrupt or exit raised by a bound's __index__ goes on as it is.
        if (!PyErr_ExceptionMatches(PyExc_Exception)) throw bind::PyErrSet{};
        PyObject *type, *value, *tb;
        PyErr_Fetch(&type, &value, &tb);
        PyErr_NormalizeException(&type, &value, &tb);
        bind::Ref error = bind::steal(value);
        Py_XDECREF(type);
        Py_XDECREF(tb);
        fatal("Invalid slice: " + bind::exception_text(error.get()));
    }
    if (step < 0) fatal("Negative step is not supported");
    // A step above 1 is accepted and ignored: every bar from start to stop is taken.
    return wrap_cut(cut_range(self.value, [&](uint64_t n) {
        return std::pair{clamp_bound(start, n), clamp_bound(stop, n)};
    }));
}

const bind::Param count_params[] = {{"count"}};

bind::Ref ohlcv_head(PyOhlcv& self, const bind::Args& a) {
    const uint64_t count = a.get<uint64_t>(0);
    // Not clamped: more than there are is a failure.
    return wrap_cut(cut_range(self.value, [&](uint64_t) { return std::pair{uint64_t{0}, count}; }));
}

bind::Ref ohlcv_tail(PyOhlcv& self, const bind::Args& a) {
    const uint64_t count = a.get<uint64_t>(0);
    return wrap_cut(cut_range(self.value, [&](uint64_t n) { return std::pair{n - std::min(count, n), n}; }));
}

/// copy() and ref(): another handle on the same store.
ArcOhlcv ohlcv_handle(const PyOhlcv& self) { return self.value; }

// ---- changes --------------------------------------------------------------------------------

const bind::Param other_params[] = {{"other"}};

bind::Ref ohlcv_extend(PyOhlcv& self, const bind::Args& a) {
    // The copy of `other` is complete before the own store is locked, so a shared store doubles.
    const Bars more = a.get<bind::Shared<PyOhlcv>>(0)->value.bars();
    self.value.write([&](Bars& bars, Timeframe&) { bars.insert(bars.end(), more.begin(), more.end()); });
    return bind::none();
}

const bind::Param ascending_params[] = {{"ascending"}};

bind::Ref ohlcv_sort(PyOhlcv& self, const bind::Args& a) {
    const bool ascending = a.get<bool>(0);
    self.value.write([&](Bars& bars, Timeframe&) { sort_bars(bars, ascending); });
    return bind::none();
}

bind::Ref ohlcv_reverse(PyOhlcv& self, const bind::Args&) {
    self.value.write([](Bars& bars, Timeframe&) { std::reverse(bars.begin(), bars.end()); });
    return bind::none();
}

bind::Ref ohlcv_clear(PyOhlcv& self, const bind::Args&) {
    self.value.write([](Bars& bars, Timeframe&) { bars.clear(); });
    return bind::none();
}

bind::Ref ohlcv_pop(PyOhlcv& self, const bind::Args&) {
    // Removed first, then built: a failure to build leaves the bar removed.
    return wrap_bar(self.value.write([](Bars& bars, Timeframe&) -> std::optional<OhlcvBar> {
        if (bars.empty()) return std::nullopt;
        OhlcvBar last = bars.back();
        bars.pop_back();
        return last;
    }));
}

bind::Ref ohlcv_shift(PyOhlcv& self, const bind::Args&) {
    return wrap_bar(self.value.write([](Bars& bars, Timeframe&) -> std::optional<OhlcvBar> {
        if (bars.empty()) return std::nullopt;
        OhlcvBar first = bars.front();
        bars.erase(bars.begin());
        return first;
    }));
}

const bind::Param bar_params[] = {{"bar"}};

bind::Ref ohlcv_push(PyOhlcv& self, const bind::Args& a) {
    const OhlcvBar bar = a.get<bind::Shared<PyOhlcvBar>>(0)->value;
    self.value.write([&](Bars& bars, Timeframe&) { bars.push_back(bar); });
    return bind::none();
}

bind::Ref ohlcv_push_many(PyOhlcv& self, const bind::Args& a) {
    const Bars more = bind::named_arg("bars", [&] { return bars_from_sequence(a[0]); });
    self.value.write([&](Bars& bars, Timeframe&) { bars.insert(bars.end(), more.begin(), more.end()); });
    return bind::none();
}

// ---- attributes -----------------------------------------------------------------------------

bind::Ref get_timeframe(PyOhlcv& self) { return bind::make<PyTimeframe>(self.value.timeframe()); }

void set_timeframe(PyOhlcv& self, const bind::Shared<PyTimeframe>& tf) { self.value.set_timeframe(tf->value); }

template <std::vector<OptTime> (ArcOhlcv::*Column)() const>
bind::Ref get_times(PyOhlcv& self) {
    return bind::list_of((self.value.*Column)(), [](const OptTime& t) { return calendar_py::from_opt_datetime(t); });
}

template <std::vector<double> (ArcOhlcv::*Column)() const>
bind::Ref get_numbers(PyOhlcv& self) {
    return bind::list_of((self.value.*Column)(), [](double v) { return bind::from_f64(v); });
}

bind::Ref get_bars(PyOhlcv& self) {
    return bind::list_of(self.value.bars(), [](const OhlcvBar& b) { return ohlcv_bar_py::to_python(b); });
}

// ---- DataFrame conversions ------------------------------------------------------------------

/// hasattr(): only AttributeError means absent; any other failure of the read is raised.
bool has_attr(PyObject* obj, const char* name) {
    if (bind::Ref v = bind::steal(PyObject_GetAttrString(obj, name))) return true;
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw bind::PyErrSet{};
    PyErr_Clear();
    return false;
}

/// Items of an iterable, each converted; the length is only a hint.
template <class T, class Convert>
std::vector<T> iterate(PyObject* seq, Py_ssize_t hint, Convert convert) {
    bind::Ref it = bind::check(PyObject_GetIter(seq));
    std::vector<T> out;
    out.reserve(reserve_hint(hint));
    while (bind::Ref item = bind::steal(PyIter_Next(it.get()))) out.push_back(convert(item.get()));
    if (PyErr_Occurred()) throw bind::PyErrSet{};
    return out;
}


/// The items of a one-dimensional NumPy array whose buffer holds 8-byte items of one of `formats`;
/// none (and no error) when o is not such an array.
template <class T>
std::optional<std::vector<T>> ndarray_items(PyObject* o, std::initializer_list<const char*> formats) {
    static_assert(sizeof(T) == 8);
    if (!bind::type_is(o, "numpy", "ndarray")) return std::nullopt;
    Py_buffer view;
    if (PyObject_GetBuffer(o, &view, PyBUF_STRIDES | PyBUF_FORMAT) < 0) {
        PyErr_Clear();
        return std::nullopt;
    }
    struct Release {
        Py_buffer* v;
        ~Release() { PyBuffer_Release(v); }
    } release{&view};
    if (view.ndim != 1 || view.itemsize != sizeof(T) || !view.format ||
        std::none_of(formats.begin(), formats.end(), [&](const char* f) { return std::strcmp(view.format, f) == 0; }))
        return std::nullopt;
    const auto n = static_cast<size_t>(view.shape[0]);
    const Py_ssize_t stride = view.strides[0];
    std::vector<T> out(n);
    const char* p = static_cast<const char*>(view.buf);
    if (stride == sizeof(T)) std::memcpy(out.data(), p, n * sizeof(T));
    else
        for (size_t i = 0; i < n; ++i) std::memcpy(&out[i], p + static_cast<Py_ssize_t>(i) * stride, sizeof(T));
    return out;
}

/* Fast path: a NumPy float64 array of one dimension is copied straight from its buffer. Iterating it
   yields numpy.float64 items whose float value is exactly the element, so the result is the same; only
   the exact type qualifies, since a subclass may iterate differently. */
std::optional<std::vector<double>> buffer_doubles(PyObject* o) { return ndarray_items<double>(o, {"d"}); }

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
    return values ? buffer_doubles(values.get()) : std::nullopt;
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
    int64_t micros_per_unit = 0, units_per_micro = 0;  // one of the two is used
    if (PyUnicode_CompareWithASCIIString(unit.get(), "s") == 0) micros_per_unit = 1'000'000;
    else if (PyUnicode_CompareWithASCIIString(unit.get(), "ms") == 0) micros_per_unit = 1'000;
    else if (PyUnicode_CompareWithASCIIString(unit.get(), "us") == 0) micros_per_unit = 1;
    else if (PyUnicode_CompareWithASCIIString(unit.get(), "ns") == 0) units_per_micro = 1'000;
    else return std::nullopt;
    bind::Ref counts = attr_or_null(array.get(), "asi8");
    auto items = counts ? ndarray_items<int64_t>(counts.get(), {"l", "q"}) : std::nullopt;
    if (!items) return std::nullopt;
    constexpr int64_t nat = INT64_MIN, micros_per_day = 86'400'000'000;
    auto floor_div = [](int64_t a, int64_t b) { return a / b - (a % b != 0 && a % b < 0); };
    std::vector<OptTime> out;
    out.reserve(items->size());
    for (const int64_t v : *items) {
        if (v == nat) return std::nullopt;
        // Seconds and milliseconds reach far beyond 64-bit microseconds; such years are left to the
        // items, which report them as out of range.
        int64_t micros = 0;
        if (units_per_micro) micros = floor_div(v, units_per_micro);
        else if (__builtin_mul_overflow(v, micros_per_unit, &micros)) return std::nullopt;
        const int64_t day = floor_div(micros, micros_per_day);
        auto t = DateTime::from_days(day, (micros - day * micros_per_day) * 1000);
        if (!t) return std::nullopt;
        out.push_back(*t);
    }
    return out;
}

/// A float column: None is absent; otherwise a sequence (not a str) of numbers.
std::optional<std::vector<double>> float_column(PyObject* value) {
    if (value == Py_None) return std::nullopt;
    return float_sequence(value);
}

/// A time column: None is absent; otherwise a sequence of UTC datetimes or None.
std::optional<std::vector<OptTime>> time_column(PyObject* value) {
    if (value == Py_None) return std::nullopt;
    const Py_ssize_t n = bind::sequence_length(value);
    if (auto fast = series_times(value)) return fast;
    return iterate<OptTime>(value, n, [](PyObject* item) { return calendar_py::to_opt_datetime(item); });
}

std::optional<std::vector<double>> read_float_column(PyObject* df, const char* name) {
    if (!has_attr(df, name)) return std::nullopt;
    bind::Ref value = bind::check(PyObject_GetAttrString(df, name));  // read again, as hasattr() did not keep it
    return float_column(value.get());
}

/// `name`, else "time", else absent; an attribute holding None is absent without trying "time".
std::optional<std::vector<OptTime>> read_time_column(PyObject* df, const char* name) {
    const char* chosen = has_attr(df, name) ? name : has_attr(df, "time") ? "time" : nullptr;
    if (!chosen) return std::nullopt;
    bind::Ref value = bind::check(PyObject_GetAttrString(df, chosen));
    return time_column(value.get());
}

const bind::Param df_params[] = {{"df"}};

bind::Ref ohlcv_from_pandas(const bind::Args& a) {
    PyObject* df = a[0];
    // Read and converted in this order; the first error ends the call, without an argument name.
    auto open = read_float_column(df, "open");
    auto high = read_float_column(df, "high");
    auto low = read_float_column(df, "low");
    auto close = read_float_column(df, "close");
    auto volume = read_float_column(df, "volume");
    auto open_time = read_time_column(df, "open_time");
    auto close_time = read_time_column(df, "close_time");
    Bars bars = zip_ohlcv_bars(std::move(open_time), std::move(close_time), std::move(open), std::move(high),
                               std::move(low), std::move(close), std::move(volume));
    return wrap(ArcOhlcv::from_bars(std::move(bars)));
}

bind::Ref ohlcv_to_pandas(PyOhlcv& self, const bind::Args&) {
    bind::Ref dict = to_dict(self.value);
    bind::Ref pandas = bind::check(PyImport_ImportModule("pandas"));  // at each call, as the caller may swap it
    bind::Ref frame = bind::check(PyObject_GetAttrString(pandas.get(), "DataFrame"));
    return bind::check(PyObject_CallFunctionObjArgs(frame.get(), dict.get(), nullptr));
}

// ---- sanity check ---------------------------------------------------------------------------

std::tuple<bool, SanityReport> ohlcv_sanity_check(const PyOhlcv& self) {
    std::optional<SanityReport> report = self.value.sanity_check();
    return {!report, report.value_or(SanityReport{})};
}

// ---- tables ---------------------------------------------------------------------------------

const bind::Param resample_params[] = {{"timeframe"}, {"align_utc"}};

const bind::Method ohlcv_methods[] = {
    bind::static_method<&ohlcv_from_bars>("from_bars", "(bars)", bars_params),
    bind::method<&ohlcv_slice>("slice", "($self, slice)", bind::Borrow::shared, slice_params),
    bind::method<&ohlcv_head>("head", "($self, count)", bind::Borrow::shared, count_params),
    bind::method<&ohlcv_tail>("tail", "($self, count)", bind::Borrow::shared, count_params),
    bind::method<&ohlcv_handle>("copy", bind::Borrow::shared),
    bind::method<&ohlcv_handle>("ref", bind::Borrow::shared),
    bind::method<&ohlcv_extend>("extend", "($self, other)", bind::Borrow::exclusive, other_params),
    bind::method<&ohlcv_resample>("resample", "($self, timeframe, align_utc)", bind::Borrow::shared, resample_params),
    bind::method<&ohlcv_sort>("sort", "($self, ascending)", bind::Borrow::exclusive, ascending_params),
    bind::method<&ohlcv_reverse>("reverse", "($self)", bind::Borrow::exclusive, bind::no_args),
    bind::method<&ohlcv_clear>("clear", "($self)", bind::Borrow::exclusive, bind::no_args),
    bind::method<&ohlcv_pop>("pop", "($self)", bind::Borrow::exclusive, bind::no_args),
    bind::method<&ohlcv_shift>("shift", "($self)", bind::Borrow::exclusive, bind::no_args),
    bind::method<&ohlcv_push>("push", "($self, bar)", bind::Borrow::exclusive, bar_params),
    bind::method<&ohlcv_push_many>("push_many", "($self, bars)", bind::Borrow::exclusive, bars_params),
    bind::static_method<&ohlcv_from_pandas>("from_pandas", "(df)", df_params),
    bind::method<&ohlcv_to_pandas>("to_pandas", "($self)", bind::Borrow::shared, bind::no_args),
    bind::method<&ohlcv_sanity_check>("sanity_check", bind::Borrow::shared),
};

const bind::Getter ohlcv_getters[] = {
    bind::property<&get_timeframe, &set_timeframe>("timeframe"),
    bind::getter<&get_times<&ArcOhlcv::open_time>>("open_time"),
    bind::getter<&get_times<&ArcOhlcv::close_time>>("close_time"),
    bind::getter<&get_numbers<&ArcOhlcv::open>>("open"),
    bind::getter<&get_numbers<&ArcOhlcv::high>>("high"),
    bind::getter<&get_numbers<&ArcOhlcv::low>>("low"),
    bind::getter<&get_numbers<&ArcOhlcv::close>>("close"),
    bind::getter<&get_numbers<&ArcOhlcv::volume>>("volume"),
    bind::getter<&get_bars>("bars"),
};

/* No sq_item and no tp_iter: iteration and `in` are refused with TypeError. The subscript gives None
   past the end, so the interpreter's fallback iteration over it would never stop. */
const PyType_Slot ohlcv_slots[] = {
    bind::slot<Py_mp_length, bind::Borrow::shared, &ohlcv_len>(),
    bind::slot<Py_mp_subscript, bind::Borrow::shared, &ohlcv_getitem>(),
};

const bind::Ctor ohlcv_ctor = bind::ctor<&ohlcv_new, PyOhlcv::def>(bind::no_args);

}  // namespace

std::vector<double> float_sequence(PyObject* seq) {
    const Py_ssize_t n = bind::sequence_length(seq);
    if (auto fast = buffer_doubles(seq)) return std::move(*fast);
    if (auto fast = series_doubles(seq)) return std::move(*fast);
    return iterate<double>(seq, n, [](PyObject* item) { return bind::to_f64(item); });
}

bind::Ref to_dict(const OhlcvReader& reader) {
    // Each column from its own copy, built with no lock held.
    bind::Ref dict = bind::check(PyDict_New());
    auto put = [&](const char* key, bind::Ref list) { bind::check_status(PyDict_SetItemString(dict.get(), key, list.get())); };
    auto times = [](std::vector<OptTime> col) {
        return bind::list_of(col, [](const OptTime& t) { return calendar_py::from_opt_datetime(t); });
    };
    auto numbers = [](std::vector<double> col) { return bind::list_of(col, [](double v) { return bind::from_f64(v); }); };
    put("open_time", times(reader.open_time()));
    put("close_time", times(reader.close_time()));
    put("open", numbers(reader.open()));
    put("high", numbers(reader.high()));
    put("low", numbers(reader.low()));
    put("close", numbers(reader.close()));
    put("volume", numbers(reader.volume()));
    return dict;
}

const bind::ClassDef PyOhlcv::def = {
    .name = "Ohlcv",
    .text_signature = "()",
    .ctor = &ohlcv_ctor,
    .methods = ohlcv_methods,
    .getters = ohlcv_getters,
    .slots = ohlcv_slots,
};

}  // namespace zelto_core::ohlcv_py
