// indicators/rsi_py.h: the Python class Incr_fn_rsi_085b61 of the module _lib.
#pragma once

#include "bind/type.h"
#include "indicators/rsi.h"

namespace zelto_core::indicators::rsi_py {

/// Bound to its creating thread, like the cursor cell it holds.
struct PyRsi : bind::Header {
    Incr_fn_rsi_085b61 value;
    static const bind::ClassDef def;
};

}  // namespace zelto_core::indicators::rsi_py
