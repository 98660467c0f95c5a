// core/columns_py.h: columns read from Python (sequences, NumPy arrays, pandas Series, the attributes of
// a DataFrame) into vectors.
#pragma once

#include <optional>
#include <vector>

#include "bind/python.h"
#include "core/calendar.h"

namespace zelto_core::columns_py {

/// A sequence (not a str) of numbers, each as float() takes it. A NumPy float64 array and a float64
/// pandas Series are copied from their buffers; anything else is iterated (a Series by position).
std::vector<double> float_sequence(PyObject* seq);

/// The attribute `name` of df as float_sequence reads it; absent when df has no such attribute (only
/// AttributeError counts) or it holds None.
std::optional<std::vector<double>> read_float_column(PyObject* df, const char* name);

/// The attribute `name` of df, else "time", else absent; an attribute holding None is absent without
/// trying "time". Otherwise a sequence of UTC datetimes or None.
std::optional<std::vector<OptTime>> read_time_column(PyObject* df, const char* name);

}  // namespace zelto_core::columns_py
