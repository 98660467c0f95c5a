// backtest/summary_py.cpp: the Python class BacktestSummary.
/*
    class BacktestSummary:                  # no constructor; made by Backtest.summary; bound to its thread
        print() -> None                     # the tables and the chart, to file descriptor 1
        to_dict() -> dict                   # equity, net_equity, net_profit, profit_factor, win_rate,
                                            # position_size (floats), closed_trades, open_trades (ints)
*/
#include "backtest/summary_py.h"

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
    bind::Ref dict = bind::check(PyDict_New());
    auto put = [&](const char* key, bind::Ref value) { bind::check_status(PyDict_SetItemString(dict.get(), key, value.get())); };
    put("equity", bind::from_f64(s.equity));
    put("net_equity", bind::from_f64(s.net_equity));
    put("net_profit", bind::from_f64(s.net_profit));
    put("profit_factor", bind::from_f64(s.profit_factor));
    put("win_rate", bind::from_f64(s.win_rate));
    put("position_size", bind::from_f64(s.position_size));
    put("closed_trades", bind::from_u64(s.closed_trades));
    put("open_trades", bind::from_u64(s.open_trades));
    return dict;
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
