// core/ohlcv_bar_py.h: the Python class OhlcvBar.
#pragma once

#include "bind/type.h"
#include "core/ohlcv_bar.h"

namespace zelto_core::ohlcv_bar_py {

struct PyOhlcvBar : bind::Header {
    OhlcvBar value;
    static const bind::ClassDef def;
};

/// A new OhlcvBar object holding a copy of bar.
inline bind::Ref to_python(const OhlcvBar& bar) { return bind::make<PyOhlcvBar>(bar); }

}  // namespace zelto_core::ohlcv_bar_py

namespace bind {
/// An OhlcvBar result: a new OhlcvBar object holding a copy.
template <> struct ToPy<zelto_core::OhlcvBar> : ByValue<zelto_core::ohlcv_bar_py::PyOhlcvBar> {};
}  // namespace bind
