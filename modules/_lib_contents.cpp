// modules/_lib_contents.cpp: the entry of the module _lib: get_core_version, then the indicator classes.
// Compiled into the shared library with zelto_core's contents, so that both share one library state.
#include "bind/module.h"
#include "core/fatal_py.h"
#include "core/version.h"
#include "indicators/accdist_py.h"
#include "indicators/rsi_py.h"

namespace zelto_core::lib {

namespace {

const bind::Method lib_functions[] = {
    bind::function_noargs<&get_core_version>("get_core_version"),
};

void init_lib_module(PyObject* m) {
    fatal_py::register_fatal_error();
    for (const bind::Method& f : lib_functions) bind::add_function(m, f);
    bind::add_class<indicators::accdist_py::PyAccDist>(m);
    bind::add_class<indicators::rsi_py::PyRsi>(m);
}

bind::ModuleState lib_module{"_lib"};

}  // namespace

}  // namespace zelto_core::lib

extern "C" __attribute__((visibility("default"))) PyObject* zelto_lib_module_entry() {
    return bind::module_entry(zelto_core::lib::lib_module, &zelto_core::lib::init_lib_module);
}
