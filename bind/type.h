// bind/type.h: a table per class (ClassDef) -> a heap type, typed member declarations, and the trampolines.
/*
    Declaring a class (the glue file of a Python-free unit; see core/ctx_py.cpp):

        struct PyWidget : bind::Header {                  // widget_py.h
            Widget value;                                 // built by bind::make, destroyed by dealloc
            static const bind::ClassDef def;
        };
        // Arguments of type Widget copy the value; results of type Widget become new objects.
        template <> struct bind::FromPy<Widget> : bind::ByValue<PyWidget> {};
        template <> struct bind::ToPy<Widget> : bind::ByValue<PyWidget> {};

        // widget_py.cpp: plain functions with typed parameters, converted by FromPy<type> (a TypeError
        // names the argument); results converted by ToPy<type> (bind::Ref as it is, void is None).
        Widget widget_new(double size, std::optional<std::string> label);
        double widget_scale(PyWidget& self, double factor, bool clamp);
        Widget widget_merge(const PyWidget& self, const PyWidget& other);   // library object by reference
        void widget_attach(PyWidget& self, std::optional<bind::Shared<PyCtx>> ctx);  // held for the call
        double widget_size(const PyWidget& self);

        const bind::Method widget_methods[] = {
            bind::method<&widget_scale>("scale", bind::Borrow::exclusive, "factor", bind::arg("clamp") = false),
                                                          // "($self, factor, clamp=False)"
            bind::method<&widget_merge>("merge", bind::Borrow::shared, "other"),
            bind::method<&widget_merge>("join", bind::Borrow::shared, "other"),  // one function, two rows
            bind::static_method<&Widget::unit>("unit"),   // "()"
            bind::method<&widget_attach>("attach", bind::Borrow::shared, bind::arg("ctx") = std::nullopt)
                .with_signature("($self, ctx=...)"),      // an exact text, checked against names and defaults
        };
        const bind::Getter widget_getters[] = {
            bind::getter<&widget_size>("size"),                       // read-only
            bind::readonly<PyWidget, &Widget::kind>("kind"),          // read-only field of the value
            bind::field<PyWidget, &Widget::label>("label"),           // read-write field of the value
        };
        const bind::Ctor widget_ctor =
            bind::constructor<&widget_new, PyWidget>("size", bind::arg("label") = std::nullopt);
                                                          // "(size, label=None)"
        const bind::ClassDef PyWidget::def = {.name = "Widget", .ctor = &widget_ctor,
                                              .methods = widget_methods, .getters = widget_getters};

    Module functions: bind::function<&f>("name", "a", bind::arg("b") = 1.0), added by bind::add_function.
    Defaults render as repr() shows them (1000.0, False, None, 'text'); another type of default needs a
    bind::DefaultText<T> specialisation. New conversions are FromPy / ToPy specialisations in glue units
    (core/calendar_py.h holds the date-time and span ones).
*/
#pragma once

#include <concepts>
#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "bind/cell.h"
#include "bind/convert.h"
#include "bind/error.h"
#include "bind/once.h"
#include "bind/signature.h"

namespace bind {

/* A Python object struct of the library looks like

       struct PyOhlcvBar : bind::Header {
           zelto_core::OhlcvBar value;         // constructed by bind::make, destroyed by dealloc
           static const bind::ClassDef def;    // its table
       };

   and is created with bind::make<PyOhlcvBar>(...) and recognised with bind::cast<PyOhlcvBar>(o). */
template <class T>
concept PyClass = std::derived_from<T, Header> && requires { T::def; &T::value; };

// ---- parameters -------------------------------------------------------------------------------

/// One parameter of a row, made by its declaration.
struct Param {
    const char* name;
    bool has_default = false;  ///< may be omitted; its slot is then null and the default is used
    /// The name as an interned str, made when the row's type or module is built: keywords written in
    /// Python source are interned, so most matches are one pointer comparison.
    mutable PyObject* interned = nullptr;
    /// The default, a value of the parameter's stored type kept for the process; null for None.
    const void* default_value = nullptr;
    const char* default_text = nullptr;  ///< the default as the signature shows it
};
inline constexpr std::span<const Param> no_params{};

/// static T convert(PyObject*): the conversion of one argument of type T. Glue units add their own.
template <class T>
struct FromPy;
/// static Ref convert(const T&): the conversion of one result of type T. Glue units add their own.
template <class T>
struct ToPy;

/// Re-raises a pending TypeError as TypeError "argument '<name>': <message>"; other errors pass.
[[gnu::noinline]] void prefix_type_error(const char* name);

/// Runs convert() for the argument `name`; a TypeError it raises is re-raised naming the argument.
template <class F>
decltype(auto) named_arg(const char* name, F&& convert) {
    try {
        return convert();
    } catch (PyErrSet&) {
        prefix_type_error(name);
        throw;
    }
}

/// Converts one argument; a TypeError names it.
template <class T>
T convert_arg(PyObject* o, const char* name) {
    return named_arg(name, [o]() -> T { return FromPy<T>::convert(o); });
}

// ---- table rows ---------------------------------------------------------------------------------

using FastcallKw = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

struct ClassDef;

enum class CallKind : uint8_t { instance, static_method, function, function_noargs };

/// Converts the parsed arguments (slots[i] null when omitted) by the parameters' types, calls the
/// declared function and converts its result.
using Invoke = Ref (*)(PyObject* self, PyObject* const* slots, std::span<const Param> params);

namespace detail {
/// Texts that rows point to, kept for the process (safe to call during static initialisation).
const char* keep_text(std::string text);
/// The kept doc text "name(sig)\n--\n\n": the interpreter shows sig as __text_signature__ and None (or
/// "") as __doc__.
const char* doc_text(const char* name, std::string_view signature);
}  // namespace detail

struct Method {
    const char* name;
    const char* doc;  ///< "name($self, other)\n--\n\n", made once with the row
    CallKind kind;
    Borrow borrow;
    std::span<const Param> params;
    Invoke invoke;                  ///< null for function_noargs; the row gets its trampoline at creation
    PyCFunction noargs = nullptr;   ///< the entry of a function_noargs row

    /// The text signature inside the doc text: "($self, other)".
    std::string_view signature() const noexcept;

    /// The same row with an exact text signature, for a text that the declaration cannot produce; it is
    /// checked against the parameters as every signature is.
    Method with_signature(const char* exact) const {
        Method m = *this;
        m.doc = detail::doc_text(name, exact);
        return m;
    }
};

struct Getter {
    const char* name;
    void* get;  ///< getter
    void* set;  ///< setter or null
    const char* doc = nullptr;
};

struct Ctor {
    std::span<const Param> params;
    Invoke invoke;
    void* new_slot;         ///< newfunc of the class
    const char* signature;  ///< the class's text signature unless the class gives one
};

struct ClassDef {
    const char* name;                       ///< Python class name; the type is "builtins.<name>"
    /// Constructor signature; null: the constructor's own, and without a constructor __doc__ is None.
    const char* text_signature = nullptr;
    const char* type_path = nullptr;        ///< set: instances are bound to their creating thread
    const Ctor* ctor = nullptr;             ///< null: "No constructor defined for <name>"
    std::span<const Method> methods = {};
    std::span<const Getter> getters = {};
    std::span<const PyType_Slot> slots = {};  ///< text, length, subscript and iterator slots
};

// ---- instances ----------------------------------------------------------------------------------

namespace detail {
/// Aborts when a text signature disagrees with its parameter table (names, order, which have defaults):
/// a bug in a table, found the first time the type or module is built.
void check_signature(const char* name, std::string_view signature, std::span<const Param> params,
                     bool with_self) noexcept;
/// A type object of the library with its allocation slots, which never change once it exists: read
/// once, they cost no slot look-up per instance.
struct TypeCell {
    Ref object;  ///< the type object
    allocfunc alloc = nullptr;
    freefunc free = nullptr;
    PyTypeObject* type() const noexcept { return reinterpret_cast<PyTypeObject*>(object.get()); }
};

/// The type object made from a table, with its slots.
TypeCell create_type(const ClassDef& def, Py_ssize_t basicsize, destructor dealloc);
PyObject* alloc_instance(const TypeCell& cell, const ClassDef& def);
void free_instance(const TypeCell& cell, PyObject* self) noexcept;
/// A thread-bound object freed on a foreign thread: report to the unraisable hook.
bool dropped_on_foreign_thread(PyObject* self, const ClassDef& def) noexcept;

template <class T>
inline constinit Once<TypeCell> type_cell{};

template <PyClass T>
void dealloc(PyObject* self) noexcept {
    // The payload of a thread-bound object is not touched on a foreign thread: it is leaked.
    if (!dropped_on_foreign_thread(self, T::def)) std::destroy_at(&reinterpret_cast<T*>(self)->value);
    free_instance(*type_cell<T>.get(), self);  // the classes cannot be subclassed: self's type is T's
}

/// The type cell of T, filled on first use from its table and kept for the process.
template <PyClass T>
const TypeCell& cell_of() {
    return type_cell<T>.get_or_init([] { return create_type(T::def, sizeof(T), &dealloc<T>); });
}
}  // namespace detail

/// The type object of T, created on first use with its table and cached for the process.
template <PyClass T>
PyTypeObject* type_of() {
    return detail::cell_of<T>().type();
}

/// A new instance of T whose value is the one build() returns, built in place (no copy).
template <PyClass T, class Build>
Ref make_from(Build&& build) {
    const detail::TypeCell& cell = detail::cell_of<T>();
    PyObject* o = detail::alloc_instance(cell, T::def);
    auto* self = reinterpret_cast<T*>(o);
    using V = decltype(T::value);
    try {
        new (&self->value) V(std::forward<Build>(build)());
    } catch (...) {
        detail::free_instance(cell, o);  // the value was never built: release the memory only
        throw;
    }
    return steal(o);
}

/// A new instance of T whose value is constructed from args.
template <PyClass T, class... A>
Ref make(A&&... args) {
    using V = decltype(T::value);
    return make_from<T>([&] { return V(std::forward<A>(args)...); });
}

template <PyClass T>
bool is_instance(PyObject* o) {
    return PyObject_TypeCheck(o, type_of<T>());
}

/// The instance behind o, or TypeError "'<type>' object cannot be converted to '<class>'".
template <PyClass T>
T& cast(PyObject* o) {
    if (!is_instance<T>(o)) raise_cannot_convert(o, T::def.name);
    return *reinterpret_cast<T*>(o);
}

/// A copy of the value of obj, taken under a shared borrow of obj.
template <PyClass T>
auto copy_value(T& obj) {
    auto g = borrow_object(obj, Borrow::shared);
    return obj.value;
}

/// An argument held under a shared borrow for the whole call.
template <PyClass T>
class Shared {
public:
    /// Takes the shared borrow of obj, whose thread the conversion has checked.
    explicit Shared(T& obj) : obj_(&obj), guard_(borrow_object(obj, Borrow::shared)) {}
    T& operator*() const { return *obj_; }
    T* operator->() const { return obj_; }
    PyObject* object() const { return reinterpret_cast<PyObject*>(obj_); }

private:
    T* obj_;
    BorrowGuard guard_;
};

// ---- conversions by type ---------------------------------------------------------------------

template <> struct FromPy<double> { static double convert(PyObject* o) { return to_f64(o); } };
template <> struct FromPy<uint64_t> { static uint64_t convert(PyObject* o) { return to_u64(o); } };
template <> struct FromPy<int64_t> { static int64_t convert(PyObject* o) { return to_i64(o); } };
template <> struct FromPy<int32_t> { static int32_t convert(PyObject* o) { return to_i32(o); } };
template <> struct FromPy<bool> { static bool convert(PyObject* o) { return to_bool(o); } };
template <> struct FromPy<std::string> { static std::string convert(PyObject* o) { return to_string(o); } };
/// Valid while the argument object lives, that is, for the call.
template <> struct FromPy<std::string_view> { static std::string_view convert(PyObject* o) { return to_str_view(o); } };
/// The argument object itself, borrowed for the call.
template <> struct FromPy<PyObject*> { static PyObject* convert(PyObject* o) { return o; } };
/// A library object, by reference (no borrow taken); a thread-bound one only on its own thread.
template <PyClass T> struct FromPy<T&> {
    static T& convert(PyObject* o) {
        T& obj = cast<T>(o);
        check_thread(obj, T::def.type_path);
        return obj;
    }
};
/// A library object held shared for the call.
template <PyClass T> struct FromPy<Shared<T>> {
    static Shared<T> convert(PyObject* o) { return Shared<T>(FromPy<T&>::convert(o)); }
};
/// A sequence (not a str), converted item by item before the call goes on.
template <class T> struct FromPy<std::vector<T>> {
    static std::vector<T> convert(PyObject* o) { return to_vector<T>(o, [](PyObject* item) { return FromPy<T>::convert(item); }); }
};
/// None or a value.
template <class T> struct FromPy<std::optional<T>> {
    static std::optional<T> convert(PyObject* o) {
        if (o == Py_None) return std::nullopt;
        return FromPy<T>::convert(o);
    }
};

template <> struct ToPy<double> { static Ref convert(double v) { return from_f64(v); } };
template <> struct ToPy<uint64_t> { static Ref convert(uint64_t v) { return from_u64(v); } };
template <> struct ToPy<int64_t> { static Ref convert(int64_t v) { return from_i64(v); } };
template <> struct ToPy<int32_t> { static Ref convert(int32_t v) { return from_i64(v); } };
template <> struct ToPy<bool> { static Ref convert(bool v) { return from_bool(v); } };
template <> struct ToPy<std::string> { static Ref convert(std::string_view v) { return from_str(v); } };
template <> struct ToPy<std::string_view> { static Ref convert(std::string_view v) { return from_str(v); } };
/// None or the value.
template <class T> struct ToPy<std::optional<T>> {
    static Ref convert(const std::optional<T>& v) { return v ? ToPy<T>::convert(*v) : none(); }
};
template <> struct ToPy<uint32_t> { static Ref convert(uint32_t v) { return from_u64(v); } };
template <> struct ToPy<const char*> { static Ref convert(const char* v) { return from_str(v); } };
/// A new list, one item per element.
template <class T> struct ToPy<std::vector<T>> {
    static Ref convert(const std::vector<T>& v) { return list_of(v, [](const T& x) { return ToPy<T>::convert(x); }); }
};
/// A new tuple, its items converted in order.
template <class... T> struct ToPy<std::tuple<T...>> {
    static Ref convert(const std::tuple<T...>& v) {
        Ref out = check(PyTuple_New(sizeof...(T)));
        [&]<size_t... I>(std::index_sequence<I...>) {
            (PyTuple_SetItem(out.get(), I, ToPy<std::remove_cvref_t<T>>::convert(std::get<I>(v)).release()), ...);  // steals
        }(std::index_sequence_for<T...>{});
        return out;
    }
};

/// Both conversions of a value type held by the library class T: an argument is a copy of the value of
/// a T object (taken shared), a result a new T object holding a copy. Glue units use it as
///     template <> struct bind::FromPy<Sym> : bind::ByValue<PySym> {};
///     template <> struct bind::ToPy<Sym> : bind::ByValue<PySym> {};
template <PyClass T>
struct ByValue {
    using Value = std::remove_cvref_t<decltype(T::value)>;
    static Value convert(PyObject* o) { return copy_value(FromPy<T&>::convert(o)); }
    static Ref convert(const Value& v) { return make<T>(v); }
};

/// A result of any type with a ToPy: a Ref passes as it is, void is None.
template <class R>
Ref to_python(R&& r) {
    using V = std::remove_cvref_t<R>;
    if constexpr (std::is_same_v<V, Ref>) return std::move(r);
    else return ToPy<V>::convert(std::forward<R>(r));
}

// ---- trampolines ----------------------------------------------------------------------------

namespace detail {

template <class F>
struct Fn;
template <class R, class... A>
struct Fn<R (*)(A...)> {
    using result = R;
    using args = std::tuple<A...>;
    static constexpr size_t arity = sizeof...(A);
};
template <class R, class... A>
struct Fn<R (*)(A...) noexcept> : Fn<R (*)(A...)> {};
template <auto F>
using self_t = std::remove_cvref_t<std::tuple_element_t<0, typename Fn<decltype(F)>::args>>;
template <auto F, size_t I>
using arg_t = std::tuple_element_t<I, typename Fn<decltype(F)>::args>;

/// Parses the arguments of one call by the row's parameters and runs its invoke under the row's
/// borrow. Out of line: one body for every method.
PyObject* call(const Method& row, const ClassDef* cls, PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
               PyObject* kwnames) noexcept;
PyObject* construct(const Ctor& row, const ClassDef& cls, PyObject* args, PyObject* kwargs) noexcept;
/// The entry of a row: a trampoline of its own from a pool (aborts when the pool is used up).
void* bind_row(const Method& row, const ClassDef* cls);
/// Makes the interned names of a row's parameters; throws PyErrSet when Python cannot.
void intern_names(std::span<const Param> params);

template <auto G>
PyObject* get_slot(PyObject* self, void*) noexcept {
    using T = self_t<G>;
    return guarded<PyObject*>(nullptr, [&] {
        T& obj = *reinterpret_cast<T*>(self);
        check_thread(obj, T::def.type_path);
        auto g = borrow_object(obj, Borrow::shared);
        return to_python(G(obj)).release();
    });
}

[[noreturn]] void raise_cannot_delete();

template <auto S>
int set_slot(PyObject* self, PyObject* value, void* closure) noexcept {
    using T = self_t<S>;
    using V = std::remove_cvref_t<arg_t<S, 1>>;
    return guarded<int>(-1, [&] {
        if (!value) raise_cannot_delete();
        T& obj = *reinterpret_cast<T*>(self);
        check_thread(obj, T::def.type_path);
        // Convert first: the conversion may run user code, which must find the object free.
        V v = convert_arg<V>(value, static_cast<const Getter*>(closure)->name);
        auto g = borrow_object(obj, Borrow::exclusive);
        S(obj, std::move(v));
        return 0;
    });
}

template <Borrow B, auto F>
Py_ssize_t len_slot(PyObject* self) noexcept {
    using T = self_t<F>;
    return guarded<Py_ssize_t>(-1, [&] {
        T& obj = *reinterpret_cast<T*>(self);
        check_thread(obj, T::def.type_path);
        auto g = borrow_object(obj, B);
        return static_cast<Py_ssize_t>(F(obj));
    });
}

template <Borrow B, auto F>
PyObject* unary_slot(PyObject* self) noexcept {
    using T = self_t<F>;
    return guarded<PyObject*>(nullptr, [&] {
        T& obj = *reinterpret_cast<T*>(self);
        check_thread(obj, T::def.type_path);
        auto g = borrow_object(obj, B);
        return to_python(F(obj)).release();
    });
}

template <Borrow B, auto F>
PyObject* binary_slot(PyObject* self, PyObject* other) noexcept {
    using T = self_t<F>;
    return guarded<PyObject*>(nullptr, [&] {
        T& obj = *reinterpret_cast<T*>(self);
        check_thread(obj, T::def.type_path);
        auto g = borrow_object(obj, B);
        return to_python(F(obj, other)).release();
    });
}

}  // namespace detail

// ---- attributes and slots --------------------------------------------------------------------

/// A read-only attribute: G is R g(const PyX& self), run under a shared borrow; R converts by ToPy.
template <auto G>
Getter getter(const char* name, const char* doc = nullptr) {
    return {name, reinterpret_cast<void*>(&detail::get_slot<G>), nullptr, doc};
}

/// A read-write attribute: S is void s(PyX& self, V value); the value is converted as an argument
/// named like the attribute before self is taken exclusively.
template <auto G, auto S>
Getter property(const char* name, const char* doc = nullptr) {
    return {name, reinterpret_cast<void*>(&detail::get_slot<G>), reinterpret_cast<void*>(&detail::set_slot<S>), doc};
}

namespace detail {
template <class M>
struct member_of;
template <class R, class C>
struct member_of<R C::*> {
    using type = R;
};
template <PyClass T, auto M>
const auto& field_get(const T& self) { return self.value.*M; }
template <PyClass T, auto M>
void field_set(T& self, typename member_of<decltype(M)>::type v) { self.value.*M = std::move(v); }
}  // namespace detail

/// A read-only attribute for a field of T's value (T::value.*M), read as getter does.
template <PyClass T, auto M>
Getter readonly(const char* name, const char* doc = nullptr) {
    return getter<&detail::field_get<T, M>>(name, doc);
}

/// A read-write attribute for a field of T's value (T::value.*M), read and written as property does.
template <PyClass T, auto M>
Getter field(const char* name) {
    return property<&detail::field_get<T, M>, &detail::field_set<T, M>>(name);
}

/// A type slot. Py_mp_length / Py_sq_length take size_t f(PyX&); Py_mp_subscript takes
/// R f(PyX&, PyObject* key); the others (repr, str, iter, iternext) take R f(PyX&); R converts by ToPy.
template <int Id, Borrow B, auto F>
PyType_Slot slot() {
    if constexpr (Id == Py_mp_length || Id == Py_sq_length)
        return {Id, reinterpret_cast<void*>(&detail::len_slot<B, F>)};
    else if constexpr (Id == Py_mp_subscript)
        return {Id, reinterpret_cast<void*>(&detail::binary_slot<B, F>)};
    else
        return {Id, reinterpret_cast<void*>(&detail::unary_slot<B, F>)};
}

// ---- declarations ---------------------------------------------------------------------------

/// A parameter name in a declaration: bind::arg("debug") = false gives it a default.
struct arg;

/// A parameter name with a default; `value` converts to the parameter's type.
template <class V>
struct ArgDefault {
    const char* name;
    V value;
};

struct arg {
    const char* name;
    constexpr explicit arg(const char* n) : name(n) {}
    /// A default of None is written std::nullopt (for std::optional and raw-object parameters).
    template <class V>
    constexpr ArgDefault<std::decay_t<V>> operator=(V&& value) const {
        return {name, std::forward<V>(value)};
    }
};

namespace detail {

template <class D>
inline constexpr bool is_arg_default = false;
template <class V>
inline constexpr bool is_arg_default<ArgDefault<V>> = true;

}  // namespace detail

/// One parameter of a declaration: a name ("value", bind::arg("value")) or a name with a default.
template <class D>
concept ParamDecl = std::is_convertible_v<std::decay_t<D>, const char*> || std::is_same_v<std::decay_t<D>, arg> ||
                    detail::is_arg_default<std::decay_t<D>>;

namespace detail {

/// How an argument of the declared type A is held for the call: library objects by reference, all
/// else by value.
template <class A>
using stored_t = std::conditional_t<std::is_lvalue_reference_v<A> && PyClass<std::remove_cvref_t<A>>,
                                    std::remove_cvref_t<A>&, std::remove_cvref_t<A>>;

template <class S>
inline constexpr bool takes_none_default = std::is_same_v<S, PyObject*>;
template <class T>
inline constexpr bool takes_none_default<std::optional<T>> = true;

template <class S, class D>
Param declare_param(const D& d) {
    if constexpr (std::is_convertible_v<D, const char*>) {
        return Param{d};
    } else if constexpr (std::is_same_v<D, arg>) {
        return Param{d.name};
    } else if constexpr (std::is_same_v<decltype(d.value), std::nullopt_t>) {
        static_assert(takes_none_default<S>, "a default of None needs a std::optional or PyObject* parameter");
        return Param{d.name, true, nullptr, nullptr, "None"};
    } else {
        static_assert(std::is_constructible_v<S, const decltype(d.value)&> && std::is_copy_constructible_v<S>,
                      "the default does not convert to the parameter's type");
        const S* value = new S(d.value);  // kept for the process, as the row is
        return Param{d.name, true, nullptr, value, keep_text(DefaultText<S>::text(*value))};
    }
}

/// The parameter table of F (its parameters after the first `Skip`), one declaration per parameter.
template <auto F, size_t Skip, class... D>
std::span<const Param> declare_params(const D&... decls) {
    constexpr size_t n = sizeof...(D);
    static_assert(n + Skip == Fn<decltype(F)>::arity, "declare one name per parameter of the function");
    static_assert(n <= 16, "too many parameters for the parser");
    if constexpr (n == 0) {
        return no_params;
    } else {
        auto* params = new Param[n];  // kept for the process, as the row is
        [&]<size_t... I>(std::index_sequence<I...>) {
            ((params[I] = declare_param<stored_t<arg_t<F, I + Skip>>>(decls)), ...);
        }(std::make_index_sequence<n>{});
        return {params, n};
    }
}

/// The default of an omitted parameter p.
template <class S>
[[gnu::always_inline]] inline S default_of(const Param& p) {
    if constexpr (std::is_same_v<S, PyObject*>) {
        return Py_None;
    } else {
        if constexpr (std::is_copy_constructible_v<S>)
            if (p.default_value) return *static_cast<const S*>(p.default_value);
        if constexpr (std::is_default_constructible_v<S>) return S{};
        else abort_with("an argument without a default was omitted");
    }
}

/// The argument for parameter p: converted by its type (a TypeError names it), or its default. The
/// test for an omitted argument stays in the caller, so that omitted ones cost no call.
template <class S>
[[gnu::always_inline]] inline S convert_param(PyObject* o, const Param& p) {
    if constexpr (!std::is_reference_v<S>)
        if (!o) return default_of<S>(p);
    return convert_arg<S>(o, p.name);
}

/// The result of a method or function: call() converted.
struct ResultToPython {
    template <class Call>
    static Ref out(Call&& call) { return to_python(call()); }
};
/// The result of a constructor: a new T holding the value call() returns, built in place (or the object
/// it returns).
template <PyClass T>
struct NewInstance {
    template <class Call>
    static Ref out(Call&& call) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(call())>, Ref>) return call();
        else return make_from<T>(std::forward<Call>(call));
    }
};

/* Calls F with the converted arguments. It is list-initialised from them, and a braced list is
   evaluated left to right, so the arguments are converted in order and the first bad one is the one
   reported; they are temporaries of the caller's full expression, so they (and the borrows they hold)
   live until the result is converted, and none is copied on the way. */
template <auto F, size_t Skip, class Out, class... S>
struct Apply {
    Ref result;

    Apply(PyObject* self, S&&... args) : result(run(self, std::forward<S>(args)...)) {}

    static Ref run(PyObject* self, S&&... args) {
        auto call = [&]() -> decltype(auto) {
            if constexpr (Skip == 1) return F(*reinterpret_cast<self_t<F>*>(self), std::forward<S>(args)...);
            else return F(std::forward<S>(args)...);
        };
        if constexpr (std::is_void_v<typename Fn<decltype(F)>::result>) {
            call();
            return none();
        } else {
            return Out::out(call);
        }
    }
};

template <auto F, size_t Skip, class Out, size_t... I>
[[gnu::always_inline]] inline Ref invoke_each(PyObject* self, PyObject* const* slots, std::span<const Param> params,
                                              std::index_sequence<I...>) {
    using Call = Apply<F, Skip, Out, stored_t<arg_t<F, I + Skip>>...>;
    if constexpr (sizeof...(I) < 2)  // no order to keep: the result needs no detour through a member
        return Call::run(self, convert_param<stored_t<arg_t<F, I + Skip>>>(slots[I], params[I])...);
    else
        return Call{self, convert_param<stored_t<arg_t<F, I + Skip>>>(slots[I], params[I])...}.result;
}

template <auto F, size_t Skip, class Out>
Ref invoke_typed(PyObject* self, PyObject* const* slots, std::span<const Param> params) {
    return invoke_each<F, Skip, Out>(self, slots, params, std::make_index_sequence<Fn<decltype(F)>::arity - Skip>{});
}

template <PyClass T>
PyObject* new_slot(PyTypeObject*, PyObject* args, PyObject* kwargs) noexcept {
    return construct(*T::def.ctor, T::def, args, kwargs);
}

template <auto F>
PyObject* noargs(PyObject*, PyObject*) noexcept {
    return guarded<PyObject*>(nullptr, [] { return to_python(F()).release(); });
}

}  // namespace detail

/* Declarations. Each member is declared once, by its function and its parameter names; the
   function takes typed parameters, converted by FromPy of their types, and its result is converted
   by ToPy (a bind::Ref passes as it is, void is None). The text signature is made from the names and
   defaults. */

/// An instance method: F is R f(PyX& self, A...), run under `borrow` of self.
template <auto F, ParamDecl... D>
Method method(const char* name, Borrow borrow, const D&... params) {
    const auto p = detail::declare_params<F, 1>(params...);
    return {name, detail::doc_text(name, signature_text(true, p)), CallKind::instance, borrow, p,
            &detail::invoke_typed<F, 1, detail::ResultToPython>};
}

/// A static method: F is R f(A...).
template <auto F, ParamDecl... D>
Method static_method(const char* name, const D&... params) {
    const auto p = detail::declare_params<F, 0>(params...);
    return {name, detail::doc_text(name, signature_text(false, p)), CallKind::static_method, Borrow::none, p,
            &detail::invoke_typed<F, 0, detail::ResultToPython>};
}

/// A module function: F is R f(A...).
template <auto F, ParamDecl... D>
Method function(const char* name, const D&... params) {
    const auto p = detail::declare_params<F, 0>(params...);
    return {name, detail::doc_text(name, signature_text(false, p)), CallKind::function, Borrow::none, p,
            &detail::invoke_typed<F, 0, detail::ResultToPython>};
}

/// A module function without parameters whose arguments the interpreter checks ("takes no arguments"):
/// F is R f().
template <auto F>
Method function_noargs(const char* name) {
    static_assert(detail::Fn<decltype(F)>::arity == 0);
    return {name, detail::doc_text(name, "()"), CallKind::function_noargs, Borrow::none, no_params, nullptr,
            &detail::noargs<F>};
}

/// The constructor of T: F is R f(A...) returning T's value (or the new object as a Ref).
template <auto F, PyClass T, ParamDecl... D>
Ctor constructor(const D&... params) {
    const auto p = detail::declare_params<F, 0>(params...);
    return {p, &detail::invoke_typed<F, 0, detail::NewInstance<T>>, reinterpret_cast<void*>(&detail::new_slot<T>),
            detail::keep_text(signature_text(false, p))};
}

}  // namespace bind
