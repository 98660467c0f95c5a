// core/sym_py.cpp: the Python classes Sym and SymKind.
/*
    class SymKind:                          # no constructor; never changes
        Stock(), Future(), Option(), Forex(), Crypto(), Unknown() -> SymKind
        Other(kind: str) -> SymKind          # holds exactly that text
        from_str(kind: str) -> SymKind       # the six lowercase names, anything else Other
        str(k) == repr(k) == "crypto"

    class Sym:
        def __init__(self)                   # every text None, numbers NaN, kind Unknown
        id, ticker_id, prefix, currency, base_currency, ticker, country, metadata: str | None
        kind: SymKind                        # a copy each way
        min_tick, min_qty, price_scale, point_value: float
        to_dict() -> dict                    # thirteen keys in field order; kind as its text
        from_dict(dict: Sym) -> Sym          # static; a copy of a Sym, nothing else converts
        BTC_USD(), ETH_USD(), SOL_USD(), DOGE_USD() -> Sym
        str(s) == repr(s) == 'Sym(ticker_id=None, id=None, kind=Unknown)'
*/
#include "core/sym_py.h"

#include <optional>
#include <string>

#include "bind/dict.h"

namespace zelto_core::sym_py {

namespace {

// ---- SymKind ----------------------------------------------------------------------------------

using Tag = SymKind::Tag;

template <Tag T>
SymKind kind_named() { return SymKind(T); }

std::string kind_text(const PySymKind& self) { return self.value.to_text(); }

const bind::Method kind_methods[] = {
    bind::static_method<&kind_named<Tag::Stock>>("Stock"),
    bind::static_method<&kind_named<Tag::Future>>("Future"),
    bind::static_method<&kind_named<Tag::Option>>("Option"),
    bind::static_method<&kind_named<Tag::Forex>>("Forex"),
    bind::static_method<&kind_named<Tag::Crypto>>("Crypto"),
    bind::static_method<&kind_named<Tag::Unknown>>("Unknown"),
    bind::static_method<&SymKind::other>("Other", "kind"),
    bind::static_method<&SymKind::from_str>("from_str", "kind"),
};

const PyType_Slot kind_slots[] = {
    bind::slot<Py_tp_str, bind::Borrow::shared, &kind_text>(),
    bind::slot<Py_tp_repr, bind::Borrow::shared, &kind_text>(),
};

// ---- Sym --------------------------------------------------------------------------------------

Sym sym_new() { return Sym(); }

std::string sym_text(const PySym& self) { return self.value.debug_text(); }

bind::Ref sym_to_dict(const PySym& self) {
    const Sym s = self.value;
    return bind::DictBuilder()
        .set("id", s.id).set("ticker_id", s.ticker_id).set("kind", s.kind.to_text())
        .set("min_tick", s.min_tick).set("min_qty", s.min_qty).set("prefix", s.prefix).set("currency", s.currency)
        .set("base_currency", s.base_currency).set("ticker", s.ticker).set("country", s.country)
        .set("price_scale", s.price_scale).set("point_value", s.point_value).set("metadata", s.metadata)
        .build();
}

// No keys are read: only a Sym converts, and the conversion error does not name the argument.
Sym sym_from_dict(PyObject* dict) { return bind::FromPy<Sym>::convert(dict); }

const bind::Method sym_methods[] = {
    bind::method<&sym_to_dict>("to_dict", bind::Borrow::shared),
    bind::static_method<&sym_from_dict>("from_dict", "dict"),
    bind::static_method<&Sym::btc_usd>("BTC_USD"),
    bind::static_method<&Sym::eth_usd>("ETH_USD"),
    bind::static_method<&Sym::sol_usd>("SOL_USD"),
    bind::static_method<&Sym::doge_usd>("DOGE_USD"),
};

template <auto M>
constexpr auto field = bind::field<PySym, M>;

const bind::Getter sym_getters[] = {
    field<&Sym::id>("id"),
    field<&Sym::ticker_id>("ticker_id"),
    field<&Sym::kind>("kind"),
    field<&Sym::min_tick>("min_tick"),
    field<&Sym::min_qty>("min_qty"),
    field<&Sym::prefix>("prefix"),
    field<&Sym::currency>("currency"),
    field<&Sym::base_currency>("base_currency"),
    field<&Sym::ticker>("ticker"),
    field<&Sym::country>("country"),
    field<&Sym::price_scale>("price_scale"),
    field<&Sym::point_value>("point_value"),
    field<&Sym::metadata>("metadata"),
};

const PyType_Slot sym_slots[] = {
    bind::slot<Py_tp_str, bind::Borrow::shared, &sym_text>(),
    bind::slot<Py_tp_repr, bind::Borrow::shared, &sym_text>(),
};

const bind::Ctor sym_ctor = bind::constructor<&sym_new, PySym>();

}  // namespace

const bind::ClassDef PySymKind::def = {.name = "SymKind", .methods = kind_methods, .slots = kind_slots};

const bind::ClassDef PySym::def = {
    .name = "Sym",
    .ctor = &sym_ctor,
    .methods = sym_methods,
    .getters = sym_getters,
    .slots = sym_slots,
};

}  // namespace zelto_core::sym_py
