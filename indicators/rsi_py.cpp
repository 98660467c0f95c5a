// indicators/rsi_py.cpp: the Python class Incr_fn_rsi_085b61.
/*
    class Incr_fn_rsi_085b61:                        # bound to the creating thread
        def __init__(self, ctx: Ctx)                 # shares ctx's cursor cell; reads nothing yet
        def next(self, src=nan, length=None) -> float          # one step on the bar at the cursor
        def collect(self, src=[], length=None) -> list[float]  # every bar left; the cursor ends on the last
*/
#include "indicators/rsi_py.h"

#include "core/ctx_py.h"
#include "core/columns_py.h"

namespace zelto_core::indicators::rsi_py {

/// The source values of collect, indexed by bar index; omitted, none.
struct SourceValues {
    std::vector<double> values;
};

}  // namespace zelto_core::indicators::rsi_py

namespace bind {
/// Converted once, before the loop, as a bar series' float column is (buffer fast paths included).
template <> struct FromPy<zelto_core::indicators::rsi_py::SourceValues> {
    static zelto_core::indicators::rsi_py::SourceValues convert(PyObject* o) {
        return {zelto_core::columns_py::float_sequence(o)};
    }
};
/// Both methods show their omitted source as "...": NaN for next, no values for collect.
template <> struct DefaultText<zelto_core::indicators::rsi_py::SourceValues> {
    static std::string text(const zelto_core::indicators::rsi_py::SourceValues&) { return "..."; }
};
}  // namespace bind

namespace zelto_core::indicators::rsi_py {

namespace {

Incr_fn_rsi_085b61 rsi_new(bind::Shared<ctx_py::PyCtx> ctx) { return Incr_fn_rsi_085b61(ctx->value.cell); }

// The object is already taken exclusively while src and length convert, so a conversion that calls
// back into this indicator finds it busy; nothing has changed when a conversion fails.
double rsi_next(PyRsi& self, double src, std::optional<int64_t> length) { return self.value.step(src, length); }

std::vector<double> rsi_collect(PyRsi& self, SourceValues src, std::optional<int64_t> length) {
    return self.value.collect_remaining(std::move(src.values), length);
}

const bind::Method rsi_methods[] = {
    bind::method<&rsi_next>("next", bind::Borrow::exclusive, bind::arg("src") = nan,
                            bind::arg("length") = std::nullopt)
        .with_signature("($self, src=..., length=None)"),
    bind::method<&rsi_collect>("collect", bind::Borrow::exclusive, bind::arg("src") = SourceValues{},
                               bind::arg("length") = std::nullopt),
};

const bind::Ctor rsi_ctor = bind::constructor<&rsi_new, PyRsi>("ctx");

}  // namespace

const bind::ClassDef PyRsi::def = {
    .name = "Incr_fn_rsi_085b61",
    .type_path = "lusk_builder_workspace::Incr_fn_rsi_085b61",
    .ctor = &rsi_ctor,
    .methods = rsi_methods,
};

}  // namespace zelto_core::indicators::rsi_py
