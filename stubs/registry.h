// stubs/registry.h: the load-time registry of type-stub records, the input of a type-stub generator.
/*
    Four process-wide lists (functions, classes, method sets, enumerations), each a singly linked
    list of static nodes, newest first. The records are constant data; static registrar objects in
    stubs/records.cpp push one node each while the library file is loaded, before any Python
    module is imported. Registration allocates nothing and never calls into Python. The library
    itself never reads the lists; a generator (or a test) reaches them through the small C
    accessor at the end of this file.

    Every record type is standard layout and made only of pointers, sizes, one-byte flags and
    function pointers, so the accessor can hand out the records themselves and a reader outside
    C++ (ctypes) can walk them field by field in declaration order.
*/
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>

namespace zelto_core {

/// UTF-8 text held as pointer and length; no terminating NUL is promised.
struct StubStr {
    const char* data = nullptr;
    std::size_t size = 0;

    constexpr StubStr() = default;
    template <std::size_t N>
    consteval StubStr(const char (&literal)[N]) : data(literal), size(N - 1) {}

    constexpr std::string_view view() const noexcept { return {data, size}; }
};

/// A constant sequence held as pointer and count.
template <class T>
struct StubSeq {
    const T* data = nullptr;
    std::size_t size = 0;

    constexpr StubSeq() = default;
    template <std::size_t N>
    constexpr StubSeq(const T (&items)[N]) : data(items), size(N) {}

    constexpr const T* begin() const noexcept { return data; }
    constexpr const T* end() const noexcept { return data + size; }
};

/// A value that may be absent; `present` tells, `value` is meaningful only when it is set.
template <class T>
struct StubOptional {
    T value{};
    bool present = false;

    constexpr StubOptional() = default;
    constexpr StubOptional(T v) : value(v), present(true) {}
};

/// The annotation text of a type and the modules that the annotation needs imported.
struct StubType {
    std::string text;
    /// Module names; `stub_own_module` (the empty name) stands for the module being described.
    std::set<std::string, std::less<>> imports;
};

/// The marker of the library's own module in an import set: it has no name.
inline constexpr std::string_view stub_own_module{};

/// A type descriptor: builds the `StubType` of one type when asked.
using StubTypeFn = StubType (*)();
/// A type identity: returns a value unique to one class, constant for the life of the process.
using StubTypeId = const void* (*)();

/// One static cell per argument default: a renderer and the text it gave, fixed after first use.
class StubDefault {
public:
    /// Takes the interpreter lock, makes the Python value and returns its literal text.
    using Renderer = std::string (*)() noexcept;

    constexpr explicit StubDefault(Renderer render) noexcept : render_(render) {}
    StubDefault(const StubDefault&) = delete;
    StubDefault& operator=(const StubDefault&) = delete;

    /// The default's text. The first call renders it (once, whatever the threads) and the cell
    /// keeps it; every later call returns the same characters. Callable with or without the
    /// interpreter lock held; defined in stubs/registry_py.cpp, because rendering needs Python.
    std::string_view text() noexcept;

private:
    Renderer render_;
    std::once_flag once_;
    std::atomic<bool> ready_{false};  ///< set (release) once text_ and size_ hold the text
    const char* text_ = nullptr;      ///< never freed: the cell keeps its text for good
    std::size_t size_ = 0;
};

/// How an argument appears in the signature the stub is written with.
enum class StubArgForm : std::uint8_t {
    not_given,     ///< no explicit signature entry: a plain name with its type
    plain,         ///< named in an explicit signature, without a default
    with_default,  ///< carries a default cell
};

struct StubArg {
    StubStr name;
    StubTypeFn type = nullptr;
    StubArgForm form = StubArgForm::not_given;
    StubDefault* default_value = nullptr;  ///< set exactly when form is with_default
};

/// A readable attribute (or a plain data member); it carries no doc text.
struct StubMember {
    StubStr name;
    StubTypeFn type = nullptr;
};

struct StubMethod {
    StubStr name;
    StubSeq<StubArg> args;  ///< the instance itself is not listed
    StubStr doc = "";
    StubTypeFn result = nullptr;
    bool is_static = false;
    bool is_class_method = false;
};

/// A module-level function.
struct StubFunctionRecord {
    StubStr name;
    StubSeq<StubArg> args;
    StubTypeFn result = nullptr;
    StubStr doc = "";
    StubOptional<StubStr> module;  ///< absent: the module being described
};

struct StubClassRecord {
    StubTypeId type_id = nullptr;  ///< the same function as in the class's method set
    StubStr name;
    StubStr doc = "";
    StubSeq<StubMember> members;
    StubOptional<StubStr> module;
};

/// The callables of one class, linked to its class record only by an equal type identity.
struct StubMethodsRecord {
    StubTypeId type_id = nullptr;
    StubSeq<StubMember> getters;
    StubSeq<StubMethod> methods;
    StubOptional<StubSeq<StubArg>> constructor;  ///< absent: no Python constructor
};

/// A class with fixed named values.
struct StubEnumRecord {
    StubTypeId type_id = nullptr;
    StubStr name;
    StubStr doc = "";
    StubSeq<StubStr> variants;  ///< the value names, in order
    StubOptional<StubStr> module;
};

template <class Record>
struct StubList;

/// One static node per record, pushed exactly once and never freed.
template <class Record>
struct StubNode {
    const Record* record = nullptr;
    StubList<Record>* list = nullptr;  ///< the list the node belongs to
    const StubNode* next = nullptr;    ///< null until pushed; then the head it replaced
};

/// A lock-free list of nodes, newest first; nothing is ever removed.
template <class Record>
struct StubList {
    std::atomic<const StubNode<Record>*> head{nullptr};

    /// Links the node in at the head with a compare-and-swap loop (sequentially consistent);
    /// safe against concurrent pushes. Allocates nothing.
    void push(StubNode<Record>& node) noexcept;
};

/* The four heads are constant-initialised globals (constinit in stubs/registry.cpp): they are null
   before any dynamic initialiser runs, so the registrations cannot meet them unset. */
extern StubList<StubFunctionRecord> stub_functions;
extern StubList<StubClassRecord> stub_classes;
extern StubList<StubMethodsRecord> stub_method_sets;
extern StubList<StubEnumRecord> stub_enums;

constexpr StubList<StubFunctionRecord>* stub_list_of(const StubFunctionRecord*) noexcept { return &stub_functions; }
constexpr StubList<StubClassRecord>* stub_list_of(const StubClassRecord*) noexcept { return &stub_classes; }
constexpr StubList<StubMethodsRecord>* stub_list_of(const StubMethodsRecord*) noexcept { return &stub_method_sets; }
constexpr StubList<StubEnumRecord>* stub_list_of(const StubEnumRecord*) noexcept { return &stub_enums; }

/// A node of the process-wide list that holds records of this type.
template <class Record>
constexpr StubNode<Record> stub_node(const Record& record) noexcept {
    return {&record, stub_list_of(&record), nullptr};
}

/// A static object of this type is one load-time registration: it holds the record's node (first, so
/// the object's address is the node's) and pushes it when constructed.
template <class Record>
class StubRegistration {
public:
    explicit StubRegistration(const Record& record) noexcept : node_(stub_node(record)) { node_.list->push(node_); }
    StubRegistration(const StubRegistration&) = delete;
    StubRegistration& operator=(const StubRegistration&) = delete;

private:
    StubNode<Record> node_;
};

/// A type identity: one distinct address per tag type.
template <class Tag>
const void* stub_type_id() noexcept {
    static constexpr char tag = 0;
    return &tag;
}

/// Type descriptors, composed as plain functions so that a record holds just a pointer
/// (`&stub_type::optional<&stub_type::floating>` yields "typing.Optional[float]").
namespace stub_type {

StubType floating();   ///< "float"
StubType integer();    ///< "int"
StubType boolean();    ///< "bool"
StubType text();       ///< "str"
StubType slice();      ///< "slice"
StubType none();       ///< "None": no result
StubType any();        ///< "typing.Any"
StubType datetime();   ///< "datetime.datetime"
StubType timedelta();  ///< "datetime.timedelta"
StubType dataframe();  ///< "pandas.DataFrame"

/// A class of the library: its name, imported from the module being described.
StubType own_class(std::string_view name);

/// A class name as a template argument.
template <std::size_t N>
struct StubClassName {
    char text[N]{};
    consteval StubClassName(const char (&name)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = name[i];
    }
    constexpr std::string_view view() const noexcept { return {text, N - 1}; }
};

/// The descriptor of a class of the library: &stub_type::own<"Ohlcv"> yields "Ohlcv".
template <StubClassName Name>
StubType own() { return own_class(Name.view()); }

StubType optional_of(StubType t);                  ///< "typing.Optional[T]"
StubType sequence_of(StubType t);                  ///< "typing.Sequence[T]", taken as an argument
StubType list_of(StubType t);                      ///< "builtins.list[T]", given as a result
StubType mapping_of(StubType key, StubType value); ///< "typing.Mapping[K, V]", taken as an argument
StubType tuple_of(StubType first, StubType second);///< "tuple[A, B]"

template <StubTypeFn T>
StubType optional() { return optional_of(T()); }
template <StubTypeFn T>
StubType sequence() { return sequence_of(T()); }
template <StubTypeFn T>
StubType list() { return list_of(T()); }
template <StubTypeFn K, StubTypeFn V>
StubType mapping() { return mapping_of(K(), V()); }
template <StubTypeFn A, StubTypeFn B>
StubType tuple() { return tuple_of(A(), B()); }

}  // namespace stub_type

/// The default renderers (stubs/registry_py.cpp): each takes the interpreter lock, makes one Python
/// value and gives its repr() if the value is a Python literal, else "...".
namespace stub_default {

std::string float_1000() noexcept;  ///< 1000.0
std::string float_0() noexcept;     ///< 0.0
std::string bool_false() noexcept;  ///< False
std::string none() noexcept;        ///< None

}  // namespace stub_default

static_assert(std::is_standard_layout_v<StubFunctionRecord> && std::is_standard_layout_v<StubClassRecord> &&
              std::is_standard_layout_v<StubMethodsRecord> && std::is_standard_layout_v<StubEnumRecord> &&
              std::is_standard_layout_v<StubArg> && std::is_standard_layout_v<StubMember> &&
              std::is_standard_layout_v<StubMethod> && std::is_standard_layout_v<StubNode<StubEnumRecord>>);
static_assert(sizeof(StubList<StubFunctionRecord>) == sizeof(void*) &&
              std::atomic<const StubNode<StubFunctionRecord>*>::is_always_lock_free);

}  // namespace zelto_core

/*
    The C accessor, for a stub generator and the tests; it changes nothing that Python sees.
    Load libzelto_core_impl.so (ctypes works, also before any module is imported) and:

    zelto_stub_heads(heads)          heads[0..3] := the head nodes of the function, class,
                                     method-set and enumeration lists (null when empty). A node
                                     is {record, list, next}; records are laid out as declared above.
    zelto_stub_type(fn, buf, cap)    calls a type descriptor and writes its text, then each import
                                     on its own line ("\n" before each; the own-module marker is an
                                     empty line); returns the full length, writing at most cap bytes
                                     (no NUL), so a caller can retry with a larger buffer.
    zelto_stub_default_text(d, size) the text of a default cell, rendering it on first use; *size
                                     gets its length. The pointer stays the same for the cell.
    zelto_stub_default_renders()     how many times any default cell was rendered in this process.

    A type identity is a plain function returning a pointer; a reader may call it directly.
*/
extern "C" {
__attribute__((visibility("default"))) void zelto_stub_heads(const void* heads[4]) noexcept;
__attribute__((visibility("default"))) std::size_t zelto_stub_type(zelto_core::StubTypeFn fn, char* buf,
                                                                   std::size_t cap) noexcept;
__attribute__((visibility("default"))) const char* zelto_stub_default_text(zelto_core::StubDefault* cell,
                                                                           std::size_t* size) noexcept;
__attribute__((visibility("default"))) std::size_t zelto_stub_default_renders() noexcept;
}
