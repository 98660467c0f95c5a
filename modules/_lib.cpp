// modules/_lib.cpp: the thin module file; all code and state live in the shared library.
#include "bind/python.h"

extern "C" PyObject* zelto_lib_module_entry();

extern "C" PyMODINIT_FUNC PyInit__lib() { return zelto_lib_module_entry(); }
