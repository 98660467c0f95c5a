// backtest/backtest_py.h: the Python class Backtest, a holder of an engine cell and of the cursor it runs on.
#pragma once

#include "backtest/backtest.h"
#include "bind/type.h"
#include "core/ctx.h"

namespace zelto_core::backtest_py {

struct BacktestHandle {
    BacktestCell engine;
    CtxHandle ctx;  ///< the handles of the Ctx given to the constructor, for the ctx attribute
};

/// Bound to its creating thread: the engine cell and the cursor cell are not synchronised.
struct PyBacktest : bind::Header {
    BacktestHandle value;
    static const bind::ClassDef def;
};

}  // namespace zelto_core::backtest_py
