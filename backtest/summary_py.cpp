// backtest/summary_py.cpp: the Python class BacktestSummary.
/*
    class BacktestSummary:                  # no constructor; made by Backtest.summary; bound to its thread
        print() -> None                     # the tables and the chart, to file descriptor 1
        to_dict() -> dict                   # equity, net_equity, net_profit, profit_factor, win_rate,
                                            # position_size (floats), closed_trades, open_trades (ints)
*/
#include "backtest/summary_py.h"

#include "bind/dict.h"

namespace zelto_core::backtest_py {

namespace {

/* print() writes to the process's file descriptor 1 itself. Python's own buffer is flushed first, so
   that when output goes to a file the report follows what the script printed before it; a failure of
   that flush (no sys.stdout, a closed one) is not the report's concern and is dropped. */
void flush_python_stdout() {
    if (PyObject* out = PySys_GetObject("stdout"); out && out != Py_None) {  // borrowed
        PyObject* r = PyObject_CallMethod(out, "flush", nullptr);
        Py_XDECREF(r);
    }
    PyErr_Clear();
}

void summary_print(const PyBacktestSummary& self) {
    flush_python_stdout();
    self.value.print();
}

bind::Ref summary_to_dict(const PyBacktestSummary& self) {
    const BacktestSummary& s = self.value;
    return bind::DictBuilder()
        .set("equity", s.equity).set("net_equity", s.net_equity).set("net_profit", s.net_profit)
        .set("profit_factor", s.profit_factor).set("win_rate", s.win_rate).set("position_size", s.position_size)
        .set("closed_trades", s.closed_trades).set("open_trades", s.open_trades)
        .build();
}

const bind::Method summary_methods[] = {
    bind::method<&summary_print>("print", bind::Borrow::shared),
    bind::method<&summary_to_dict>("to_dict", bind::Borrow::shared),
};

}  // namespace

const bind::ClassDef PyBacktestSummary::def = {
    .name = "BacktestSummary",
    .type_path = "zelto_core::backtest_py::PyBacktestSummary",
    .methods = summary_methods,
};

}  // namespace zelto_core::backtest_py
