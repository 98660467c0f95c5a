// core/sym_py.h: the Python classes Sym and SymKind, and the conversions other classes take them by.
#pragma once

#include "bind/type.h"
#include "core/sym.h"

namespace zelto_core::sym_py {

struct PySymKind : bind::Header {
    SymKind value;
    static const bind::ClassDef def;
};

struct PySym : bind::Header {
    Sym value;
    static const bind::ClassDef def;
};

}  // namespace zelto_core::sym_py

namespace bind {
/// A Sym or SymKind argument is a copy of the object's value; a result, a new object holding a copy.
template <> struct FromPy<zelto_core::Sym> : ByValue<zelto_core::sym_py::PySym> {};
template <> struct ToPy<zelto_core::Sym> : ByValue<zelto_core::sym_py::PySym> {};
template <> struct FromPy<zelto_core::SymKind> : ByValue<zelto_core::sym_py::PySymKind> {};
template <> struct ToPy<zelto_core::SymKind> : ByValue<zelto_core::sym_py::PySymKind> {};
}  // namespace bind
