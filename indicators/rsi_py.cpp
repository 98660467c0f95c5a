// indicators/rsi_py.cpp: the Python class Incr_fn_rsi_085b61.
/*
    class Incr_fn_rsi_085b61:                        # bound to the creating thread
        def __init__(self, ctx: Ctx)                 # shares ctx's cursor cell; reads nothing yet
        def next(self, src=nan, length=None) -> float       # one step on the bar at the cursor
        def collect(self, src=[], length=None) -> list[float]  # every bar left; the cursor ends on the last
*/
#include "indicators/rsi_py.h"

#include "core/ctx_py.h"
#include "core/ohlcv_py.h"

namespace zelto_core::indicators::rsi_py {

namespace {

const bind::Param ctor_params[] = {{"ctx"}};
const bind::Param step_params[] = {{"src", bind::opt}, {"length", bind::opt}};

bind::Ref rsi_new(const bind::Args& a) {
    const CtxCell cursor = a.get<bind::Shared<ctx_py::PyCtx>>(0)->value.cell;
    return bind::make<PyRsi>(cursor);
}

// The object is already taken exclusively while src and length convert, so a conversion that calls
// back into this indicator finds it busy; nothing has changed when a conversion fails.
bind::Ref rsi_next(PyRsi& self, const bind::Args& a) {
    const double src = a[0] ? a.get<double>(0) : nan;
    const std::optional<int64_t> length = a.opt<int64_t>(1);
    return bind::from_f64(self.value.step(src, length));
}

bind::Ref rsi_collect(PyRsi& self, const bind::Args& a) {
    std::vector<double> src;
    if (a[0]) src = bind::named_arg("src", [&] { return ohlcv_py::float_sequence(a[0]); });  // once, before the loop
    const std::optional<int64_t> length = a.opt<int64_t>(1);
    const std::vector<double> values = self.value.collect_remaining(std::move(src), length);
    return bind::list_of(values, bind::from_f64);
}

const bind::Method rsi_methods[] = {
    bind::method<&rsi_next>("next", "($self, src=..., length=None)", bind::Borrow::exclusive, step_params),
    bind::method<&rsi_collect>("collect", "($self, src=..., length=None)", bind::Borrow::exclusive, step_params),
};

const bind::Ctor rsi_ctor = bind::ctor<&rsi_new, PyRsi::def>(ctor_params);

}  // namespace

const bind::ClassDef PyRsi::def = {
    .name = "Incr_fn_rsi_085b61",
    .text_signature = "(ctx)",
    .type_path = "lusk_builder_workspace::Incr_fn_rsi_085b61",
    .ctor = &rsi_ctor,
    .methods = rsi_methods,
};

}  // namespace zelto_core::indicators::rsi_py
