// modules/zelto_core.cpp: the thin module file; all code and state live in the shared library.
#include "bind/python.h"

extern "C" PyObject* zelto_core_module_entry();

extern "C" PyMODINIT_FUNC PyInit_zelto_core() { return zelto_core_module_entry(); }
