// backtest/backtest_py.cpp: the Python class Backtest.
/*
    class Backtest:                                # bound to the creating thread
        def __init__(self, ctx, initial_capital=1000.0, process_orders_on_close=False, debug=False)
        len(bt) -> int                             # bars of the cursor's series now
        iter(bt) is bt; next(bt) -> int            # advances the shared cursor, opens the bar;
                                                   # StopIteration("No more items") at the end
        on_bar_open(); on_bar_close()              # the bar steps, on the cursor's bar
        signal(signal: Signal)                     # at most one queued order
        signal_list(signals: Sequence[Signal | None])   # one slot per bar from the cursor on
        signal_dict(signals: dict[int, Signal])    # slot i at the (i+1)-th bar from the cursor
        skip(skip: CtxSkip)                        # every bar up to the target, with no signal
        initial_capital, process_orders_on_close, equity, net_equity, open_profit, net_profit,
        gross_profit, gross_loss, position_size: read-only
        equity_list, net_equity_list, pnl_list -> list[float]; trades -> list[Trade]   # copies
        ctx -> Ctx                                 # a new Ctx on the same cursor cell
        to_pine() -> str                           # the trades as a Pine Script strategy
        summary(risk_free_rate=0.0) -> BacktestSummary
*/
#include "backtest/backtest_py.h"

#include <unordered_map>

#include "backtest/pine.h"
#include "backtest/signal_py.h"
#include "backtest/summary_py.h"
#include "backtest/trade_py.h"
#include "core/ctx_py.h"

namespace zelto_core::backtest_py {

/// The argument of signal_list: one slot per item, converted before the engine is touched.
struct SignalSlots {
    std::vector<SignalSlot> slots;
};

/// The argument of signal_dict: a dict (or a subclass); its items are converted in the body.
struct SignalDict {
    PyObject* dict;  ///< borrowed for the call
};

}  // namespace zelto_core::backtest_py

namespace bind {
template <> struct FromPy<zelto_core::backtest_py::SignalSlots> {
    static zelto_core::backtest_py::SignalSlots convert(PyObject* o) {
        return {to_vector<zelto_core::SignalSlot>(o, &zelto_core::signal_py::slot_of)};
    }
};
template <> struct FromPy<zelto_core::backtest_py::SignalDict> {
    static zelto_core::backtest_py::SignalDict convert(PyObject* o) {
        if (!PyDict_Check(o)) raise_cannot_convert(o, "dict");
        return {o};
    }
};
}  // namespace bind

namespace zelto_core::backtest_py {

namespace {

/* Each body converts what it needs first, takes the engine cell for the engine's step, and lets it
   go before a Python object is built from the copies it made. */

BacktestHandle backtest_new(ctx_py::PyCtx& ctx, double initial_capital, bool process_orders_on_close, bool debug) {
    // The Ctx is borrowed only to copy its handles, after every argument has converted.
    CtxHandle handles = bind::copy_value(ctx);
    BacktestCell engine = BacktestCell::make(handles.cell, initial_capital, process_orders_on_close, debug);
    return {std::move(engine), std::move(handles)};
}

size_t backtest_len(const PyBacktest& self) { return self.value.ctx.cell.borrow_shared()->len(); }

bind::Ref backtest_iter(PyBacktest& self) { return bind::borrow(reinterpret_cast<PyObject*>(&self)); }

uint64_t backtest_next(PyBacktest& self) {
    const std::optional<uint64_t> index = self.value.engine.borrow_mut()->next();
    if (!index) bind::raise(PyExc_StopIteration, "No more items");
    return *index;
}

void backtest_on_bar_open(PyBacktest& self) { self.value.engine.borrow_mut()->on_bar_open(); }
void backtest_on_bar_close(PyBacktest& self) { self.value.engine.borrow_mut()->on_bar_close(); }
void backtest_signal(PyBacktest& self, Signal signal) { self.value.engine.borrow_mut()->signal(std::move(signal)); }
void backtest_signal_list(PyBacktest& self, SignalSlots signals) {
    self.value.engine.borrow_mut()->signal_list(signals.slots);
}
void backtest_skip(PyBacktest& self, CtxSkip skip) { self.value.engine.borrow_mut()->skip(skip); }

void backtest_signal_dict(PyBacktest& self, SignalDict signals) {
    // Keys and values are converted from a snapshot of the items, so user code run by a conversion
    // cannot change what is being read.
    bind::Ref items = bind::check(PyDict_Items(signals.dict));
    std::unordered_map<uint64_t, Signal> by_bar;
    const Py_ssize_t n = PyList_Size(items.get());
    for (Py_ssize_t i = 0; i < n; ++i) {
        bind::Ref item = bind::borrow(PyList_GetItem(items.get(), i));
        bind::Ref key = bind::borrow(PyTuple_GetItem(item.get(), 0));
        bind::Ref value = bind::borrow(PyTuple_GetItem(item.get(), 1));
        const uint64_t bar = bind::to_u64(key.get());
        by_bar.insert_or_assign(bar, bind::FromPy<Signal>::convert(value.get()));
    }
    auto engine = self.value.engine.borrow_mut();
    const uint64_t len = engine->ctx().borrow_shared()->len();
    engine->signal_list(signal_slots_from_map(by_bar, len));
}

template <double (Backtest::*Read)() const noexcept>
double get_number(const PyBacktest& self) {
    const auto engine = self.value.engine.borrow_shared();
    return ((*engine).*Read)();
}

bool get_process_orders_on_close(const PyBacktest& self) {
    return self.value.engine.borrow_shared()->process_orders_on_close();
}
double get_equity(const PyBacktest& self) { return self.value.engine.borrow_shared()->equity(); }
double get_net_equity(const PyBacktest& self) { return self.value.engine.borrow_shared()->net_equity(); }
std::vector<double> get_equity_list(const PyBacktest& self) { return self.value.engine.borrow_shared()->equity_list(); }
std::vector<double> get_net_equity_list(const PyBacktest& self) {
    return self.value.engine.borrow_shared()->net_equity_list();
}
std::vector<double> get_pnl_list(const PyBacktest& self) { return self.value.engine.borrow_shared()->pnl_list(); }
std::vector<Trade> get_trades(const PyBacktest& self) { return self.value.engine.borrow_shared()->trades(); }

// The engine is borrowed while the text or the record is built and let go before it becomes Python.
std::string backtest_to_pine(const PyBacktest& self) { return to_pine(*self.value.engine.borrow_shared()); }
BacktestSummary backtest_summary(const PyBacktest& self, double risk_free_rate) {
    return summarize(*self.value.engine.borrow_shared(), risk_free_rate);
}

const bind::Method backtest_methods[] = {
    bind::method<&backtest_on_bar_open>("on_bar_open", bind::Borrow::exclusive),
    bind::method<&backtest_on_bar_close>("on_bar_close", bind::Borrow::exclusive),
    bind::method<&backtest_signal>("signal", bind::Borrow::exclusive, "signal"),
    bind::method<&backtest_signal_list>("signal_list", bind::Borrow::exclusive, "signals"),
    bind::method<&backtest_signal_dict>("signal_dict", bind::Borrow::exclusive, "signals"),
    bind::method<&backtest_skip>("skip", bind::Borrow::exclusive, "skip"),
    bind::method<&backtest_to_pine>("to_pine", bind::Borrow::shared),
    bind::method<&backtest_summary>("summary", bind::Borrow::shared, bind::arg("risk_free_rate") = 0.0),
};

const bind::Getter backtest_getters[] = {
    bind::getter<&get_number<&Backtest::initial_capital>>("initial_capital"),
    bind::getter<&get_process_orders_on_close>("process_orders_on_close"),
    bind::readonly<PyBacktest, &BacktestHandle::ctx>("ctx"),
    bind::getter<&get_equity>("equity"),
    bind::getter<&get_net_equity>("net_equity", "`initial_capital + net_profit`"),
    bind::getter<&get_equity_list>("equity_list"),
    bind::getter<&get_net_equity_list>("net_equity_list"),
    bind::getter<&get_pnl_list>("pnl_list"),
    bind::getter<&get_number<&Backtest::open_profit>>("open_profit"),
    bind::getter<&get_number<&Backtest::net_profit>>("net_profit"),
    bind::getter<&get_number<&Backtest::gross_profit>>("gross_profit"),
    bind::getter<&get_number<&Backtest::gross_loss>>("gross_loss"),
    bind::getter<&get_number<&Backtest::position_size>>("position_size"),
    bind::getter<&get_trades>("trades"),
};

const PyType_Slot backtest_slots[] = {
    bind::slot<Py_mp_length, bind::Borrow::shared, &backtest_len>(),
    bind::slot<Py_tp_iter, bind::Borrow::exclusive, &backtest_iter>(),
    bind::slot<Py_tp_iternext, bind::Borrow::exclusive, &backtest_next>(),
};

const bind::Ctor backtest_ctor = bind::constructor<&backtest_new, PyBacktest>(
    "ctx", bind::arg("initial_capital") = 1000.0, bind::arg("process_orders_on_close") = false,
    bind::arg("debug") = false);

}  // namespace

const bind::ClassDef PyBacktest::def = {
    .name = "Backtest",
    .type_path = "zelto_core::backtest_py::PyBacktest",
    .ctor = &backtest_ctor,
    .methods = backtest_methods,
    .getters = backtest_getters,
    .slots = backtest_slots,
};

}  // namespace zelto_core::backtest_py
