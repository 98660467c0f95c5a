// core/timeframe_py.h: the Python class Timeframe.
#pragma once

#include "bind/type.h"
#include "core/timeframe.h"

namespace zelto_core::timeframe_py {

struct PyTimeframe : bind::Header {
    Timeframe value;
    static const bind::ClassDef def;
};

}  // namespace zelto_core::timeframe_py

namespace bind {
/// A Timeframe result: a new Timeframe object.
template <> struct ToPy<zelto_core::Timeframe> : ByValue<zelto_core::timeframe_py::PyTimeframe> {};
}  // namespace bind
