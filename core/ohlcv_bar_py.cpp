// core/ohlcv_bar_py.cpp: the Python class OhlcvBar.
/*
    class OhlcvBar:
        def __init__(self, open_time=None, close_time=None, open=None, high=None, low=None,
                     close=None, volume=None)        # None numbers are NaN
        open_time, close_time: datetime | None      # UTC; get and set
        open, high, low, close, volume: float       # get and set; None is refused on set
        merge(other) -> OhlcvBar
        to_dict() -> dict                           # seven keys in field order
        from_dict(obj) -> OhlcvBar                  # static; reads the seven attributes of obj
        str(bar) == repr(bar) == "OhlcvBar { open_time: None, ... }"
*/
#include "core/ohlcv_bar_py.h"

#include "core/calendar_py.h"

namespace zelto_core::ohlcv_bar_py {

namespace {

constexpr const char* field_names[] = {"open_time", "close_time", "open", "high", "low", "close", "volume"};

const bind::Param ctor_params[] = {{"open_time", bind::opt}, {"close_time", bind::opt}, {"open", bind::opt},
                                   {"high", bind::opt},      {"low", bind::opt},        {"close", bind::opt},
                                   {"volume", bind::opt}};
const bind::Param merge_params[] = {{"other"}};
const bind::Param from_dict_params[] = {{"obj"}};

bind::Ref bar_new(const bind::Args& a) {
    OhlcvBar bar;  // fields are converted in order, so the first bad one is the one reported
    bar.open_time = a.opt<DateTime>(0);
    bar.close_time = a.opt<DateTime>(1);
    bar.open = a.opt<double>(2).value_or(nan);
    bar.high = a.opt<double>(3).value_or(nan);
    bar.low = a.opt<double>(4).value_or(nan);
    bar.close = a.opt<double>(5).value_or(nan);
    bar.volume = a.opt<double>(6).value_or(nan);
    return to_python(bar);
}

template <OptTime OhlcvBar::*Field>
bind::Ref get_time(PyOhlcvBar& self) { return calendar_py::from_opt_datetime(self.value.*Field); }
template <OptTime OhlcvBar::*Field>
void set_time(PyOhlcvBar& self, OptTime t) { self.value.*Field = t; }
template <double OhlcvBar::*Field>
bind::Ref get_number(PyOhlcvBar& self) { return bind::from_f64(self.value.*Field); }
template <double OhlcvBar::*Field>
void set_number(PyOhlcvBar& self, double v) { self.value.*Field = v; }

bind::Ref bar_merge(PyOhlcvBar& self, const bind::Args& a) {
    auto other = a.get<bind::Shared<PyOhlcvBar>>(0);
    return to_python(self.value.merge(other->value));
}

bind::Ref bar_to_dict(PyOhlcvBar& self) {
    const OhlcvBar bar = self.value;
    bind::Ref dict = bind::check(PyDict_New());
    bind::Ref values[] = {calendar_py::from_opt_datetime(bar.open_time), calendar_py::from_opt_datetime(bar.close_time),
                          bind::from_f64(bar.open),  bind::from_f64(bar.high), bind::from_f64(bar.low),
                          bind::from_f64(bar.close), bind::from_f64(bar.volume)};
    for (size_t i = 0; i < 7; ++i) bind::check_status(PyDict_SetItemString(dict.get(), field_names[i], values[i].get()));
    return dict;
}

bind::Ref bar_to_dict_method(PyOhlcvBar& self, const bind::Args&) { return bar_to_dict(self); }

bind::Ref bar_from_dict(const bind::Args& a) {
    PyObject* obj = a[0];
    auto attr = [&](size_t i) { return bind::check(PyObject_GetAttrString(obj, field_names[i])); };
    OhlcvBar bar;  // read and convert name by name; the first failure ends it, without a prefix
    bar.open_time = calendar_py::to_opt_datetime(attr(0).get());
    bar.close_time = calendar_py::to_opt_datetime(attr(1).get());
    double* numbers[] = {&bar.open, &bar.high, &bar.low, &bar.close, &bar.volume};
    for (size_t i = 0; i < 5; ++i) *numbers[i] = bind::to_f64(attr(2 + i).get());
    return to_python(bar);
}

bind::Ref bar_text(PyOhlcvBar& self) { return bind::from_str(self.value.text()); }

const bind::Method bar_methods[] = {
    bind::method<&bar_merge>("merge", "($self, other)", bind::Borrow::shared, merge_params),
    bind::method<&bar_to_dict_method>("to_dict", "($self)", bind::Borrow::shared, bind::no_args),
    bind::static_method<&bar_from_dict>("from_dict", "(obj)", from_dict_params),
};

const bind::Getter bar_getters[] = {
    bind::property<&get_time<&OhlcvBar::open_time>, &set_time<&OhlcvBar::open_time>>("open_time"),
    bind::property<&get_time<&OhlcvBar::close_time>, &set_time<&OhlcvBar::close_time>>("close_time"),
    bind::property<&get_number<&OhlcvBar::open>, &set_number<&OhlcvBar::open>>("open"),
    bind::property<&get_number<&OhlcvBar::high>, &set_number<&OhlcvBar::high>>("high"),
    bind::property<&get_number<&OhlcvBar::low>, &set_number<&OhlcvBar::low>>("low"),
    bind::property<&get_number<&OhlcvBar::close>, &set_number<&OhlcvBar::close>>("close"),
    bind::property<&get_number<&OhlcvBar::volume>, &set_number<&OhlcvBar::volume>>("volume"),
};

const PyType_Slot bar_slots[] = {
    bind::slot<Py_tp_str, bind::Borrow::shared, &bar_text>(),
    bind::slot<Py_tp_repr, bind::Borrow::shared, &bar_text>(),
};

const bind::Ctor bar_ctor = bind::ctor<&bar_new, PyOhlcvBar::def>(ctor_params);

}  // namespace

const bind::ClassDef PyOhlcvBar::def = {
    .name = "OhlcvBar",
    .text_signature = "(open_time=None, close_time=None, open=None, high=None, low=None, close=None, volume=None)",
    .ctor = &bar_ctor,
    .methods = bar_methods,
    .getters = bar_getters,
    .slots = bar_slots,
};

}  // namespace zelto_core::ohlcv_bar_py
