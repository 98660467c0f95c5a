// modules/zelto_core_contents.cpp: the entry of the module zelto_core and the order in which it adds its
// items; compiled into the shared library, not into the module file beside it.
/*
    One shared library holds all code and both entry points; the module files zelto_core and _lib
    only forward to it. So both modules see one set of type objects, once-only cells and the
    fatal-error class, whichever is imported first (a capsule under a versioned key would do the
    same across separately built libraries, which this project does not have).
*/
#include "backtest/backtest_py.h"
#include "backtest/metrics_py.h"
#include "backtest/signal_py.h"
#include "backtest/summary_py.h"
#include "backtest/trade_py.h"
#include "bind/module.h"
#include "core/ctx_py.h"
#include "core/fatal_py.h"
#include "core/ohlcv_bar_py.h"
#include "core/ohlcv_py.h"
#include "core/sym_py.h"
#include "core/timeframe_py.h"
#include "core/version.h"

namespace zelto_core {

namespace {

const bind::Method module_functions[] = {
    bind::function_noargs<&get_core_version>("_get_core_version"),
};

/// Adds the classes, then the functions, in the module's fixed order; the first failure ends it.
void init_core_module(PyObject* m) {
    fatal_py::register_fatal_error();
    bind::add_class<timeframe_py::PyTimeframe>(m);
    bind::add_class<sym_py::PySym>(m);
    bind::add_class<sym_py::PySymKind>(m);
    bind::add_class<ohlcv_py::PyOhlcv>(m);
    bind::add_class<ctx_py::PyCtx>(m);
    bind::add_class<trade_py::PyTrade>(m);
    bind::add_class<trade_py::PyTradeEvent>(m);
    bind::add_class<trade_py::PyTradeDirection>(m);
    trade_py::add_direction_members();
    bind::add_class<backtest_py::PyBacktest>(m);
    bind::add_class<backtest_py::PyBacktestSummary>(m);
    bind::add_class<signal_py::PySignal>(m);
    bind::add_class<ohlcv_bar_py::PyOhlcvBar>(m);
    bind::add_class<ctx_py::PyCtxSkip>(m);
    for (const bind::Method& f : module_functions) bind::add_function(m, f);
    for (const bind::Method& f : metrics_py::functions()) bind::add_function(m, f);
}

bind::ModuleState core_module{"zelto_core"};

}  // namespace

}  // namespace zelto_core

extern "C" __attribute__((visibility("default"))) PyObject* zelto_core_module_entry() {
    return bind::module_entry(zelto_core::core_module, &zelto_core::init_core_module);
}
