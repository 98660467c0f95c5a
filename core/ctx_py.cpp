// core/ctx_py.cpp: the Python classes Ctx and CtxSkip.
/*
    class Ctx:                                     # bound to the creating thread
        def __init__(self, ohlcv=None, sym=None)   # reads ohlcv's own store; copies sym
        len(ctx) -> int                            # bars in the store now
        iter(ctx) is ctx; next(ctx) -> int         # StopIteration("No more items") at the end
        next() -> int | None                       # the same advance, None at the end
        reset() -> None                            # back to bar 0, not initialized
        skip(skip: CtxSkip) -> None                # clamped to the last bar; is_initialized unchanged
        copy() -> Ctx                              # a separate cursor on the same store
        bar_index: int; is_initialized: bool
        bar -> OhlcvBar                            # the bar at bar_index; fatal when there is none
        sym -> Sym                                 # a copy
        ohlcv -> Ohlcv                             # another handle on the same store

    class CtxSkip:                                 # no constructor; never changes
        end(), bars(bars), bar_index(bar_index), open_time_eq(open_time), open_time_geq(open_time)
*/
#include "core/ctx_py.h"

#include "core/calendar_py.h"
#include "core/ohlcv_bar_py.h"
#include "core/ohlcv_py.h"
#include "core/sym_py.h"

namespace zelto_core::ctx_py {

namespace {

/* Each body takes the cell for one step and lets it go before it builds a Python object, so no
   Python code (a destructor, a GC pass) ever runs while the cell is borrowed. */

// ---- Ctx --------------------------------------------------------------------------------------

const bind::Param ctor_params[] = {{"ohlcv", bind::opt}, {"sym", bind::opt}};
const bind::Param skip_params[] = {{"skip"}};

bind::Ref ctx_new(const bind::Args& a) {
    std::optional<ArcOhlcv> store;
    if (a[0] && a[0] != Py_None) store = a.get<bind::Shared<ohlcv_py::PyOhlcv>>(0)->value;
    std::optional<Sym> sym = a.opt<Sym>(1);
    return wrap(new_ctx(std::move(store), std::move(sym)));
}

size_t ctx_len(PyCtx& self) { return self.value.cell.borrow_shared()->len(); }

bind::Ref ctx_iter(PyCtx& self) { return bind::borrow(reinterpret_cast<PyObject*>(&self)); }

bind::Ref ctx_iternext(PyCtx& self) {
    const auto index = self.value.cell.borrow_mut()->advance();
    if (!index) bind::raise(PyExc_StopIteration, "No more items");
    return bind::from_u64(*index);
}

bind::Ref ctx_next(PyCtx& self, const bind::Args&) {
    const auto index = self.value.cell.borrow_mut()->advance();
    return index ? bind::from_u64(*index) : bind::none();
}

bind::Ref ctx_reset(PyCtx& self, const bind::Args&) {
    self.value.cell.borrow_mut()->reset();
    return bind::none();
}

bind::Ref ctx_skip(PyCtx& self, const bind::Args& a) {
    const CtxSkip skip = a.get<bind::Shared<PyCtxSkip>>(0)->value;
    self.value.cell.borrow_mut()->skip(skip);
    return bind::none();
}

bind::Ref ctx_copy(PyCtx& self, const bind::Args&) {
    return wrap(CtxHandle{copy_ctx(self.value.cell), self.value.ohlcv});
}

bind::Ref get_bar_index(PyCtx& self) { return bind::from_u64(self.value.cell.borrow_shared()->bar_index); }
bind::Ref get_is_initialized(PyCtx& self) { return bind::from_bool(self.value.cell.borrow_shared()->is_initialized); }

bind::Ref get_bar(PyCtx& self) {
    const OhlcvBar bar = self.value.cell.borrow_shared()->current_bar();
    return ohlcv_bar_py::to_python(bar);
}

bind::Ref get_sym(PyCtx& self) {
    const Sym sym = self.value.cell.borrow_shared()->sym;
    return sym_py::to_python(sym);
}

bind::Ref get_ohlcv(PyCtx& self) { return ohlcv_py::wrap(self.value.ohlcv); }

const bind::Method ctx_methods[] = {
    bind::method<&ctx_copy>("copy", "($self)", bind::Borrow::shared, bind::no_args),
    bind::method<&ctx_reset>("reset", "($self)", bind::Borrow::shared, bind::no_args),
    bind::method<&ctx_next>("next", "($self)", bind::Borrow::shared, bind::no_args),
    bind::method<&ctx_skip>("skip", "($self, skip)", bind::Borrow::exclusive, skip_params),
};

const bind::Getter ctx_getters[] = {
    bind::getter<&get_bar_index>("bar_index"),
    bind::getter<&get_bar>("bar"),
    bind::getter<&get_is_initialized>("is_initialized"),
    bind::getter<&get_sym>("sym"),
    bind::getter<&get_ohlcv>("ohlcv"),
};

const PyType_Slot ctx_slots[] = {
    bind::slot<Py_mp_length, bind::Borrow::shared, &ctx_len>(),
    bind::slot<Py_tp_iter, bind::Borrow::exclusive, &ctx_iter>(),
    bind::slot<Py_tp_iternext, bind::Borrow::exclusive, &ctx_iternext>(),
};

const bind::Ctor ctx_ctor = bind::ctor<&ctx_new, PyCtx::def>(ctor_params);

// ---- CtxSkip ----------------------------------------------------------------------------------

const bind::Method skip_methods[] = {
    bind::static_method<&CtxSkip::end>("end"),
    bind::static_method<&CtxSkip::bars>("bars", "bars"),
    bind::static_method<&CtxSkip::bar_index>("bar_index", "bar_index"),
    bind::static_method<&CtxSkip::open_time_eq>("open_time_eq", "open_time"),
    bind::static_method<&CtxSkip::open_time_geq>("open_time_geq", "open_time"),
};

}  // namespace

const bind::ClassDef PyCtx::def = {
    .name = "Ctx",
    .text_signature = "(ohlcv=None, sym=None)",
    .type_path = "zelto_core::ctx_py::PyCtx",
    .ctor = &ctx_ctor,
    .methods = ctx_methods,
    .getters = ctx_getters,
    .slots = ctx_slots,
};

const bind::ClassDef PyCtxSkip::def = {.name = "CtxSkip", .methods = skip_methods};

}  // namespace zelto_core::ctx_py
