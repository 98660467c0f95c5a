// core/resample_py.cpp: the body of Ohlcv.resample.
/*
    def resample(self, timeframe: Timeframe, align_utc: bool) -> Ohlcv:
        with self.store.read_lock() as (bars, _):      # one pass over the bars in place
            store = ArcOhlcv(resample(bars, timeframe, align_utc), timeframe)
        return Ohlcv(store)                              # built after the lock is released
*/
#include "core/ohlcv_py.h"
#include "core/resample.h"
#include "core/timeframe_py.h"

namespace zelto_core::ohlcv_py {

bind::Ref ohlcv_resample(PyOhlcv& self, const bind::Args& args) {
    // Both arguments are converted before the store is touched: a conversion may run Python code.
    const Timeframe target = args.get<timeframe_py::PyTimeframe&>(0).value;
    const bool align_utc = args.get<bool>(1);
    ArcOhlcv result = self.value.read([&](const std::vector<OhlcvBar>& bars, Timeframe) {
        return ArcOhlcv::new_store(resample(bars, target, align_utc), target);
    });
    return wrap(std::move(result));
}

}  // namespace zelto_core::ohlcv_py
