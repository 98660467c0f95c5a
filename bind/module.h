// bind/module.h: module entry (once per process, one interpreter), adds with __all__, function objects.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "bind/once.h"
#include "bind/type.h"

namespace bind {

/// The process-wide state of one module: the first interpreter's id and the module cell.
struct ModuleState {
    /// A module of this name with an empty doc and no per-module state.
    explicit ModuleState(const char* name) : def{PyModuleDef_HEAD_INIT, name, "", 0, nullptr, nullptr, nullptr, nullptr, nullptr} {}

    PyModuleDef def;
    std::atomic<int64_t> interpreter_id{-1};
    Once<Ref> module;
};

/// The entry steps shared by both modules: interpreter check, cached module, create, init, store.
/// init adds the module's items and throws PyErrSet on failure. Returns a new reference or null.
PyObject* module_entry(ModuleState& state, void (*init)(PyObject* module)) noexcept;

/// Sets module.<name> = item and appends name to __all__ (created empty by the first add).
void add(PyObject* module, const char* name, PyObject* item);
/// Adds a class by its type object.
template <PyClass T>
void add_class(PyObject* module) {
    add(module, T::def.name, reinterpret_cast<PyObject*>(type_of<T>()));
}
/// Makes a function object bound to the module from a row and adds it under its __name__.
void add_function(PyObject* module, const Method& row);

}  // namespace bind
