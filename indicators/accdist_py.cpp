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

Incr_fn_accdist_648dad accdist_new(bind::Shared<ctx_py::PyCtx> ctx) { return Incr_fn_accdist_648dad(ctx->value.cell); }

double accdist_next(PyAccDist& self) { return self.value.step(); }
std::vector<double> accdist_collect(PyAccDist& self) { return self.value.collect_remaining(); }

const bind::Method accdist_methods[] = {
    bind::method<&accdist_next>("next", bind::Borrow::exclusive),
    bind::method<&accdist_collect>("collect", bind::Borrow::exclusive),
};

const bind::Ctor accdist_ctor = bind::constructor<&accdist_new, PyAccDist>("ctx");

}  // namespace

const bind::ClassDef PyAccDist::def = {
    .name = "Incr_fn_accdist_648dad",
    .type_path = "lusk_builder_workspace::Incr_fn_accdist_648dad",
    .ctor = &accdist_ctor,
    .methods = accdist_methods,
};

}  // namespace zelto_core::indicators::accdist_py
