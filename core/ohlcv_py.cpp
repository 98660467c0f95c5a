// core/ohlcv_py.cpp: the Python class Ohlcv, its DataFrame conversions and the column dict.
/*
    class Ohlcv:                               # a handle on a shared bar store; no iteration
        def __init__(self)                     # new empty store, timeframe Unknown
        from_bars(bars) -> Ohlcv               # static; new store with copies
        len(o); o[i] -> OhlcvBar | None        # i signed 32-bit, negative from the end
        slice(slice) / head(n) / tail(n)       # new stores with copies and the same timeframe
        copy() / ref() -> Ohlcv                # another handle on the same store
        extend(other); sort(ascending); reverse(); clear(); pop(); shift(); push(bar); push_many(bars)
        resample(timeframe, align_utc)         # new store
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

#include "bind/dict.h"
#include "core/calendar_py.h"
#include "core/fatal.h"
#include "core/ohlcv_bar_py.h"
#include "core/resample.h"
#include "core/timeframe_py.h"

namespace zelto_core::ohlcv_py {

using ohlcv_bar_py::PyOhlcvBar;
using timeframe_py::PyTimeframe;

namespace {

using Bars = std::vector<OhlcvBar>;

ArcOhlcv ohlcv_new() { return ArcOhlcv::from_bars({}); }

size_t ohlcv_len(const PyOhlcv& self) { return self.value.len(); }

std::optional<OhlcvBar> ohlcv_getitem(const PyOhlcv& self, PyObject* key) {
    const int32_t index = bind::to_i32(key);  // may run __index__: before the store is read
    return self.value.at(index);
}

ArcOhlcv ohlcv_slice(const PyOhlcv& self, PyObject* s) {
    bind::named_arg("slice", [&] {
        if (!PySlice_Check(s)) bind::raise_cannot_convert(s, "slice");
    });
    // Unpacking may run __index__ of the bounds, so it happens before the store is read.
    Py_ssize_t start = 0, stop = 0, step = 0;
    if (PySlice_Unpack(s, &start, &stop, &step) < 0) {
        /* Python refuses a slice with TypeError (a bound of a wrong type) or ValueError (a zero step),
           which is fatal. Anything else a bound's __index__ raised (a borrow conflict of a call back into
           this object, an interrupt) goes on as it is. */
        if (!PyErr_ExceptionMatches(PyExc_TypeError) && !PyErr_ExceptionMatches(PyExc_ValueError))
            throw bind::PyErrSet{};
        fatal("Invalid slice: " + bind::take_error_text());
    }
    return self.value.slice_by(start, stop, step);
}

ArcOhlcv ohlcv_head(const PyOhlcv& self, uint64_t count) { return self.value.head(count); }
ArcOhlcv ohlcv_tail(const PyOhlcv& self, uint64_t count) { return self.value.tail(count); }

/// copy() and ref(): another handle on the same store.
ArcOhlcv ohlcv_handle(const PyOhlcv& self) { return self.value; }

// The copy of `other` is complete before the own store is locked, so a shared store doubles.
void ohlcv_extend(const PyOhlcv& self, const bind::Shared<PyOhlcv>& other) { self.value.extend(other->value.bars()); }
void ohlcv_sort(const PyOhlcv& self, bool ascending) { self.value.sort(ascending); }
void ohlcv_reverse(const PyOhlcv& self) { self.value.reverse(); }
void ohlcv_clear(const PyOhlcv& self) { self.value.clear(); }
// Removed first, then built: a failure to build leaves the bar removed.
std::optional<OhlcvBar> ohlcv_pop(const PyOhlcv& self) { return self.value.pop(); }
std::optional<OhlcvBar> ohlcv_shift(const PyOhlcv& self) { return self.value.shift(); }
void ohlcv_push(const PyOhlcv& self, const bind::Shared<PyOhlcvBar>& bar) { self.value.push(bar->value); }
void ohlcv_push_many(const PyOhlcv& self, const Bars& bars) { self.value.extend(bars); }

ArcOhlcv ohlcv_resample(const PyOhlcv& self, const PyTimeframe& timeframe, bool align_utc) {
    return resample_store(self.value, timeframe.value, align_utc);
}

std::tuple<bool, SanityReport> ohlcv_sanity_check(const PyOhlcv& self) {
    std::optional<SanityReport> report = self.value.sanity_check();
    return {!report, report.value_or(SanityReport{})};
}

// ---- attributes -----------------------------------------------------------------------------

Timeframe get_timeframe(const PyOhlcv& self) { return self.value.timeframe(); }
void set_timeframe(const PyOhlcv& self, const bind::Shared<PyTimeframe>& tf) { self.value.set_timeframe(tf->value); }

template <auto Column>
auto get_column(const PyOhlcv& self) { return (self.value.*Column)(); }

// ---- DataFrame conversions ------------------------------------------------------------------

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

ArcOhlcv ohlcv_from_pandas(PyObject* df) {
    // Read and converted in this order; the first error ends the call, without an argument name.
    auto open = read_float_column(df, "open");
    auto high = read_float_column(df, "high");
    auto low = read_float_column(df, "low");
    auto close = read_float_column(df, "close");
    auto volume = read_float_column(df, "volume");
    auto open_time = read_time_column(df, "open_time");
    auto close_time = read_time_column(df, "close_time");
    return ArcOhlcv::from_bars(zip_ohlcv_bars(std::move(open_time), std::move(close_time), std::move(open),
                                              std::move(high), std::move(low), std::move(close), std::move(volume)));
}

bind::Ref ohlcv_to_pandas(const PyOhlcv& self) {
    bind::Ref dict = to_dict(self.value);
    bind::Ref pandas = bind::check(PyImport_ImportModule("pandas"));  // at each call, as the caller may swap it
    bind::Ref frame = bind::check(PyObject_GetAttrString(pandas.get(), "DataFrame"));
    return bind::check(PyObject_CallFunctionObjArgs(frame.get(), dict.get(), nullptr));
}

// ---- tables ---------------------------------------------------------------------------------

using bind::Borrow;

const bind::Method ohlcv_methods[] = {
    bind::static_method<&ArcOhlcv::from_bars>("from_bars", "bars"),
    bind::method<&ohlcv_slice>("slice", Borrow::shared, "slice"),
    bind::method<&ohlcv_head>("head", Borrow::shared, "count"),
    bind::method<&ohlcv_tail>("tail", Borrow::shared, "count"),
    bind::method<&ohlcv_handle>("copy", Borrow::shared),
    bind::method<&ohlcv_handle>("ref", Borrow::shared),
    bind::method<&ohlcv_extend>("extend", Borrow::exclusive, "other"),
    bind::method<&ohlcv_resample>("resample", Borrow::shared, "timeframe", "align_utc"),
    bind::method<&ohlcv_sort>("sort", Borrow::exclusive, "ascending"),
    bind::method<&ohlcv_reverse>("reverse", Borrow::exclusive),
    bind::method<&ohlcv_clear>("clear", Borrow::exclusive),
    bind::method<&ohlcv_pop>("pop", Borrow::exclusive),
    bind::method<&ohlcv_shift>("shift", Borrow::exclusive),
    bind::method<&ohlcv_push>("push", Borrow::exclusive, "bar"),
    bind::method<&ohlcv_push_many>("push_many", Borrow::exclusive, "bars"),
    bind::static_method<&ohlcv_from_pandas>("from_pandas", "df"),
    bind::method<&ohlcv_to_pandas>("to_pandas", Borrow::shared),
    bind::method<&ohlcv_sanity_check>("sanity_check", Borrow::shared),
};

const bind::Getter ohlcv_getters[] = {
    bind::property<&get_timeframe, &set_timeframe>("timeframe"),
    bind::getter<&get_column<&ArcOhlcv::open_time>>("open_time"),
    bind::getter<&get_column<&ArcOhlcv::close_time>>("close_time"),
    bind::getter<&get_column<&ArcOhlcv::open>>("open"),
    bind::getter<&get_column<&ArcOhlcv::high>>("high"),
    bind::getter<&get_column<&ArcOhlcv::low>>("low"),
    bind::getter<&get_column<&ArcOhlcv::close>>("close"),
    bind::getter<&get_column<&ArcOhlcv::volume>>("volume"),
    bind::getter<&get_column<&ArcOhlcv::bars>>("bars"),
};

/* No sq_item and no tp_iter: iteration and `in` are refused with TypeError. The subscript gives None
   past the end, so the interpreter's fallback iteration over it would never stop. */
const PyType_Slot ohlcv_slots[] = {
    bind::slot<Py_mp_length, Borrow::shared, &ohlcv_len>(),
    bind::slot<Py_mp_subscript, Borrow::shared, &ohlcv_getitem>(),
};

const bind::Ctor ohlcv_ctor = bind::constructor<&ohlcv_new, PyOhlcv>();

}  // namespace

std::vector<double> float_sequence(PyObject* seq) {
    const Py_ssize_t n = bind::sequence_length(seq);
    if (auto fast = bind::ndarray_float64(seq)) return std::move(*fast);
    if (auto fast = series_doubles(seq)) return std::move(*fast);
    return bind::iterate_to_vector<double>(seq, n, [](PyObject* item) { return bind::to_f64(item); });
}

bind::Ref to_dict(const OhlcvReader& reader) {
    /* Every column from one copy of the bars, built with no lock held. Building the lists may run a
       destructor (or let another thread in) that changes the store, so copies taken column by column
       could pair one bar's times with another bar's prices. */
    const std::vector<OhlcvBar> bars = reader.bars();
    auto column = [&](auto field) {
        return bind::list_of(bars, [&](const OhlcvBar& b) { return bind::to_python(b.*field); });
    };
    return bind::DictBuilder()
        .set("open_time", column(&OhlcvBar::open_time))
        .set("close_time", column(&OhlcvBar::close_time))
        .set("open", column(&OhlcvBar::open))
        .set("high", column(&OhlcvBar::high))
        .set("low", column(&OhlcvBar::low))
        .set("close", column(&OhlcvBar::close))
        .set("volume", column(&OhlcvBar::volume))
        .build();
}

const bind::ClassDef PyOhlcv::def = {
    .name = "Ohlcv",
    .ctor = &ohlcv_ctor,
    .methods = ohlcv_methods,
    .getters = ohlcv_getters,
    .slots = ohlcv_slots,
};

}  // namespace zelto_core::ohlcv_py
