// indicators/accdist_py.h: the Python class Incr_fn_accdist_648dad of the module _lib.
#pragma once

#include "bind/type.h"
#include "indicators/accdist.h"

namespace zelto_core::indicators::accdist_py {

/// Bound to its creating thread, like the cursor cell it holds.
struct PyAccDist : bind::Header {
    Incr_fn_accdist_648dad value;
    static const bind::ClassDef def;
};

}  // namespace zelto_core::indicators::accdist_py
