// core/ohlcv_py.h: the Python class Ohlcv, a handle on one shared bar store.
#pragma once

#include "bind/type.h"
#include "core/ohlcv.h"

namespace zelto_core::ohlcv_py {

struct PyOhlcv : bind::Header {
    ArcOhlcv value;  ///< never changes store
    static const bind::ClassDef def;
};

/// The column dict of a reader: seven keys, each with a new list of one item per bar.
bind::Ref to_dict(const OhlcvReader& reader);

}  // namespace zelto_core::ohlcv_py

namespace bind {
/// A store result: a new Ohlcv object holding that handle (no bar is copied).
template <> struct ToPy<zelto_core::ArcOhlcv> {
    static Ref convert(zelto_core::ArcOhlcv store) { return make<zelto_core::ohlcv_py::PyOhlcv>(std::move(store)); }
};
}  // namespace bind
