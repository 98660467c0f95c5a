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
#include "core/columns_py.h"
#include "core/fatal.h"
#include "core/ohlcv_bar_py.h"
#include "core/resample.h"
#include "core/timeframe_py.h"

namespace zelto_core::ohlcv_py {

using columns_py::read_float_column;
using columns_py::read_time_column;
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

bind::Ref to_dict(const OhlcvReader& reader) {
    /* Every column from one copy of the bars, built with no lock held. Building the lists may run a
       destructor (or let another thread in) that changes the store, so copies taken column by column
       could pair one bar's times with another bar's prices. */
    const std::vector<OhlcvBar> bars = reader.bars();
    auto column = [&](auto field) {
        return bind::list_of(bars, [&](const OhlcvBar& b) { return bind::to_python(b.*field); });
    };
    return bind::DictBuilder()
        .set("open_time", column(&OhlcvBar::open_time)).set("close_time", column(&OhlcvBar::close_time))
        .set("open", column(&OhlcvBar::open)).set("high", column(&OhlcvBar::high)).set("low", column(&OhlcvBar::low))
        .set("close", column(&OhlcvBar::close)).set("volume", column(&OhlcvBar::volume))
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
