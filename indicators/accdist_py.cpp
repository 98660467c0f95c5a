// indicators/accdist_py.cpp: the Python class Incr_fn_accdist_648dad.
/*
    class Incr_fn_accdist_648dad:                    # bound to the creating thread
        def __init__(self, ctx: Ctx)                 # shares ctx's cursor cell; reads nothing yet
        def next(self) -> float                      # one step on the bar at the cursor: the new total
        def collect(self) -> list[float]             # every bar left; the cursor ends on the last
*/
#include "indicators/accdist_py.h"

#include "core/ctx_py.h"

namespace zelto_core::indicators::accdist_py {

namespace {

const bind::Param ctor_params[] = {{"ctx"}};

bind::Ref accdist_new(const bind::Args& a) {
    const CtxCell cursor = a.get<bind::Shared<ctx_py::PyCtx>>(0)->value.cell;
    return bind::make<PyAccDist>(cursor);
}

bind::Ref accdist_next(PyAccDist& self, const bind::Args&) { return bind::from_f64(self.value.step()); }

bind::Ref accdist_collect(PyAccDist& self, const bind::Args&) {
    const std::vector<double> values = self.value.collect_remaining();
    return bind::list_of(values, bind::from_f64);
}

const bind::Method accdist_methods[] = {
    bind::method<&accdist_next>("next", "($self)", bind::Borrow::exclusive, bind::no_args),
    bind::method<&accdist_collect>("collect", "($self)", bind::Borrow::exclusive, bind::no_args),
};

const bind::Ctor accdist_ctor = bind::ctor<&accdist_new, PyAccDist::def>(ctor_params);

}  // namespace

const bind::ClassDef PyAccDist::def = {
    .name = "Incr_fn_accdist_648dad",
    .text_signature = "(ctx)",
    .type_path = "lusk_builder_workspace::Incr_fn_accdist_648dad",
    .ctor = &accdist_ctor,
    .methods = accdist_methods,
};

}  // namespace zelto_core::indicators::accdist_py
