// bind/type.cpp: ClassDef -> PyType_Spec, instance allocation and release, thread-bound drops.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string_view>
#include <string>
#include <vector>

#include "bind/type.h"

namespace bind {

namespace {

struct TypeEntry {
    PyTypeObject* type;
    const ClassDef* def;
};
/// Every type made, the newest last. A type that lost its cell to one made meanwhile keeps its entry;
/// a later type at its address has a later entry, so the newest entry for an address is the right one.
std::vector<TypeEntry> created_types;

PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*) noexcept {
    for (auto e = created_types.rbegin(); e != created_types.rend(); ++e)
        if (e->type == type)
            return PyErr_Format(PyExc_TypeError, "No constructor defined for %s", e->def->name), nullptr;
    return PyErr_Format(PyExc_TypeError, "No constructor defined"), nullptr;
}

}  // namespace

namespace detail {

const char* keep_text(std::string text) {
    // Texts that types and rows keep pointers to (names, doc texts, signatures) live for the process.
    // Function-local: rows declared in other files call this while they are initialised.
    static std::deque<std::string> kept;
    return kept.emplace_back(std::move(text)).c_str();
}

const char* doc_text(const char* name, std::string_view signature) {
    return keep_text(std::string(name).append(signature).append("\n--\n\n"));
}

void check_signature(const char* name, std::string_view signature, std::span<const Param> params,
                     bool with_self) noexcept {
    std::string_view sig = signature;
    bool ok = sig.size() >= 2 && sig.front() == '(' && sig.back() == ')';
    sig = ok ? sig.substr(1, sig.size() - 2) : sig;
    if (with_self) {
        ok = ok && sig.starts_with("$self");
        sig.remove_prefix(std::min(sig.size(), sig.starts_with("$self, ") ? size_t{7} : size_t{5}));
    }
    for (size_t i = 0; ok && i < params.size(); ++i) {
        const size_t end = std::min(sig.find(", "), sig.size());
        const std::string_view entry = sig.substr(0, end);
        const size_t eq = entry.find('=');
        ok = entry.substr(0, eq) == params[i].name && (eq != std::string_view::npos) == params[i].has_default;
        sig.remove_prefix(std::min(sig.size(), end + 2));
    }
    if (!ok || !sig.empty()) {
        std::fprintf(stderr, "zelto_core: the signature %s%.*s does not match its parameter table\n", name,
                     static_cast<int>(signature.size()), signature.data());
        abort_with("bad parameter table");
    }
}

TypeCell create_type(const ClassDef& def, Py_ssize_t basicsize, destructor dealloc) {
    std::vector<PyType_Slot> slots;
    slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(dealloc)});
    const char* text_signature = def.text_signature;
    if (def.ctor) {
        if (!text_signature) text_signature = def.ctor->signature;
        check_signature(def.name, text_signature ? text_signature : "()", def.ctor->params, false);
        intern_names(def.ctor->params);
        slots.push_back({Py_tp_new, def.ctor->new_slot});
    } else {
        slots.push_back({Py_tp_new, reinterpret_cast<void*>(&no_constructor)});
    }
    if (text_signature) slots.push_back({Py_tp_doc, const_cast<char*>(detail::doc_text(def.name, text_signature))});

    if (!def.methods.empty()) {
        auto* table = new PyMethodDef[def.methods.size() + 1]{};  // kept by the type for good
        for (size_t i = 0; i < def.methods.size(); ++i) {
            const Method& m = def.methods[i];
            check_signature(m.name, m.signature(), m.params, m.kind == CallKind::instance);
            intern_names(m.params);
            void* entry = bind_row(m, &def);
            int flags = METH_FASTCALL | METH_KEYWORDS;
            if (m.kind == CallKind::static_method) flags |= METH_STATIC;
            table[i] = {m.name, reinterpret_cast<PyCFunction>(entry), flags, m.doc};
        }
        slots.push_back({Py_tp_methods, table});
    }
    if (!def.getters.empty()) {
        auto* table = new PyGetSetDef[def.getters.size() + 1]{};
        for (size_t i = 0; i < def.getters.size(); ++i) {
            const Getter& g = def.getters[i];
            table[i] = {g.name, reinterpret_cast<::getter>(g.get), reinterpret_cast<::setter>(g.set), g.doc,
                        const_cast<Getter*>(&g)};
        }
        slots.push_back({Py_tp_getset, table});
    }
    for (const PyType_Slot& s : def.slots) slots.push_back(s);
    slots.push_back({0, nullptr});

    PyType_Spec spec{keep_text(std::string("builtins.") + def.name), static_cast<int>(basicsize), 0,
                     // Not an immutable type: class attributes (such as enumeration values, which are
                     // instances of the class itself) can only be set once the type exists.
                     Py_TPFLAGS_DEFAULT, slots.data()};
    Ref type = check(PyType_FromSpec(&spec));
    auto* made = reinterpret_cast<PyTypeObject*>(type.get());
    created_types.push_back({made, &def});
    return {std::move(type), reinterpret_cast<allocfunc>(PyType_GetSlot(made, Py_tp_alloc)),
            reinterpret_cast<freefunc>(PyType_GetSlot(made, Py_tp_free))};
}

PyObject* alloc_instance(const TypeCell& cell, const ClassDef& def) {
    PyObject* o = cell.alloc(cell.type(), 0);
    if (!o) throw PyErrSet{};
    auto* h = reinterpret_cast<Header*>(o);
    h->borrow = BorrowFlag{};
    h->thread = def.type_path ? current_thread() : 0;
    return o;
}

void free_instance(const TypeCell& cell, PyObject* self) noexcept {
    cell.free(self);
    Py_DECREF(cell.type());  // each instance holds a reference to its heap type
}

bool dropped_on_foreign_thread(PyObject* self, const ClassDef& def) noexcept {
    const auto* h = reinterpret_cast<const Header*>(self);
    if (h->thread == 0 || h->thread == current_thread()) [[likely]]
        return false;
    PyObject *type, *value, *tb;
    PyErr_Fetch(&type, &value, &tb);  // a drop may happen while an error is pending
    PyErr_Format(PyExc_RuntimeError, "%s is unsendable, but is being dropped on another thread", def.type_path);
    PyErr_WriteUnraisable(Py_None);
    PyErr_Restore(type, value, tb);
    return true;
}

}  // namespace detail

std::string_view Method::signature() const noexcept {
    const std::string_view text(doc);
    return text.substr(std::strlen(name), text.size() - std::strlen(name) - std::strlen("\n--\n\n"));
}

}  // namespace bind
