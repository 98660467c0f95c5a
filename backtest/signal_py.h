// backtest/signal_py.h: the Python class Signal, and the conversions other classes take it by.
#pragma once

#include "backtest/signal.h"
#include "bind/type.h"

namespace zelto_core::signal_py {

struct PySignal : bind::Header {
    Signal value;
    static const bind::ClassDef def;
};

/// The slot of a Signal object (None gives an empty slot), read under a shared borrow; TypeError for
/// anything else.
SignalSlot slot_of(PyObject* o);

}  // namespace zelto_core::signal_py

namespace bind {
/// A Signal argument is a copy of the value, id and comment included; a result, a new Signal object.
template <> struct FromPy<zelto_core::Signal> : ByValue<zelto_core::signal_py::PySignal> {};
template <> struct ToPy<zelto_core::Signal> : ByValue<zelto_core::signal_py::PySignal> {};
}  // namespace bind
