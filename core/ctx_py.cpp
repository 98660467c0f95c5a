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

CtxHandle ctx_new(std::optional<bind::Shared<ohlcv_py::PyOhlcv>> ohlcv, std::optional<Sym> sym) {
    std::optional<ArcOhlcv> store;
    if (ohlcv) store = (*ohlcv)->value;
    return new_ctx(std::move(store), std::move(sym));
}

size_t ctx_len(const PyCtx& self) { return self.value.cell.borrow_shared()->len(); }

bind::Ref ctx_iter(PyCtx& self) { return bind::borrow(reinterpret_cast<PyObject*>(&self)); }

uint64_t ctx_iternext(PyCtx& self) {
    const auto index = self.value.cell.borrow_mut()->advance();
    if (!index) bind::raise(PyExc_StopIteration, "No more items");
    return *index;
}

std::optional<uint64_t> ctx_next(PyCtx& self) { return self.value.cell.borrow_mut()->advance(); }
void ctx_reset(PyCtx& self) { self.value.cell.borrow_mut()->reset(); }
void ctx_skip(PyCtx& self, CtxSkip skip) { self.value.cell.borrow_mut()->skip(skip); }
CtxHandle ctx_copy(const PyCtx& self) { return {copy_ctx(self.value.cell), self.value.ohlcv}; }

uint64_t get_bar_index(const PyCtx& self) { return self.value.cell.borrow_shared()->bar_index; }
bool get_is_initialized(const PyCtx& self) { return self.value.cell.borrow_shared()->is_initialized; }
OhlcvBar get_bar(const PyCtx& self) { return self.value.cell.borrow_shared()->current_bar(); }
Sym get_sym(const PyCtx& self) { return self.value.cell.borrow_shared()->sym; }

/* A row's borrow is of the Python object; the body borrows the cell. next() and reset() change the
   cursor while only reading the object, which holds the cell and never changes. */
const bind::Method ctx_methods[] = {
    bind::method<&ctx_copy>("copy", bind::Borrow::shared),                // cell: shared
    bind::method<&ctx_reset>("reset", bind::Borrow::shared),              // cell: exclusive
    bind::method<&ctx_next>("next", bind::Borrow::shared),                // cell: exclusive
    bind::method<&ctx_skip>("skip", bind::Borrow::exclusive, "skip"),     // cell: exclusive
};

const bind::Getter ctx_getters[] = {
    bind::getter<&get_bar_index>("bar_index"),
    bind::getter<&get_bar>("bar"),
    bind::getter<&get_is_initialized>("is_initialized"),
    bind::getter<&get_sym>("sym"),
    bind::readonly<PyCtx, &CtxHandle::ohlcv>("ohlcv"),
};

const PyType_Slot ctx_slots[] = {
    bind::slot<Py_mp_length, bind::Borrow::shared, &ctx_len>(),           // cell: shared
    bind::slot<Py_tp_iter, bind::Borrow::exclusive, &ctx_iter>(),         // cell: none
    bind::slot<Py_tp_iternext, bind::Borrow::exclusive, &ctx_iternext>(), // cell: exclusive
};

const bind::Ctor ctx_ctor =
    bind::constructor<&ctx_new, PyCtx>(bind::arg("ohlcv") = std::nullopt, bind::arg("sym") = std::nullopt);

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
    .type_path = "zelto_core::ctx_py::PyCtx",
    .ctor = &ctx_ctor,
    .methods = ctx_methods,
    .getters = ctx_getters,
    .slots = ctx_slots,
};

const bind::ClassDef PyCtxSkip::def = {.name = "CtxSkip", .methods = skip_methods};

}  // namespace zelto_core::ctx_py
