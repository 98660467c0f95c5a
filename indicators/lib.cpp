// indicators/lib.cpp: the entry of the module _lib: get_core_version, then the indicator classes.
#include "bind/module.h"
#include "core/version.h"
#include "indicators/accdist_py.h"
#include "indicators/rsi_py.h"

namespace zelto_core::lib {

namespace {

std::string_view get_core_version() { return core_version; }

const bind::Method lib_functions[] = {
    bind::function_noargs<&get_core_version>("get_core_version"),
};

// Functions are added first, then both indicator classes, as attributes of the new module m.
void init_lib_module(PyObject* m) {
    for (const bind::Method& f : lib_functions) bind::add_function(m, f);
    bind::add_class<indicators::accdist_py::PyAccDist>(m);
    bind::add_class<indicators::rsi_py::PyRsi>(m);
}

// The definition has no method table and a state size of 0; everything arrives through
// init_lib_module.
bind::ModuleState lib_module{{PyModuleDef_HEAD_INIT, "_lib", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr}};

}  // namespace

}  // namespace zelto_core::lib

// Default visibility keeps this entry reachable by name from the built shared library.
extern "C" __attribute__((visibility("default"))) PyObject* zelto_lib_module_entry() {
    return bind::module_entry(zelto_core::lib::lib_module, &zelto_core::lib::init_lib_module);
}
