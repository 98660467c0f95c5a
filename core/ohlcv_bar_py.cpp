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

#include "bind/dict.h"
#include "core/calendar_py.h"

namespace zelto_core::ohlcv_bar_py {

namespace {

constexpr const char* field_names[] = {"open_time", "close_time", "open", "high", "low", "close", "volume"};

using OptNumber = std::optional<double>;

// Fields are converted in order, so the first bad one is the one reported. By reference: the
// arguments are read once, straight from where they were converted.
OhlcvBar bar_new(const OptTime& open_time, const OptTime& close_time, const OptNumber& open, const OptNumber& high,
                 const OptNumber& low, const OptNumber& close, const OptNumber& volume) {
    return {open_time, close_time, open.value_or(nan), high.value_or(nan), low.value_or(nan),
            close.value_or(nan), volume.value_or(nan)};
}

OhlcvBar bar_merge(const PyOhlcvBar& self, const bind::Shared<PyOhlcvBar>& other) {
    return self.value.merge(other->value);
}

bind::Ref bar_to_dict(const PyOhlcvBar& self) {
    const OhlcvBar bar = self.value;
    return bind::DictBuilder()
        .set(field_names[0], bar.open_time).set(field_names[1], bar.close_time).set(field_names[2], bar.open)
        .set(field_names[3], bar.high).set(field_names[4], bar.low).set(field_names[5], bar.close)
        .set(field_names[6], bar.volume)
        .build();
}

OhlcvBar bar_from_dict(PyObject* obj) {
    auto attr = [&](size_t i) { return bind::check(PyObject_GetAttrString(obj, field_names[i])); };
    OhlcvBar bar;  // read and convert name by name; the first failure ends it, without a prefix
    bar.open_time = bind::FromPy<OptTime>::convert(attr(0).get());
    bar.close_time = bind::FromPy<OptTime>::convert(attr(1).get());
    double* numbers[] = {&bar.open, &bar.high, &bar.low, &bar.close, &bar.volume};
    for (size_t i = 0; i < 5; ++i) *numbers[i] = bind::to_f64(attr(2 + i).get());
    return bar;
}

std::string bar_text(const PyOhlcvBar& self) { return self.value.debug_text(); }

const bind::Method bar_methods[] = {
    bind::method<&bar_merge>("merge", bind::Borrow::shared, "other"),
    bind::method<&bar_to_dict>("to_dict", bind::Borrow::shared),
    bind::static_method<&bar_from_dict>("from_dict", "obj"),
};

template <auto M>
constexpr auto field = bind::field<PyOhlcvBar, M>;

const bind::Getter bar_getters[] = {
    field<&OhlcvBar::open_time>("open_time"), field<&OhlcvBar::close_time>("close_time"),
    field<&OhlcvBar::open>("open"),           field<&OhlcvBar::high>("high"),
    field<&OhlcvBar::low>("low"),             field<&OhlcvBar::close>("close"),
    field<&OhlcvBar::volume>("volume"),
};

const PyType_Slot bar_slots[] = {
    bind::slot<Py_tp_str, bind::Borrow::shared, &bar_text>(),
    bind::slot<Py_tp_repr, bind::Borrow::shared, &bar_text>(),
};

constexpr auto none = std::nullopt;
const bind::Ctor bar_ctor = bind::constructor<&bar_new, PyOhlcvBar>(
    bind::arg("open_time") = none, bind::arg("close_time") = none, bind::arg("open") = none,
    bind::arg("high") = none, bind::arg("low") = none, bind::arg("close") = none, bind::arg("volume") = none);

}  // namespace

const bind::ClassDef PyOhlcvBar::def = {
    .name = "OhlcvBar",
    .ctor = &bar_ctor,
    .methods = bar_methods,
    .getters = bar_getters,
    .slots = bar_slots,
};

}  // namespace zelto_core::ohlcv_bar_py
