// stubs/registry.cpp: the four registry lists, their lock-free push and the type descriptors.
#include "stubs/registry.h"

#include <utility>

namespace zelto_core {

// constinit: null before any registration's dynamic initialiser can run, whatever the file order.
constinit StubList<StubFunctionRecord> stub_functions;
constinit StubList<StubClassRecord> stub_classes;
constinit StubList<StubMethodsRecord> stub_method_sets;
constinit StubList<StubEnumRecord> stub_enums;

// Each pass links the node to the head last seen and swaps only if the head is still that node, so
// after the loop node.next is exactly the head it replaced; compare_exchange_weak may also fail
// spuriously, and the loop simply tries again.
template <class Record>
void StubList<Record>::push(StubNode<Record>& node) noexcept {
    const StubNode<Record>* seen = head.load(std::memory_order_seq_cst);
    do {
        node.next = seen;  // a failed swap refreshes `seen` with the current head
    } while (!head.compare_exchange_weak(seen, &node, std::memory_order_seq_cst, std::memory_order_seq_cst));
}

// Explicit instantiations: push is defined only in this file, so these give the registrations
// compiled elsewhere the four versions they call.
template struct StubList<StubFunctionRecord>;
template struct StubList<StubClassRecord>;
template struct StubList<StubMethodsRecord>;
template struct StubList<StubEnumRecord>;

namespace stub_type {

namespace {

// The import set gets exactly one name; for own_class that name is the empty own-module marker.
StubType named(std::string text, std::string_view module) {
    StubType t{std::move(text), {}};
    t.imports.emplace(module);
    return t;
}

/// "prefix[" + the parts joined by ", " + "]", importing `module` (if any) and every part's imports.
StubType generic(std::string_view prefix, std::string_view module, std::initializer_list<StubType*> parts) {
    StubType t;
    t.text.append(prefix).push_back('[');
    bool first = true;
    for (StubType* part : parts) {
        if (!first) t.text.append(", ");
        first = false;
        t.text.append(part->text);
        // merge moves the part's imports out of the caller's argument and keeps a single copy of a
        // name that several parts share; mapping_of(text(), integer()) gives "typing.Mapping[str,
        // int]" importing builtins and typing.
        t.imports.merge(part->imports);
    }
    t.text.push_back(']');
    // An empty module adds nothing here, so tuple_of's result imports only what its parts import.
    if (!module.empty()) t.imports.emplace(module);
    return t;
}

}  // namespace

StubType floating() { return named("float", "builtins"); }
StubType integer() { return named("int", "builtins"); }
StubType boolean() { return named("bool", "builtins"); }
StubType text() { return named("str", "builtins"); }
// Unlike the builtin names above, slice and None carry no import at all.
StubType slice() { return {"slice", {}}; }
StubType none() { return {"None", {}}; }
StubType any() { return named("typing.Any", "typing"); }
StubType datetime() { return named("datetime.datetime", "datetime"); }
StubType timedelta() { return named("datetime.timedelta", "datetime"); }
StubType dataframe() { return named("pandas.DataFrame", "pandas"); }

StubType own_class(std::string_view name) { return named(std::string(name), stub_own_module); }

StubType optional_of(StubType t) { return generic("typing.Optional", "typing", {&t}); }
StubType sequence_of(StubType t) { return generic("typing.Sequence", "typing", {&t}); }
StubType list_of(StubType t) { return generic("builtins.list", "builtins", {&t}); }
StubType mapping_of(StubType key, StubType value) { return generic("typing.Mapping", "typing", {&key, &value}); }
StubType tuple_of(StubType first, StubType second) { return generic("tuple", {}, {&first, &second}); }
}  // namespace stub_type

}  // namespace zelto_core
