// backtest/signal_py.cpp: the Python class Signal.
/*
    class Signal:                                  # no constructor; not bound to a thread
        Hold(), Size(size), Equity_pct(equity_pct), Close_all(), Long(), Short()   # static
        id: str | None; comment: str | None        # the caller's; get and set, never deleted
*/
#include "backtest/signal_py.h"

namespace zelto_core::signal_py {

namespace {

const bind::Method signal_methods[] = {
    bind::static_method<&Signal::Hold>("Hold"),
    bind::static_method<&Signal::Size>("Size", "size"),
    bind::static_method<&Signal::Equity_pct>("Equity_pct", "equity_pct"),
    bind::static_method<&Signal::Close_all>("Close_all"),
    bind::static_method<&Signal::Long>("Long"),
    bind::static_method<&Signal::Short>("Short"),
};

const bind::Getter signal_getters[] = {
    bind::field<PySignal, &Signal::id>("id"),
    bind::field<PySignal, &Signal::comment>("comment"),
};

}  // namespace

SignalSlot slot_of(PyObject* o) {
    if (o == Py_None) return {};
    // Only the kind and the payload go into a slot: no copy of the texts.
    PySignal& s = bind::cast<PySignal>(o);
    auto g = bind::borrow_object(s, bind::Borrow::shared);
    return SignalSlot::of(s.value);
}

const bind::ClassDef PySignal::def = {.name = "Signal", .methods = signal_methods, .getters = signal_getters};

}  // namespace zelto_core::signal_py
