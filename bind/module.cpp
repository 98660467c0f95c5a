// bind/module.cpp: the module entry steps shared by zelto_core and _lib, and adding items with __all__.
#include "bind/module.h"

#include <deque>
#include <string>

namespace bind {

namespace {

// A deque never moves existing elements on emplace_back, so the pointer each function object keeps
// to its row stays valid as more rows are added.
std::deque<PyMethodDef> function_defs;  // function objects keep pointers to their rows for good

}  // namespace

PyObject* module_entry(ModuleState& state, void (*init)(PyObject*)) noexcept {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        const int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
        if (id == -1) raise_pending();
        int64_t expected = -1;
        // The first import records its interpreter's id; a later import from the same interpreter
        // fails the exchange but sees expected == id and passes, while any other interpreter gets
        // ImportError.
        if (!state.interpreter_id.compare_exchange_strong(expected, id) && expected != id)
            raise(PyExc_ImportError, std::string(state.def.m_name) + " does not support sub-interpreters");
        // Later imports return the stored module as a new reference.
        if (const Ref* m = state.module.get()) return Py_NewRef(m->get());
        Ref module = check(PyModule_Create2(&state.def, PYTHON_ABI_VERSION));
        init(module.get());  // on failure the half-filled module is dropped and the cell stays empty
        // If init ran Python code that stored a module meanwhile, that stored one is returned and
        // this one is dropped.
        return Py_NewRef(state.module.get_or_init([&] { return std::move(module); }).get());
    });
}

void add(PyObject* module, const char* name, PyObject* item) {
    Ref all = steal(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw PyErrSet{};
        PyErr_Clear();
        all = check(PyList_New(0));
        check_status(PyObject_SetAttrString(module, "__all__", all.get()));
    } else if (!PyList_Check(all.get())) {
        raise_cannot_convert(all.get(), "list");
    }
    check_status(PyObject_SetAttrString(module, name, item));
    Ref text = check(PyUnicode_FromString(name));
    // The attribute is already set, so a failed append would leave __all__ out of step with the
    // module; that is raised as the fatal error.
    if (PyList_Append(all.get(), text.get()) < 0) {
        PyErr_Clear();
        raise_fatal(std::string("could not append '") + name + "' to __all__");
    }
}

void add_function(PyObject* module, const Method& row) {
    detail::check_signature(row.name, row.signature(), row.params, false);
    detail::intern_names(row.params);
    // The entry comes from bind_row when the row has an invoke, else it is the row's noargs
    // function; only function_noargs rows get METH_NOARGS.
    void* entry = row.invoke ? detail::bind_row(row, nullptr) : reinterpret_cast<void*>(row.noargs);
    const int flags = row.kind == CallKind::function_noargs ? METH_NOARGS : METH_FASTCALL | METH_KEYWORDS;
    PyMethodDef& def =
        function_defs.emplace_back(PyMethodDef{row.name, reinterpret_cast<PyCFunction>(entry), flags, row.doc});
    Ref module_name = check(PyModule_GetNameObject(module));
    Ref fn = check(PyCFunction_NewEx(&def, module, module_name.get()));
    // The name is read back from the function object, so the module attribute and __all__ use the
    // name it reports.
    Ref name = check(PyObject_GetAttrString(fn.get(), "__name__"));
    if (!PyUnicode_Check(name.get())) raise_cannot_convert(name.get(), "str");
    const char* text = PyUnicode_AsUTF8AndSize(name.get(), nullptr);
    if (!text) throw PyErrSet{};
    add(module, text, fn.get());
}

}  // namespace bind
