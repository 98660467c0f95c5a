// stubs/registry_py.cpp: the default renderers of the type-stub records and the registry's C accessor.
/*
    In Python terms:

        def render(make):                    # under the interpreter lock
            value = make()
            try:
                return repr(value) if is_literal(value) else "..."
            except Exception:
                return "..."

        class StubDefault:                   # rendered at most once, then kept for good
            def text(self):
                if not self.ready:
                    with once(self):
                        self.kept = self.render()
                return self.kept
*/
#include <algorithm>
#include <atomic>
#include <cstring>

#include "bind/python.h"
#include "bind/ref.h"
#include "stubs/registry.h"

namespace zelto_core {

namespace {

std::atomic<std::size_t> default_renders{0};

/// A str, bool, int, float or None, or a dict, list or tuple of such (nested ones too). Exact types
/// only: a subclass may have a repr() that is no literal.
bool is_literal(PyObject* o, int depth = 0) {
    if (o == Py_None || PyBool_Check(o) || PyLong_CheckExact(o) || PyFloat_CheckExact(o) || PyUnicode_CheckExact(o))
        return true;
    if (depth >= 32) return false;  // a container that holds itself is not a literal
    if (PyList_CheckExact(o) || PyTuple_CheckExact(o)) {
        const Py_ssize_t n = PySequence_Size(o);
        for (Py_ssize_t i = 0; i < n; ++i) {
            bind::Ref item = bind::steal(PySequence_GetItem(o, i));
            if (!item || !is_literal(item.get(), depth + 1)) return false;
        }
        return n >= 0;
    }
    if (PyDict_CheckExact(o)) {
        bind::Ref items = bind::steal(PyDict_Items(o));  // a copy: nothing points into the dict
        return items && is_literal(items.get(), depth + 1);
    }
    return false;
}

/// Takes the interpreter lock, makes the value and renders it; any Python error gives "...".
std::string render(PyObject* (*make)()) noexcept {
    const PyGILState_STATE gil = PyGILState_Ensure();
    PyObject *caller_type, *caller_value, *caller_tb;  // an error the caller left pending survives
    PyErr_Fetch(&caller_type, &caller_value, &caller_tb);
    std::string out = "...";
    {
        bind::Ref value = bind::steal(make());
        if (value && is_literal(value.get())) {
            bind::Ref text = bind::steal(PyObject_Repr(value.get()));
            Py_ssize_t size = 0;
            const char* utf8 = text ? PyUnicode_AsUTF8AndSize(text.get(), &size) : nullptr;
            if (utf8) out.assign(utf8, static_cast<std::size_t>(size));
        }
        if (PyErr_Occurred()) PyErr_Clear();
    }  // the references go while the lock is still held
    PyErr_Restore(caller_type, caller_value, caller_tb);
    PyGILState_Release(gil);
    return out;
}

}  // namespace

namespace stub_default {

std::string float_1000() noexcept { return render([] { return PyFloat_FromDouble(1000.0); }); }
std::string float_0() noexcept { return render([] { return PyFloat_FromDouble(0.0); }); }
std::string bool_false() noexcept { return render([] { return Py_NewRef(Py_False); }); }
std::string none() noexcept { return render([] { return Py_NewRef(Py_None); }); }

}  // namespace stub_default

std::string_view StubDefault::text() noexcept {
    if (ready_.load(std::memory_order_acquire)) return {text_, size_};
    if (!Py_IsInitialized()) return "...";  // no interpreter to render with; the cell stays unrendered
    /* The renderer takes the interpreter lock inside the once-only section. A thread that waited
       there while holding the lock would block the one rendering, so the lock is let go first:
       take it (whether or not it was held), then release it for the wait, and restore both after. */
    const PyGILState_STATE gil = PyGILState_Ensure();
    PyThreadState* saved = PyEval_SaveThread();
    std::call_once(once_, [this] {
        const std::string rendered = render_();
        char* kept = new char[rendered.size() + 1];  // never freed: the cell keeps it for good
        std::memcpy(kept, rendered.c_str(), rendered.size() + 1);
        text_ = kept;
        size_ = rendered.size();
        default_renders.fetch_add(1, std::memory_order_relaxed);
        ready_.store(true, std::memory_order_release);
    });
    PyEval_RestoreThread(saved);
    PyGILState_Release(gil);
    return {text_, size_};
}

}  // namespace zelto_core

using namespace zelto_core;

extern "C" void zelto_stub_heads(const void* heads[4]) noexcept {
    heads[0] = stub_functions.head.load();
    heads[1] = stub_classes.head.load();
    heads[2] = stub_method_sets.head.load();
    heads[3] = stub_enums.head.load();
}

extern "C" std::size_t zelto_stub_type(StubTypeFn fn, char* buf, std::size_t cap) noexcept {
    const StubType t = fn();
    std::string out = t.text;
    for (const std::string& module : t.imports) out.append("\n").append(module);
    if (cap) std::memcpy(buf, out.data(), std::min(cap, out.size()));
    return out.size();
}

extern "C" const char* zelto_stub_default_text(StubDefault* cell, std::size_t* size) noexcept {
    const std::string_view text = cell->text();
    *size = text.size();
    return text.data();
}

extern "C" std::size_t zelto_stub_default_renders() noexcept { return default_renders.load(); }
