// core/ctx_py.h: the Python classes Ctx (a holder of a shared cursor cell) and CtxSkip.
#pragma once

#include "bind/type.h"
#include "core/ctx.h"

namespace zelto_core::ctx_py {

/// Bound to its creating thread: the cell's count and borrow flag are not synchronised.
struct PyCtx : bind::Header {
    CtxHandle value;  ///< the shared cell, and the object's own handle on the cursor's store
    static const bind::ClassDef def;
};

struct PyCtxSkip : bind::Header {
    CtxSkip value;  ///< never changes
    static const bind::ClassDef def;
};

}  // namespace zelto_core::ctx_py

namespace bind {
/// A CtxSkip argument is a copy of the value; a result, a new CtxSkip object.
template <> struct FromPy<zelto_core::CtxSkip> : ByValue<zelto_core::ctx_py::PyCtxSkip> {};
template <> struct ToPy<zelto_core::CtxSkip> : ByValue<zelto_core::ctx_py::PyCtxSkip> {};
/// A cursor result: a new Ctx object holding one more reference to that cell (moving either moves both).
template <> struct ToPy<zelto_core::CtxHandle> {
    static Ref convert(zelto_core::CtxHandle ctx) { return make<zelto_core::ctx_py::PyCtx>(std::move(ctx)); }
};
}  // namespace bind
