// bind/args.cpp: the one argument parser of the layer, its CPython-worded errors, and the call bodies.
#include <array>
#include <utility>
#include <string>
#include <vector>

#include "bind/type.h"

namespace bind {

namespace {

constexpr size_t max_params = 16;

/// The name a Python function of the same signature would show: "OhlcvBar.merge", "pnl".
std::string qualified(const char* cls, const char* name) {
    return cls ? std::string(cls) + "." + name : std::string(name);
}

[[noreturn, gnu::noinline]] void raise_too_many(const std::string& fn, size_t min, size_t max, size_t given) {
    std::string msg = fn + "() takes ";
    if (min == max) msg += std::to_string(max) + (max == 1 ? " positional argument" : " positional arguments");
    else msg += "from " + std::to_string(min) + " to " + std::to_string(max) + " positional arguments";
    msg += " but " + std::to_string(given) + (given == 1 ? " was given" : " were given");
    raise(PyExc_TypeError, msg);
}

[[noreturn, gnu::noinline]] void raise_unexpected_keyword(const std::string& fn, PyObject* key) {
    Ref text = check(PyUnicode_FromFormat("%s() got an unexpected keyword argument '%U'", fn.c_str(), key));
    PyErr_SetObject(PyExc_TypeError, text.get());
    throw PyErrSet{};
}

[[noreturn, gnu::noinline]] void raise_multiple_values(const std::string& fn, const char* name) {
    raise(PyExc_TypeError, fn + "() got multiple values for argument '" + name + "'");
}

[[noreturn, gnu::noinline]] void raise_missing(const std::string& fn, std::span<const Param> params,
                                               PyObject* const* slots) {
    std::vector<std::string> names;
    for (size_t i = 0; i < params.size(); ++i)
        if (!slots[i] && !params[i].has_default) names.push_back(std::string("'") + params[i].name + "'");
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) list += names.size() == 2 ? " and " : (i + 1 == names.size() ? ", and " : ", ");
        list += names[i];
    }
    raise(PyExc_TypeError, fn + "() missing " + std::to_string(names.size()) + " required positional argument" +
                               (names.size() == 1 ? "" : "s") + ": " + list);
}


/* Fills slots[i] (borrowed) for each parameter, in CPython's order of checks: keywords (unknown,
   duplicated, against the positions that exist), then surplus positional arguments, then missing
   ones. `self_count` is 1 for an instance method, whose counts include self as CPython's do. */
template <class Keywords>
void parse(const char* cls, const char* name, std::span<const Param> params, size_t self_count,
           PyObject* const* pos, size_t npos, size_t nkw, Keywords&& keyword, PyObject** slots) {
    if (params.size() > max_params) abort_with("too many parameters in a table");
    for (size_t i = 0; i < params.size(); ++i) slots[i] = i < npos ? pos[i] : nullptr;
    for (size_t k = 0; k < nkw; ++k) {
        auto [key, value] = keyword(k);
        size_t i = 0;
        while (i < params.size() && key != params[i].interned) ++i;
        if (i == params.size()) {
            i = 0;
            while (i < params.size() && PyUnicode_CompareWithASCIIString(key, params[i].name) != 0) ++i;
        }
        if (i == params.size()) raise_unexpected_keyword(qualified(cls, name), key);
        if (slots[i]) raise_multiple_values(qualified(cls, name), params[i].name);
        slots[i] = value;
    }
    if (npos > params.size()) {
        size_t required = 0;
        for (const Param& p : params) required += !p.has_default;
        raise_too_many(qualified(cls, name), required + self_count, params.size() + self_count, npos + self_count);
    }
    for (size_t i = 0; i < params.size(); ++i)
        if (!slots[i] && !params[i].has_default) raise_missing(qualified(cls, name), params, slots);
}

}  // namespace

void prefix_type_error(const char* name) {
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    if (tb) PyException_SetTraceback(value, tb);  // 3.11 keeps it beside the exception, not in it
    Ref cause = steal(value);
    Py_XDECREF(type);
    Py_XDECREF(tb);
    const std::string text = std::string("argument '") + name + "': " + exception_text(cause.get());
    Ref err = steal(PyObject_CallFunction(PyExc_TypeError, "s", text.c_str()));
    if (!err) return;  // the failure to build it is the pending error
    PyException_SetCause(err.get(), cause.release());  // steals
    PyErr_SetObject(PyExc_TypeError, err.get());
}

namespace detail {

// Not inlined into the pool's trampolines: each stays a two-load jump to this one body.
[[gnu::noinline]] PyObject* call(const Method& row, const ClassDef* cls, PyObject* self, PyObject* const* args,
                                 Py_ssize_t nargsf, PyObject* kwnames) noexcept {
    // A method without parameters called without arguments, as a bar loop calls on_bar_close: nothing
    // to parse; the same checks in the same order.
    if (row.kind == CallKind::instance && row.params.empty() && nargsf == 0 && !kwnames)
        return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
            Header& h = *reinterpret_cast<Header*>(self);
            check_thread(h, cls->type_path);
            auto g = borrow_object(h, row.borrow);
            return row.invoke(self, nullptr, row.params).release();
        });
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        const bool instance = row.kind == CallKind::instance;
        if (instance) check_thread(*reinterpret_cast<Header*>(self), cls->type_path);
        const auto npos = static_cast<size_t>(nargsf);
        const size_t nkw = kwnames ? static_cast<size_t>(PyTuple_Size(kwnames)) : 0;
        std::array<PyObject*, max_params> slots;
        parse(cls ? cls->name : nullptr, row.name, row.params, instance ? 1 : 0, args, npos, nkw,
              [&](size_t k) { return std::pair{PyTuple_GetItem(kwnames, static_cast<Py_ssize_t>(k)), args[npos + k]}; },
              slots.data());
        if (!instance) return row.invoke(self, slots.data(), row.params).release();
        auto g = borrow_object(*reinterpret_cast<Header*>(self), row.borrow);
        return row.invoke(self, slots.data(), row.params).release();
    });
}

PyObject* construct(const Ctor& row, const ClassDef& cls, PyObject* args, PyObject* kwargs) noexcept {
    return guarded<PyObject*>(nullptr, [&]() -> PyObject* {
        const auto npos = static_cast<size_t>(PyTuple_Size(args));
        std::array<PyObject*, max_params> pos;
        for (size_t i = 0; i < npos && i < max_params; ++i) pos[i] = PyTuple_GetItem(args, static_cast<Py_ssize_t>(i));
        // The dict is the call's own, so its borrowed items stay alive for the call.
        std::array<std::pair<PyObject*, PyObject*>, max_params> small;
        std::vector<std::pair<PyObject*, PyObject*>> large;  // only for a call with very many keywords
        const auto nkw = static_cast<size_t>(kwargs ? PyDict_Size(kwargs) : 0);
        auto* kw = small.data();
        if (nkw > max_params) {
            large.resize(nkw);
            kw = large.data();
        }
        if (kwargs) {
            Py_ssize_t it = 0;
            PyObject *key, *value;
            for (size_t k = 0; k < nkw && PyDict_Next(kwargs, &it, &key, &value); ++k) {
                // A vectorcall's keyword names are checked by the interpreter, a constructor's dict is not.
                if (!PyUnicode_Check(key)) raise(PyExc_TypeError, "keywords must be strings");
                kw[k] = {key, value};
            }
        }
        std::array<PyObject*, max_params> slots;
        parse(nullptr, cls.name, row.params, 0, pos.data(), npos, nkw, [&](size_t k) { return kw[k]; }, slots.data());
        return row.invoke(nullptr, slots.data(), row.params).release();
    });
}

namespace {

/* A row gets a trampoline of its own from this pool when its type or module is built; the
   trampoline finds its row and class by its index. So a row's state is its own, and one function can
   serve several rows. */
struct BoundRow {
    const Method* row;
    const ClassDef* cls;
};
constexpr size_t max_rows = 512;
BoundRow bound_rows[max_rows];
size_t bound_count = 0;

template <size_t N>
PyObject* row_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) noexcept {
    return call(*bound_rows[N].row, bound_rows[N].cls, self, args, nargsf, kwnames);
}

template <size_t... N>
constexpr std::array<FastcallKw, sizeof...(N)> make_row_entries(std::index_sequence<N...>) {
    return {&row_entry<N>...};
}
constexpr auto row_entries = make_row_entries(std::make_index_sequence<max_rows>{});

}  // namespace

void intern_names(std::span<const Param> params) {
    for (const Param& p : params)
        if (!p.interned) p.interned = check(PyUnicode_InternFromString(p.name)).release();  // kept for the process
}

void* bind_row(const Method& row, const ClassDef* cls) {
    if (bound_count == max_rows) abort_with("more rows than trampolines: raise max_rows");
    bound_rows[bound_count] = {&row, cls};
    return reinterpret_cast<void*>(row_entries[bound_count++]);
}

void raise_cannot_delete() { raise(PyExc_AttributeError, "can't delete attribute"); }

}  // namespace detail

}  // namespace bind
