// backtest/summary_py.h: the Python class BacktestSummary.
#pragma once

#include "backtest/summary.h"
#include "bind/type.h"

namespace zelto_core::backtest_py {

/// Bound to its creating thread, as the back-test that made it.
struct PyBacktestSummary : bind::Header {
    BacktestSummary value;  ///< never changes
    static const bind::ClassDef def;
};

}  // namespace zelto_core::backtest_py

namespace bind {
/// A summary result becomes a new BacktestSummary object; the record is moved in, not copied.
template <> struct ToPy<zelto_core::BacktestSummary> {
    static Ref convert(zelto_core::BacktestSummary s) { return make<zelto_core::backtest_py::PyBacktestSummary>(std::move(s)); }
};
}  // namespace bind
