// core/ohlcv_bar_py.h: the Python class OhlcvBar.
#pragma once

#include "bind/type.h"
#include "core/ohlcv_bar.h"

namespace zelto_core::ohlcv_bar_py {

struct PyOhlcvBar : bind::Header {
    OhlcvBar value;
    static const bind::ClassDef def;
};

}  // namespace zelto_core::ohlcv_bar_py

namespace bind {
/// An OhlcvBar argument is a copy of the object's value; a result, a new OhlcvBar object holding a copy.
template <> struct FromPy<zelto_core::OhlcvBar> : ByValue<zelto_core::ohlcv_bar_py::PyOhlcvBar> {};
template <> struct ToPy<zelto_core::OhlcvBar> : ByValue<zelto_core::ohlcv_bar_py::PyOhlcvBar> {};
}  // namespace bind
